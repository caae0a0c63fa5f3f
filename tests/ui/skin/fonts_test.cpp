// The Windows font names of the layouts resolve to installed families that
// carry Chinese glyphs.
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include "ui/skin/skin_fonts.h"

using namespace kestrel;

class FontsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before any test function. The substitutions must be installed before the
    // resolution checks can pass. The whole run stops here if the skin offers no UI family to
    // resolve to.
    void initTestCase() {
        InstallSkinFontSubstitutions();
        QVERIFY2(!SkinUiFamilies().isEmpty(), "no CJK or sans family installed");
    }

    void windowsNamesResolve_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("mono");
        QTest::newRow("MS Shell Dlg") << "MS Shell Dlg" << false;
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << false;
        QTest::newRow("System") << "System" << false;
        QTest::newRow("Courier New") << "Courier New" << true;
    }
    // Builds a 12-point font from the Windows name and asks QFontInfo which installed family Qt
    // actually picked. That family must be in the skin's list, matched case-insensitively. A
    // monospace name may also land on a UI family. On failure the message reads "requested ->
    // resolved".
    void windowsNamesResolve() {
        QFETCH(QString, family);
        QFETCH(bool, mono);
        const QFont font(family, 12);
        const QString resolved = QFontInfo(font).family();
        // Only the UI-family rows go on to check glyph coverage. A monospace fallback is judged by
        // its family alone.
        const QStringList allowed = mono ? SkinMonoFamilies() + SkinUiFamilies() : SkinUiFamilies();
        QVERIFY2(allowed.contains(resolved, Qt::CaseInsensitive),
                 qPrintable(family + " -> " + resolved));
        if (!mono) {
            // 恢复 ("recover") draws from the font itself, not from a box.
            const QFontMetrics fm(font);
            QVERIFY(fm.inFont(QChar(0x6062)));
            QVERIFY(fm.inFont(QChar(0x590D)));
        }
    }

    // pixelSize() returns -1 for a font set in points, so this also requires the caption font to
    // be sized in pixels.
    void skinFontsHaveTheirSizes() {
        QCOMPARE(SkinCaptionFont().pixelSize(), 15);
        QVERIFY(SkinCaptionFont().bold());
        QVERIFY(!SkinGroupBoxFont().bold());
        QVERIFY(QFontMetrics(SkinCaptionFont()).inFont(QChar(0x6062)));
    }
};

QTEST_MAIN(FontsTest)
#include "fonts_test.moc"
