// The shape of a window from a key-coloured image.
#include "ui/skin/region.h"

#include <QPainter>
#include <QTest>

#include "ui/skin/skin_images.h"

using namespace kestrel;

namespace {

// True when the region covers exactly `expected`.
bool SameArea(const QRegion& region, const QRegion& expected) {
    // Coverage is checked by subtracting each region from the other. The result then does not
    // depend on how each region is split into rectangles.
    return region.subtracted(expected).isEmpty() && expected.subtracted(region).isEmpty();
}

QImage Filled(QSize size, QImage::Format format, QRgb color) {
    QImage image(size, format);
    image.fill(color);
    return image;
}

}  // namespace

class RegionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The same non-key colour is tested across 32-bit, 24-bit and 16-bit formats. Reading a
    // pixel's colour must work for each layout.
    void fullRectangleWithoutKey_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("RGB16") << int(QImage::Format_RGB16);
    }
    void fullRectangleWithoutKey() {
        QFETCH(int, format);
        // The odd sizes 37x21 make a full-width or full-height result easy to tell from a rounded
        // one.
        const QImage image = Filled(QSize(37, 21), QImage::Format(format), qRgb(30, 60, 115));
        const QRegion region = CreateRegionFromBitmap(image);
        QVERIFY(SameArea(region, QRegion(0, 0, 37, 21)));
        // Identical rows merge: the whole image is one rectangle.
        QCOMPARE(region.rectCount(), 1);
    }

    // After the corners are cut, (2,0) sits just right of the top-left block and must stay in.
    // (19,9) is the last pixel of the bottom-right block and must be out.
    void keyColouredCornersAreCut() {
        QImage image = Filled(QSize(20, 10), QImage::Format_RGB32, qRgb(255, 255, 255));
        // Each corner loses a 2 x 2 block, as a rounded frame does.
        for (QPoint corner : {QPoint(0, 0), QPoint(18, 0), QPoint(0, 8), QPoint(18, 8)}) {
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    image.setPixel(corner + QPoint(dx, dy), kSkinKeyColor);
        }
        const QRegion region = CreateRegionFromBitmap(image);
        QRegion expected(0, 0, 20, 10);
        for (QPoint corner : {QPoint(0, 0), QPoint(18, 0), QPoint(0, 8), QPoint(18, 8)})
            expected -= QRegion(QRect(corner, QSize(2, 2)));
        QVERIFY(SameArea(region, expected));
        QVERIFY(!region.contains(QPoint(0, 0)));
        QVERIFY(!region.contains(QPoint(19, 9)));
        QVERIFY(region.contains(QPoint(2, 0)));
        QVERIFY(region.contains(QPoint(10, 5)));
    }

    // A one-row image has key pixels at x 2, 3 and 8. It leaves two runs: x 0 to 1 (width 2) and x
    // 4 to 7 (width 4). The key pixel at x 8 ends the second run.
    void holesInARowSplitIntoRuns() {
        QImage image = Filled(QSize(9, 1), QImage::Format_RGB32, qRgb(0, 0, 0));
        image.setPixel(2, 0, kSkinKeyColor);
        image.setPixel(3, 0, kSkinKeyColor);
        image.setPixel(8, 0, kSkinKeyColor);
        const QRegion region = CreateRegionFromBitmap(image);
        QVERIFY(SameArea(region, QRegion(0, 0, 2, 1) + QRegion(4, 0, 4, 1)));
    }

    // In an indexed image each pixel holds a table index. Only index 1 maps to the key colour, so
    // only (0,0) is cut.
    void indexedImagesReadThroughTheColourTable() {
        QImage image(6, 4, QImage::Format_Indexed8);
        image.setColorTable({qRgb(10, 20, 30), kSkinKeyColor});
        image.fill(0);
        image.setPixel(0, 0, 1);
        const QRegion region = CreateRegionFromBitmap(image);
        QVERIFY(SameArea(region, QRegion(0, 0, 6, 4) - QRegion(0, 0, 1, 1)));
    }

    // A null image and an image made wholly of key colour must both give an empty region.
    void emptyOrAllKeyGivesNoRegion() {
        QVERIFY(CreateRegionFromBitmap(QImage()).isEmpty());
        QVERIFY(CreateRegionFromBitmap(Filled(QSize(5, 5), QImage::Format_RGB32, kSkinKeyColor))
                    .isEmpty());
    }

    // The second argument replaces the key colour for that call only.
    void anotherKeyColour() {
        QImage image = Filled(QSize(4, 4), QImage::Format_RGB32, qRgb(1, 2, 3));
        image.setPixel(3, 3, qRgb(0, 255, 0));
        QVERIFY(SameArea(CreateRegionFromBitmap(image, qRgb(0, 255, 0)),
                         QRegion(0, 0, 4, 4) - QRegion(3, 3, 1, 1)));
        // With the default key, green is part of the shape.
        QVERIFY(SameArea(CreateRegionFromBitmap(image), QRegion(0, 0, 4, 4)));
    }

    // The skin's own images shape windows: a rounded dialog frame loses its
    // corner pixels and keeps its edges.
    void dialogFrameHasRoundedCorners() {
        // The frame is rendered at 200x120 with a ratio of 1, so the region is in the same pixels
        // as the size. The checks pass when the midpoints of the top, left and right edges stay
        // in, the opposite corners are out, and the bounding box still spans the full size.
        const QSize size(200, 120);
        const QRegion region = CreateRegionFromBitmap(SkinImages::RenderDialogFrame(size, 30, 1.0));
        QVERIFY(!region.contains(QPoint(0, 0)));
        QVERIFY(!region.contains(QPoint(199, 119)));
        QVERIFY(region.contains(QPoint(100, 0)));
        QVERIFY(region.contains(QPoint(0, 60)));
        QVERIFY(region.contains(QPoint(199, 60)));
        QVERIFY(region.boundingRect() == QRect(QPoint(0, 0), size));
    }
};

QTEST_MAIN(RegionTest)
#include "region_test.moc"
