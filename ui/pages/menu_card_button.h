#pragma once
// A main-menu function button: a 139 x 184 card with a line-drawn pictogram
// above its caption. It tells its page when the pointer enters (1) and leaves
// (2) it, once per entry, like the control set's skin buttons.
#include <QAbstractButton>

namespace kestrel::ui {

enum class Pictogram { RecycleBin, Partition, Disk, Help };

class CMenuCardButton : public QAbstractButton {
    Q_OBJECT
public:
    CMenuCardButton(int id, const QString& text, Pictogram pictogram, QWidget* parent = nullptr);
    int id() const { return id_; }
    QSize sizeHint() const override { return {139, 184}; }

Q_SIGNALS:
    // lParam 1: the pointer entered; 2: it left.
    void hoverChanged(int id, int lParam);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int id_;
    Pictogram pictogram_;
    bool hot_ = false;
};

// Draws a pictogram in the square box with the given line colour.
void DrawPictogram(QPainter& p, Pictogram pictogram, const QRectF& box, const QColor& colour);

}  // namespace kestrel::ui
