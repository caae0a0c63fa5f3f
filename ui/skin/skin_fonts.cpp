#include "ui/skin/skin_fonts.h"

#include <QFontDatabase>

namespace kestrel {

namespace {

QStringList Installed(const QStringList& wanted) {
    const QStringList families = QFontDatabase::families();
    QStringList found;
    for (const QString& family : wanted) {
        if (families.contains(family, Qt::CaseInsensitive)) found << family;
    }
    return found;
}

}  // namespace

QStringList SkinUiFamilies() {
    // Noto Sans CJK carries Latin glyphs that match its Chinese ones; the
    // others are fall-backs for machines without it.
    static const QStringList families =
        Installed({"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Source Han Sans SC", "Noto Sans",
                   "DejaVu Sans"});
    return families;
}

QStringList SkinMonoFamilies() {
    static const QStringList families =
        Installed({"DejaVu Sans Mono", "Noto Sans Mono CJK SC", "WenQuanYi Micro Hei Mono",
                   "Liberation Mono", "Noto Mono"});
    return families;
}

void InstallSkinFontSubstitutions() {
    const QStringList ui = SkinUiFamilies();
    QStringList mono = SkinMonoFamilies();
    mono << ui;  // Chinese names in a fixed-pitch text still need glyphs
    for (const char* family : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "System",
                               "Tahoma", "SimSun", "宋体", "Microsoft YaHei", "微软雅黑"}) {
        QFont::insertSubstitutions(QString::fromUtf8(family), ui);
    }
    for (const char* family : {"Courier New", "Courier", "Fixedsys"}) {
        QFont::insertSubstitutions(QString::fromUtf8(family), mono);
    }
}

namespace {

QFont MakeFont(const QString& family, int pixelSize, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // The UI families first: when the substitutions are not installed yet
    // the font still finds CJK glyphs.
    QStringList families{family};
    families << SkinUiFamilies();
    font.setFamilies(families);
    return font;
}

}  // namespace

QFont SkinCaptionFont() { return MakeFont("MS Shell Dlg", 15, true); }

// 10 units of the original layout read too small for Chinese at 1x; 12 px
// is the smallest size at which the CJK glyphs stay legible.
QFont SkinGroupBoxFont() { return MakeFont("MS Sans Serif", 12, false); }

QFont SkinDialogFont(int pixelSize, bool bold) { return MakeFont("MS Shell Dlg", pixelSize, bold); }

}  // namespace kestrel
