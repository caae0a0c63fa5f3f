// What screen readers and UI automation see of the painted controls: role,
// name, state, and the press action.
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "ui/skin/hyperlink_button.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_cr_button.h"
#include "ui/skin/skin_dialog.h"
#include "ui/skin/skin_fonts.h"

using namespace kestrel;

namespace {

// Depth-first search of the accessibility tree under `root` by name.
QAccessibleInterface* FindByName(QAccessibleInterface* root, const QString& name) {
    if (!root) return nullptr;
    // The name is checked before the children, so the search is pre-order and returns the first
    // match; a name used twice yields the one earliest in child order.
    if (root->text(QAccessible::Name) == name) return root;
    for (int i = 0; i < root->childCount(); ++i) {
        // Each child's subtree is searched completely before the next child is tried, and the
        // first non-null result is passed straight up.
        if (QAccessibleInterface* found = FindByName(root->child(i), name)) return found;
    }
    return nullptr;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs initTestCase once before the first test function, so the font substitutions hold
    // for every test in this class.
    void initTestCase() { InstallSkinFontSubstitutions(); }

    void menuButtonIsAPushButtonThatCanBePressed() {
        CSkinDialogEx dialog;
        dialog.setWindowTitle(QStringLiteral("Kestrel"));
        dialog.resize(600, 400);
        // The same id 1007 goes to the button and to MainMenuCardForButton, so the images loaded
        // belong to this button's id.
        auto* button = new CSkinButton(QStringLiteral("恢复磁盘的文件"), &dialog, 1007);
        QVERIFY(button->SetBitmaps(SkinImages::MainMenuCardForButton(1007)));
        button->move(100, 100);
        dialog.show();
        // The accessibility tree is searched only after the dialog is exposed, so the button is a
        // shown child when it is looked up.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&dialog);
        QVERIFY(window);
        // Searching from the dialog's root checks that the button is reachable through the tree
        // under its caption, not only that it has an interface of its own.
        QAccessibleInterface* found = FindByName(window, QStringLiteral("恢复磁盘的文件"));
        QVERIFY(found);
        // The match must be the button widget itself, not some child part of it.
        QCOMPARE(found->object(), button);
        QCOMPARE(found->role(), QAccessible::Button);
        QVERIFY(!found->state().disabled);

        QAccessibleActionInterface* actions = found->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The spy is attached before the press so the click the action causes is counted.
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        actions->doAction(QAccessibleActionInterface::pressAction());
        // QTRY_COMPARE keeps processing events until the count is 1 or the timeout ends, so a
        // click delivered after doAction returns still counts.
        QTRY_COMPARE(clicks.count(), 1);

        // The interface found earlier is read again after disabling: its state must follow the
        // widget, not a snapshot taken at lookup.
        button->setEnabled(false);
        QVERIFY(found->state().disabled);
    }

    void focusIsReported() {
        QWidget window;
        auto* a = new CSkinButton(QStringLiteral("上一步"), &window);
        auto* b = new CSkinButton(QStringLiteral("下一步"), &window);
        b->move(0, 40);
        window.show();
        window.activateWindow();
        // setFocus gives real focus only inside the active window, so activation is awaited first.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        a->setFocus();
        QAccessibleInterface* ia = QAccessible::queryAccessibleInterface(a);
        QAccessibleInterface* ib = QAccessible::queryAccessibleInterface(b);
        QVERIFY(ia->state().focused);
        QVERIFY(!ib->state().focused);
        // b lacks the focus but must still report that it can take it.
        QVERIFY(ib->state().focusable);
    }

    void checkAndRadioStatesRead_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("role");
        QTest::newRow("check box") << int(CSkinCRButton::kCheckBox) << int(QAccessible::CheckBox);
        QTest::newRow("radio button")
            << int(CSkinCRButton::kRadioButton) << int(QAccessible::RadioButton);
    }
    void checkAndRadioStatesRead() {
        QFETCH(int, kind);
        QFETCH(int, role);
        QWidget window;
        auto* box = new CSkinCRButton(QStringLiteral("只显示删除的文件"), &window,
                                      CSkinCRButton::Kind(kind));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("只显示删除的文件"));
        QVERIFY(iface->state().checkable);
        QVERIFY(!iface->state().checked);
        // SetCheck(1) from code must show through the interface obtained before it.
        box->SetCheck(1);
        QVERIFY(iface->state().checked);
        // Automation can check it too.
        if (kind == CSkinCRButton::kCheckBox) {
            // Toggle on the box just checked by SetCheck must leave it unchecked.
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QVERIFY(!box->isChecked());
        }
    }

    void linkAndCaptionButtonsHaveNames() {
        // The second argument true, as for the resizable dialog in the dialog tests, gives the
        // caption the maximise button looked up below.
        CSkinDialogEx dialog(nullptr, true);
        auto* link = new CHyperlinkButton(QStringLiteral("购买注册码"), &dialog);
        link->move(10, 60);
        dialog.resize(300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&dialog);
        // Caption buttons are located by their accessible names, as a screen reader sees them.
        QAccessibleInterface* close = FindByName(window, QStringLiteral("关闭"));
        QVERIFY(close);
        QCOMPARE(close->role(), QAccessible::Button);
        QVERIFY(FindByName(window, QStringLiteral("最大化")));
        QAccessibleInterface* iface = FindByName(window, QStringLiteral("购买注册码"));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Link);
        QSignalSpy clicks(link, &QAbstractButton::clicked);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // A plain QCOMPARE here: the press action must emit clicked before doAction returns.
        QCOMPARE(clicks.count(), 1);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
