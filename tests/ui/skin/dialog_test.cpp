// The skinned top-level dialog: where a press moves or resizes it, its
// caption buttons, its shape.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ui/skin/bmp_button.h"
#include "ui/skin/skin_dialog.h"
#include "ui/skin/skin_fonts.h"

using namespace kestrel;

// Qt::Edges is used as a test data column, which needs it declared as a metatype.
Q_DECLARE_METATYPE(Qt::Edges)

class DialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InstallSkinFontSubstitutions(); }

    // A 300 x 200 window: corners within 7 pixels, edges within 4.
    void hitTest_data() {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<Qt::Edges>("edges");
        // An empty set of edges means a press there moves the window instead of resizing it.
        const Qt::Edges none;
        QTest::newRow("middle moves") << QPoint(150, 100) << true << none;
        QTest::newRow("top-left corner") << QPoint(6, 6) << true << (Qt::LeftEdge | Qt::TopEdge);
        // (6,0) is within 7 pixels of the left and on the top, so both edges apply; at (7,0) only
        // the top remains.
        QTest::newRow("top-left corner along the top")
            << QPoint(6, 0) << true << (Qt::LeftEdge | Qt::TopEdge);
        QTest::newRow("just past the corner on top")
            << QPoint(7, 0) << true << Qt::Edges(Qt::TopEdge);
        // The last pixel of a 300 by 200 window is (299,199); 299 - 293 = 6 and 199 - 193 = 6 both
        // fall inside the 7-pixel corner.
        QTest::newRow("bottom-right corner")
            << QPoint(293, 193) << true << (Qt::RightEdge | Qt::BottomEdge);
        QTest::newRow("top-right corner")
            << QPoint(299, 3) << true << (Qt::RightEdge | Qt::TopEdge);
        QTest::newRow("bottom-left corner")
            << QPoint(0, 199) << true << (Qt::LeftEdge | Qt::BottomEdge);
        QTest::newRow("left edge") << QPoint(3, 100) << true << Qt::Edges(Qt::LeftEdge);
        // The left edge band covers x 0 to 3, so x = 4 moves; on the right, 299 - 296 = 3 is still
        // edge.
        QTest::newRow("past the left edge") << QPoint(4, 100) << true << none;
        QTest::newRow("right edge") << QPoint(296, 100) << true << Qt::Edges(Qt::RightEdge);
        QTest::newRow("bottom edge") << QPoint(150, 199) << true << Qt::Edges(Qt::BottomEdge);
        QTest::newRow("caption moves") << QPoint(150, 15) << true << none;
        // Without resizing, every point, corners and edges included, moves the window.
        QTest::newRow("fixed size: corner moves") << QPoint(1, 1) << false << none;
        QTest::newRow("fixed size: edge moves") << QPoint(0, 100) << false << none;
    }
    void hitTest() {
        QFETCH(QPoint, pos);
        QFETCH(bool, resizable);
        QFETCH(Qt::Edges, edges);
        QCOMPARE(CSkinDialogEx::HitTestFrame(QSize(300, 200), pos, resizable), edges);
    }

    // The window menu comes up on a right click in the caption and on
    // Alt+Space, never on a right click in the client area; it offers what
    // the window can do.
    void systemMenuFromTheCaption() {
        CSkinDialogEx dlg(nullptr, true);
        dlg.resize(400, 300);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QMenu* menu = dlg.SystemMenu();
        QStringList texts;
        // Separators are left out so only entry texts are compared, in order.
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text();
        QCOMPARE(texts, (QStringList{"还原(&R)", "最小化(&N)", "最大化(&X)", "关闭(&C)"}));

        // Sends a context-menu event as a mouse right click would, with the window-local point and
        // its global position, handled before sendEvent returns.
        auto rightClick = [&dlg](QPoint pos) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, dlg.mapToGlobal(pos));
            QApplication::sendEvent(&dlg, &event);
        };
        // (200,150) is in the client area of the 400 by 300 window, so no menu may appear.
        rightClick(QPoint(200, 150));
        QVERIFY(!menu->isVisible());
        // y = 10 lies in the caption, where the menu must open; QTRY waits for it to show.
        rightClick(QPoint(200, 10));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!menu->actions().at(0)->isEnabled());  // not maximised: nothing to restore
        menu->hide();
        // Alt+Space must open the same menu from the keyboard.
        QTest::keyClick(&dlg, Qt::Key_Space, Qt::AltModifier);
        QTRY_VERIFY(menu->isVisible());
        QSignalSpy closing(&dlg, &CSkinDialogEx::captionButtonClicked);
        // The last entry closes: it goes out through the caption button signal with the close id,
        // and the dialog then hides.
        menu->actions().last()->trigger();
        QCOMPARE(closing.count(), 1);
        QCOMPARE(closing.at(0).at(0).toInt(), kCaptionCloseId);
        QTRY_VERIFY(!dlg.isVisible());
    }

    // Close sits the right margin + 1 in from the right edge, the others to
    // its left; a window that cannot be maximised has no maximise button.
    void captionButtonsAreLaidOutFromTheRight() {
        CSkinDialogEx fixed;
        fixed.resize(400, 300);
        fixed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixed));
        CBmpButton* close = fixed.CaptionButton(kCaptionCloseId);
        CBmpButton* minimise = fixed.CaptionButton(kCaptionMinimiseId);
        // Close sits at x = 400 - 31 = 369, y = 4.
        QCOMPARE(close->pos(), QPoint(400 - 31, 4));
        // A fixed-size dialog still has a maximise button, only hidden, so CaptionButton returns
        // it.
        QVERIFY(fixed.CaptionButton(kCaptionMaximiseId)->isHidden());
        // With no visible maximise button, minimise sits directly left of close.
        QCOMPARE(minimise->pos(), QPoint(400 - 31 - minimise->width(), 4));

        CSkinDialogEx resizable(nullptr, true);
        resizable.resize(500, 300);
        resizable.show();
        QVERIFY(QTest::qWaitForWindowExposed(&resizable));
        CBmpButton* maximise = resizable.CaptionButton(kCaptionMaximiseId);
        QVERIFY(maximise->isVisible());
        // When maximise is shown it takes the place next to close, and minimise moves one width
        // further left.
        QCOMPARE(maximise->pos(), QPoint(500 - 31 - maximise->width(), 4));
        QCOMPARE(resizable.CaptionButton(kCaptionMinimiseId)->x(),
                 maximise->x() - maximise->width());
        // They follow the size.
        resizable.resize(640, 300);
        // After resizing to 640, close moves to 640 - 31 = 609 without another show.
        QCOMPARE(resizable.CaptionButton(kCaptionCloseId)->x(), 640 - 31);
    }

    void closeButtonRejectsTheDialog() {
        CSkinDialogEx dialog;
        dialog.resize(300, 200);
        // Spies are attached before showing so nothing emitted is missed.
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QSignalSpy caption(&dialog, &CSkinDialogEx::captionButtonClicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A real mouse click on the close caption button must emit the caption signal once with
        // its id and also reject the dialog.
        QTest::mouseClick(dialog.CaptionButton(kCaptionCloseId), Qt::LeftButton);
        QCOMPARE(caption.count(), 1);
        QCOMPARE(caption.at(0).at(0).toInt(), kCaptionCloseId);
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void escapeClosesOnlyWhenAllowed() {
        CSkinDialogEx dialog;
        dialog.resize(300, 200);
        // Set before showing, so the first Escape must leave the dialog open.
        dialog.SetCloseOnEscape(false);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // The setting takes effect while shown: the next Escape closes.
        dialog.SetCloseOnEscape(true);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // The window is shaped by its frame: rounded corners are cut, and the
    // shape follows the size; maximised, the window is a full rectangle.
    void shapeFollowsTheFrame() {
        CSkinDialogEx dialog(nullptr, true);
        dialog.resize(320, 240);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Opposite corners are cut while the middle of the top edge stays, so only the rounded
        // corners leave the mask.
        QVERIFY(!dialog.mask().contains(QPoint(0, 0)));
        QVERIFY(!dialog.mask().contains(QPoint(319, 239)));
        QVERIFY(dialog.mask().contains(QPoint(160, 0)));
        // The bounding rectangle still spans the whole 320 by 240 window.
        QCOMPARE(dialog.mask().boundingRect(), QRect(0, 0, 320, 240));
        dialog.resize(400, 260);
        QCOMPARE(dialog.mask().boundingRect(), QRect(0, 0, 400, 260));
        // After the resize the new top-right corner is cut too, so the mask is rebuilt for the new
        // size.
        QVERIFY(!dialog.mask().contains(QPoint(399, 0)));
        dialog.showMaximized();
        QTRY_VERIFY(dialog.isMaximized());
        // Maximised, the mask is empty, so the whole window shows.
        QVERIFY(dialog.mask().isEmpty());
        // The maximise button's accessible name switches to the restore word, the same text as the
        // menu's first entry without its accelerator.
        QCOMPARE(dialog.CaptionButton(kCaptionMaximiseId)->accessibleName(),
                 QStringLiteral("还原"));
    }

    void titleIsPaintedInTheCaption() {
        CSkinDialogEx dialog;
        dialog.resize(300, 120);
        dialog.setWindowTitle(QStringLiteral("关于软件"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // White glyph pixels on the deep-blue caption, left of the buttons.
        const QImage image = dialog.grab().toImage();
        // Counts pixels with lightness above 200 in the caption band over x 0 to 149; more than 20
        // counts as a drawn title.
        int white = 0;
        for (int y = 0; y < dialog.CaptionHeight(); ++y)
            for (int x = 0; x < 150; ++x) white += image.pixelColor(x, y).lightness() > 200;
        QVERIFY(white > 20);
    }
};

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
