/*
 * Sets up CTransparentStatic so the label paints no background and the parent's pixels stay
 * visible behind its text. It lets callers recolour the text through the palette.
 */
#include "ui/skin/transparent_static.h"

namespace kestrel {

CTransparentStatic::CTransparentStatic(QWidget* parent) : CTransparentStatic(QString(), parent) {}

CTransparentStatic::CTransparentStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    // Never fill: the parent's background shows through between the glyphs.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

CTransparentStatic::~CTransparentStatic() = default;

// Sets both roles, because a QLabel draws with WindowText and Text covers rich-text use.
void CTransparentStatic::SetTextColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

}  // namespace kestrel
