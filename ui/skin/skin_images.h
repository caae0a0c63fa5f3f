#pragma once
// The skin's images. Nothing is loaded from files: every image is drawn in
// code with QPainter, at the screen's device pixel ratio, so it is the same
// on every run and crisp at 1x and 2x. Pixels outside a shape carry the key
// colour RGB(255,0,255), which means transparent. Drawn pixmaps are cached by
// (id, state, size, ratio).
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <array>

#include "ui/skin/skin_ids.h"

class QPainter;

namespace kestrel {

// Line-drawn pictograms for cards and tiles, drawn as vector paths.
enum class Pictogram {
    DeletedFiles,    // a bin with an arrow out of it
    PartitionFiles,  // a disk split into partitions, one highlighted
    DiskFiles,       // a whole hard disk
    Help,            // a question mark in a circle
    UsbStick,
    SdCard,
    HardDisk,
    Nvme,
    ImageFile,
};

class SkinImages {
public:
    // The image `id` in `state` at `size` logical pixels, drawn for a screen
    // of ratio `dpr` (the pixmap's devicePixelRatio is set). Images of a
    // fixed size (NaturalSize not empty) ignore `size`. Null when the id has
    // no image for that state.
    static QPixmap Get(int id, int state, QSize size, qreal dpr);
    // A push-button family (kImgPushButton, kImgPrimaryButton, kImgBarButton)
    // or a card in one state: Get under the name the pages read best.
    static QPixmap Button(int id, int state, QSize size, qreal dpr) {
        return Get(id, state, size, dpr);
    }
    // The same image as Get, uncached, as an opaque RGB32 image in device
    // pixels with the key colour where nothing is drawn (the form a window
    // mask is made from).
    static QImage Render(int id, int state, QSize size, qreal dpr);
    // The frame of a skinned dialog of `size` with a caption bar of
    // `captionHeight` (kImgDialogFrame is this with a 30-pixel caption).
    // Not cached: the dialog keeps its copy and redraws it on resizing.
    static QPixmap DialogFrame(QSize size, int captionHeight, qreal dpr);
    // The same as a mask-form image (see Render).
    static QImage RenderDialogFrame(QSize size, int captionHeight, qreal dpr);

    // Whether `id` draws an image for `state` (every family draws 0..3; only
    // some draw a focused image).
    static bool HasState(int id, int state);
    // The fixed size of an image, or an empty size when it takes any size.
    static QSize NaturalSize(int id);
    // The card image of a main-menu button id (1000, 1010, 1007, 1002), or
    // kImgNone for any other id.
    static int MainMenuCardForButton(int buttonId);
    // Where a card's caption goes, under its pictogram (CSkinButton lays its
    // text out there when given a card).
    static QRect CardCaptionRect();

    // Draws a pictogram into `box` with lines of `color` (line width scales
    // with the box).
    static void DrawPictogram(QPainter& p, Pictogram kind, const QRectF& box, const QColor& color);

    static void ClearCache();
};

// Where a control takes its state images from: an image id (drawn at the
// control's size and ratio whenever it paints) or pixmaps the owner gives
// (a null pixmap means that state has no image).
class SkinStateImages {
public:
    SkinStateImages() = default;
    static SkinStateImages FromId(int id);
    static SkinStateImages FromPixmaps(const std::array<QPixmap, kSkinStateCount>& pixmaps);

    bool IsEmpty() const;
    bool Has(int state) const;
    // Null when the state has no image.
    QPixmap Image(int state, QSize size, qreal dpr) const;
    // The size the images want, or empty when they take the control's size.
    QSize NaturalSize() const;
    int Id() const { return m_id; }

private:
    int m_id = kImgNone;
    std::array<QPixmap, kSkinStateCount> m_pixmaps;
};

// Draws `pixmap` at `target`, leaving pixels of `key` out (the pixmap's own
// alpha is honoured too). Pixmaps drawn by SkinImages already have the key
// colour made transparent; this serves pixmaps the owner supplies.
void DrawKeyed(QPainter& p, const QRect& target, const QPixmap& pixmap, QRgb key = kSkinKeyColor);

}  // namespace kestrel
