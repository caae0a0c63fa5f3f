#pragma once
// A borderless child page painted from the skin's page background (or a
// colour). Pages of the main window derive from it and lay out their
// children in resizeEvent. Presses that no child takes go on to the window,
// which moves.
#include <QWidget>

#include "ui/skin/skin_base.h"

namespace kestrel {

class CSkinChildDialog : public QWidget, public CSkinBase {
    Q_OBJECT
public:
    explicit CSkinChildDialog(QWidget* parent = nullptr);
    ~CSkinChildDialog() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void SkinChanged() override;
};

}  // namespace kestrel
