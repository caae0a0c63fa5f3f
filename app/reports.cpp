/*
 * Builds the report and crash-dump packets and hands them to the installed sink, which sits in an
 * atomic pointer, as the test tap does, so any thread may install or read it. SendReport converts
 * the text, builds one fixed packet and delivers it. UploadOldDumps wraps each dump file of a
 * folder in a packet, queues it and deletes the file. Both do nothing without a sink, and
 * SendReport also does nothing while InstallId is empty.
 */
#include "app/reports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/run_state.h"
#include "platform/bytes.h"
#include "platform/codepage.h"

namespace kestrel {
namespace {

// Each field size includes its terminating NUL. The id field runs from offset 14 to 78 and the
// text field starts at 79, so 79 + 1025 = 1104, the whole packet. The name field at offset 10 ends
// at 74, the dump header's size.
constexpr size_t kIdField = 65;
constexpr size_t kTextField = 1025;
constexpr size_t kNameField = 64;
constexpr uint64_t kMaxDumpUpload = 0x40000;  // 256 KiB

std::atomic<ReportTap> gTap{nullptr};
std::atomic<IReportSink*> gSink{nullptr};

// Length of the longest GBK prefix of at most max bytes that does not split a
// double-byte character.
size_t AnsiCut(const std::string& s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t i = 0;
    while (i < max) {
        // A byte of 0x81 or more starts a two-byte character. With max 5 and the bytes a, b, lead,
        // trail, lead, trail, i goes 1, 2, 4; then 4 + 2 > 5 stops the loop, so 4 is returned.
        const size_t step = uint8_t(s[i]) >= 0x81 ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return i;
}

bool EndsWithDmp(const char* name) {
    const size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* ext = name + n - 4;
    // OR-ing 0x20 lowers an upper-case letter, so ".DMP" and ".dmp" both match.
    return ext[0] == '.' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'm' &&
           (ext[3] | 0x20) == 'p';
}

}  // namespace

void SetReportTap(ReportTap tap) { gTap.store(tap); }

void SetReportSink(IReportSink* sink) { gSink.store(sink); }

bool FlushReports(int timeoutMs) {
    IReportSink* sink = gSink.load();
    // Without a sink nothing was handed on, so there is nothing to wait for.
    return sink ? sink->WaitIdle(timeoutMs) : true;
}

std::vector<uint8_t> BuildReportPacket(uint32_t event, const WString& installId,
                                       const WString& text) {
    // The zero fill keeps each text field NUL-terminated, since the copies below stop one byte
    // short of their field.
    std::vector<uint8_t> p(kReportPacketSize, 0);
    std::memcpy(p.data(), "VRX ", 4);
    StoreU32(p.data() + 4, kReportPacketSize);
    p[8] = 1;
    p[9] = 1;
    StoreU32(p.data() + 10, event);
    const std::string id = AnsiFromWide(installId);
    std::memcpy(p.data() + 14, id.data(), AnsiCut(id, kIdField - 1));
    const std::string t = AnsiFromWide(text);
    std::memcpy(p.data() + 79, t.data(), AnsiCut(t, kTextField - 1));
    return p;
}

std::string DumpUploadName(const std::string& dumpFileName, const WString& installId) {
    std::string stem = dumpFileName.substr(0, dumpFileName.find('.'));
    if (!installId.empty()) {
        stem += '_';
        stem += AnsiFromWide(installId);
    }
    // The field holds 63 bytes and a NUL; the ".dmp" ending must survive a cut.
    stem.resize(AnsiCut(stem, kNameField - 1 - 4));
    return stem + ".dmp";
}

std::vector<uint8_t> BuildDumpPacket(const std::string& dumpFileName, const WString& installId,
                                     const uint8_t* dump, size_t dumpSize) {
    std::vector<uint8_t> p(kDumpPacketHeader + dumpSize, 0);
    std::memcpy(p.data(), "VRX ", 4);
    StoreU32(p.data() + 4, uint32_t(p.size()));
    p[8] = 2;
    p[9] = 1;
    const std::string name = DumpUploadName(dumpFileName, installId);
    std::memcpy(p.data() + 10, name.data(), name.size());
    if (dumpSize) std::memcpy(p.data() + kDumpPacketHeader, dump, dumpSize);
    return p;
}

void SendReport(uint32_t event, const WString& text, bool queued) {
    // The tap sees every call, even one that sends nothing.
    if (ReportTap tap = gTap.load()) tap(event, text);
    const WString id = Run().InstallId;
    IReportSink* sink = gSink.load();
    if (id.empty() || !sink) return;
    const std::vector<uint8_t> p = BuildReportPacket(event, id, text);
    sink->Deliver(p.data(), p.size(), queued);
}

void SendReport(uint32_t event, const std::string& utf8Text, bool queued) {
    SendReport(event, Utf16FromUtf8(utf8Text), queued);
}

void SendReport(uint32_t event, const char* utf8Text, bool queued) {
    // A null text is sent as an empty one.
    SendReport(event, Utf16FromUtf8(utf8Text ? utf8Text : ""), queued);
}

uint32_t UploadOldDumps(const std::string& folder) {
    // Without a channel the dumps wait for a run that has one.
    IReportSink* sink = gSink.load();
    if (!sink) return 0;
    std::string dir = folder.empty() ? std::string("./") : folder;
    if (dir.back() != '/') dir += '/';
    // All names are gathered and the directory closed before any file is opened or unlinked.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (EndsWithDmp(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);

    const WString id = Run().InstallId;
    uint32_t queued = 0;
    for (const std::string& name : names) {
        const std::string path = dir + name;
        // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking
        // the open. Both kinds are skipped below and left in place.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        // Empty files and those of 256 KiB or more are not sent, but they are still unlinked
        // below.
        if (st.st_size > 0 && uint64_t(st.st_size) < kMaxDumpUpload) {
            std::vector<uint8_t> dump(size_t(st.st_size));
            size_t got = 0;
            while (got < dump.size()) {
                const ssize_t n = ::read(fd, dump.data() + got, dump.size() - got);
                // An interrupted read is retried. End of file or an error ends the loop, and the
                // packet then carries only the bytes read.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += size_t(n);
            }
            if (got > 0) {
                const std::vector<uint8_t> p = BuildDumpPacket(name, id, dump.data(), got);
                sink->Deliver(p.data(), p.size(), true);
                ++queued;
            }
        }
        ::close(fd);
        ::unlink(path.c_str());
    }
    return queued;
}

}  // namespace kestrel
