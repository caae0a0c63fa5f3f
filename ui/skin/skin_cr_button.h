#pragma once
// Check box or radio button painted from two sets of box images (unchecked,
// checked): the box vertically centred at the left, the text after it.
// QAbstractButton gives the check state, Space (toggles a check box, checks
// a radio button), arrow keys within a radio group and the accessible role
// (check box or radio button) with its checked state. Radio buttons of one
// parent form a group: checking one unchecks the others; put them in a
// QButtonGroup to split one parent's radio buttons into several groups.
#include <QAbstractButton>
#include <QColor>
#include <vector>

#include "ui/skin/skin_images.h"
#include "ui/skin/skin_registry.h"

namespace kestrel {

class CSkinCRButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { kPlain = 0, kCheckBox = 2, kRadioButton = 4 };

    explicit CSkinCRButton(QWidget* parent = nullptr, Kind kind = kCheckBox, int id = 0);
    CSkinCRButton(const QString& text, QWidget* parent, Kind kind = kCheckBox, int id = 0);
    ~CSkinCRButton() override;

    static const std::vector<CSkinCRButton*>& Instances() {
        return SkinRegistration<CSkinCRButton>::Instances();
    }

    void SetKind(Kind kind);
    Kind GetKind() const { return m_kind; }
    void SetControlId(int id) { m_id = id; }
    int ControlId() const { return m_id; }

    // 1 checked, 0 unchecked (the check-state messages' values).
    void SetCheck(int state) { setChecked(state != 0); }
    int GetCheck() const { return isChecked() ? 1 : 0; }

    // Box images: skin image ids of the unchecked and checked sets.
    bool SetBitmaps(int uncheckedId, int checkedId);
    void SetImages(const SkinStateImages& unchecked, const SkinStateImages& checked);
    void SetBoxWidth(int width) {
        m_boxWidth = width;
        updateGeometry();
        update();
    }
    void SetTextColor(const QColor& color) {
        m_textColor = color;
        update();
    }
    void SetKeyColor(QRgb key) {
        m_keyColor = key;
        update();
    }

    bool IsHot() const { return m_hot; }
    int CurrentState() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void ApplyKind();

    SkinRegistration<CSkinCRButton> m_registration{this};
    Kind m_kind = kCheckBox;
    int m_id = 0;
    bool m_hot = false;
    SkinStateImages m_unchecked;
    SkinStateImages m_checked;
    int m_boxWidth = 17;
    QColor m_textColor;
    QRgb m_keyColor = kSkinKeyColor;
};

}  // namespace kestrel
