#pragma once
// A label drawn straight over its parent's background, which it never
// erases (the hint lines of the main menu over the page image).
#include <QColor>
#include <QLabel>

namespace kestrel {

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(QWidget* parent = nullptr);
    CTransparentStatic(const QString& text, QWidget* parent);
    ~CTransparentStatic() override;

    void SetTextColor(const QColor& color);
};

}  // namespace kestrel
