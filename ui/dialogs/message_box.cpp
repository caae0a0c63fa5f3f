/*
 * Lays out and runs the program's modal message boxes. RunBox is the one path behind the three
 * public forms: it picks a parent, optionally schedules an automatic default answer, runs the
 * dialog's event loop and returns the pressed index. The dialog sizes itself once in the
 * constructor from its text and buttons. resizeEvent places the label above a right-aligned row of
 * fixed-size buttons.
 */
#include "ui/dialogs/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "ui/dialogs/program_dialog.h"
#include "ui/skin/skin_button.h"

namespace kestrel::ui {
namespace {

constexpr int kMargin = 20;
constexpr int kButtonWidth = 84;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
constexpr int kMinTextWidth = 260;
constexpr int kMaxTextWidth = 420;

// An explicit parent wins, then the topmost modal widget so boxes stack over an open dialog, then
// the active window, which may be null.
QWidget* DefaultParent(QWidget* parent) {
    if (parent) return parent;
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

// Scripted runs (the single-instance test, screenshots) set
// KESTREL_UI_AUTO_ANSWER=MS: every box is shown, its text written to stderr,
// and it takes its default answer after MS milliseconds.
int AutoAnswerDelay() {
    const char* v = std::getenv("KESTREL_UI_AUTO_ANSWER");
    // Unset or empty gives -1, meaning no automatic answer; atoi turns text that is not a number
    // into 0, which answers as soon as the event loop runs.
    if (!v || !*v) return -1;
    return std::atoi(v);
}

int RunBox(QWidget* parent, const QString& text, const QStringList& answers, int defaultIndex) {
    CMessageBoxDlg box(text, answers, defaultIndex, DefaultParent(parent));
    const int delay = AutoAnswerDelay();
    if (delay >= 0) {
        std::fprintf(stderr, "message box: %s\n", text.toUtf8().constData());
        // The timer is tied to the box, so it cannot fire after the box is gone; reject stores the
        // default answer.
        QTimer::singleShot(delay, &box, [&box] { box.reject(); });
    }
    box.exec();
    return box.answer();
}

}  // namespace

int CMessageBoxDlg::TextWidthFor(const QString& text, const QFont& font, int maxWidth) {
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    if (widest <= maxWidth) return widest;
    // Spread the widest paragraph over the fewest lines that fit; the slack
    // of two characters takes the line breaker's rounding (it keeps closing
    // punctuation with the character before it).
    const int lines = (widest + maxWidth - 1) / maxWidth;
    const int even = (widest + lines - 1) / lines;
    return std::min(maxWidth, even + 2 * fm.horizontalAdvance(QChar(0x4E2D)));
}

CMessageBoxDlg::CMessageBoxDlg(const QString& text, const QStringList& answers, int defaultIndex,
                               QWidget* parent)
    : kestrel::CSkinDialogEx(parent) {
    SetUpProgramDialog(*this);
    setObjectName(QStringLiteral("CMessageBoxDlg"));
    setWindowTitle(QStringLiteral("Kestrel"));
    setModal(true);
    // An empty answer list still gets one OK button, and an out-of-range default falls back to 0,
    // so buttons_[default_] below always exists.
    const QStringList labels = answers.isEmpty() ? QStringList{tr("确定")} : answers;
    default_ = (defaultIndex >= 0 && defaultIndex < labels.size()) ? defaultIndex : 0;
    answer_ = default_;

    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("messageText"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new kestrel::CSkinButton(labels[i], this);
        b->setObjectName(QStringLiteral("answer%1").arg(i));
        connect(b, &QPushButton::clicked, this, [this, i] {
            answer_ = i;
            accept();
        });
        buttons_.append(b);
    }
    // The default answer is the accent button and has the focus.
    buttons_[default_]->SetBitmaps(kestrel::kImgPrimaryButton);
    buttons_[default_]->setDefault(true);
    buttons_[default_]->setFocus();

    // The size follows the text: as wide as its longest line up to a bound,
    // then spread evenly over whole lines, and tall enough for every line.
    const int buttonsWidth = int(labels.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    // Example with two answers: the buttons take 2 × 94 − 10 = 178 px, so the text width is at
    // least 260 and grows with the text up to 424.
    const int textWidth = std::max({kMinTextWidth, buttonsWidth,
                                    TextWidthFor(text, label_->font(), kMaxTextWidth) + 4});
    const QFontMetrics fm(label_->font());
    // At least two lines tall, so a one-line message does not squeeze the box.
    const int textHeight = std::max(fm.height() * 2, label_->heightForWidth(textWidth));
    resize(textWidth + 2 * kMargin,
           kCaptionHeight + kMargin + textHeight + kMargin + kButtonHeight + 16);
    CentreOnScreen(this, parent);
}

QString CMessageBoxDlg::text() const { return label_->text(); }

kestrel::CSkinButton* CMessageBoxDlg::answerButton(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void CMessageBoxDlg::reject() {
    answer_ = default_;
    QDialog::reject();
}

void CMessageBoxDlg::resizeEvent(QResizeEvent* event) {
    kestrel::CSkinDialogEx::resizeEvent(event);
    // The buttons sit 16 px above the bottom edge; the label fills what is left between the
    // caption margin and the button margin.
    const int buttonsY = height() - 16 - kButtonHeight;
    label_->setGeometry(kMargin, kCaptionHeight + kMargin, width() - 2 * kMargin,
                        buttonsY - kMargin - kCaptionHeight - kMargin);
    // The row is right-aligned: x starts one button-row width left of the right margin.
    int x = width() - kMargin - (int(buttons_.size()) * (kButtonWidth + kButtonGap) - kButtonGap);
    for (kestrel::CSkinButton* b : buttons_) {
        b->setGeometry(x, buttonsY, kButtonWidth, kButtonHeight);
        x += kButtonWidth + kButtonGap;
    }
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    RunBox(parent, text, {CMessageBoxDlg::tr("确定")}, 0);
}

bool AskYesNoBox(QWidget* parent, const QString& text, bool defaultYes) {
    // True only for index 0, the Yes button; Esc or the close button give it only when Yes is the
    // default.
    return RunBox(parent, text, {CMessageBoxDlg::tr("是"), CMessageBoxDlg::tr("否")},
                  defaultYes ? 0 : 1) == 0;
}

int AskChoiceBox(QWidget* parent, const QString& text, const QStringList& answers,
                 int defaultIndex) {
    return RunBox(parent, text, answers, defaultIndex);
}

}  // namespace kestrel::ui
