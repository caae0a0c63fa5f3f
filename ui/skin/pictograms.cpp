/*
 * Paints the program's pictograms into any rectangle. PaintPictogram maps a 48 x 48 grid onto the
 * box with translate and scale, sets a round-capped stroke in the given colour, and dispatches to
 * one drawing function per kind. The drawing functions work in grid coordinates, rely on the pen
 * already set, and reset the brush to NoBrush after each filled shape so that the next shape is an
 * outline. Tint supplies the pale fills.
 */
#include "ui/skin/pictograms.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

// Everything below is drawn on a 48 x 48 grid; strokes are 2.4 units wide.
constexpr qreal kGrid = 48.0;
constexpr qreal kStroke = 2.4;

QColor Tint(const QColor& color) {
    QColor c = color;
    // An alpha of 0.18 keeps the fills pale behind the strokes.
    c.setAlphaF(0.18f);
    return c;
}

void Arrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    // d is the unit direction of the shaft, and the max with 1e-6 avoids dividing by zero when the
    // two points coincide. The head's two strokes reach 5 units back and 5 units sideways; for
    // (24,37) to (24,21), d = (0,-1) and n = (1,0), which gives head points (29,26) and (19,26).
    const QPointF d = (to - from) / std::max(1e-6, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.drawPolyline(QPolygonF({to - d * 5 + n * 5, to, to - d * 5 - n * 5}));
}

void DeletedFiles(QPainter& p, const QColor& c) {
    // Lid with its handle.
    p.drawLine(QPointF(9, 12), QPointF(39, 12));
    // The handle is an open polyline resting on the lid line.
    p.drawPolyline(
        QPolygonF({QPointF(19, 12), QPointF(19, 7.5), QPointF(29, 7.5), QPointF(29, 12)}));
    // The bin, slightly narrower at the bottom.
    QPainterPath bin;
    bin.moveTo(12, 16);
    bin.lineTo(14.5, 41);
    bin.quadTo(15, 43, 17, 43);
    bin.lineTo(31, 43);
    bin.quadTo(33, 43, 33.5, 41);
    bin.lineTo(36, 16);
    p.setBrush(Tint(c));
    p.drawPath(bin);
    p.setBrush(Qt::NoBrush);
    // The way back out: an arrow rising from the bin.
    Arrow(p, QPointF(24, 37), QPointF(24, 21));
}

void PartitionFiles(QPainter& p, const QColor& c) {
    // A disk as a bar of three partitions, the middle one chosen.
    const QRectF bar(5, 7, 38, 14);
    // The chosen partition is filled before the outline so that the strokes lie over the tint;
    // fillRect uses no pen.
    p.fillRect(QRectF(17, 7, 14, 14), Tint(c));
    p.drawRoundedRect(bar, 2.5, 2.5);
    p.drawLine(QPointF(17, 7), QPointF(17, 21));
    p.drawLine(QPointF(31, 7), QPointF(31, 21));
    // Its files come out of it.
    Arrow(p, QPointF(24, 23.5), QPointF(24, 31));
    QPainterPath doc;
    doc.moveTo(17.5, 34);
    doc.lineTo(27, 34);
    doc.lineTo(31, 38);
    doc.lineTo(31, 45);
    doc.lineTo(17.5, 45);
    doc.closeSubpath();
    p.drawPath(doc);
    p.drawPolyline(QPolygonF({QPointF(27, 34), QPointF(27, 38), QPointF(31, 38)}));
}

void DiskFiles(QPainter& p, const QColor& c) {
    // A whole hard disk: case, platter, spindle, head arm, activity light.
    p.drawRoundedRect(QRectF(7, 5, 34, 38), 3.5, 3.5);
    p.setBrush(Tint(c));
    p.drawEllipse(QPointF(24, 21), 11, 11);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(24, 21), 2.2, 2.2);
    p.drawPolyline(QPolygonF({QPointF(35, 37), QPointF(35, 31), QPointF(27.5, 24.5)}));
    // The activity light is filled with no outline, and save/restore brings back the stroke pen
    // and the empty brush afterwards.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(13, 37.5), 1.6, 1.6);
    p.restore();
}

void Help(QPainter& p, const QColor& c) {
    p.setBrush(Tint(c));
    p.drawEllipse(QPointF(24, 24), 19, 19);
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    mark.moveTo(17.5, 18.5);
    mark.cubicTo(17.5, 14, 20.5, 11.5, 24, 11.5);
    mark.cubicTo(27.8, 11.5, 30.5, 14, 30.5, 17.8);
    mark.cubicTo(30.5, 21.3, 27.8, 22.6, 25.8, 24);
    mark.cubicTo(24.5, 25, 24, 26, 24, 28.8);
    p.drawPath(mark);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(24, 35), 2.1, 2.1);
    p.restore();
}

void UsbStick(QPainter& p, const QColor& c) {
    p.drawRoundedRect(QRectF(14, 16, 20, 28), 3, 3);
    p.drawRect(QRectF(18, 5, 12, 11));
    // fillRect ignores the pen, so the two contacts come out as solid blocks.
    p.fillRect(QRectF(20.5, 8, 2.5, 3), c);
    p.fillRect(QRectF(25, 8, 2.5, 3), c);
    p.drawLine(QPointF(19, 37), QPointF(29, 37));
}

void SdCard(QPainter& p, const QColor& c) {
    QPainterPath card;
    card.moveTo(19, 5);
    card.lineTo(38, 5);
    card.lineTo(38, 43);
    card.lineTo(10, 43);
    card.lineTo(10, 14);
    card.closeSubpath();
    p.setBrush(Tint(c));
    p.drawPath(card);
    p.setBrush(Qt::NoBrush);
    // Three short lines draw the card's contacts.
    for (qreal x : {21.0, 26.0, 31.0}) p.drawLine(QPointF(x, 10), QPointF(x, 16));
}

void HardDisk(QPainter& p, const QColor& c) {
    p.drawRoundedRect(QRectF(5, 14, 38, 20), 3.5, 3.5);
    p.drawLine(QPointF(5, 27), QPointF(43, 27));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(36, 30.5), 1.6, 1.6);
    p.restore();
    p.drawLine(QPointF(11, 30.5), QPointF(24, 30.5));
}

void Nvme(QPainter& p, const QColor& c) {
    p.drawRoundedRect(QRectF(4, 17, 40, 14), 2, 2);
    p.setBrush(Tint(c));
    p.drawRect(QRectF(10, 20, 9, 8));
    p.drawRect(QRectF(22, 20, 9, 8));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(37, 20), QPointF(37, 28));
}

void ImageFile(QPainter& p, const QColor& c) {
    QPainterPath doc;
    doc.moveTo(11, 5);
    doc.lineTo(29, 5);
    doc.lineTo(38, 14);
    doc.lineTo(38, 43);
    doc.lineTo(11, 43);
    doc.closeSubpath();
    p.drawPath(doc);
    p.drawPolyline(QPolygonF({QPointF(29, 5), QPointF(29, 14), QPointF(38, 14)}));
    // A small disk inside: this file is a disk image.
    p.setBrush(Tint(c));
    // The disk sits in the lower part of the page, under the folded corner.
    p.drawEllipse(QPointF(24.5, 29), 7, 7);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(24.5, 29), 1.5, 1.5);
}

}  // namespace

void PaintPictogram(QPainter& p, Pictogram kind, const QRectF& box, const QColor& color) {
    // An empty box returns before anything is saved, so there is never a zero scale.
    if (box.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(box.topLeft());
    // The axes scale independently, so a box that is not square stretches the drawing and the
    // strokes: a 96 x 48 box scales by (2, 1).
    p.scale(box.width() / kGrid, box.height() / kGrid);
    p.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
        case Pictogram::DeletedFiles:
            DeletedFiles(p, color);
            break;
        case Pictogram::PartitionFiles:
            PartitionFiles(p, color);
            break;
        case Pictogram::DiskFiles:
            DiskFiles(p, color);
            break;
        case Pictogram::Help:
            Help(p, color);
            break;
        case Pictogram::UsbStick:
            UsbStick(p, color);
            break;
        case Pictogram::SdCard:
            SdCard(p, color);
            break;
        case Pictogram::HardDisk:
            HardDisk(p, color);
            break;
        case Pictogram::Nvme:
            Nvme(p, color);
            break;
        case Pictogram::ImageFile:
            ImageFile(p, color);
            break;
    }
    // restore undoes the translate, the scale, the pen and the brush for the caller.
    p.restore();
}

}  // namespace kestrel
