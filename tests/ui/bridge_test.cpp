// The bridge between engine and window: questions from worker threads,
// the modal progress dialog, observer messages brought to the GUI thread.
#include <QElapsedTimer>
#include <QTextLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <map>
#include <thread>

#include "app/progress.h"
#include "tests/ui/ui_test_support.h"
#include "ui/bridge/gui_progress_dialog.h"
#include "ui/bridge/gui_user_interaction.h"
#include "ui/bridge/observer_adapter.h"
#include "ui/bridge/qt_text.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_dlg.h"
#include "ui/skin/skin_button.h"

using namespace kestrel::ui;

// Each slot runs inside a test scope opened by init and closed by cleanup, and everything a test
// creates lives on its own stack.
class BridgeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { test::BeginTestScope(); }
    void cleanup() { test::EndTestScope(); }

    // The box shows the question's wording and takes its default from the id:
    // saving a scan defaults to Yes, overwriting a file to No.
    void workerAskYesNo_data() {
        // The column holds an index into the box's answer buttons, 0 for the first and 1 for the
        // second, or -1 to press Esc instead of clicking.
        QTest::addColumn<int>("click");  // answer button; -1: Esc
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        const QString save = QStringLiteral("是否保存当前已扫描的数据？");
        const QString exists = QStringLiteral("/out/a.txt，已经存在，是否覆盖？");
        // Overwrite rows expect the overwrite wording with the path from the question, and save
        // rows expect the save wording; the Esc rows expect the default that each kind gives.
        QTest::newRow("yes") << 0 << true << exists << true;
        QTest::newRow("no") << 1 << false << save << false;
        QTest::newRow("Esc takes the default yes") << -1 << false << save << true;
        QTest::newRow("Esc takes the default no") << -1 << true << exists << false;
    }
    // The worker blocks in AskYesNo while the box runs; the hook records which thread showed the
    // box, checks its wording and answers it.
    void workerAskYesNo() {
        QFETCH(int, click);
        QFETCH(bool, overwrite);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        const kestrel::Question question =
            overwrite ? kestrel::Question{kestrel::ask::OverwriteFile{u"/out/a.txt"}}
                      : kestrel::Question{kestrel::ask::SaveScan{}};
        GuiUserInteraction ui;
        std::atomic<int> result{-1};
        std::thread::id boxThread;
        test::WhenModalShows([&](QWidget* w) {
            boxThread = std::this_thread::get_id();
            auto* box = qobject_cast<CMessageBoxDlg*>(w);
            QVERIFY(box);
            QCOMPARE(box->text(), text);
            if (click < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QTest::mouseClick(box->answerButton(click), Qt::LeftButton);
        });
        // result stays -1 until AskYesNo returns, so the wait below can tell a finished worker
        // from one still blocked; 1 or 0 then carries the answer.
        std::thread worker([&] { result = ui.AskYesNo(question) ? 1 : 0; });
        // The wait spins the GUI event loop, which is what lets the box open and be answered;
        // joining the worker first would block the GUI thread that the worker is waiting on.
        QTRY_VERIFY_WITH_TIMEOUT(result.load() >= 0, 10000);
        worker.join();
        QCOMPARE(result.load() == 1, expected);
        QCOMPARE(boxThread, std::this_thread::get_id());  // the box ran on the GUI thread
    }

    void askOnGuiThreadAndChoice() {
        GuiUserInteraction ui;
        bool shown = false;
        test::WhenModalShows([&](QWidget* w) {
            auto* box = qobject_cast<CMessageBoxDlg*>(w);
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("扫描数据时，发生了11次读磁盘错误，至少88(MB)"
                                                 "数据读失败，可能影响您的恢复效果！"));
            shown = true;
            QTest::mouseClick(box->answerButton(0), Qt::LeftButton);
        });
        // 88u << 20 is 88 times 1048576 bytes, which the expected wording shows as 88(MB); called
        // on the GUI thread, ShowMessage runs the box before it returns, which is why shown is
        // already true on the next line.
        ui.ShowMessage(kestrel::Question{kestrel::ask::ScanReadErrors{11, false, 88u << 20}});
        QVERIFY(shown);

        test::WhenModalShows([](QWidget* w) {
            auto* box = qobject_cast<CMessageBoxDlg*>(w);
            QVERIFY(box);
            QCOMPARE(box->answerButton(2)->text(), QStringLiteral("全部跳过"));
            QTest::mouseClick(box->answerButton(2), Qt::LeftButton);
        });
        // AskChoiceBox returns the index of the clicked button, here 2 from a box whose default is
        // 0, so the result tells a click apart from a fall back to the default.
        QCOMPARE(AskChoiceBox(nullptr, QStringLiteral("文件已存在。"),
                              {QStringLiteral("覆盖"), QStringLiteral("跳过"), QStringLiteral("全部跳过")},
                              0),
                 2);
    }

    void messageBoxKeepsWholeLines_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("获取设备信息失败!");
        QTest::newRow("a little too long for one line")
            << QStringLiteral("正在扫描丢失的数据，强烈建议您再等几分钟看看扫描情况！是否再等几分钟？");
        QTest::newRow("two paragraphs")
            << QStringLiteral("保存扫描数据失败！\n请检查目标磁盘是否有足够的空间，然后再试一次保存扫描数据。");
        // Six copies of an eight-character clause make 48 characters, enough to wrap over several
        // lines.
        QTest::newRow("three lines") << QString(QStringLiteral("读磁盘数据出错，")).repeated(6);
    }
    void messageBoxKeepsWholeLines() {
        // The box is sized from the font: every line is whole, no line holds
        // only the last character or two, and nothing is cut off below.
        QFETCH(QString, text);
        CMessageBoxDlg box(text, {CMessageBoxDlg::tr("是"), CMessageBoxDlg::tr("否")}, 0);
        box.show();
        QLabel* label = box.textLabel();
        // heightForWidth gives the height the label needs at its width; a larger value would mean
        // the text is cut off at the bottom.
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
        // Each paragraph is laid out on its own, as the label starts a new line at every newline.
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QList<int> lengths;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Lines break at the label's contents width, the width its text wraps at, so the
                // lengths match what the box shows.
                line.setLineWidth(label->contentsRect().width());
                lengths << line.textLength();
            }
            layout.endLayout();
            // A one-line paragraph has nothing to check; otherwise the last line must be at least
            // a third of the first, e.g. with a first line of 20 characters the last needs 7 (7 *
            // 3 = 21 >= 20), and 6 fails.
            if (lengths.size() > 1)
                QVERIFY2(lengths.last() * 3 >= lengths.first(),
                         qPrintable(QStringLiteral("line lengths %1").arg(
                             [&] {
                                 QStringList l;
                                 for (int n : lengths) l << QString::number(n);
                                 return l.join(QLatin1Char(','));
                             }())));
        }
    }

    void progressClosesAfterDone_data() {
        QTest::addColumn<int>("finalStatus");
        // 3 and 2 are the two final statuses after which the dialog is expected to close by
        // itself.
        QTest::newRow("done") << 3;
        QTest::newRow("failed") << 2;
    }
    void progressClosesAfterDone() {
        QFETCH(int, finalStatus);
        std::atomic<int32_t> status{0};
        CProgressDlg dlg(status);
        QCOMPARE(dlg.size(), QSize(446, 190));
        QElapsedTimer clock;
        // The clock starts when the status is written, 150 ms after the dialog opened, so elapsed
        // covers only the time from the change to the close.
        QTimer::singleShot(150, &dlg, [&] {
            status.store(finalStatus);
            clock.start();
        });
        dlg.exec();
        // The dialog sees the word on its next 100 ms tick and waits 200 ms more.
        QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
        // The upper bound catches a dialog that misses the status and stays open until something
        // else closes it.
        QVERIFY(clock.elapsed() < 1500);
        QCOMPARE(status.load(), finalStatus);
    }

    void progressCancelSetsStatus2_data() {
        QTest::addColumn<QString>("button");
        // Buttons are found by object name; the empty row presses Esc and then checks the cancel
        // button, which Esc is expected to disable as well.
        QTest::newRow("cancel button") << QStringLiteral("button1");
        QTest::newRow("caption close") << QStringLiteral("button246");
        QTest::newRow("Esc") << QString();
    }
    void progressCancelSetsStatus2() {
        QFETCH(QString, button);
        std::atomic<int32_t> status{0};
        CProgressDlg dlg(status);
        QAbstractButton* pressed = nullptr;
        QTimer::singleShot(150, &dlg, [&] {
            if (button.isEmpty()) {
                QTest::keyClick(&dlg, Qt::Key_Escape);
                pressed = dlg.cancelButton();
            } else {
                pressed = dlg.findChild<QAbstractButton*>(button);
                QVERIFY(pressed);
                QTest::mouseClick(pressed, Qt::LeftButton);
            }
            // Cancelling writes 2 into the shared status at once, while the dialog is still open,
            // and disables the button that was pressed.
            QCOMPARE(status.load(), 2);
            QVERIFY(!pressed->isEnabled());
        });
        dlg.exec();  // closes by itself once it saw status 2
        QCOMPARE(status.load(), 2);
        QVERIFY(pressed && !pressed->isEnabled());
    }

    void progressFromWorker() {
        // A worker opens the dialog through the engine's interface; the GUI
        // thread runs it and the worker continues when it closed.
        GuiProgressDialog dialog;
        std::atomic<int32_t> status{0};
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            // RunModal blocks the worker until the dialog, run on the GUI thread, has closed;
            // returned turns true only after that.
            dialog.RunModal(status);
            returned = true;
        });
        // The dialog's own event loop runs inside this thread's wait, so the
        // checks run from a timer while it is up.
        QString line0, line1, line2;
        bool workerWaited = false;
        test::WhenModalShows([&](QWidget* w) {
            auto* dlg = qobject_cast<CProgressDlg*>(w);
            QVERIFY(dlg);
            kestrel::ProgressSnapshot s;
            s.phase = kestrel::kPhaseEnumerate;
            s.enumerate.volumesFound = 3;
            const char16_t fs[] = u"NTFS";
            // std::begin and std::end span the whole array, the terminating zero included, so
            // fsName and place receive terminated strings.
            std::copy(std::begin(fs), std::end(fs), s.enumerate.fsName);
            const char16_t place[] = u"/media/数据盘";
            std::copy(std::begin(place), std::end(place), s.enumerate.place);
            kestrel::PostProgress(s);
            // 300 ms after the snapshot is posted, the labels are read and the worker is checked
            // to be still blocked; storing 3 then lets the dialog close and RunModal return.
            QTimer::singleShot(300, dlg, [&, dlg] {
                line0 = dlg->lineLabel(0)->text();
                line1 = dlg->lineLabel(1)->text();
                line2 = dlg->lineLabel(2)->text();
                workerWaited = !returned.load();
                status.store(3);
            });
        });
        // As above, this wait runs the event loop that carries the modal dialog; the worker can
        // only be joined once RunModal has returned.
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
        worker.join();
        QCOMPARE(line0, QStringLiteral("发现分区数： 3"));
        // No drive letter here: the volume's place stands in for it.
        QCOMPARE(line1, QStringLiteral("当前分区： /media/数据盘"));
        QCOMPARE(line2, QStringLiteral("分区格式： NTFS"));
        QVERIFY(workerWaited);
    }
    void progressPhaseChangeRelaysOut() {
        std::atomic<int32_t> status{0};
        CProgressDlg dlg(status);
        dlg.show();
        kestrel::ProgressSnapshot scan;
        scan.phase = kestrel::kPhaseDeepScan;
        // The expected line shows 2048 sectors as one MB: 81920 done of 204800 reads as 40(MB) of
        // 100(MB), and the bar value 40 is the same share.
        scan.scan.totalSectors = 2048 * 100;
        scan.scan.doneSectors = 2048 * 40;
        scan.scan.signatureFiles = 17;
        dlg.ShowSnapshot(scan);
        QVERIFY(dlg.bar()->isVisible());
        QCOMPARE(dlg.bar()->value(), 40);
        QCOMPARE(dlg.lineLabel(0)->text(), QStringLiteral("扫描范围: 40(MB) / 100(MB)     发现文件数: 17     "));
        const int lineYWithBar = dlg.lineLabel(0)->y();
        // With the bar shown, the first line sits below it; after the phase change the bar hides
        // and the line moves up.
        QVERIFY(lineYWithBar > dlg.bar()->geometry().bottom());

        kestrel::ProgressSnapshot fs;
        fs.phase = kestrel::kPhaseFsRead;
        // The four counts appear as 5 files, 2 folders, 9 deleted files and 1 deleted folder in
        // the two expected lines.
        fs.fs = {5, 2, 9, 1};
        dlg.ShowSnapshot(fs);
        QVERIFY(!dlg.bar()->isVisible());
        QVERIFY(dlg.lineLabel(0)->y() < lineYWithBar);
        QCOMPARE(dlg.titleLabel()->text(), QStringLiteral("正在解析磁盘上的文件，请耐心等候！"));
        QCOMPARE(dlg.lineLabel(0)->text(), QStringLiteral("发现文件： 5     发现目录： 2"));
        QCOMPARE(dlg.lineLabel(1)->text(), QStringLiteral("发现已删除文件： 9     发现已删除目录： 1"));
        status.store(3);
    }

    void observerDeliversInOrderOnce() {
        // Three senders, each sending a numbered run that mixes messages the
        // sender waits for with queued ones; plus a message from the GUI
        // thread itself, which is handled at once.
        constexpr int kSenders = 3;
        constexpr int kPerSender = 400;
        std::map<uint64_t, std::vector<int64_t>> seen;  // sender -> sequence numbers
        int onGui = 0;
        bool wrongThread = false;
        const QThread* gui = QThread::currentThread();
        CObserverAdapter adapter([&](uint32_t, uint64_t sender, int64_t seq) {
            if (QThread::currentThread() != gui) wrongThread = true;
            seen[sender].push_back(seq);
            ++onGui;
        });
        // Sent on the GUI thread itself, this message is counted at once and lands under key 99,
        // apart from the senders' keys 0 to 2.
        adapter.OnMessage(kestrel::kMsgViewChanged, 99, 0);
        QCOMPARE(onGui, 1);  // direct on the GUI thread

        std::vector<std::thread> senders;
        for (int t = 0; t < kSenders; ++t)
            senders.emplace_back([&adapter, t] {
                for (int i = 0; i < kPerSender; ++i) {
                    // Every third message (i = 0, 3, 6, ...) is one the sender waits for; the
                    // other two are queued, so each run interleaves both delivery paths.
                    const uint32_t code = (i % 3 == 0) ? kestrel::kMsgPartitionAdded
                                                       : kestrel::kMsgCheckStatesChanged;
                    adapter.OnMessage(code, uint64_t(t), i);
                }
            });
        // The total is 1 + 3 * 400 = 1201; the wait also runs the event loop that serves the
        // senders blocked on their waited-for messages.
        QTRY_COMPARE_WITH_TIMEOUT(onGui, 1 + kSenders * kPerSender, 20000);
        for (auto& s : senders) s.join();
        // A short extra wait lets a message delivered twice arrive before the count is taken
        // again.
        QTest::qWait(50);
        QCOMPARE(onGui, 1 + kSenders * kPerSender);  // nothing twice
        QVERIFY(!wrongThread);
        for (int t = 0; t < kSenders; ++t) {
            const auto& got = seen[uint64_t(t)];
            QCOMPARE(int(got.size()), kPerSender);
            // Each sender's numbers must come out 0 to 399 in order, so a queued message may not
            // be overtaken by a later waited-for one.
            for (int i = 0; i < kPerSender; ++i) QCOMPARE(got[size_t(i)], int64_t(i));
        }
        // The two codes used above fall on opposite sides of the waiting rule, which is what makes
        // the runs mix both paths.
        QVERIFY(MustHandleBeforeSenderContinues(kestrel::kMsgPartitionAdded));
        QVERIFY(!MustHandleBeforeSenderContinues(kestrel::kMsgCheckStatesChanged));
    }

    void blockingMessageHandledBeforeSenderGoesOn() {
        std::atomic<bool> handled{false};
        std::atomic<bool> senderSawHandled{false};
        CObserverAdapter adapter([&](uint32_t, uint64_t, int64_t) { handled = true; });
        std::thread sender([&] {
            // OnMessage for this code returns only after the handler ran, so the flag read right
            // after it must already be true.
            adapter.OnMessage(kestrel::kMsgPostScanBegin, 0, 0);
            senderSawHandled = handled.load();
        });
        // The wait serves the GUI event loop that handles the message; joining first would leave
        // the sender blocked for good.
        QTRY_VERIFY(handled.load());
        sender.join();
        QVERIFY(senderSawHandled.load());
    }
};

KESTREL_UI_TEST_MAIN(BridgeTest)
#include "bridge_test.moc"
