#pragma once
// Group box with the skin's frame (hairline in the frame colour, rounded
// 4 px) and its caption in the group-box font over a gap in the frame.
#include <QColor>
#include <QGroupBox>
#include <vector>

#include "ui/skin/skin_registry.h"

namespace kestrel {

class CSxGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CSxGroupBox(QWidget* parent = nullptr);
    CSxGroupBox(const QString& title, QWidget* parent);
    ~CSxGroupBox() override;

    static const std::vector<CSxGroupBox*>& Instances() {
        return SkinRegistration<CSxGroupBox>::Instances();
    }

    void SetFrameColor(const QColor& color) {
        m_frameColor = color;
        update();
    }
    void SetTitleColor(const QColor& color) {
        m_titleColor = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinRegistration<CSxGroupBox> m_registration{this};
    QColor m_frameColor;
    QColor m_titleColor;
};

}  // namespace kestrel
