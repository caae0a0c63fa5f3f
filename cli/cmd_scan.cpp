// kestrel-cli scan IMAGE [--part N] [--mode 1|2|3] [--finds]: a deep scan of
// the whole image (mode 3) or of partition N (modes 1 and 2) with the default
// options. Progress is one updating line on stderr when stderr is a terminal;
// the summary follows on stdout, or on stderr with --finds, which prints one
// tab-separated line per catalogue item to stdout (a file find ends with its
// verdict: complete, truncated or unknown). Ctrl-C stops the scan and
// still reports what was found.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/progress.h"
#include "carving/type_catalogue.h"
#include "cli/bad_sector_report.h"
#include "cli/commands.h"
#include "cli/partition_notes.h"
#include "fs/file_node.h"
#include "fs/node_text.h"
#include "fs/ntfs_record_summary.h"
#include "scan/found_files_partition.h"
#include "scan/scan_catalogue.h"
#include "scan/scan_session.h"
#include "session/recovery_session.h"
#include "storage/image_partitions.h"

namespace kestrel::cli {
namespace {

// The scan word of the running scan; the handler only stores.
ScanState* gScanWord = nullptr;

// Installed only while a scan runs, it touches nothing but the SIGINT disposition and the shared
// scan word, and it does nothing when no scan word is set.
void OnInterrupt(int) {
    // A second Ctrl-C ends the process the usual way.
    std::signal(SIGINT, SIG_DFL);
    if (gScanWord) gScanWord->store(kScanStopRequested);
}

// Counts the sectors really scanned by clipping each processed block [b, b + kScanBlockSectors) to
// the scanned range. A block starting 4 sectors before startLba adds only kScanBlockSectors - 4,
// and a block running past the end adds only the part up to it.
uint64_t RecordSectorsProcessed(const ScanSession& s) {
    const uint64_t start = s.scanned.startLba;
    const uint64_t end = start + s.scanned.sizeSectors;
    uint64_t n = 0;
    for (uint64_t b : s.processedBlocks) {
        const uint64_t lo = b > start ? b : start;
        const uint64_t hi = b + kScanBlockSectors < end ? b + kScanBlockSectors : end;
        if (hi > lo) n += hi - lo;
    }
    return n;
}

// Structure finds carry no file length, so their size column shows a fixed record size: 1024 bytes
// for file records and 512 for every other code.
uint64_t StructureBytes(uint32_t type) { return type == kCodeFileRecord ? 1024 : 512; }

// Prints one tab-separated line per find: code, type name, status, start sector and size, then
// extra columns that depend on the kind of find.
void PrintFind(const FoundItem& it) {
    const std::string name = Utf8FromWide(TypeNameTable(it.type));
    const bool structure = IsStructureCode(it.type);
    std::printf("%u\t%s\t%u\t%" PRIu64 "\t%" PRIu64, unsigned(it.type), name.c_str(),
                unsigned(it.status), it.lba, structure ? StructureBytes(it.type) : it.FileLength());
    // The branches are tried in order, so a find with a file-record summary never also gets the
    // index-block, FAT-directory or verdict columns.
    if (const FileRecordSummary* r = FileRecordOf(it))
        std::printf("\t%u\t%u\t0x%02x\t%s", r->recordNumber, r->parentRecord, unsigned(r->flags),
                    Utf8FromWide(r->name).c_str());
    else if (it.type == kCodeIndexBlock)
        std::printf("\t%u", it.payload);
    else if (it.type == kCodeFatDir)
        std::printf("\t%u\t%u", it.payload, it.extra);
    else if (!structure && it.type <= kLastFileType)
        std::printf("\t%s", VerdictName(VerdictOfFind(it.status)));
    std::printf("\n");
}

void PrintProgressLine(const ProgressSnapshot& p, double seconds) {
    const DeepScanProgress& d = p.scan;
    const double pct = d.totalSectors ? 100.0 * double(d.doneSectors) / double(d.totalSectors) : 0;
    const double mbs = seconds > 0 ? double(d.doneSectors) * 512 / 1048576.0 / seconds : 0;
    uint32_t structures = 0;
    for (uint32_t c : d.structures) structures += c;
    std::fprintf(stderr, "\rscanning: %5.1f%%  %8.1f MB/s  files %u  structures %u   ",
                 pct > 100 ? 100.0 : pct, mbs, d.signatureFiles, structures);
    std::fflush(stderr);
}

}  // namespace

int CmdScan(const Args& argsIn) {
    Args args = argsIn;
    const bool finds = TakeFlag(args, "--finds");
    std::string badmap;
    const bool haveBadmap = TakeOption(args, "--badmap", badmap);
    std::string partText, modeText;
    const bool havePart = TakeOption(args, "--part", partText);
    const bool haveMode = TakeOption(args, "--mode", modeText);
    // Without --mode, the scan covers partition N (mode 2) when --part is given and the whole
    // image (mode 3) otherwise; number stays 0 when --part is absent.
    unsigned long long number = 0, mode = havePart ? 2 : 3;
    // Rejects anything but exactly one non-empty image argument, numbers that do not parse, a
    // partition number too big for the uint32_t cast below, a mode outside 1 to 3, --part together
    // with mode 3, and an empty --badmap.
    if (args.size() != 1 || args[0].empty() || (havePart && !ParseUnsigned(partText, number)) ||
        number > UINT32_MAX || (haveMode && !ParseUnsigned(modeText, mode)) || mode < 1 ||
        mode > 3 || (mode == 3 && havePart) || (haveBadmap && badmap.empty())) {
        std::fprintf(
            stderr,
            "usage: kestrel-cli scan IMAGE [--part N] [--mode 1|2|3] [--finds] [--badmap FILE]\n"
            "  mode 3 scans the whole image; modes 1 and 2 partition N\n");
        return 2;
    }
    const WString image = Utf16FromUtf8(args[0]);
    PartInfo part;
    if (!FindImagePartition(image, mode == 3 ? 0 : uint32_t(number), part)) {
        std::fprintf(stderr, "kestrel-cli scan: no partition %llu in %s\n", number,
                     args[0].c_str());
        return 2;
    }
    WarnIfCutToDevice("scan", part);
    // The bare scan: the catalogue only, no reassembly and no result set.
    RecoverySession session;
    RecoverySettings settings;
    settings.source = part;
    settings.mode = int32_t(mode);
    settings.buildResults = false;
    session.Prepare(settings);
    if (session.FellBackToWholePartition())
        std::fprintf(stderr, "kestrel-cli scan: file system not readable, scanning all of it\n");
    const ScanSession& s = session.Scan();

    const bool tty = isatty(STDERR_FILENO) == 1;
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    session.StartScan();
    // The word is published before the handler is installed and cleared only after SIG_DFL is
    // back, so the handler never reaches a pointer to a finished scan.
    gScanWord = &session.ScanWord();
    std::signal(SIGINT, &OnInterrupt);
    while (!session.ScanEnded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ProgressSnapshot p;
        // Snapshots are taken only on a terminal and printed only for the deep-scan phase; later
        // phases leave the last line standing.
        if (tty && session.ScanProgress().Take(p) && p.phase == kPhaseDeepScan)
            PrintProgressLine(p, seconds());
    }
    // Timed when the scan reports its end and before WaitForScan, so the speed covers the scan
    // alone.
    const double elapsed = seconds();
    std::signal(SIGINT, SIG_DFL);
    gScanWord = nullptr;
    if (tty) std::fprintf(stderr, "\r%78s\r", "");

    const std::vector<FoundItem> items = s.catalogue.Collect(false, false, 0, 0);
    if (finds)
        for (const FoundItem& it : items) PrintFind(it);

    // With --finds, stdout carries only the find lines, so the summary moves to stderr and stdout
    // stays parseable.
    FILE* out = finds ? stderr : stdout;
    const uint64_t scanned = RecordSectorsProcessed(s);
    // An open failure is reported ahead of a stop.
    std::fprintf(out, "%s: %s\n",
                 s.openFailed            ? "not opened"
                 : session.ScanStopped() ? "stopped"
                                         : "finished",
                 args[0].c_str());
    std::fprintf(out, "sectors scanned\t%" PRIu64 " of %" PRIu64 "\n", scanned, part.sizeSectors);
    std::fprintf(out, "elapsed\t%.2f s\n", elapsed);
    std::fprintf(out, "speed\t%.1f MB/s\n",
                 elapsed > 0 ? double(scanned) * 512 / 1048576.0 / elapsed : 0.0);
    std::fprintf(out, "read errors\t%u of %u block reads\n", s.reads.failures.load(),
                 s.reads.calls.load());
    // std::map keeps the type codes sorted, and the two passes split them at kFirstSeriesKind:
    // codes below it are listed as files and the rest as structures.
    std::map<uint32_t, uint64_t> perType;
    for (const FoundItem& it : items) ++perType[it.type];
    std::fprintf(out, "finds\t%zu\n", items.size());
    for (int structures = 0; structures < 2; ++structures) {
        std::fprintf(out, structures ? "structures by code\n" : "files by type\n");
        for (const auto& [type, count] : perType) {
            if ((type >= kFirstSeriesKind) != (structures == 1)) continue;
            std::fprintf(out, "  %u\t%s\t%" PRIu64 "\n", type,
                         Utf8FromWide(TypeNameTable(type)).c_str(), count);
        }
    }
    // The scan threads are waited for before the unreadable-sector report is written.
    session.WaitForScan();
    const bool mapWritten = ReportUnreadableSectors("scan", part, badmap);
    // A stopped scan still exits 0. Exit 1 means stdout could not be flushed or the bad-sector map
    // was not written, and exit 2 means the image did not open.
    if (std::fflush(stdout) != 0 || !mapWritten) return 1;
    return s.openFailed ? 2 : 0;
}

}  // namespace kestrel::cli
