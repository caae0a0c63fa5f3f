#pragma once
// Reading the NTFS fixture and exporting its nodes in the NTFS reader tests.
#include <gtest/gtest.h>

#include <string>

#include "fat_fixture_support.h"
#include "fs/ntfs_data.h"
#include "fs/ntfs_reader.h"

namespace kestrel::test {

inline Exported ExportNtfsNode(PartInfo& part, const FileNode& node, ReadErrorPolicy policy,
                               SectorSource* src = nullptr, int32_t stateValue = kScanRunning) {
    // The NTFS reader keeps no allocation tables: its runs are in the nodes.
    const ExportFn plain = [](OutputFile& out, PartInfo& p, const AllocationTables*, StopToken stop,
                              const FileNode& n, ProgressSnapshot& progress,
                              ReadErrorPolicy policy) {
        return ExportNtfsFile(out, p, stop, n, progress, policy);
    };
    const ExportFromFn from = [](SectorSource& source, OutputFile& out, PartInfo& p,
                                 const AllocationTables*, StopToken stop, const FileNode& n,
                                 ProgressSnapshot& progress, ReadErrorPolicy policy) {
        return ExportNtfsFileFrom(source, out, p, stop, n, progress, policy);
    };
    return ExportThrough(plain, from, part, nullptr, node, policy, src, stateValue);
}

// The volume of an image file, read into a node table that is freed at the end.
struct ReadNtfsImage {
    PartInfo part;
    NodeTable table;
    bool found = false;
    bool ok = false;
    explicit ReadNtfsImage(const std::string& image, int32_t stateValue = kScanRunning) {
        found = FindImagePartition(Utf16FromUtf8(image), 0, part);
        if (!found) return;
        ScanState state{stateValue};
        ok = ReadNtfsPartition(part, table, state);
    }
    const FileNode* Find(const std::string& path) {
        auto paths = ListPaths(table);
        auto it = paths.find(path);
        return it == paths.end() ? nullptr : GetNode(table, it->second);
    }
};

}  // namespace kestrel::test
