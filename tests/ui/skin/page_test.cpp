// Pages and their passive controls: the page paints its background, a
// transparent label never erases it, and the per-class instance lists
// follow construction and destruction.
#include <QTest>

#include "ui/skin/group_box.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_child_dialog.h"
#include "ui/skin/skin_edit.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin/transparent_static.h"

using namespace kestrel;

class PageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InstallSkinFontSubstitutions(); }

    // The label covers (10,10) to (290,50). Point (285,45) lies inside the label, while (5,5) lies
    // outside it.
    void labelLeavesThePageBackground() {
        CSkinChildDialog page;
        page.resize(300, 100);
        page.SetBackgroundColor(QColor(10, 120, 200));
        auto* label = new CTransparentStatic(QStringLiteral("请将鼠标移到主功能按钮上"), &page);
        label->setGeometry(10, 10, 280, 40);
        label->SetTextColor(Qt::white);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage image = page.grab().toImage();
        // Outside the glyphs, inside the label: the page's colour.
        QCOMPARE(image.pixelColor(285, 45), QColor(10, 120, 200));
        QCOMPARE(image.pixelColor(5, 5), QColor(10, 120, 200));
        // The text itself is drawn.
        int white = 0;
        // The loop counts pixels in the label area whose lightness is above 200. The page colour
        // (10,120,200) has a lightness of (200+10)/2 = 105, so it adds nothing. Only the white
        // text can reach the threshold of 50.
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 290; ++x) white += image.pixelColor(x, y).lightness() > 200;
        QVERIFY(white > 50);
    }

    void pageBackgroundFromAnImage() {
        CSkinChildDialog page;
        page.resize(120, 80);
        page.SetBackgroundImage(kImgPageBackground);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage image = page.grab().toImage();
        // The expected colour is pixel (1,1) of the same image rendered at 4x4. The test compares
        // it with the page's centre at (60,40).
        const QColor expected = SkinImages::Get(kImgPageBackground, kStateNormal, QSize(4, 4), 1.0)
                                    .toImage()
                                    .pixelColor(1, 1);
        QCOMPARE(image.pixelColor(60, 40), expected);
    }

    // The counts are taken relative to the starting sizes, so instances left alive elsewhere do
    // not matter.
    void instanceListsFollowLifetime() {
        const size_t buttons = CSkinButton::Instances().size();
        const size_t edits = CSkinEdit::Instances().size();
        const size_t groups = CSxGroupBox::Instances().size();
        {
            // Leaving this scope destroys the page, which deletes its remaining children. The
            // counts must then return to the starting sizes.
            QWidget page;
            auto* a = new CSkinButton(&page);
            new CSkinButton(&page);
            new CSkinEdit(&page);
            new CSxGroupBox(QStringLiteral("扫描选项"), &page);
            QCOMPARE(CSkinButton::Instances().size(), buttons + 2);
            QCOMPARE(CSkinEdit::Instances().size(), edits + 1);
            QCOMPARE(CSxGroupBox::Instances().size(), groups + 1);
            // Deleting one child directly must drop it from its list at once, not only when the
            // parent goes.
            delete a;
            QCOMPARE(CSkinButton::Instances().size(), buttons + 1);
        }
        QCOMPARE(CSkinButton::Instances().size(), buttons);
        QCOMPARE(CSkinEdit::Instances().size(), edits);
        QCOMPARE(CSxGroupBox::Instances().size(), groups);
    }
};

QTEST_MAIN(PageTest)
#include "page_test.moc"
