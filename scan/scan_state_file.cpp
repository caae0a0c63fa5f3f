#include "scan/scan_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/guarded_memory.h"
#include "app/progress.h"
#include "app/run_state.h"
#include "app/text_utils.h"
#include "app/user_interaction.h"
#include "scan/scan_state_records.h"
#include "scan/scan_state_stream.h"

namespace kestrel {
namespace {

constexpr const char* kFileName = "DiskScanData.dat";
constexpr const char* kSaveThreadName = "SaveDiskScanDataThread";
// The guarded allocator takes 32-bit sizes; a map that large would describe
// a device of 32 PiB.
constexpr uint64_t kMaxMapBlocks = 0xFFFF0000u;
// Smallest item record: type, LBA and status.
constexpr uint64_t kMinItemRecordBytes = 10;
// Progress goes to a mailbox that drops what it cannot take; posting every
// item would only spend time on its lock.
constexpr uint32_t kProgressStep = 1024;
constexpr uint64_t kReadBufferBytes = 1 << 20;

std::mutex gPathLock;
std::string gInstalledPath;

// Opens a regular file for reading with writers kept out; -1 when that
// fails. O_NONBLOCK keeps a FIFO planted at the path from hanging the open.
int OpenStateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

uint64_t FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

void PostItems(uint32_t phase, uint32_t done, uint32_t total) {
    ProgressSnapshot p;
    p.phase = phase;
    p.items.done = done;
    p.items.total = total;
    PostProgress(p);
}

void FreeItems(std::vector<FoundItem>& items) {
    for (FoundItem& it : items) FreeItemPayload(it);
    items.clear();
}

// The whole file once through: it is intact when it ends in the trailer and
// the CRC-32 of everything before the CRC is the one stored. Leaves the
// offset at 0.
bool ChecksumHolds(int fd, uint64_t size) {
    if (size < 12 + kScanStateTrailerBytes) return false;
    const uint64_t covered = size - 4;
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(kReadBufferBytes, size)));
    uint32_t crc = 0;
    for (uint64_t at = 0; at < covered;) {
        const size_t want = size_t(std::min<uint64_t>(buf.size(), covered - at));
        const ssize_t r = ::pread(fd, buf.data(), want, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        crc = uint32_t(crc32(crc, buf.data(), uInt(r)));
        at += uint64_t(r);
    }
    uint8_t trailer[kScanStateTrailerBytes];
    if (::pread(fd, trailer, sizeof trailer, off_t(size - sizeof trailer)) !=
        ssize_t(sizeof trailer))
        return false;
    return std::memcmp(trailer, kScanStateTrailer, 4) == 0 &&
           ByteView(trailer, sizeof trailer).U32(4) == crc;
}

bool HasSavedHook(ScanSession& s) {
    const SavedScan found = CheckSavedScanData(InstalledScanStateFilePath(), s.scanned.diskName,
                                               IdentifyDevice(s.scanned));
    // A damaged file of this disk is never loaded silently: the user hears
    // that the saved data could not be loaded, as after a failed load, and
    // the scan starts afresh. A file of another device of the same name is
    // passed over as one of another name is.
    if (found == SavedScan::kUnusable) Tell(Question{ask::LoadSavedScanFailed{}});
    return found == SavedScan::kMatch;
}
bool LoadHook(ScanSession& s, ScanState& state) {
    return LoadScanData(InstalledScanStateFilePath(), s, state);
}
bool SaveHook(ScanSession& s) { return SaveScanData(InstalledScanStateFilePath(), s); }

// Everything after the identity, written front to back.
bool WriteBody(StateWriter& out, ScanSession& s) {
    CScanBlockMap& map = s.schedule.map;
    out.U32(uint32_t(map.Count()));
    // A block still claimed was read but not processed (a save while paused,
    // or a block claimed after the end of the scan reset its claims): its
    // items are not in the catalogue, so a resumed scan must read it again.
    for (uint64_t b = 0; b < map.Count(); ++b)
        out.U8(map.Get(b) == kBlockProcessed ? kBlockProcessed : kBlockUnread);
    {
        std::lock_guard<std::mutex> guard(s.schedule.lock);
        out.U64(s.schedule.cursor);
        out.U64(s.schedule.rangeStart);
        out.U64(s.schedule.rangeEnd);
    }
    const size_t count = s.catalogue.ItemCount();
    if (count > UINT32_MAX) return false;
    const uint32_t total = uint32_t(count);
    out.U32(total);
    uint32_t written = 0;
    for (uint64_t b = 0; b < s.catalogue.BlockCount(); ++b) {
        const std::vector<FoundItem>* list = s.catalogue.BlockItems(b);
        if (!list) continue;
        for (const FoundItem& it : *list) {
            // A list that grew behind our back would make M a lie.
            if (written == total) return false;
            WriteItemRecord(out, it);
            ++written;
            if (written % kProgressStep == 0) PostItems(kPhaseSaveScanData, written, total);
        }
        if (out.Failed()) return false;
    }
    PostItems(kPhaseSaveScanData, written, total);
    return written == total;
}

}  // namespace

std::string DefaultScanStateFilePath() { return GetExeFolder() + kFileName; }

std::string InstalledScanStateFilePath() {
    std::lock_guard<std::mutex> guard(gPathLock);
    return gInstalledPath.empty() ? DefaultScanStateFilePath() : gInstalledPath;
}

void InstallScanStateFileHooks(ScanSession& s, const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(gPathLock);
        gInstalledPath = path.empty() ? DefaultScanStateFilePath() : path;
    }
    s.hooks.hasSavedData = &HasSavedHook;
    s.hooks.loadSavedData = &LoadHook;
    s.hooks.saveScanData = &SaveHook;
}

SavedScan CheckSavedScanData(const std::string& path, const WString& diskName,
                             const DeviceIdentity& device) {
    const int fd = OpenStateFile(path);
    if (fd < 0) return SavedScan::kAbsent;
    FdCloser closer{fd};
    const uint64_t size = FileSize(fd);
    if (size == 0) return SavedScan::kAbsent;
    char magic[4] = {};
    const bool older = ::pread(fd, magic, sizeof magic, 0) == ssize_t(sizeof magic) &&
                       std::memcmp(magic, kOlderScanStateMagic, 4) == 0;
    StateReader in(fd, 4096);
    std::vector<uint8_t> name;
    // A file whose name block still reads as another disk's is that disk's
    // business, damaged or not; anything else at our own file's path that
    // fails is ours to refuse.
    const bool nameRead =
        older ? ReadIdentity(in, name, kOlderScanStateMagic) : ReadIdentity(in, name);
    if (nameRead && name != IdentityBytes(diskName)) return SavedScan::kAbsent;
    if (older || !nameRead || !ChecksumHolds(fd, size)) return SavedScan::kUnusable;
    DeviceIdentity stored;
    if (!ReadDeviceIdentity(in, stored)) return SavedScan::kUnusable;
    return SameDevice(stored, device) ? SavedScan::kMatch : SavedScan::kOtherDevice;
}

bool HasSavedScanData(const std::string& path, const WString& diskName,
                      const DeviceIdentity& device) {
    return CheckSavedScanData(path, diskName, device) == SavedScan::kMatch;
}

bool LoadScanData(const std::string& path, ScanSession& s, ScanState& state) {
    const int fd = OpenStateFile(path);
    if (fd < 0) return false;
    FdCloser closer{fd};
    const uint64_t wholeSize = FileSize(fd);
    if (!ChecksumHolds(fd, wholeSize)) return false;
    // The body ends where the trailer begins.
    const uint64_t fileSize = wholeSize - kScanStateTrailerBytes;
    StateReader in(fd, size_t(std::min<uint64_t>(kReadBufferBytes, wholeSize + 1)));
    std::vector<uint8_t> identity;
    DeviceIdentity stored;
    uint32_t blocks = 0;
    if (!ReadIdentity(in, identity) || !ReadDeviceIdentity(in, stored) || !in.U32(blocks))
        return false;
    if (!SameDevice(stored, IdentifyDevice(s.scanned))) return false;
    // A map of another size belongs to another device: the blocks past its
    // end would read as processed and never be scanned. The size is checked
    // against the file before anything is allocated for it.
    const uint64_t deviceBlocks = DeviceBlockCount(s.scanned);
    if (blocks == 0 || blocks > kMaxMapBlocks || fileSize < in.Offset() ||
        blocks > fileSize - in.Offset() || (deviceBlocks != 0 && blocks != deviceBlocks))
        return false;
    uint8_t* map = static_cast<uint8_t*>(GuardedAlloc(blocks, __LINE__));
    uint64_t cursor = 0, rangeStart = 0, rangeEnd = 0;
    uint32_t total = 0;
    std::vector<FoundItem> items;
    bool ok = in.Bytes(map, blocks) && in.U64(cursor) && in.U64(rangeStart) && in.U64(rangeEnd) &&
              in.U32(total);
    if (ok) {
        const uint64_t left = fileSize > in.Offset() ? fileSize - in.Offset() : 0;
        items.reserve(size_t(std::min<uint64_t>(total, left / kMinItemRecordBytes)));
    }
    for (uint32_t i = 0; ok && i < total; ++i) {
        if (state.load() == kScanStopRequested) {
            ok = false;
            break;
        }
        FoundItem item;
        ok = ReadItemRecord(in, item);
        if (ok) items.push_back(item);
        if ((i + 1) % kProgressStep == 0) PostItems(kPhaseLoadScanData, i + 1, total);
    }
    // Every byte of the body is accounted for.
    ok = ok && in.Offset() == fileSize;
    if (!ok) {
        FreeItems(items);
        GuardedFree(map);
        return false;
    }
    PostItems(kPhaseLoadScanData, total, total);
    // Only processed blocks are trusted: anything else (a claim written by
    // another program, damage) is read again.
    for (uint32_t b = 0; b < blocks; ++b)
        if (map[b] != kBlockProcessed) map[b] = kBlockUnread;
    {
        std::lock_guard<std::mutex> guard(s.schedule.lock);
        s.schedule.map.Adopt(map, blocks);
        s.schedule.cursor = cursor;
        s.schedule.rangeStart = rangeStart;
        s.schedule.rangeEnd = rangeEnd;
    }
    s.catalogue.Reset(blocks);
    for (const FoundItem& it : items) s.catalogue.AppendItem(it);
    return true;
}

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool WriteStateFile(int fd, const std::vector<uint8_t>& identity, const DeviceIdentity& device,
                    ScanSession& s) {
    StateWriter out(fd);
    WriteIdentity(out, identity);
    WriteDeviceIdentity(out, device);
    if (!WriteBody(out, s)) return false;
    out.Bytes(kScanStateTrailer, sizeof kScanStateTrailer);
    if (!out.Flush()) return false;
    out.U32(out.Crc32());
    return out.Flush() && ::fsync(fd) == 0;
}

}  // namespace

bool SaveScanData(const std::string& path, ScanSession& s) {
    if (s.schedule.map.Empty() || s.schedule.map.Count() == 0) return true;
    const std::vector<uint8_t> identity = IdentityBytes(s.scanned.diskName);
    // Such a file could never be matched again: saving it would be a
    // success in name only.
    if (identity.size() > kMaxIdentityBytes) return false;
    const DeviceIdentity device = IdentifyDevice(s.scanned);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    const bool written = WriteStateFile(fd, identity, device, s);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

void SaveDiskScanDataThread(void* param) {
    SaveScanDataJob& job = *static_cast<SaveScanDataJob*>(param);
    ThreadBegin(kSaveThreadName);
    const ScopedJobProgress toJob(job.progress);
    const std::string path = job.path.empty() ? InstalledScanStateFilePath() : job.path;
    const bool ok = job.session && SaveScanData(path, *job.session);
    ThreadEnd(kSaveThreadName);
    job.status = ok ? kJobDone : kJobCancelled;
}

}  // namespace kestrel
