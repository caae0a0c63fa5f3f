// Skin buttons: which state image is painted, the hover notification, check
// boxes and radio groups driven by mouse and keyboard.
#include <QButtonGroup>
#include <QSignalSpy>
#include <QTest>

#include "ui/skin/bmp_button.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_cr_button.h"
#include "ui/skin/skin_fonts.h"

using namespace kestrel;

namespace {

// One solid colour per state, indexed by state number, so the colour of a painted pixel tells
// which state image was drawn.
const QColor kStateColours[kSkinStateCount] = {Qt::red, Qt::green, Qt::blue, Qt::gray, Qt::yellow};

// Solid state pixmaps, one colour per state; `withFocus` false leaves the
// focused image out, `withDisabled` false the disabled one.
SkinStateImages SolidImages(QSize size, bool withFocus, bool withDisabled) {
    // States left out stay default-constructed null pixmaps, which is how a missing image is
    // handed to FromPixmaps.
    std::array<QPixmap, kSkinStateCount> pixmaps;
    for (int s = 0; s < kSkinStateCount; ++s) {
        // Only the focused and disabled images are optional; every other state always gets a
        // pixmap filled with its colour.
        if ((s == kStateFocused && !withFocus) || (s == kStateDisabled && !withDisabled)) continue;
        pixmaps[size_t(s)] = QPixmap(size);
        pixmaps[size_t(s)].fill(kStateColours[s]);
    }
    return SkinStateImages::FromPixmaps(pixmaps);
}

// grab() renders the widget off screen and one pixel near its top-left is sampled; with solid
// images any inside pixel gives the state's colour.
QColor PaintedColour(QWidget& w) { return w.grab().toImage().pixelColor(2, 2); }

// A window the tests can move the mouse in: enter and leave events come
// from the window system as they do for a user.
void MoveMouse(QWidget& window, QPoint pos) { QTest::mouseMove(window.windowHandle(), pos); }

}  // namespace

class ButtonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InstallSkinFontSubstitutions(); }

    void stateChoice_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasDisabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("hot");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("hasFocused");
        QTest::addColumn<int>("state");
        // Columns follow ChooseSkinState's argument order, with the expected state number last.
        // The rows give the priority: a disabled image beats pressed and hot, pressed beats hot,
        // hot beats focus, and focus shows only when a focused image exists.
        QTest::newRow("idle") << true << true << false << false << false << true << 0;
        QTest::newRow("hot") << true << true << false << true << false << true << 1;
        QTest::newRow("pressed beats hot") << true << true << true << true << true << true << 2;
        QTest::newRow("disabled beats all") << false << true << true << true << true << true << 3;
        // Disabled but with no disabled image, and nothing else active, the choice falls back to
        // 0.
        QTest::newRow("disabled without image")
            << false << false << false << false << false << true << 0;
        QTest::newRow("focused") << true << true << false << false << true << true << 4;
        // Focused with no focused image falls back to 0 as well.
        QTest::newRow("focused without image")
            << true << true << false << false << true << false << 0;
        QTest::newRow("hot beats focused") << true << true << false << true << true << true << 1;
    }
    void stateChoice() {
        QFETCH(bool, enabled);
        QFETCH(bool, hasDisabled);
        QFETCH(bool, pressed);
        QFETCH(bool, hot);
        QFETCH(bool, focused);
        QFETCH(bool, hasFocused);
        QFETCH(int, state);
        QCOMPARE(ChooseSkinState(enabled, hasDisabled, pressed, hot, focused, hasFocused), state);
    }

    // The painted image follows the state: a button without a focused image
    // looks normal when it has the focus.
    void focusedButtonPaintsTheRightImage_data() {
        QTest::addColumn<bool>("withFocus");
        QTest::addColumn<int>("expected");
        QTest::newRow("with focus image") << true << int(kStateFocused);
        QTest::newRow("without focus image") << false << int(kStateNormal);
    }
    void focusedButtonPaintsTheRightImage() {
        QFETCH(bool, withFocus);
        QFETCH(int, expected);
        QWidget window;
        window.resize(200, 100);
        // A second focusable button, so focus can be taken from the tested one and given back.
        auto* other = new CSkinButton(QStringLiteral("其他"), &window, 1);
        other->setGeometry(100, 10, 80, 30);
        auto* button = new CSkinButton(&window, 1000);
        button->setGeometry(10, 10, 80, 30);
        // The disabled image is always supplied; only the focused one varies per row.
        button->SetImages(SolidImages(QSize(80, 30), withFocus, true));
        window.show();
        window.activateWindow();
        // Focus is only real in the active window, so activation is awaited before any setFocus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QCOMPARE(button->CurrentState(), int(kStateNormal));
        QCOMPARE(PaintedColour(*button), kStateColours[kStateNormal]);
        button->setFocus();
        QVERIFY(button->hasFocus());
        QCOMPARE(button->CurrentState(), expected);
        QCOMPARE(PaintedColour(*button), kStateColours[expected]);
        // Pressed wins over the focused image, as in stateChoice's pressed-beats-hot row where
        // focus is also set.
        button->setDown(true);
        QCOMPARE(PaintedColour(*button), kStateColours[kStatePressed]);
        // Released first so the last check sees only the disabled state, which outranks everything
        // once its image exists.
        button->setDown(false);
        button->setEnabled(false);
        QCOMPARE(PaintedColour(*button), kStateColours[kStateDisabled]);
    }

    // One notification per entry however often the mouse moves, one on
    // leaving; the parent gets the same as an event.
    void hoverNotifiesOncePerEntry() {
        QWidget window;
        window.resize(300, 100);
        auto* first = new CSkinButton(QStringLiteral("恢复删除的文件"), &window, 1000);
        first->setGeometry(10, 10, 100, 40);
        auto* second = new CBmpButton(&window, 1010);
        QVERIFY(second->SetBitmaps(kImgCaptionClose));
        second->move(150, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        std::vector<std::pair<int, int>> seen;
        // Both buttons report into one list, so the order across the two is checked as well as the
        // count.
        auto record = [&](int id, int code) { seen.emplace_back(id, code); };
        connect(first, &CSkinButton::hoverNotify, this, record);
        connect(second, &CBmpButton::hoverNotify, this, record);

        // Starting outside both buttons makes the first move into one a real entry.
        MoveMouse(window, QPoint(5, 80));
        // Eight moves, x from 20 to 90 at y 30, all fall inside the first button's 10..110 by
        // 10..50 rectangle, and must still give a single enter.
        for (int x = 20; x < 100; x += 10) MoveMouse(window, QPoint(x, 30));
        QVERIFY(first->IsHot());
        // Hovering also gives the button the pointing-hand cursor.
        QCOMPARE(first->cursor().shape(), Qt::PointingHandCursor);
        // Straight from one button onto the other: the leave comes first.
        MoveMouse(window, QPoint(155, 15));
        // A second move inside the caption button adds no notification.
        MoveMouse(window, QPoint(160, 16));
        // Leaving to empty space gives the second button's leave; moving back onto the first gives
        // a fresh enter, the fifth and last entry.
        MoveMouse(window, QPoint(5, 80));
        MoveMouse(window, QPoint(30, 30));
        const std::vector<std::pair<int, int>> expected = {{1000, kHoverEnter},
                                                           {1000, kHoverLeave},
                                                           {1010, kHoverEnter},
                                                           {1010, kHoverLeave},
                                                           {1000, kHoverEnter}};
        QCOMPARE(seen, expected);
    }

    void hoverReachesTheParentAsAnEvent() {
        // A local parent records the hover events the button sends it; returning true marks each
        // one handled, and every other event goes on to QWidget.
        class Parent : public QWidget {
        public:
            std::vector<std::pair<int, int>> seen;
            bool event(QEvent* e) override {
                if (e->type() == SkinHoverEvent::Type()) {
                    auto* hover = static_cast<SkinHoverEvent*>(e);
                    seen.emplace_back(hover->Id(), hover->Code());
                    return true;
                }
                return QWidget::event(e);
            }
        } window;
        window.resize(200, 100);
        auto* button = new CSkinButton(QStringLiteral("帮助"), &window, 1002);
        button->setGeometry(10, 10, 80, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // (150,80) is outside the button's 10..90 by 10..40 rectangle and (20,20) and (25,22)
        // inside it, so the path is out, in, in, out: one enter and one leave.
        MoveMouse(window, QPoint(150, 80));
        MoveMouse(window, QPoint(20, 20));
        MoveMouse(window, QPoint(25, 22));
        MoveMouse(window, QPoint(150, 80));
        const std::vector<std::pair<int, int>> expected = {{1002, kHoverEnter},
                                                           {1002, kHoverLeave}};
        QCOMPARE(window.seen, expected);
    }

    void bmpButtonTakesTheImageSizeAndShape() {
        // Top-level and never shown: size and mask are checked straight after SetBitmaps.
        CBmpButton button(nullptr, kCaptionCloseId);
        QVERIFY(button.SetBitmaps(kImgCaptionClose));
        QCOMPARE(button.size(), SkinImages::NaturalSize(kImgCaptionClose));
        // Rounded corners are cut out of the button's window.
        QVERIFY(!button.mask().isEmpty());
        // The corner pixel lies outside the mask while the centre lies inside.
        QVERIFY(!button.mask().contains(QPoint(0, 0)));
        QVERIFY(button.mask().contains(QPoint(button.width() / 2, button.height() / 2)));
        // A missing image fails the assignment.
        QVERIFY(!button.SetBitmaps(QPixmap(4, 4), QPixmap(), QPixmap(4, 4)));
        QVERIFY(!button.SetBitmaps(12345));
    }

    void checkBoxToggles() {
        QWidget window;
        auto* box =
            new CSkinCRButton(QStringLiteral("包含子目录"), &window, CSkinCRButton::kCheckBox);
        box->setGeometry(10, 10, 150, 20);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(box->GetCheck(), 0);
        // The click lands at (5,10), inside the 150 by 20 box near its left edge.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(box->GetCheck(), 1);
        box->setFocus();
        // Space toggles on each press: 1 to 0 here, then back to 1.
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(box->GetCheck(), 0);
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(box->GetCheck(), 1);
    }

    // Checking one radio button of a group unchecks the others, by mouse
    // and by keyboard; Space on a checked radio button keeps it checked.
    void radioGroupUnchecksTheOthers() {
        QWidget window;
        std::vector<CSkinCRButton*> radios;
        for (int i = 0; i < 3; ++i) {
            auto* radio = new CSkinCRButton(QStringLiteral("选项%1").arg(i), &window,
                                            CSkinCRButton::kRadioButton, 2000 + i);
            radio->setGeometry(10, 10 + 25 * i, 120, 20);
            radios.push_back(radio);
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Gives the check states of the radios in creation order as a string, e.g. "010" when only
        // the second is checked.
        auto checked = [&] {
            QString s;
            for (auto* r : radios) s += r->GetCheck() ? '1' : '0';
            return s;
        };
        QTest::mouseClick(radios[0], Qt::LeftButton);
        QCOMPARE(checked(), QStringLiteral("100"));
        QTest::mouseClick(radios[2], Qt::LeftButton);
        QCOMPARE(checked(), QStringLiteral("001"));
        radios[1]->setFocus();
        QTest::keyClick(radios[1], Qt::Key_Space);
        QCOMPARE(checked(), QStringLiteral("010"));
        QTest::keyClick(radios[1], Qt::Key_Space);
        QCOMPARE(checked(), QStringLiteral("010"));
        // SetCheck from code unchecks the others just as a click does.
        radios[0]->SetCheck(1);
        QCOMPARE(checked(), QStringLiteral("100"));
    }

    // Two groups of one page, split by QButtonGroup, do not touch each
    // other.
    void radioGroupsOfOnePageAreSeparate() {
        QWidget window;
        QButtonGroup left, right;
        std::vector<CSkinCRButton*> radios;
        for (int i = 0; i < 4; ++i) {
            auto* radio = new CSkinCRButton(QStringLiteral("R%1").arg(i), &window,
                                            CSkinCRButton::kRadioButton);
            radio->setGeometry(10, 10 + 25 * i, 120, 20);
            (i < 2 ? left : right).addButton(radio);
            radios.push_back(radio);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(radios[0], Qt::LeftButton);
        QTest::mouseClick(radios[3], Qt::LeftButton);
        QVERIFY(radios[0]->isChecked());
        QVERIFY(radios[3]->isChecked());
        // Clicking radio 1 unchecks radio 0 of its own group and leaves radio 3 of the other group
        // checked.
        QTest::mouseClick(radios[1], Qt::LeftButton);
        QVERIFY(!radios[0]->isChecked());
        QVERIFY(radios[3]->isChecked());
    }
};

QTEST_MAIN(ButtonTest)
#include "button_test.moc"
