/*
 * Check box or radio button built on QAbstractButton. It paints one of two sets of box images, the
 * checked or the unchecked set, chosen by the check state. ApplyKind turns the kind into
 * checkability, exclusivity and default box images, and it runs again on every SetKind. The hot
 * flag comes from the enter and leave events, and CurrentState combines it with the chosen set's
 * images through ChooseSkinState.
 */
#include "ui/skin/skin_cr_button.h"

#include <QEnterEvent>
#include <QPainter>

#include "ui/skin/skin_button.h"
#include "ui/skin/skin_colors.h"

namespace kestrel {

namespace {
// Room between the box and the text.
constexpr int kTextGap = 4;
}  // namespace

CSkinCRButton::CSkinCRButton(QWidget* parent, Kind kind, int id)
    : CSkinCRButton(QString(), parent, kind, id) {}

CSkinCRButton::CSkinCRButton(const QString& text, QWidget* parent, Kind kind, int id)
    : QAbstractButton(parent), m_kind(kind), m_id(id) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    ApplyKind();
}

CSkinCRButton::~CSkinCRButton() = default;

void CSkinCRButton::SetKind(Kind kind) {
    m_kind = kind;
    ApplyKind();
}

void CSkinCRButton::ApplyKind() {
    // kPlain is neither checkable nor given box images, so it paints only its text, starting at
    // the left edge.
    setCheckable(m_kind != kPlain);
    // Radio buttons of one parent uncheck each other; Qt reports a
    // checkable auto-exclusive button as a radio button to accessibility.
    setAutoExclusive(m_kind == kRadioButton);
    if (m_kind == kRadioButton)
        SetBitmaps(kImgRadioOff, kImgRadioOn);
    else if (m_kind == kCheckBox)
        SetBitmaps(kImgCheckOff, kImgCheckOn);
    else
        SetImages({}, {});
}

bool CSkinCRButton::SetBitmaps(int uncheckedId, int checkedId) {
    const SkinStateImages unchecked = SkinStateImages::FromId(uncheckedId);
    const SkinStateImages checked = SkinStateImages::FromId(checkedId);
    // Both sets need a normal image. Otherwise nothing changes and the call returns false.
    if (!unchecked.Has(kStateNormal) || !checked.Has(kStateNormal)) return false;
    SetImages(unchecked, checked);
    return true;
}

void CSkinCRButton::SetImages(const SkinStateImages& unchecked, const SkinStateImages& checked) {
    m_unchecked = unchecked;
    m_checked = checked;
    updateGeometry();
    update();
}

int CSkinCRButton::CurrentState() const {
    // Only the set in use decides whether a disabled or focused image exists. If only the checked
    // set has a disabled image, the disabled state is chosen only while the button is checked.
    const SkinStateImages& images = isChecked() ? m_checked : m_unchecked;
    return ChooseSkinState(isEnabled(), images.Has(kStateDisabled), isDown(), m_hot, hasFocus(),
                           images.Has(kStateFocused));
}

QSize CSkinCRButton::sizeHint() const {
    const QFontMetrics fm(font());
    // With a 50-wide text: 4 + 50 + 2 = 56, and with the default box of 17 the width is 73. The
    // height is the larger of the box and the font height plus 4.
    const int textWidth = text().isEmpty() ? 0 : kTextGap + fm.horizontalAdvance(text()) + 2;
    return QSize(m_boxWidth + textWidth, std::max(m_boxWidth, fm.height() + 4));
}

void CSkinCRButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SkinStateImages& images = isChecked() ? m_checked : m_unchecked;
    const int state = CurrentState();
    int textLeft = 0;
    if (!images.IsEmpty()) {
        QSize boxSize = images.NaturalSize();
        // Images without a natural size are drawn as a square of m_boxWidth.
        if (boxSize.isEmpty()) boxSize = QSize(m_boxWidth, m_boxWidth);
        QPixmap box = images.Image(state, boxSize, devicePixelRatioF());
        if (box.isNull()) box = images.Image(kStateNormal, boxSize, devicePixelRatioF());
        DrawKeyed(p, QRect(QPoint(0, (height() - boxSize.height()) / 2), boxSize), box, m_keyColor);
        // The text starts after m_boxWidth plus the gap, whatever the natural width of the box
        // image is.
        textLeft = m_boxWidth + kTextGap;
    }
    if (text().isEmpty()) return;
    QColor color = m_textColor.isValid() ? m_textColor : skin_colors::Text();
    if (!isEnabled()) color = skin_colors::DisabledText();
    p.setFont(font());
    p.setPen(color);
    const QRect textArea = rect().adjusted(textLeft, 0, 0, 0);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    p.drawText(textArea, flags, text());
    if (hasFocus()) {
        // The keyboard focus: a dotted frame around the text.
        const QRect bounds = p.fontMetrics().boundingRect(textArea, flags, text());
        p.setPen(QPen(skin_colors::FocusRing(), 1, Qt::DotLine));
        // The frame widens by 2 on the left and 1 on the right, loses 1 at the bottom, and is
        // clipped to the widget's inner edge so its dotted line stays visible.
        p.drawRect(bounds.adjusted(-2, 0, 1, -1).intersected(rect().adjusted(0, 0, -1, -1)));
    }
}

void CSkinCRButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // Hot is set after the base handling and repainted at once, because nothing else tracks hover
    // for this button.
    m_hot = true;
    update();
}

void CSkinCRButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hot = false;
    update();
}

// The whole widget, text included, takes clicks, not just the box.
bool CSkinCRButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace kestrel
