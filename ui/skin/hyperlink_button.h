#pragma once
// A text link: underlined text in its own colours (normal, hot while the
// mouse is over it, disabled), the hand cursor, the text one pixel right and
// down while pressed. Opening an address is the owner's business (clicked()).
#include <QAbstractButton>
#include <QColor>

namespace kestrel {

class CHyperlinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHyperlinkButton(QWidget* parent = nullptr);
    CHyperlinkButton(const QString& text, QWidget* parent);
    ~CHyperlinkButton() override;

    void SetColors(const QColor& normal, const QColor& hot, const QColor& disabled);
    QColor NormalColor() const { return m_normal; }
    QColor HotColor() const { return m_hotColor; }
    bool IsHot() const { return m_hot; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_normal{255, 0, 0};
    QColor m_hotColor{0, 255, 0};
    QColor m_disabled{172, 168, 153};
    bool m_hot = false;
};

}  // namespace kestrel
