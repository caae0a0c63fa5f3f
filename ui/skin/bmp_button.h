#pragma once
// Image button of three images (normal, hot, pressed) whose window is shaped
// by the normal image: the caption buttons of skinned dialogs. It takes no
// keyboard focus and sends the same hover notification as CSkinButton.
#include <QAbstractButton>
#include <QColor>

#include "ui/skin/skin_button.h"
#include "ui/skin/skin_images.h"

namespace kestrel {

class CBmpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CBmpButton(QWidget* parent = nullptr, int id = 0);
    ~CBmpButton() override;

    void SetControlId(int id) { m_id = id; }
    int ControlId() const { return m_id; }

    // The images of a skin image id: resizes the button to their size and
    // shapes it from the normal image. False when the id draws nothing.
    bool SetBitmaps(int imageId);
    // Three pixmaps of one size (all must be valid).
    bool SetBitmaps(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed);
    // Text drawn over the images (centred), for text buttons of the bar.
    void SetTextColor(const QColor& color) {
        m_textColor = color;
        update();
    }
    void SetKeyColor(QRgb key) { m_keyColor = key; }

    bool IsHot() const { return m_hover.IsHot(); }
    QSize sizeHint() const override;

Q_SIGNALS:
    void hoverNotify(int id, int code);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Reshape();

    int m_id = 0;
    SkinStateImages m_images;
    SkinHoverTracker m_hover;
    QColor m_textColor;
    QRgb m_keyColor = kSkinKeyColor;
};

}  // namespace kestrel
