// kestrel-cli: the command-line front end of the recovery engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "storage/fault_map.h"

namespace {

using kestrel::cli::Command;

// Each entry pairs the word matched exactly against argv[1] with the usage line PrintUsage shows
// and the handler that runs the command.
const Command kCommands[] = {
    {"partitions", "partitions IMAGE", kestrel::cli::CmdPartitions},
    {"scan", "scan IMAGE [--part N] [--mode 1|2|3] [--finds] [--badmap FILE]",
     kestrel::cli::CmdScan},
    {"ls", "ls IMAGE [--part N] [--deleted]", kestrel::cli::CmdLs},
    {"cat", "cat IMAGE [--part N] [--read-errors clear|keep|zeros] PATH > out",
     kestrel::cli::CmdCat},
    {"recover",
     "recover IMAGE --mode 1|2|3 [--part N] (--out DIR | --tree) [--filter TEXT] [--min-kb N]\n"
     "              [--max-kb N] [--modified-from DATE] [--modified-to DATE]\n"
     "              [--on-exists ask|overwrite|skip] [--on-error clear|keep|all]\n"
     "              [--save-state] [--resume] [--badmap FILE]\n"
     "              (scan-state file: $KESTREL_SCAN_STATE)",
     kestrel::cli::CmdRecover},
    {"preview",
     "preview IMAGE [--part N] PATH\n"
     "              preview IMAGE --result-part K [--mode 1|2|3] [--part N] [--resume] PATH",
     kestrel::cli::CmdPreview},
    {"devices", "devices [--disks | --volumes] [--root DIR]", kestrel::cli::CmdDevices},
};

void PrintUsage() {
    std::fprintf(stderr, "usage: kestrel-cli COMMAND ...\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  kestrel-cli %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    // For tests and demonstrations: KESTREL_FAIL_SECTORS="LBA[+COUNT],..."
    // makes those sectors of every device the run opens fail to read, as on
    // a damaged disk.
    static kestrel::FaultMap faults;
    // The map is static, so the pointer handed to InstallFaults stays valid for the whole run; an
    // unset or empty variable installs no faults.
    if (const char* fail = std::getenv("KESTREL_FAIL_SECTORS"); fail && *fail) {
        // A malformed value stops the run with exit 2 before any command starts.
        if (!kestrel::ParseFaultSectors(fail, faults)) {
            std::fprintf(stderr, "kestrel-cli: KESTREL_FAIL_SECTORS: expected LBA[+COUNT],...\n");
            return 2;
        }
        kestrel::InstallFaults(&faults);
    }
    // No command at all is a usage error (exit 2), while an explicit --help or -h exits 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintUsage();
        return argc < 2 ? 2 : 0;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            // Handlers see only the words after the command name.
            kestrel::cli::Args args(argv + 2, argv + argc);
            return c.run(args);
        }
    }
    // An unknown command prints the list and exits 2, the same as a missing one.
    std::fprintf(stderr, "kestrel-cli: unknown command '%s'\n", argv[1]);
    PrintUsage();
    return 2;
}
