#pragma once
// The modal progress dialog of a job that blocks the user (device list,
// export, saving scan data): it polls the job status word every 100 ms,
// shows the newest progress snapshot, and closes 200 ms after the word turned
// 2 (cancelled or failed) or 3 (done). Both of its buttons write 2.
#include <QStringList>
#include <atomic>
#include <cstdint>

#include "app/progress.h"
#include "ui/skin/skin_dialog.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QTimer;

namespace kestrel {
class CSkinButton;
}

namespace kestrel::ui {

// What the dialog shows for one snapshot: the title line, up to four lines
// below it, and the bar (-1 = hidden, else 0..100).
struct ProgressView {
    QString title;
    QStringList lines;
    int bar = -1;
};

class CProgressDlg : public kestrel::CSkinDialogEx {
    Q_OBJECT
public:
    static constexpr int kWidth = 446;
    static constexpr int kHeight = 190;
    static constexpr int kPollMs = 100;
    static constexpr int kCloseDelayMs = 200;

    explicit CProgressDlg(std::atomic<int32_t>& status, QWidget* parent = nullptr);

    // Shows one snapshot (the timer calls it with what it took from the
    // mailbox); a new phase lays the dialog out again.
    void ShowSnapshot(const kestrel::ProgressSnapshot& snapshot);
    uint32_t phase() const { return phase_; }
    // Where the scan's time texts count from (ScanClockSeconds) and the
    // sectors done then; by default the first scan snapshot the dialog sees.
    void SetScanStart(uint64_t startSeconds, uint64_t speedBase) {
        scanStartSeconds_ = startSeconds;
        scanSpeedBase_ = speedBase;
    }

    kestrel::CSkinButton* cancelButton() const { return cancel_; }
    // The caption's close button (id 246 here): it stops the job like cancel.
    QAbstractButton* closeButton() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* lineLabel(int i) const { return lines_[i]; }
    QProgressBar* bar() const { return bar_; }

protected:
    void reject() override;  // Esc and the caption's close: as the cancel button
    void resizeEvent(QResizeEvent* event) override;

private:
    void Poll();
    void Stop();
    void LayOut();
    ProgressView ViewOf(const kestrel::ProgressSnapshot& s);

    std::atomic<int32_t>& status_;
    QTimer* timer_ = nullptr;
    bool closing_ = false;
    uint32_t phase_ = 0;
    bool barShown_ = false;
    QLabel* title_ = nullptr;
    QLabel* lines_[4] = {};
    QProgressBar* bar_ = nullptr;
    kestrel::CSkinButton* cancel_ = nullptr;
    // Phase 2: the time texts count from the first scan snapshot seen.
    uint64_t scanStartSeconds_ = 0;
    uint64_t scanSpeedBase_ = 0;
    uint64_t prevRemaining_ = 0;
};

}  // namespace kestrel::ui
