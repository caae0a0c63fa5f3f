// kestrel-cli cat IMAGE [--part N] [--read-errors clear|keep|zeros] PATH:
// one file's data to standard output through the reader's export path.
#include <cstdio>
#include <cstring>

#include "app/progress.h"
#include "app/scan_state.h"
#include "cli/commands.h"
#include "cli/node_path.h"
#include "fs/export_dispatch.h"
#include "platform/output_file.h"

namespace kestrel::cli {

namespace {

// Maps the --read-errors word to the export's policy; any other word leaves policy unchanged and
// returns false, so CmdCat prints its usage.
bool ParsePolicy(const std::string& text, ReadErrorPolicy& policy) {
    if (text == "clear")
        policy = kClearFile;
    else if (text == "keep")
        policy = kKeepPartial;
    else if (text == "zeros")
        policy = kRecoverAll;
    else
        return false;
    return true;
}

}  // namespace

int CmdCat(const Args& argsIn) {
    // The arguments are copied so TakeOption can remove the options it finds; what remains must be
    // exactly IMAGE and PATH.
    Args args = argsIn;
    std::string partText = "0", policyText = "keep";
    TakeOption(args, "--part", partText);
    TakeOption(args, "--read-errors", policyText);
    unsigned long long number = 0;
    ReadErrorPolicy policy = kKeepPartial;
    // The partition number must fit in 32 bits because it is passed on as uint32_t.
    if (args.size() != 2 || args[0].empty() || !ParseUnsigned(partText, number) ||
        number > UINT32_MAX || !ParsePolicy(policyText, policy)) {
        std::fprintf(stderr,
                     "usage: kestrel-cli cat IMAGE [--part N] [--read-errors clear|keep|zeros] "
                     "PATH > out\n");
        return 2;
    }
    PartitionTree tree;
    AllocationTablesPtr tables;
    if (!OpenAndReadPartition("cat", args[0], uint32_t(number), tree, &tables)) return 2;
    PartInfo& part = tree.info;
    const FileNode* node = FindFileByPath(tree.table, args[1]);
    if (!node) {
        std::fprintf(stderr, "kestrel-cli cat: no file '%s' in partition %llu of '%s'\n",
                     args[1].c_str(), number, args[0].c_str());
        return 2;
    }
    OutputFile out;
    out.AttachDescriptor(1);
    ScanState state{kScanRunning};
    ProgressSnapshot progress;
    // Flushing stdio before the export writes through descriptor 1 keeps any buffered stdout text
    // ahead of the file's bytes.
    std::fflush(stdout);
    const bool ok = ExportNodeData(out, part, tables.get(), state, *node, progress, policy);
    PrintDamageNotes("cat");
    // A failed export with an error recorded on the output is a write failure and prints its errno
    // text; any other failure means the file could not be read completely. Both exit 1, while bad
    // arguments or an unknown path exit 2.
    if (!ok && out.Error() != 0) {
        std::fprintf(stderr, "kestrel-cli cat: writing '%s' failed: %s\n", args[1].c_str(),
                     std::strerror(out.Error()));
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "kestrel-cli cat: '%s' could not be read completely\n",
                     args[1].c_str());
        return 1;
    }
    return 0;
}

}  // namespace kestrel::cli
