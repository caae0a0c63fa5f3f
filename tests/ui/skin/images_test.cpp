// The drawn images: every family in every state it has, at 1x and 2x, in
// device pixels of the ratio asked; the same pixels on every call; key colour
// where nothing is drawn.
#include <QTest>

#include "ui/skin/skin_images.h"

using namespace kestrel;

class ImagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives an image id, the size passed to Get, the logical size the pixmap must come
    // out at, and whether the family has a focused state. Stretchable families return the size
    // asked. Fixed-size families must come out at their own size whatever is asked: cards at
    // 139x184, caption buttons at 28x22, and check and radio boxes at 17x17.
    void everyFamilyAtBothRatios_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("size");  // asked for; fixed-size images ignore it
        QTest::addColumn<QSize>("logical");
        QTest::addColumn<bool>("focused");
        const QSize any(90, 30);
        QTest::newRow("push") << int(kImgPushButton) << any << any << true;
        QTest::newRow("primary") << int(kImgPrimaryButton) << any << any << true;
        QTest::newRow("bar") << int(kImgBarButton) << QSize(85, 25) << QSize(85, 25) << false;
        // These loops assume the ids of each family are consecutive, from the first enumerator
        // named to the last.
        for (int id = kImgMenuDeletedFiles; id <= kImgMenuHelp; ++id)
            QTest::newRow(qPrintable(QStringLiteral("card %1").arg(id)))
                << id << any << QSize(139, 184) << true;
        for (int id = kImgCaptionClose; id <= kImgCaptionMinimise; ++id)
            QTest::newRow(qPrintable(QStringLiteral("caption %1").arg(id)))
                << id << any << QSize(28, 22) << false;
        for (int id = kImgCheckOff; id <= kImgRadioOn; ++id)
            QTest::newRow(qPrintable(QStringLiteral("box %1").arg(id)))
                << id << any << QSize(17, 17) << true;
        QTest::newRow("header") << int(kImgHeaderSection) << any << any << false;
    }
    // The test checks every state at ratios 1 and 2. A state the family lacks must give a null
    // pixmap and a false HasState. Every other state must give a pixmap tagged with the asked
    // ratio and drawn at the full device size. For example, a card at ratio 2 must be 278x368
    // pixels.
    void everyFamilyAtBothRatios() {
        QFETCH(int, id);
        QFETCH(QSize, size);
        QFETCH(QSize, logical);
        QFETCH(bool, focused);
        for (qreal dpr : {1.0, 2.0}) {
            for (int state = 0; state < kSkinStateCount; ++state) {
                const QPixmap pixmap = SkinImages::Get(id, state, size, dpr);
                if (state == kStateFocused && !focused) {
                    QVERIFY(pixmap.isNull());
                    QVERIFY(!SkinImages::HasState(id, state));
                    continue;
                }
                QVERIFY(!pixmap.isNull());
                QCOMPARE(pixmap.devicePixelRatio(), dpr);
                // Comparing device size against logical size times ratio would also pass for a
                // scaled pixmap. The ratio check on the line above is what ties the two together.
                QCOMPARE(pixmap.size(), logical * dpr);  // drawn at the ratio, not scaled up
            }
        }
    }

    void statesDiffer() {
        // The card is fixed-size, so an empty size is enough to render it. Each other state must
        // then differ from normal in at least one pixel.
        const QImage normal = SkinImages::Render(kImgMenuDiskFiles, kStateNormal, {}, 1.0);
        for (int state : {kStateHot, kStatePressed, kStateDisabled, kStateFocused})
            QVERIFY(SkinImages::Render(kImgMenuDiskFiles, state, {}, 1.0) != normal);
    }

    void drawingIsReproducible() {
        // Clearing the cache before each render forces two fresh draws. The comparison then tests
        // the drawing itself, not a cached copy of one result.
        SkinImages::ClearCache();
        const QImage first = SkinImages::Render(kImgMenuDeletedFiles, kStateHot, {}, 2.0);
        SkinImages::ClearCache();
        QCOMPARE(SkinImages::Render(kImgMenuDeletedFiles, kStateHot, {}, 2.0), first);
    }

    // Rounded shapes leave their corners to the key colour; the middle is
    // drawn.
    void cornersCarryTheKeyColour() {
        for (int id : {int(kImgPushButton), int(kImgMenuHelp), int(kImgCaptionClose)}) {
            // The push button honours 80x30, while the card and caption button keep their own
            // size. That is why the corners are read from the image's own width and height.
            const QImage image = SkinImages::Render(id, kStateNormal, QSize(80, 30), 1.0);
            QCOMPARE(image.pixel(0, 0), kSkinKeyColor);
            QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), kSkinKeyColor);
            QVERIFY(image.pixel(image.width() / 2, image.height() / 2) != kSkinKeyColor);
        }
    }

    // Three requests must come back null: an id outside the enum, a state number outside the
    // states, and an empty size for a stretchable image.
    void unknownIdsDrawNothing() {
        QVERIFY(SkinImages::Get(4242, kStateNormal, QSize(10, 10), 1.0).isNull());
        QVERIFY(SkinImages::Get(kImgPushButton, 7, QSize(10, 10), 1.0).isNull());
        QVERIFY(SkinImages::Get(kImgPushButton, kStateNormal, QSize(), 1.0).isNull());
        // MainMenuCardForButton maps a button id to its card image. It returns kImgNone for an id
        // with no card.
        QCOMPARE(SkinImages::MainMenuCardForButton(1006), int(kImgNone));
        QCOMPARE(SkinImages::MainMenuCardForButton(1007), int(kImgMenuDiskFiles));
    }
};

QTEST_MAIN(ImagesTest)
#include "images_test.moc"
