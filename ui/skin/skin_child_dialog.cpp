#include "ui/skin/skin_child_dialog.h"

#include <QPainter>

namespace kestrel {

CSkinChildDialog::CSkinChildDialog(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
}

CSkinChildDialog::~CSkinChildDialog() = default;

void CSkinChildDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintSkinBackground(p, rect(), devicePixelRatioF());
}

void CSkinChildDialog::SkinChanged() { update(); }

}  // namespace kestrel
