// The edit's input filter: a refused change puts the text and the caret
// back and shows the owner's message; accepted changes stay.
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "ui/skin/skin_edit.h"
#include "ui/skin/skin_fonts.h"

using namespace kestrel;

namespace {

// Types `text` as key presses carrying the characters, the way a keyboard
// layout or an input method delivers them (QTest::keyClicks knows Latin-1
// only).
void Type(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Commits `text` as an input method does after the user picked the
// characters.
void Commit(QWidget* w, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(w, &event);
}

}  // namespace

class EditTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InstallSkinFontSubstitutions(); }

    void filter_data() {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QString>("forbidden");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");  // after typing at caret 2 of "abcd"
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("refused");
        QTest::newRow("ascii accepted") << true << "" << 0 << "x"
                                        << "abxcd" << 3 << false;
        QTest::newRow("chinese refused") << true << "" << 0 << "中"
                                         << "abcd" << 2 << true;
        QTest::newRow("latin-1 refused") << true << "" << 0 << "é"
                                         << "abcd" << 2 << true;
        QTest::newRow("chinese allowed without ascii mode") << false << "" << 0 << "中"
                                                            << "ab中cd" << 3 << false;
        QTest::newRow("forbidden refused") << false << "\\/:*?\"<>|" << 0 << "*"
                                           << "abcd" << 2 << true;
        QTest::newRow("allowed next to forbidden") << false << "\\/:*?\"<>|" << 0 << "-"
                                                   << "ab-cd" << 3 << false;
        QTest::newRow("limit reached") << false << "" << 4 << "x"
                                       << "abcd" << 2 << true;
        QTest::newRow("limit not reached") << false << "" << 5 << "x"
                                           << "abxcd" << 3 << false;
    }
    void filter() {
        QFETCH(bool, ascii);
        QFETCH(QString, forbidden);
        QFETCH(int, limit);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(bool, refused);

        CSkinEdit edit;
        edit.SetAsciiOnly(ascii);
        edit.SetForbiddenChars(forbidden);
        edit.SetLineLimit(limit);
        edit.SetRefusalMessage(QStringLiteral("文件名中不能包含这些字符"));
        QStringList shown;
        edit.SetRefusalHandler([&](const QString& m) { shown << m; });
        QSignalSpy refusals(&edit, &CSkinEdit::inputRefused);
        edit.setText(QStringLiteral("abcd"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setCursorPosition(2);

        Type(&edit, typed);
        QCOMPARE(edit.text(), text);
        QCOMPARE(edit.cursorPosition(), caret);
        QCOMPARE(refusals.count(), refused ? 1 : 0);
        QCOMPARE(shown.size(), refused ? 1 : 0);
        if (refused) QCOMPARE(shown.front(), QStringLiteral("文件名中不能包含这些字符"));
    }

    // A refused change in the middle of work keeps everything accepted so
    // far, including the caret moved by the mouse or the keys since.
    void refusalRestoresTheLatestAcceptedState() {
        CSkinEdit edit;
        edit.SetAsciiOnly(true);
        QSignalSpy refusals(&edit, &CSkinEdit::inputRefused);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::keyClicks(&edit, QStringLiteral("report"));
        QTest::keyClick(&edit, Qt::Key_Left);
        QTest::keyClick(&edit, Qt::Key_Left);
        Commit(&edit, QStringLiteral("报告"));
        QCOMPARE(edit.text(), QStringLiteral("report"));
        QCOMPARE(edit.cursorPosition(), 4);
        QTest::keyClicks(&edit, QStringLiteral("_"));
        QCOMPARE(edit.text(), QStringLiteral("repo_rt"));
        QCOMPARE(edit.cursorPosition(), 5);
        // Replacing a selection with refused text keeps the old text.
        edit.selectAll();
        Type(&edit, QStringLiteral("文"));
        QCOMPARE(edit.text(), QStringLiteral("repo_rt"));
        QCOMPARE(refusals.count(), 2);
        // Without a message nothing is shown, but the signal still comes.
        QVERIFY(refusals.at(0).at(0).toString().isEmpty());
    }

    void textSetByTheOwnerIsNotFiltered() {
        CSkinEdit edit;
        edit.SetAsciiOnly(true);
        QSignalSpy refusals(&edit, &CSkinEdit::inputRefused);
        edit.setText(QStringLiteral("D:\\恢复"));
        QCOMPARE(edit.text(), QStringLiteral("D:\\恢复"));
        QCOMPARE(refusals.count(), 0);
    }
};

QTEST_MAIN(EditTest)
#include "edit_test.moc"
