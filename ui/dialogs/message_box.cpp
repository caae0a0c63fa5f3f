#include "ui/dialogs/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace kestrel::ui {
namespace {

constexpr int kMargin = 20;
constexpr int kButtonWidth = 84;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
constexpr int kMinTextWidth = 260;
constexpr int kMaxTextWidth = 440;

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
    if (!v || !*v) return -1;
    return std::atoi(v);
}

int RunBox(QWidget* parent, const QString& text, const QStringList& answers, int defaultIndex) {
    CMessageBoxDlg box(text, answers, defaultIndex, DefaultParent(parent));
    const int delay = AutoAnswerDelay();
    if (delay >= 0) {
        std::fprintf(stderr, "message box: %s\n", text.toUtf8().constData());
        QTimer::singleShot(delay, &box, [&box] { box.reject(); });
    }
    box.exec();
    return box.answer();
}

}  // namespace

CMessageBoxDlg::CMessageBoxDlg(const QString& text, const QStringList& answers, int defaultIndex,
                               QWidget* parent)
    : CShellDialog(parent) {
    setObjectName(QStringLiteral("CMessageBoxDlg"));
    setWindowTitle(QStringLiteral("Kestrel"));
    setWindowIcon(QApplication::windowIcon());
    setModal(true);
    const QStringList labels = answers.isEmpty() ? QStringList{tr("确定")} : answers;
    default_ = (defaultIndex >= 0 && defaultIndex < labels.size()) ? defaultIndex : 0;
    answer_ = default_;

    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("messageText"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i], this);
        b->setObjectName(QStringLiteral("answer%1").arg(i));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, i] {
            answer_ = i;
            accept();
        });
        buttons_.append(b);
    }
    buttons_[default_]->setDefault(true);
    buttons_[default_]->setFocus();

    // The size follows the text: as wide as its longest line up to a bound,
    // then wrapped, and tall enough for every wrapped line.
    const QFontMetrics fm(label_->font());
    const int buttonsWidth = int(labels.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    int textWidth = kMinTextWidth;
    for (const QString& line : text.split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, fm.horizontalAdvance(line) + 4);
    textWidth = std::min(std::max(textWidth, buttonsWidth), kMaxTextWidth);
    const int textHeight =
        std::max(fm.height() * 2, label_->heightForWidth(textWidth) > 0
                                      ? label_->heightForWidth(textWidth)
                                      : fm.height());
    resize(textWidth + 2 * kMargin,
           kCaptionHeight + kMargin + textHeight + kMargin + kButtonHeight + 16);
    CentreOnScreen(this, parent);
}

QString CMessageBoxDlg::text() const { return label_->text(); }

QPushButton* CMessageBoxDlg::answerButton(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void CMessageBoxDlg::reject() {
    answer_ = default_;
    QDialog::reject();
}

void CMessageBoxDlg::resizeEvent(QResizeEvent* event) {
    CShellDialog::resizeEvent(event);
    const int buttonsY = height() - 16 - kButtonHeight;
    label_->setGeometry(kMargin, kCaptionHeight + kMargin, width() - 2 * kMargin,
                        buttonsY - kMargin - kCaptionHeight - kMargin);
    int x = width() - kMargin - (int(buttons_.size()) * (kButtonWidth + kButtonGap) - kButtonGap);
    for (QPushButton* b : buttons_) {
        b->setGeometry(x, buttonsY, kButtonWidth, kButtonHeight);
        x += kButtonWidth + kButtonGap;
    }
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    RunBox(parent, text, {CMessageBoxDlg::tr("确定")}, 0);
}

bool AskYesNoBox(QWidget* parent, const QString& text, bool defaultYes) {
    return RunBox(parent, text, {CMessageBoxDlg::tr("是"), CMessageBoxDlg::tr("否")},
                  defaultYes ? 0 : 1) == 0;
}

int AskChoiceBox(QWidget* parent, const QString& text, const QStringList& answers,
                 int defaultIndex) {
    return RunBox(parent, text, answers, defaultIndex);
}

}  // namespace kestrel::ui
