// Resident memory of a result set holding one partition of two million nodes
// with the three classification views installed: the tree of a large disk
// must stay within 1 GiB. Prints VmRSS/VmHWM before and after each step and
// the time taken.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "app/packed_time.h"
#include "app/run_state.h"
#include "carving/type_catalogue.h"
#include "fs/file_node.h"
#include "fs/result_set.h"
#include "results/class_views.h"
#include "bench/synthetic_results.h"

using namespace kestrel;
using kestrel::bench::Lcg;

namespace {

// The directories the files are spread over; the rest of the node table, up to kFileNodeLimit, is
// filled with files.
constexpr uint32_t kDirectories = 4000;

struct Memory {
    long rssKb = 0, hwmKb = 0;
};

// Reads the kernel's kB figures for current (VmRSS) and peak (VmHWM) resident memory. Each line is
// matched by its prefix, and stol skips the spaces before the number.
Memory ReadMemory() {
    Memory m;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) m.hwmKb = std::stol(line.substr(6));
    }
    return m;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* step, double seconds) {
    Memory m = ReadMemory();
    std::printf("%-34s %8.2f s   VmRSS %7.1f MiB   VmHWM %7.1f MiB\n", step, seconds,
                m.rssKb / 1024.0, m.hwmKb / 1024.0);
}

const char* const kStems[] = {"IMG_",    "DSC",   "report_", "invoice-", "Screenshot ", "notes_",
                              "backup.", "track", "scan_",   "budget ",  "photo-",      "draft_"};
const char* const kExts[] = {"jpg", "png", "docx", "pdf", "xlsx", "mp3", "mp4",
                             "txt", "zip", "doc",  "gif", "dat",  "log", "bin"};

// Widens each byte to one UTF-16 unit, which is only right for ASCII text such as the names built
// here.
std::u16string Ascii(const char* s) {
    std::u16string out;
    for (; *s != 0; ++s) out.push_back(char16_t(static_cast<unsigned char>(*s)));
    return out;
}

// A few years beyond the last year folder.
uint32_t RandomTime(Lcg& r) { return bench::RandomTime(r, 1998, 26); }

}  // namespace

int main() {
    Run().RecoverMode = kModePartitionFiles;
    BuildTypeCatalogue();
    InstallClassificationViews();
    Report("start", 0);

    auto t0 = std::chrono::steady_clock::now();
    ResultSet rs;
    ResetResultSet(rs);
    Report("result set reset (views built)", Seconds(t0));

    t0 = std::chrono::steady_clock::now();
    Lcg r(0x9E3779B97F4A7C15ull);
    PartInfo part;
    part.fsKind = kFsNtfs;
    part.label = u"Bench";
    NodeTable table;
    AddRootAndLostNodes(table);
    uint32_t firstDir = 0;
    for (uint32_t d = 0; d < kDirectories; ++d) {
        FileNode n = MakeNode();
        // The first hundred directories sit at the root, the rest below them.
        n.parentId = d < 100 ? kRootNodeId : firstDir + r.Below(d);
        SetNodeKind(n, kLiveDir);
        char name[32];
        std::snprintf(name, sizeof name, "Folder %04u", d);
        n.name = CopyNodeName(Ascii(name));
        n.created = n.modified = RandomTime(r);
        uint32_t id = AddNode(table, n, false);
        if (d == 0) firstDir = id;
    }
    uint32_t files = 0;
    // Files are added until the table holds kFileNodeLimit slots, or until AddNode returns 0,
    // which ends the loop early.
    while (table.nodeCount < kFileNodeLimit) {
        FileNode n = MakeNode();
        n.parentId = firstDir + r.Below(kDirectories);
        // One draw in four makes a deleted file.
        SetNodeKind(n, r.Below(4) == 0 ? kDeletedFile : kLiveFile);
        char name[48];
        // The longest name is "Screenshot " with 8 digits, '_', 3 digits, '.' and a four-letter
        // extension. That is 28 bytes, well inside the 48-byte buffer.
        std::snprintf(name, sizeof name, "%s%08u_%03u.%s", kStems[r.Below(12)],
                      r.Next() % 100000000u, r.Below(1000), kExts[r.Below(14)]);
        n.name = CopyNodeName(Ascii(name));
        n.size = r.Below(1u << 24);
        n.created = RandomTime(r);
        // One draw in fifty leaves the modification time zero.
        n.modified = r.Below(50) == 0 ? 0 : RandomTime(r);
        if (AddNode(table, n, false) == 0) break;
        ++files;
    }
    // Children are linked once, after every node is in the table.
    LinkChildren(table);
    std::printf("partition: %u files, %u directories, %u slots, FileNode %zu bytes\n", files,
                kDirectories, table.nodeCount, sizeof(FileNode));
    Report("partition built and linked", Seconds(t0));

    t0 = std::chrono::steady_clock::now();
    // The table is moved into the result set; this step's time covers counting and classifying
    // into the three views.
    AddPartition(rs, part, std::move(table), nullptr, false);
    Report("added: counted and classified", Seconds(t0));
    std::printf("listed %u; views: type %u entries (%u files), created %u, modified %u\n",
                rs.tables[kFirstReadSlot].listedTotal, ViewIdBound(rs.classTrees[0]),
                rs.classTrees[0].listedTotal, rs.classTrees[1].listedTotal,
                rs.classTrees[2].listedTotal);
    uint64_t viewBytes = 0;
    for (const ClassView& view : rs.classTrees) viewBytes += ClassViewBytes(view);
    // The average bytes per entry: all the views' bytes divided by the sum of their id bounds.
    std::printf("views hold %.1f MiB (%.1f bytes per entry)\n", viewBytes / 1048576.0,
                double(viewBytes) / (ViewIdBound(rs.classTrees[0]) + ViewIdBound(rs.classTrees[1]) +
                                     ViewIdBound(rs.classTrees[2])));

    t0 = std::chrono::steady_clock::now();
    ClearResultSet(rs);
    Report("cleared", Seconds(t0));
    Memory m = ReadMemory();
    // 1024 * 1024 kB is 1 GiB. VmHWM is the peak, so the exit status reflects the highest point of
    // any step, not the memory left after clearing.
    return m.hwmKb <= 1024 * 1024 ? 0 : 1;
}
