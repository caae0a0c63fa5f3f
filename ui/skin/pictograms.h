#pragma once
// The line-drawn pictograms of cards and tiles, as vector paths on a 48-unit
// grid scaled to the box they are drawn in.
#include <QColor>
#include <QRectF>

#include "ui/skin/skin_images.h"

class QPainter;

namespace kestrel {

void PaintPictogram(QPainter& p, Pictogram kind, const QRectF& box, const QColor& color);

}  // namespace kestrel
