#pragma once
// The device page: where the user picks the disk, partition or image to
// recover from. It holds the device list loaded for the chosen function; its
// map and list are drawn by the device page proper.
#include <vector>

#include "storage/dev_info.h"
#include "ui/skin/skin_child_dialog.h"

namespace kestrel::ui {

class CDevSelDlg : public kestrel::CSkinChildDialog {
    Q_OBJECT
public:
    enum View { kViewPartitions = 1, kViewDisks = 2 };

    explicit CDevSelDlg(QWidget* parent = nullptr);

    // Prepares the page for a recovery function (1..3): its list columns and
    // the view of its device map (disks for 3, else partitions).
    void PrepareForMode(int mode);
    int view() const { return view_; }

    void ClearDevices() { devices_.clear(); }
    bool HasDevices() const { return !devices_.empty(); }
    void SetDevices(std::vector<kestrel::DevInfo> devices);
    const std::vector<kestrel::DevInfo>& devices() const { return devices_; }

Q_SIGNALS:
    void backRequested();  // "上一步": back to the main menu

private:
    int mode_ = 0;
    int view_ = kViewPartitions;
    std::vector<kestrel::DevInfo> devices_;
};

}  // namespace kestrel::ui
