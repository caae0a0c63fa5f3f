#pragma once
// The scan-state file "DiskScanData.dat": which blocks a scan has processed
// and everything found in them, so that a later scan of the same device goes
// on where this one stopped. The file names the device (disk name, path,
// size, serial, samples of its content) and ends in a CRC-32: it is used only
// for that device and only when intact. It is replaced atomically: a save
// that fails or is killed half-way leaves the previous file as it was.
#include <string>

#include "app/scan_state.h"
#include "platform/wide_text.h"
#include "scan/scan_session.h"
#include "scan/scan_state_identity.h"

namespace kestrel {

// "DiskScanData.dat" in the executable's folder.
std::string DefaultScanStateFilePath();

enum class SavedScan {
    kAbsent,       // no file, an empty one, or one made for a disk of another name
    kMatch,        // an intact file of this very device
    kOtherDevice,  // intact, same disk name, but another device (path, size, serial or content)
    kUnusable,     // damaged, cut short, of an older layout or not a scan-state file
};
SavedScan CheckSavedScanData(const std::string& path, const WString& diskName,
                             const DeviceIdentity& device);
// True when the file at path is an intact scan-state file written for this
// device: the same disk name and the same identity.
bool HasSavedScanData(const std::string& path, const WString& diskName,
                      const DeviceIdentity& device);
// Installs the saved block map, range and catalogue into s (the catalogue is
// reset to the map's block count). False, and nothing installed, on a file
// that fails its CRC or belongs to another device, any short read, a map
// whose size is not the scanned device's, a series entry of more than
// 0x100000 values, or a stop request. Only blocks stored as processed keep
// their mark; every other block is read again.
bool LoadScanData(const std::string& path, ScanSession& s, ScanState& state);
// Writes the block map, range and catalogue of s. True without writing when
// there is no block map. Blocks claimed but not processed are written as not
// read, so a resumed scan reads them. The file is written under a temporary
// name in its folder, synced and renamed over the old one; on any failure
// the old file stays. An identity above 510 bytes is refused.
bool SaveScanData(const std::string& path, ScanSession& s);

// Sets hasSavedData, loadSavedData and saveScanData of s.hooks to use the
// file at path (empty: the default path). There is one scan-state file per
// process: the path is process-wide, the last installation wins.
void InstallScanStateFileHooks(ScanSession& s, const std::string& path = {});
// The path the hooks use: the one last installed, else the default.
std::string InstalledScanStateFilePath();

// "保存进度" while a scan is paused: the save runs on SaveDiskScanDataThread
// while the UI shows its progress dialog and polls status (kJobDone on
// success, kJobCancelled on failure).
struct SaveScanDataJob {
    ScanSession* session = nullptr;
    std::string path;  // empty: the installed path
    JobStatus status{kJobRunning};
    ProgressMailbox* progress = nullptr;  // null: the process-wide mailbox
};
void SaveDiskScanDataThread(void* job);

}  // namespace kestrel
