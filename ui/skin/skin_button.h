#pragma once
// Push button painted from up to five state images (normal, hot, pressed,
// disabled, focused), with an optional 16 x 16 icon and its text. It keeps
// QPushButton's behaviour: keyboard, default button of a dialog, clicked(),
// and the accessibility a push button has (role Button, its text as name,
// the press action).
#include <QColor>
#include <QEvent>
#include <QPixmap>
#include <QPushButton>
#include <vector>

#include "ui/skin/skin_images.h"
#include "ui/skin/skin_registry.h"

namespace kestrel {

// The state image a button paints with: disabled (when it has a disabled
// image), else pressed, else hot, else focused (when it has a focused
// image), else normal.
int ChooseSkinState(bool enabled, bool hasDisabledImage, bool pressed, bool hot, bool focused,
                    bool hasFocusedImage);

// Tracks the mouse over a button for the hover notification: the button
// turns hot on the first entry or move over it and notifies once per entry
// (code 1), and once when the mouse leaves or the button is disabled while
// hot (code 2). The notification goes to the parent as a SkinHoverEvent;
// the button emits its own signal from the returned code.
class SkinHoverTracker {
public:
    // Feeds one event of `button`; returns the code notified, or 0.
    int Track(QWidget* button, QEvent* event, int id);
    bool IsHot() const { return m_hot; }

private:
    bool m_hot = false;
};

// The event form of the hover notification, sent to the button's parent
// before the hoverNotify signal (type: SkinHoverEvent::Type()).
class SkinHoverEvent : public QEvent {
public:
    SkinHoverEvent(int id, int code) : QEvent(Type()), m_id(id), m_code(code) {}
    static QEvent::Type Type();
    int Id() const { return m_id; }
    int Code() const { return m_code; }  // kHoverEnter or kHoverLeave

private:
    int m_id;
    int m_code;
};

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit CSkinButton(QWidget* parent = nullptr, int id = 0);
    CSkinButton(const QString& text, QWidget* parent, int id = 0);
    ~CSkinButton() override;

    static const std::vector<CSkinButton*>& Instances() {
        return SkinRegistration<CSkinButton>::Instances();
    }

    // The control id the hover notification carries.
    void SetControlId(int id) { m_id = id; }
    int ControlId() const { return m_id; }

    // State images from a skin image id; false when the id draws nothing.
    bool SetBitmaps(int imageId);
    void SetImages(const SkinStateImages& images);
    const SkinStateImages& Images() const { return m_images; }

    // A 16 x 16 icon at `xOffset` from the left, vertically centred.
    void SetIcon16(const QPixmap& icon, int xOffset = 5);
    // Left edge of the text, or -1 to centre it.
    void SetTextX(int x) {
        m_textX = x;
        update();
    }
    // The rectangle the text is laid out in (default: the whole button;
    // for a main-menu card, the caption area under its pictogram).
    void SetTextRect(const QRect& rect) {
        m_textRect = rect;
        update();
    }
    void SetTextColor(const QColor& color) {
        m_textColor = color;
        update();
    }
    void SetDisabledTextColor(const QColor& color) {
        m_disabledTextColor = color;
        update();
    }
    void SetKeyColor(QRgb key) {
        m_keyColor = key;
        update();
    }

    bool IsHot() const { return m_hover.IsHot(); }
    // The state image the next paint uses.
    int CurrentState() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // code 1: the mouse entered (once per entry); code 2: it left.
    void hoverNotify(int id, int code);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SkinRegistration<CSkinButton> m_registration{this};
    int m_id = 0;
    SkinStateImages m_images;
    SkinHoverTracker m_hover;
    QPixmap m_icon;
    int m_iconX = 5;
    int m_textX = -1;
    QRect m_textRect;
    QColor m_textColor;
    QColor m_disabledTextColor;
    QRgb m_keyColor = kSkinKeyColor;
};

}  // namespace kestrel
