#pragma once
// The program's message boxes: the text, and one button per answer, on a
// skinned dialog. Run on the GUI thread only (the bridge hops there).
#include <QStringList>

#include "ui/skin/skin_dialog.h"

class QLabel;

namespace kestrel {
class CSkinButton;
}

namespace kestrel::ui {

class CMessageBoxDlg : public kestrel::CSkinDialogEx {
    Q_OBJECT
public:
    // answers: the button texts, left to right; defaultIndex has the focus
    // and is the answer of Esc and of the caption's close button.
    CMessageBoxDlg(const QString& text, const QStringList& answers, int defaultIndex,
                   QWidget* parent = nullptr);

    QString text() const;
    QLabel* textLabel() const { return label_; }
    kestrel::CSkinButton* answerButton(int index) const;
    // The index of the button pressed, or the default when closed otherwise.
    int answer() const { return answer_; }
    // Esc, the caption's close button: the default answer.
    void reject() override;

    // The width the text takes in font: its widest line when that fits in
    // maxWidth, else the width that spreads it evenly over as few lines as
    // fit, so that no line is left with a character or two.
    static int TextWidthFor(const QString& text, const QFont& font, int maxWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QList<kestrel::CSkinButton*> buttons_;
    int default_ = 0;
    int answer_ = 0;
};

// The three forms the engine asks for. parent may be null (the active window).
void ShowMessageBox(QWidget* parent, const QString& text);
bool AskYesNoBox(QWidget* parent, const QString& text, bool defaultYes);
int AskChoiceBox(QWidget* parent, const QString& text, const QStringList& answers,
                 int defaultIndex);

}  // namespace kestrel::ui
