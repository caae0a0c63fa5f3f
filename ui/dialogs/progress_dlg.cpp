/*
 * Shows the engine's job progress in a fixed-size modal dialog that a timer polls. The shared
 * status atomic carries the control word both ways: Cancel, Esc and the caption's close store the
 * cancelled value. Each Poll reads it and closes the dialog after a short delay once it reads
 * cancelled or done. Otherwise Poll takes the latest snapshot, ViewOf turns it into a title, up to
 * four lines and an optional bar percentage, and ShowSnapshot writes them elided into the labels.
 * ShowSnapshot re-runs LayOut when the phase or the bar's visibility changes.
 */
#include "ui/dialogs/progress_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "app/scan_state.h"
#include "scan/scan_timing.h"
#include "ui/bridge/qt_text.h"
#include "ui/dialogs/program_dialog.h"
#include "ui/skin/bmp_button.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_colors.h"

namespace kestrel::ui {
namespace {

// Vertical positions build on the caption: the title is at 28 + 8 = 36 and the bar at 62, so lines
// under the bar start at 78.
constexpr int kMargin = 20;
constexpr int kLineHeight = 18;
constexpr int kTitleY = kCaptionHeight + 8;
constexpr int kBarY = kTitleY + 26;
constexpr int kBarHeight = 12;

// Truncates to whole MiB: 3,145,728 bytes gives 3, and 1,500,000 gives 1.
uint32_t Mb(uint64_t bytes) { return uint32_t(bytes >> 20); }

// A zero total yields 0 rather than dividing by zero, and done is capped so the result stays
// within 0..100; for example, 50 of 200 gives 25.
int Percent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    if (done > total) done = total;
    return int(done * 100 / total);
}

}  // namespace

CProgressDlg::CProgressDlg(std::atomic<int32_t>& status, QWidget* parent)
    : kestrel::CSkinDialogEx(parent), status_(status) {
    SetUpProgramDialog(*this);
    setObjectName(QStringLiteral("CProgressDlg"));
    setWindowTitle(tr("处理信息"));
    setModal(true);
    setFixedSize(kWidth, kHeight);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("progressTitle"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    for (int i = 0; i < 4; ++i) {
        lines_[i] = new QLabel(this);
        lines_[i]->setObjectName(QStringLiteral("progressLine%1").arg(i));
        lines_[i]->setTextFormat(Qt::PlainText);
    }
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    // Flat like the rest of the skin: a white trough with the hairline frame
    // and a solid accent-blue fill.
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: 1px solid %2; border-radius: 2px; }"
                       "QProgressBar::chunk { background: %3; border-radius: 1px; }")
            .arg(kestrel::skin_colors::Pane().name(), kestrel::skin_colors::Frame().name(),
                 kestrel::skin_colors::Accent().name()));
    cancel_ = new kestrel::CSkinButton(tr("取消"), this, 1);
    cancel_->setObjectName(QStringLiteral("button1"));
    connect(cancel_, &QPushButton::clicked, this, &CProgressDlg::Stop);
    // The caption's close goes through close() and reject(), which stop the
    // job and keep the dialog up until the timer sees the word.
    closeButton()->setObjectName(QStringLiteral("button246"));

    LayOut();
    CentreOnScreen(this);

    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &CProgressDlg::Poll);
    timer_->start();
}

QAbstractButton* CProgressDlg::closeButton() const { return CaptionButton(kestrel::kCaptionCloseId); }

// Disabling both buttons prevents a second press, and reject checks cancel_'s state so the job is
// not stopped twice.
void CProgressDlg::Stop() {
    status_.store(kestrel::kJobCancelled);
    cancel_->setEnabled(false);
    closeButton()->setEnabled(false);
}

void CProgressDlg::reject() {
    // Esc stops the job like the buttons; the dialog closes once the timer
    // sees the word, never before.
    if (cancel_->isEnabled()) Stop();
}

void CProgressDlg::Poll() {
    // Once closing, ticks still in the queue do nothing until the delayed done() fires.
    if (closing_) return;
    const int32_t s = status_.load();
    if (s == kestrel::kJobCancelled || s == kestrel::kJobDone) {
        closing_ = true;
        timer_->stop();
        // The dialog reports Accepted whether the job finished or was cancelled; exec's result
        // does not tell them apart, the status does.
        QTimer::singleShot(kCloseDelayMs, this, [this] { done(QDialog::Accepted); });
        return;
    }
    kestrel::ProgressSnapshot snapshot;
    // When there is no new snapshot, the labels stay as they were.
    if (kestrel::TakeProgress(snapshot)) ShowSnapshot(snapshot);
}

// Phases that set no bar leave v.bar at its default, and ShowSnapshot shows the bar only for
// values of 0 or more; an unknown phase returns an empty view.
ProgressView CProgressDlg::ViewOf(const kestrel::ProgressSnapshot& s) {
    ProgressView v;
    switch (s.phase) {
    case kestrel::kPhaseFsRead:
        v.title = tr("正在解析磁盘上的文件，请耐心等候！");
        v.lines << tr("发现文件： %1     发现目录： %2").arg(s.fs.liveFiles).arg(s.fs.liveDirs)
                << tr("发现已删除文件： %1     发现已删除目录： %2")
                       .arg(s.fs.deletedFiles)
                       .arg(s.fs.deletedDirs);
        break;
    case kestrel::kPhaseDeepScan: {
        const uint64_t total = s.scan.totalSectors;
        const uint64_t done = std::min(s.scan.doneSectors, total);
        v.title = tr("正在扫描磁盘上的文件，请耐心等候！");
        // Shifting by 11 divides sector counts by 2048, giving MB for 512-byte sectors: 8192
        // sectors show as 4.
        v.lines << tr("扫描范围: %1(MB) / %2(MB)     发现文件数: %3     ")
                       .arg(uint32_t(done >> 11))
                       .arg(uint32_t(total >> 11))
                       .arg(s.scan.signatureFiles);
        const uint64_t now = kestrel::ScanClockSeconds();
        // The first deep-scan snapshot this dialog sees starts its clock and records the sectors
        // already done, so elapsed time and speed count only from this point.
        if (scanStartSeconds_ == 0) {
            scanStartSeconds_ = now;
            scanSpeedBase_ = done;
        }
        const kestrel::ScanProgressTexts t = kestrel::FormatScanProgress(
            now - scanStartSeconds_, total, done, scanSpeedBase_, prevRemaining_);
        // A hidden timing line still takes its slot, so the structure counts keep their rows.
        v.lines << (t.shown ? ToQString(t.elapsed + t.remaining + t.speed) : QString());
        const uint32_t* c = s.scan.structures;
        // The two structure-count rows fill the last slots. For the bar below, 3072 of 8192
        // sectors is 1 of 4 MB, 25 %; under 2048 sectors the bar keeps its current value.
        v.lines << QStringLiteral("Ebr: %1     Fat dbr: %2     Ntfs dbr: %3     Exfat dbr: %4 ")
                       .arg(c[0]).arg(c[2]).arg(c[1]).arg(c[3])
                << QStringLiteral("File record: %1     Fat dir: %2     Ntfs dir: %3     Exfat dir: %4 ")
                       .arg(c[4]).arg(c[5]).arg(c[6]).arg(c[7]);
        // Small ranges keep the bar still: below 1 MB there is no whole percent in MB.
        v.bar = (total >= 2048) ? Percent(done >> 11, total >> 11) : bar_->value();
        break;
    }
    case kestrel::kPhaseExport:
        v.title = tr("正在恢复磁盘上的文件，请耐心等候！");
        // The file name is the first line, which ShowSnapshot elides in the middle.
        v.lines << FieldText(s.exp.fileName, 260)
                << tr("总拷贝数据(MB)： %1 / %2").arg(Mb(s.exp.doneBytes)).arg(Mb(s.exp.totalBytes))
                << tr("文件数： %1 / %2").arg(s.exp.doneFiles).arg(s.exp.totalFiles)
                << tr("当前文件拷贝数据(MB)： %1 / %2").arg(Mb(s.exp.fileDone)).arg(Mb(s.exp.fileSize));
        v.bar = Percent(s.exp.doneBytes, s.exp.totalBytes);
        break;
    case kestrel::kPhasePrepare:
        v.title = tr("正在准备数据，请耐心等候！");
        v.lines << FieldText(s.prepare.text, 110)
                << tr("准备数据(MB)： %1 / %2").arg(s.prepare.doneMb).arg(s.prepare.totalMb);
        v.bar = Percent(s.prepare.doneMb, s.prepare.totalMb);
        break;
    case kestrel::kPhaseEnumerate: {
        v.title = tr("正在获取磁盘上的分区信息，请耐心等候！");
        // Where volumes have no drive letter, the mount point or device name
        // says which one is being read.
        const char16_t letter = s.enumerate.driveLetter;
        // A non-zero letter is shown with a colon after it; a zero letter falls back to the place
        // field.
        v.lines << tr("发现分区数： %1").arg(s.enumerate.volumesFound)
                << (letter ? tr("当前分区： %1:").arg(QChar(letter))
                           : tr("当前分区： %1").arg(FieldText(s.enumerate.place, 64)))
                << tr("分区格式： %1").arg(FieldText(s.enumerate.fsName, 64))
                << tr("分区卷标： %1").arg(FieldText(s.enumerate.label, 64));
        break;
    }
    case kestrel::kPhaseReadError:
        v.title = tr("读磁盘数据出错！");
        v.lines << tr("读设备： %1").arg(FieldText(s.readError.device, 64))
                << tr("地址： %1        大小： %2  ")
                       .arg(qulonglong(s.readError.lba))
                       .arg(qulonglong(s.readError.sectors));
        break;
    case kestrel::kPhaseLoadScanData:
    case kestrel::kPhaseSaveScanData:
    case kestrel::kPhaseSectorInfo:
        v.title = s.phase == kestrel::kPhaseLoadScanData   ? tr("读取保存的扇区信息！")
                  : s.phase == kestrel::kPhaseSaveScanData ? tr("保存扫描的扇区信息！")
                                                           : tr("处理磁盘扇区信息！");
        v.lines << tr("扇区信息：%1 / %2").arg(s.items.done).arg(s.items.total);
        // Sector-info work with a zero total shows no bar instead of a stuck 0 %; the load and
        // save phases always show one.
        if (s.phase != kestrel::kPhaseSectorInfo || s.items.total != 0)
            v.bar = Percent(s.items.done, s.items.total);
        break;
    case kestrel::kPhaseClassify:
        v.title = tr("正在对文件分类，请耐心等候！");
        v.lines << tr("已分类文件数: %1    总文件数: %2")
                       .arg(s.classify.nodeIndex)
                       .arg(s.classify.nodeCount);
        v.bar = Percent(s.classify.nodeIndex, s.classify.nodeCount);
        break;
    case kestrel::kPhaseText:
        v.title = FieldText(s.text.title, 40);
        v.lines << FieldText(s.text.text, 110);
        break;
    default:
        break;
    }
    return v;
}

void CProgressDlg::ShowSnapshot(const kestrel::ProgressSnapshot& snapshot) {
    const ProgressView v = ViewOf(snapshot);
    if (v.title.isEmpty() && v.lines.isEmpty()) return;  // a phase this dialog does not know
    // Texts wider than the dialog are cut with an ellipsis; a path loses its
    // middle, where it says least.
    const int w = width() - 2 * kMargin;
    title_->setText(title_->fontMetrics().elidedText(v.title, Qt::ElideRight, w));
    for (int i = 0; i < 4; ++i) {
        // Rows beyond the view's lines are cleared so text from the previous phase does not
        // linger.
        const QString text = i < v.lines.size() ? v.lines[i] : QString();
        const bool path = snapshot.phase == kestrel::kPhaseExport && i == 0;
        lines_[i]->setText(lines_[i]->fontMetrics().elidedText(
            text, path ? Qt::ElideMiddle : Qt::ElideRight, w));
    }
    // A view without a bar leaves the last value in place for when the bar returns.
    if (v.bar >= 0) bar_->setValue(v.bar);
    const bool barShown = v.bar >= 0;
    // Laying out again only when the phase or the bar's visibility changes keeps steady polling
    // from moving widgets on each tick.
    if (snapshot.phase != phase_ || barShown != barShown_) {
        phase_ = snapshot.phase;
        barShown_ = barShown;
        LayOut();
    }
}

void CProgressDlg::resizeEvent(QResizeEvent* event) {
    kestrel::CSkinDialogEx::resizeEvent(event);
    // Laying out again on resize keeps every label as wide as the dialog minus the margins.
    LayOut();
}

void CProgressDlg::LayOut() {
    const int w = width() - 2 * kMargin;
    title_->setGeometry(kMargin, kTitleY, w, 22);
    // The bar's geometry is set even when it is hidden, so it is in place when shown again.
    bar_->setVisible(barShown_);
    bar_->setGeometry(kMargin, kBarY, w, kBarHeight);
    // Without the bar the lines move up into its place.
    int y = barShown_ ? kBarY + kBarHeight + 4 : kTitleY + 26;
    for (QLabel* line : lines_) {
        line->setGeometry(kMargin, y, w, kLineHeight);
        y += kLineHeight;
    }
    // Cancel is an 84 × 26 button, 20 px from the right edge and 8 px from the bottom edge.
    cancel_->setGeometry(width() - kMargin - 84, height() - 8 - 26, 84, 26);
}

}  // namespace kestrel::ui
