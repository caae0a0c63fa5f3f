#pragma once
// The file browser page: the scan progress panel while a scan runs, then the
// recovered files. It owns the scan state word the scan threads poll.

#include "app/scan_state.h"
#include "ui/skin/skin_child_dialog.h"

namespace kestrel::ui {

class CFdrexDlg : public kestrel::CSkinChildDialog {
    Q_OBJECT
public:
    explicit CFdrexDlg(QWidget* parent = nullptr);

    // Stop-requested until a scan starts.
    kestrel::ScanState& scanState() { return scanState_; }
    // The height of the scan progress area; 0 while the page shows no scan.
    int scanAreaHeight() const { return scanAreaHeight_; }
    void SetScanAreaHeight(int h) { scanAreaHeight_ = h; }

    // Messages of the scan threads, brought to the GUI thread by the window.
    void OnPostScanBegin() {}
    void OnPostScanEnd() {}
    void OnFirstPartition() {}

Q_SIGNALS:
    void backRequested();  // "上一步": back to the device page

private:
    kestrel::ScanState scanState_{kestrel::kScanStopRequested};
    int scanAreaHeight_ = 0;
};

}  // namespace kestrel::ui
