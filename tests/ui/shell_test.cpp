// The main window and main menu: size and place, the page formulas, the hint
// lines, closing, the function choice, accessibility, a second instance.
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "app/run_state.h"
#include "storage/device_list.h"
#include "tests/support/fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_dlg.h"
#include "ui/pages/dev_sel_dlg.h"
#include "ui/pages/fdrex_dlg.h"
#include "ui/pages/kestrel_dlg.h"
#include "ui/pages/main_menu_dlg.h"
#include "ui/skin/skin_button.h"

using namespace kestrel::ui;

// Each test starts from a fresh main window that init shows on the test screen and cleanup
// destroys.
class ShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        test::BeginTestScope();
        // The close tests leave the exit flag at 1, and closeDuringScan expects 0 when the window
        // stays, so every test starts from 0.
        kestrel::Run().AppExiting.store(0);
        window_ = std::make_unique<CKestrelDlg>();
        window_->show();
        // Geometry checks need the window mapped, so init waits until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        test::EndTestScope();
        window_.reset();
    }

    void windowRule_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("window");
        // The expected rects centre a window of at most 900 x 700 on the screen's rect: (1920 -
        // 900) / 2 = 510 and (1080 - 700) / 2 = 190; the second screen adds its x of 1920, giving
        // 2110; a 600-high screen cuts the height to 600, and an 800 x 600 screen is filled.
        QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << QRect(62, 0, 900, 600);
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(510, 190, 900, 700);
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(2110, 162, 900, 700);
        QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    }
    void windowRule() {
        QFETCH(QRect, screen);
        QFETCH(QRect, window);
        QCOMPARE(MainWindowGeometry(screen), window);
    }

    void windowOnTheTestScreen() {
        // The test runs on a 1024 x 600 screen.
        QCOMPARE(window_->geometry(), QRect(62, 0, 900, 600));
        // The minimum size is 800 x 600, so the resize to 400 x 300 stops there.
        QCOMPARE(window_->minimumSize(), QSize(800, 600));
        window_->resize(400, 300);
        QCOMPARE(window_->size(), QSize(800, 600));
    }

    void mainMenuPlaces_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QList<QPoint>>("buttons");  // 1000, 1010, 1007, 1002
        QTest::addColumn<QPoint>("firstHint");
        // 900 x 700: page 894 x 575, d = 137, e = 107, hint lines from 327.
        QTest::newRow("900x700") << QSize(900, 700)
                                 << QList<QPoint>{{95, 107}, {282, 107}, {469, 107}, {656, 107}}
                                 << QPoint(130, 327);
        // 1280 x 800: page 1274 x 675, d = 327, e = 157, hint lines from 377.
        QTest::newRow("1280x800") << QSize(1280, 800)
                                  << QList<QPoint>{{285, 157}, {472, 157}, {659, 157}, {846, 157}}
                                  << QPoint(320, 377);
    }
    void mainMenuPlaces() {
        QFETCH(QSize, windowSize);
        QFETCH(QList<QPoint>, buttons);
        QFETCH(QPoint, firstHint);
        window_->resize(windowSize);
        CMainMenuDlg* menu = window_->mainMenu();
        // The page is inset 3 pixels on each side, 85 from the top and 40 from the bottom: a 900 x
        // 700 window gives 894 x 575.
        QCOMPARE(menu->geometry(), QRect(3, 85, windowSize.width() - 6, windowSize.height() - 125));
        for (int i = 0; i < 4; ++i) {
            QWidget* b = menu->button(CMainMenuDlg::kButtonIds[i]);
            // Between the two rows the page grows by 380 x 100, and every button and hint line
            // moves by 190 and 50, half of that, so the block stays centred; buttons are 187
            // apart.
            QCOMPARE(b->geometry(), QRect(buttons[i], QSize(139, 184)));
            QVERIFY(b->isVisible());
        }
        // Five hint lines of 550 x 22, 28 pixels apart: starting at y 327 they run to 327 + 4 * 28
        // = 439.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(menu->hintLine(i)->geometry(),
                     QRect(firstHint + QPoint(0, 28 * i), QSize(550, 22)));
        QVERIFY(!menu->button(CMainMenuDlg::kHiddenButtonId)->isVisible());
    }

    void bottomBar() {
        window_->resize(1000, 700);
        // In a 700-high window the bottom buttons sit at y 668, 32 above the bottom; 1009 and 1011
        // touch, each 85 wide, and 1008 starts 85 further on, at 275.
        QCOMPARE(window_->bottomButton(1009)->geometry(), QRect(20, 668, 85, 25));
        QCOMPARE(window_->bottomButton(1011)->geometry(), QRect(105, 668, 85, 25));
        QCOMPARE(window_->bottomButton(1008)->geometry(), QRect(275, 668, 85, 25));
        QCOMPARE(window_->versionLabel()->geometry(), QRect(910, 673, 100, 16));
        QCOMPARE(window_->versionLabel()->text(), QStringLiteral("版本： V5.3.6"));
    }

    void hoverStraightOntoNextButton() {
        CMainMenuDlg* menu = window_->mainMenu();
        // The page starts with the default hint lines, which differ from those shown after a
        // leave.
        const QStringList start = menu->hintTexts();
        QCOMPARE(start, CMainMenuDlg::DefaultHints());
        kestrel::CSkinButton* b1000 = menu->button(1000);
        kestrel::CSkinButton* b1010 = menu->button(1010);
        // The spy counts the hover notifications of 1000, its entry and its leave, over all the
        // moves below.
        QSignalSpy hover1000(b1000, &kestrel::CSkinButton::hoverNotify);
        // Button geometry is relative to the menu page, so the page's position is added to reach
        // window coordinates.
        QTest::mouseMove(window_.get(), b1000->geometry().center() + menu->pos());
        QTRY_COMPARE(menu->hintLine(0)->text(), QStringLiteral("恢复各种原因删除的文件。"));
        // From 1000 straight onto 1010: the leave of 1000 comes first.
        QTest::mouseMove(window_.get(), b1010->geometry().center() + menu->pos());
        QTRY_COMPARE(menu->hintLine(0)->text(), QStringLiteral("基于底层存储技术，恢复整个分区上的文件。"));
        QCOMPARE(menu->hintLine(4)->text(), QStringLiteral("适合分区出现坏道、文件无法浏览、复制的情况。"));
        // Moving within a button does not announce it again.
        QTest::mouseMove(window_.get(), b1010->geometry().center() + menu->pos() + QPoint(5, 5));
        QCOMPARE(hover1000.count(), 2);  // one entry, one leave
        // Leaving onto the page restores the hint lines (with the leave text
        // of the last line).
        QTest::mouseMove(window_.get(), menu->pos() + QPoint(5, 5));
        QTRY_COMPARE(menu->hintTexts(), CMainMenuDlg::LeaveHints());
        QVERIFY(!menu->button(CMainMenuDlg::kHiddenButtonId)->isVisible());
    }

    void hoverTable_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("1000") << 1000
                              << QStringList{"恢复各种原因删除的文件。", "恢复Shift+Del删除的文件。",
                                             "恢复清空回收站删除的文件。",
                                             "恢复病毒破坏的文件、杀毒软件误删除的文件。", ""};
        QTest::newRow("1007") << 1007
                              << QStringList{"基于底层存储技术，恢复整个存储设备上的文件。",
                                             "适合硬盘出现物理坏道、逻辑错误导致的分区丢失。",
                                             "适合误GHOST、误分区导致的分区丢失。",
                                             "适合病毒破坏、杀毒软件误杀毒导致的分区丢失。",
                                             "适合U盘、SD卡、TF卡、CF卡等设备的各类故障。"};
        // Empty strings are blank hint lines; for 1002 only the second line has text.
        QTest::newRow("1002") << 1002 << QStringList{"", "立即阅读《软件使用教程》。", "", "", ""};
        // An id outside the table leaves the default hint lines in place.
        QTest::newRow("other id") << 1034 << CMainMenuDlg::DefaultHints();
    }
    void hoverTable() {
        QFETCH(int, id);
        QFETCH(QStringList, lines);
        // OnButtonHover is called directly, with no mouse movement, so each row checks only the
        // text table.
        window_->mainMenu()->OnButtonHover(id, 1);
        QCOMPARE(window_->mainMenu()->hintTexts(), lines);
    }

    void button1006NeverShown_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("minimum") << QSize(800, 600);
        QTest::newRow("large") << QSize(1600, 1000);
    }
    void button1006NeverShown() {
        QFETCH(QSize, windowSize);
        CMainMenuDlg* menu = window_->mainMenu();
        window_->resize(windowSize);
        // The round trip to the device page and back, at the minimum and at a large size, must not
        // make the hidden button visible.
        window_->ShowDevicePage();
        window_->ShowMainMenu();
        QVERIFY(menu->isVisible());
        QVERIFY(!menu->button(CMainMenuDlg::kHiddenButtonId)->isVisible());
    }

    void windowMenuOpensAbout() {
        QAction* about = window_->aboutAction();
        QVERIFY(about);
        QCOMPARE(about->text(), QStringLiteral("&About Kestrel..."));
        QVERIFY(window_->SystemMenu()->actions().contains(about));
        QString title;
        // The hook keeps the title only for the about box but closes whatever modal shows, so no
        // dialog is left open to block the test.
        test::WhenModalShows([&title](QWidget* w) {
            if (qobject_cast<CAboutDlg*>(w)) title = w->windowTitle();
            w->close();
        });
        about->trigger();
        QCOMPARE(title, QStringLiteral("关于软件"));
    }

    void closeWithoutScanAsksNothing() {
        bool asked = false;
        test::WhenModalShows([&asked](QWidget* w) {
            asked = true;
            // The hook is armed for 300 ms only; the 350 ms wait below outlasts it, so any
            // question shown in that time would have set asked.
            w->close();
        }, 300);
        QSignalSpy accepted(window_.get(), &CKestrelDlg::closeAccepted);
        QVERIFY(window_->close());
        QTest::qWait(350);
        QVERIFY(!asked);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(kestrel::Run().AppExiting.load(), 1);
    }

    void closeDuringScan_data() {
        QTest::addColumn<int>("answer");  // 0 yes (keep waiting), 1 no
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("scanState");
        QTest::newRow("yes: wait") << 0 << false << int(kestrel::kScanRunning);
        QTest::newRow("no: stop") << 1 << true << int(kestrel::kScanStopRequested);
    }
    void closeDuringScan() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(int, scanState);
        CFdrexDlg* browser = window_->browserPage();
        // A running scan is what makes closing ask first.
        browser->scanState().store(kestrel::kScanRunning);
        browser->SetScanAreaHeight(120);
        QString question;
        test::WhenModalShows([&](QWidget* w) {
            auto* box = qobject_cast<CMessageBoxDlg*>(w);
            QVERIFY(box);
            question = box->text();
            QTest::mouseClick(box->answerButton(answer), Qt::LeftButton);
        });
        // close() returns false on yes: the scan keeps running and the window stays; no requests a
        // stop and lets the close and the exit flag through.
        QCOMPARE(window_->close(), closed);
        QCOMPARE(question, QStringLiteral("正在扫描丢失的数据，强烈建议您再等几分钟看看扫描情况！是否再等几分钟？"));
        QCOMPARE(browser->scanState().load(), scanState);
        QCOMPARE(window_->isVisible(), !closed);
        QCOMPARE(kestrel::Run().AppExiting.load(), closed ? 1 : 0);
    }

    void functionChoiceLoadsDeviceList() {
        // The fixture machine of the device-list tests: its disks and volumes.
        kestrel::DeviceEnumSettings().root.path = kestrel::test::FixtureTree("devices/root", "devices_ui");
        bool sawProgress = false;
        QString message;
        // The hook handles one modal at a time, so after each dialog that is not a box it re-arms
        // itself 50 ms later with a 2000 ms limit, to see every dialog the load opens; a message
        // box means a failure and is answered and recorded.
        std::function<void(QWidget*)> watch = [&](QWidget* w) {
            if (auto* box = qobject_cast<CMessageBoxDlg*>(w)) {
                message = box->text();
                QTest::mouseClick(box->answerButton(0), Qt::LeftButton);
                return;
            }
            sawProgress = sawProgress || qobject_cast<CProgressDlg*>(w);
            // With the test scope as the timer's context, the re-arming is dropped if that object
            // is gone before the timer fires.
            QTimer::singleShot(50, test::TestScope().get(), [&] { test::WhenModalShows(watch, 2000); });
        };
        test::WhenModalShows(watch);
        QTest::mouseClick(window_->mainMenu()->button(1007), Qt::LeftButton);
        QTRY_VERIFY(window_->devicePage()->HasDevices());
        // An empty message means no failure box showed during the load.
        QCOMPARE(message, QString());
        QVERIFY(sawProgress);
        // Button 1007 sets RecoverMode to 3 and opens the device page on the disk view.
        QCOMPARE(kestrel::Run().RecoverMode, 3);
        QCOMPARE(window_->devicePage()->view(), int(CDevSelDlg::kViewDisks));
        QVERIFY(window_->devicePage()->isVisible());
        QVERIFY(!window_->mainMenu()->isVisible());
        // The enumeration root is set back to "/" so later tests do not read the fixture tree.
        kestrel::DeviceEnumSettings().root.path.assign(1, '/');
    }

    void functionChoiceFailure() {
        // An empty temporary directory as the root gives a machine with no devices, which the
        // choice reports with the failure box.
        QTemporaryDir empty;
        const QByteArray emptyPath = empty.path().toLocal8Bit();
        kestrel::DeviceEnumSettings().root.path.assign(emptyPath.constData(), size_t(emptyPath.size()));
        QString message;
        // The progress dialog closes by itself; the failure box follows.
        std::function<void(QWidget*)> answer = [&](QWidget* w) {
            if (auto* box = qobject_cast<CMessageBoxDlg*>(w)) {
                message = box->text();
                QTest::mouseClick(box->answerButton(0), Qt::LeftButton);
            } else {
                // Any other modal, such as the progress dialog, re-arms the hook so the failure
                // box after it is caught.
                test::WhenModalShows(answer);
            }
        };
        test::WhenModalShows(answer);
        // ChooseFunction is called without the menu; the message is checked right after, so the
        // call returns only once the failure box was answered.
        window_->ChooseFunction(2);
        QCOMPARE(message, QStringLiteral("获取设备信息失败!"));
        QCOMPARE(kestrel::Run().RecoverMode, 2);
        QCOMPARE(window_->devicePage()->view(), int(CDevSelDlg::kViewPartitions));
        QVERIFY(window_->devicePage()->isVisible());
        QVERIFY(!window_->devicePage()->HasDevices());
        kestrel::DeviceEnumSettings().root.path.assign(1, '/');
    }

    void shutdownWorkAsksOnTheServingGuiThread() {
        // The shutdown runs off the GUI thread while it serves its events, so
        // a question asked meanwhile (by the shutdown or a worker winding
        // down) is answered instead of waiting on a blocked GUI thread.
        GuiUserInteraction ui;
        test::WhenModalShows([](QWidget* w) {
            auto* box = qobject_cast<CMessageBoxDlg*>(w);
            QVERIFY(box);
            QTest::mouseClick(box->answerButton(0), Qt::LeftButton);
        });
        bool answer = false;
        std::thread::id ranOn;
        // answer and ranOn are read right after the call with no wait, so RunOffGuiThread returns
        // only once the function has finished.
        RunOffGuiThread([&] {
            ranOn = std::this_thread::get_id();
            answer = ui.AskYesNo(kestrel::Question{kestrel::ask::SaveScan{}});
        });
        QVERIFY(answer);
        QVERIFY(ranOn != std::this_thread::get_id());
    }

    void accessibleMainMenuButtons() {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window_.get());
        QVERIFY(root);
        QStringList pushButtons;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
            // Invisible accessible nodes are skipped, so a hidden button's name stays out of the
            // list.
            if (a->role() == QAccessible::PushButton && !a->state().invisible)
                pushButtons << a->text(QAccessible::Name);
            for (int i = 0; i < a->childCount(); ++i)
                if (QAccessibleInterface* c = a->child(i)) walk(c);
        };
        walk(root);
        for (const char* text : {"恢复删除的文件", "恢复分区的文件", "恢复磁盘的文件", "技术支持"})
            QVERIFY2(pushButtons.contains(QString::fromUtf8(text)), text);
        // The hidden menu button must not be offered to a reader either.
        QVERIFY(!pushButtons.contains(QStringLiteral("深度恢复丢失的分区")));
        // A reader presses it through its action interface.
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(window_->mainMenu()->button(1002));
        QVERIFY(b->actionInterface());
        QVERIFY(b->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QSignalSpy support(window_->mainMenu(), &CMainMenuDlg::supportRequested);
        b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(support.count(), 1);  // the press animates, then clicks
    }

    void secondInstanceShowsMessageAndExits() {
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both instances get the same private runtime directory and registry under the temporary
        // directory, so they see only each other.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("KESTREL_REGISTRY"), runtime.filePath(QStringLiteral("registry")));
        // The offscreen platform lets both processes run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KESTREL_UI_AUTO_ANSWER"), QStringLiteral("200"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(KESTREL_EXE), {});
        QVERIFY(first.waitForStarted());
        // The first instance is up once the kernel lists its lock (looking
        // at /proc/locks takes no lock that could race with it).
        const QString pid = QString::number(first.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile locks(QStringLiteral("/proc/locks"));
                if (!locks.open(QIODevice::ReadOnly)) return false;
                for (const QByteArray& line : locks.readAll().split('\n'))
                    if (line.contains("FLOCK") && line.contains(" " + pid.toLatin1() + " "))
                        return true;
                return false;
            }(),
            20000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(KESTREL_EXE), {});
        // The second instance is expected to exit on its own with code 1, writing the
        // single-instance message to standard error.
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(second.readAllStandardError())
                     .contains(QStringLiteral("message box: 已经有一个Kestrel软件运行了!")),
                 "no single-instance message");
        // The first instance must still run after the second left; it is then killed and reaped
        // before the temporary directory goes.
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished(10000);
    }

private:
    std::unique_ptr<CKestrelDlg> window_;
};

KESTREL_UI_TEST_MAIN(ShellTest)
#include "shell_test.moc"
