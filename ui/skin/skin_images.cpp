/*
 * Paints every skin image with QPainter rather than loading bitmaps. Get fixes the size (cards,
 * caption buttons and boxes have natural sizes), turns down unknown ids and states, and keeps
 * results in QPixmapCache keyed by id, state, size and ratio. Draw then hands each family to its
 * own painter function. Render and RenderDialogFrame run the same drawing through MaskForm to get
 * an opaque image whose bare pixels carry the key colour. SkinStateImages puts an image id, or
 * five pixmaps from the owner, behind one lookup, and DrawKeyed paints such pixmaps with the key
 * colour cut out.
 */
#include "ui/skin/skin_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>

#include "ui/skin/pictograms.h"
#include "ui/skin/skin_colors.h"

namespace kestrel {

namespace sc = skin_colors;

namespace {

constexpr qreal kRadius = 4.0;
constexpr QSize kCardSize{139, 184};
constexpr QSize kCaptionButtonSize{28, 22};
constexpr QSize kBoxSize{17, 17};
constexpr int kFrameCaptionHeight = 30;

// These range tests depend on each family's ids being contiguous in SkinImageId: any id added
// inside a range joins that family.
bool IsCard(int id) { return id >= kImgMenuDeletedFiles && id <= kImgMenuHelp; }
bool IsCaptionButton(int id) { return id >= kImgCaptionClose && id <= kImgCaptionMinimise; }
bool IsBox(int id) { return id >= kImgCheckOff && id <= kImgRadioOn; }

bool IsKnown(int id) {
    switch (id) {
        case kImgPushButton:
        case kImgPrimaryButton:
        case kImgBarButton:
        case kImgDialogFrame:
        case kImgPageBackground:
        case kImgHeaderSection:
            return true;
        default:
            return IsCard(id) || IsCaptionButton(id) || IsBox(id);
    }
}

// Only called for card ids; any card not listed here falls through to Help.
Pictogram CardPictogram(int id) {
    switch (id) {
        case kImgMenuDeletedFiles:
            return Pictogram::DeletedFiles;
        case kImgMenuPartitionFiles:
            return Pictogram::PartitionFiles;
        case kImgMenuDiskFiles:
            return Pictogram::DiskFiles;
        default:
            return Pictogram::Help;
    }
}

// A rounded rectangle whose border line lies inside `r`, on whole pixels.
void RoundedBox(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border,
                qreal borderWidth = 1.0, qreal radius = kRadius) {
    p.setPen(border.isValid() ? QPen(border, borderWidth) : Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    // A pen is centred on its path, so insetting by half its width keeps the whole line inside r.
    // Width 1 gives an inset of 0.5, which puts the line on pixel centres.
    const qreal in = border.isValid() ? borderWidth / 2 : 0;
    p.drawRoundedRect(r.adjusted(in, in, -in, -in), radius, radius);
}

void DrawPush(QPainter& p, QSizeF size, int state, bool primary) {
    const QRectF r(QPointF(0, 0), size);
    if (primary) {
        switch (state) {
            case kStateHot:
                return RoundedBox(p, r, sc::AccentHot(), sc::AccentHot());
            case kStatePressed:
                return RoundedBox(p, r, sc::AccentPressed(), sc::AccentPressed());
            case kStateDisabled:
                return RoundedBox(p, r, QColor(160, 182, 210), QColor(160, 182, 210));
            case kStateFocused:
                // Focus on a primary button is an inner white ring 2 px in, translucent, with the
                // radius reduced by 2 so its corners stay concentric with the outer ones.
                RoundedBox(p, r, sc::Accent(), sc::AccentPressed());
                return RoundedBox(p, r.adjusted(2, 2, -2, -2), QColor(), QColor(255, 255, 255, 170),
                                  1.0, kRadius - 2);
            default:
                return RoundedBox(p, r, sc::Accent(), sc::Accent());
        }
    }
    switch (state) {
        case kStateHot:
            return RoundedBox(p, r, sc::Hot(), sc::Accent());
        case kStatePressed:
            return RoundedBox(p, r, sc::Pressed(), sc::AccentPressed());
        case kStateDisabled:
            return RoundedBox(p, r, QColor(240, 241, 243), QColor(200, 206, 214));
        case kStateFocused:
            RoundedBox(p, r, sc::Pane(), sc::Accent());
            // A second accent ring 1 px inside makes the focused border read as 2 px thick.
            return RoundedBox(p, r.adjusted(1, 1, -1, -1), QColor(), sc::Accent(), 1.0,
                              kRadius - 1);
        default:
            return RoundedBox(p, r, sc::Pane(), sc::Frame());
    }
}

// Flat text buttons of a bar: nothing but the text until the mouse comes.
void DrawBarButton(QPainter& p, QSizeF size, int state) {
    const QRectF r(QPointF(0, 0), size);
    // Normal and disabled states draw nothing, so the image stays fully transparent and only the
    // button's text shows.
    if (state == kStateHot) RoundedBox(p, r, sc::Hot(), QColor());
    if (state == kStatePressed) RoundedBox(p, r, sc::Pressed(), QColor());
}

void DrawCard(QPainter& p, QSizeF size, int state, Pictogram kind) {
    QRectF card(QPointF(0, 0), size);
    QColor fill = sc::Pane();
    QColor border = sc::Frame();
    QColor ink = sc::Pictogram();
    qreal borderWidth = 1.0;
    switch (state) {
        case kStateHot:
            // Lifted: the card rises two pixels over a soft two-pixel shadow.
            card.adjust(0, 0, 0, -2);
            RoundedBox(p, card.translated(0, 2), QColor(30, 60, 115, 28), QColor());
            RoundedBox(p, card.translated(0, 1), QColor(30, 60, 115, 36), QColor());
            fill = sc::Hot();
            border = sc::Accent();
            ink = sc::Accent();
            break;
        case kStatePressed:
            // Pressed moves the top down 1 px, so the card seems pushed in.
            card.adjust(0, 1, 0, 0);
            fill = sc::Pressed();
            border = sc::AccentPressed();
            ink = QColor(18, 40, 82);
            break;
        case kStateDisabled:
            fill = QColor(241, 242, 244);
            border = QColor(200, 206, 214);
            ink = QColor(170, 176, 186);
            break;
        case kStateFocused:
            border = sc::Accent();
            borderWidth = 2.0;
            break;
        default:
            break;
    }
    RoundedBox(p, card, fill, border, borderWidth);
    // The pictogram fills the upper part; the button writes its caption
    // under it.
    const qreal side = std::min(size.width() - 40, size.height() * 0.5);
    const QRectF box((size.width() - side) / 2, card.top() + 26, side, side);
    SkinImages::DrawPictogram(p, kind, box, ink);
}

void DrawCaptionButton(QPainter& p, QSizeF size, int state, int id) {
    const QRectF r(QPointF(0, 0), size);
    const bool close = id == kImgCaptionClose;
    QColor fill = sc::Caption();
    if (state == kStateHot) fill = close ? sc::CaptionCloseHot() : sc::CaptionButtonHot();
    if (state == kStatePressed) fill = close ? sc::CaptionClosePressed() : QColor(22, 45, 88);
    RoundedBox(p, r, fill, QColor());

    QColor ink = state == kStateDisabled ? QColor(120, 140, 175) : QColor(255, 255, 255);
    p.setPen(QPen(ink, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // Glyphs 10 x 10 on the pixel grid around the centre.
    const qreal cx = std::floor(size.width() / 2), cy = std::floor(size.height() / 2);
    const QRectF g(cx - 5 + 0.5, cy - 5 + 0.5, 9, 9);
    switch (id) {
        case kImgCaptionClose:
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(g.topLeft(), g.bottomRight());
            p.drawLine(g.topRight(), g.bottomLeft());
            break;
        case kImgCaptionMaximise:
            p.drawRect(g);
            break;
        case kImgCaptionRestore:
            // The front window is the rectangle lowered and narrowed by 2. The polyline draws only
            // the visible top-right corner of the window behind it.
            p.drawRect(g.adjusted(0, 2, -2, 0));
            p.drawPolyline(QPolygonF(
                {QPointF(g.left() + 2, g.top() + 2), QPointF(g.left() + 2, g.top()), g.topRight(),
                 QPointF(g.right(), g.bottom() - 2), QPointF(g.right() - 2, g.bottom() - 2)}));
            break;
        default:  // minimise
            p.drawLine(QPointF(g.left(), cy + 0.5), QPointF(g.right(), cy + 0.5));
            break;
    }
}

void DrawBox(QPainter& p, QSizeF size, int state, bool radio, bool checked) {
    const qreal side = 13;
    // The 13 px box is centred in the 17 px cell, 2 px in from each side.
    const QRectF r((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    QColor fill = sc::Pane();
    QColor border = sc::Frame();
    QColor mark = QColor(255, 255, 255);
    // Checked boxes start from the accent colour; the state switch below may override fill and
    // border.
    if (checked) fill = border = sc::Accent();
    switch (state) {
        case kStateHot:
            if (checked)
                fill = border = sc::AccentHot();
            else
                fill = QColor(235, 243, 252), border = sc::Accent();
            break;
        case kStatePressed:
            if (checked)
                fill = border = sc::AccentPressed();
            else
                fill = sc::Pressed(), border = sc::AccentPressed();
            break;
        case kStateDisabled:
            if (checked)
                fill = border = QColor(180, 188, 200);
            else
                fill = QColor(240, 241, 243), border = QColor(196, 202, 210);
            break;
        case kStateFocused:
            // Focus changes only the border and keeps the checked or unchecked fill.
            border = sc::AccentPressed();
            break;
        default:
            break;
    }
    if (radio) {
        p.setPen(QPen(border, 1.0));
        // A checked radio keeps a white ring; its state colour goes to the centre dot, radius 3.5.
        p.setBrush(checked ? QBrush(sc::Pane()) : QBrush(fill));
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(r.center(), 3.5, 3.5);
        }
        return;
    }
    RoundedBox(p, r, fill, border, 1.0, 2.5);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(r.left() + 3, r.top() + 6.8);
        tick.lineTo(r.left() + 5.6, r.top() + 9.4);
        tick.lineTo(r.left() + 10.2, r.top() + 3.8);
        p.setPen(QPen(mark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

void DrawFrame(QPainter& p, QSizeF size, int captionHeight) {
    const QRectF r(QPointF(0, 0), size);
    QPainterPath outline;
    outline.addRoundedRect(r, kRadius, kRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(sc::PageBackground());
    p.drawPath(outline);
    // The caption: deep blue across the top, square at its lower edge.
    p.save();
    // Clipping to the rounded outline rounds the caption's top corners while its lower edge stays
    // square.
    p.setClipPath(outline);
    p.fillRect(QRectF(0, 0, size.width(), captionHeight), sc::Caption());
    p.restore();
    // A hairline in the caption colour closes the page area.
    p.setPen(QPen(sc::Caption(), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void DrawHeaderSection(QPainter& p, QSizeF size, int state) {
    QColor fill(236, 241, 247);
    if (state == kStateHot) fill = QColor(222, 234, 248);
    if (state == kStatePressed) fill = QColor(205, 222, 244);
    p.fillRect(QRectF(QPointF(0, 0), size), fill);
    p.setPen(QPen(sc::Frame(), 1.0));
    // The bottom line and the right separator sit on half pixels to land on one pixel row and
    // column. The separator stops 5 px short of the top and 6 px short of the bottom.
    p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
    p.setPen(QPen(QColor(200, 212, 226), 1.0));
    p.drawLine(QPointF(size.width() - 0.5, 5), QPointF(size.width() - 0.5, size.height() - 6));
}

QImage Draw(int id, int state, QSize size, qreal dpr, int captionHeight = kFrameCaptionHeight) {
    const QSize natural = SkinImages::NaturalSize(id);
    // A natural size beats the requested one; frames, buttons and backgrounds have none and take
    // the size asked for.
    if (!natural.isEmpty()) size = natural;
    // Unknown ids, unsupported states, empty sizes or a non-positive ratio give a null image.
    if (!IsKnown(id) || !SkinImages::HasState(id, state) || size.isEmpty() || dpr <= 0) return {};
    // The size in device pixels is rounded up. For example, 85 x 25 at ratio 1.25 gives 106.25 x
    // 31.25, which becomes 107 x 32.
    QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage is not cleared, and some states draw nothing, so it must start transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QSizeF s(size);
    if (id == kImgPushButton || id == kImgPrimaryButton)
        DrawPush(p, s, state, id == kImgPrimaryButton);
    else if (id == kImgBarButton)
        DrawBarButton(p, s, state);
    else if (IsCard(id))
        DrawCard(p, s, state, CardPictogram(id));
    else if (IsCaptionButton(id))
        DrawCaptionButton(p, s, state, id);
    else if (IsBox(id))
        DrawBox(p, s, state, id == kImgRadioOff || id == kImgRadioOn,
                id == kImgCheckOn || id == kImgRadioOn);
    else if (id == kImgDialogFrame)
        DrawFrame(p, s, captionHeight);
    else if (id == kImgPageBackground)
        p.fillRect(QRectF(QPointF(0, 0), s), sc::PageBackground());
    else if (id == kImgHeaderSection)
        DrawHeaderSection(p, s, state);
    return image;
}

}  // namespace

bool SkinImages::HasState(int id, int state) {
    if (!IsKnown(id) || state < 0 || state >= kSkinStateCount) return false;
    // Every known id has the four states other than focus.
    if (state != kStateFocused) return true;
    // Bar buttons, caption buttons and header sections never show focus.
    return id == kImgPushButton || id == kImgPrimaryButton || IsCard(id) || IsBox(id);
}

QSize SkinImages::NaturalSize(int id) {
    if (IsCard(id)) return kCardSize;
    if (IsCaptionButton(id)) return kCaptionButtonSize;
    if (IsBox(id)) return kBoxSize;
    return {};
}

int SkinImages::MainMenuCardForButton(int buttonId) {
    switch (buttonId) {
        case 1000:
            return kImgMenuDeletedFiles;
        case 1010:
            return kImgMenuPartitionFiles;
        case 1007:
            return kImgMenuDiskFiles;
        case 1002:
            return kImgMenuHelp;
        default:
            return kImgNone;
    }
}

// Rows 128 to 171 of a card, under the pictogram, full card width.
QRect SkinImages::CardCaptionRect() { return QRect(0, 128, kCardSize.width(), 44); }

QPixmap SkinImages::Get(int id, int state, QSize size, qreal dpr) {
    const QSize natural = NaturalSize(id);
    if (!natural.isEmpty()) size = natural;
    if (!HasState(id, state) || size.isEmpty() || dpr <= 0) return {};
    // Frames are as large as their window: the dialog keeps its own copy.
    const bool cacheable = id != kImgDialogFrame && id != kImgPageBackground;
    // The ratio is part of the key, so the same image on screens of different scale gets separate
    // entries.
    const QString key = QStringLiteral("kestrel-skin:%1:%2:%3x%4@%5")
                            .arg(id)
                            .arg(state)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    QPixmap pixmap;
    if (cacheable && QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = QPixmap::fromImage(Draw(id, state, size, dpr));
    pixmap.setDevicePixelRatio(dpr);
    // Null results are not cached, so an invalid request is tried again each time and never fills
    // the cache.
    if (cacheable && !pixmap.isNull()) QPixmapCache::insert(key, pixmap);
    return pixmap;
}

namespace {

QImage MaskForm(QImage drawn) {
    if (drawn.isNull()) return drawn;
    const qreal dpr = drawn.devicePixelRatio();
    // What nothing covers becomes the key colour; every other pixel keeps
    // its colour, opaque.
    QImage out = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Fully uncovered pixels become the key colour. Any pixel with some coverage is forced
            // opaque, so an antialiased edge shows its colour at full strength instead of
            // blending.
            row[x] = qAlpha(row[x]) == 0 ? kSkinKeyColor : (row[x] | 0xFF000000u);
        }
    }
    // RGB32 drops alpha altogether. The ratio is set again so the logical size still matches the
    // drawing.
    out = out.convertToFormat(QImage::Format_RGB32);
    out.setDevicePixelRatio(dpr);
    return out;
}

}  // namespace

QImage SkinImages::Render(int id, int state, QSize size, qreal dpr) {
    return MaskForm(Draw(id, state, size, dpr));
}

QPixmap SkinImages::DialogFrame(QSize size, int captionHeight, qreal dpr) {
    QPixmap pixmap =
        QPixmap::fromImage(Draw(kImgDialogFrame, kStateNormal, size, dpr, captionHeight));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QImage SkinImages::RenderDialogFrame(QSize size, int captionHeight, qreal dpr) {
    return MaskForm(Draw(kImgDialogFrame, kStateNormal, size, dpr, captionHeight));
}

void SkinImages::DrawPictogram(QPainter& p, Pictogram kind, const QRectF& box,
                               const QColor& color) {
    PaintPictogram(p, kind, box, color);
}

// This empties the whole process-wide QPixmapCache, not just the skin's entries.
void SkinImages::ClearCache() { QPixmapCache::clear(); }

SkinStateImages SkinStateImages::FromId(int id) {
    SkinStateImages images;
    images.m_id = id;
    return images;
}

SkinStateImages SkinStateImages::FromPixmaps(const std::array<QPixmap, kSkinStateCount>& pixmaps) {
    SkinStateImages images;
    images.m_pixmaps = pixmaps;
    return images;
}

bool SkinStateImages::IsEmpty() const {
    // An id set on the object takes precedence in every accessor; it counts as empty only with no
    // id and all five pixmaps null.
    if (m_id != kImgNone) return false;
    for (const QPixmap& p : m_pixmaps) {
        if (!p.isNull()) return false;
    }
    return true;
}

bool SkinStateImages::Has(int state) const {
    if (state < 0 || state >= kSkinStateCount) return false;
    if (m_id != kImgNone) return SkinImages::HasState(m_id, state);
    // In pixmap form a state exists only if its pixmap is non-null. Image returns that pixmap
    // unchanged, ignoring the size and ratio asked for.
    return !m_pixmaps[size_t(state)].isNull();
}

QPixmap SkinStateImages::Image(int state, QSize size, qreal dpr) const {
    if (!Has(state)) return {};
    if (m_id != kImgNone) return SkinImages::Get(m_id, state, size, dpr);
    return m_pixmaps[size_t(state)];
}

QSize SkinStateImages::NaturalSize() const {
    if (m_id != kImgNone) return SkinImages::NaturalSize(m_id);
    for (const QPixmap& p : m_pixmaps) {
        // The logical size of the first non-null pixmap, in state order, stands for all of them.
        if (!p.isNull()) return p.deviceIndependentSize().toSize();
    }
    return {};
}

void DrawKeyed(QPainter& p, const QRect& target, const QPixmap& pixmap, QRgb key) {
    if (pixmap.isNull()) return;
    // A pixmap with alpha is drawn as it is; the key colour is not applied to it.
    if (pixmap.hasAlphaChannel()) {
        p.drawPixmap(target, pixmap);
        return;
    }
    // An opaque pixmap from the owner: its key-coloured pixels become
    // transparent.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixels of an opaque image read back with alpha 0xFF, so the key must carry 0xFF too, or it
    // never matches.
    key |= 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Zero is transparent in ARGB32, so the key-coloured pixels vanish when drawn.
            if (row[x] == key) row[x] = 0;
        }
    }
    p.drawImage(target, image);
}

}  // namespace kestrel
