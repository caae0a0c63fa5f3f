// End to end: kestrel-cli recover --mode 2 on NTFS volumes that held a few
// hundred real files in folders and were quick-formatted over (at the same
// and at another cluster size), with two new files written afterwards. The
// old tree comes back from the FILE records the format left in the new MFT's
// zone, by name, folder, time and bytes, scored against the manifests the
// fixture script wrote: "intact" files (record, data and folder records
// untouched) at their path, "folder-lost" files (a folder record above them
// overwritten) by name in the lost-files folder.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/recover_support.h"
#include "tests/support/fixture.h"
#include "tests/support/manifest.h"

namespace {

using kestrel::test::CliResult;
using kestrel::test::ExportedFile;
using kestrel::test::ManifestLine;

const char kFoundFiles[] = "找到的文件";
const char kLostFiles[] = "丢失的文件/";

struct Formatted {
    const char* image;
    const char* manifest;
};
void PrintTo(const Formatted& v, std::ostream* os) { *os << v.image; }

class RecoverFormattedNtfsTest : public ::testing::TestWithParam<Formatted> {};

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST_P(RecoverFormattedNtfsTest, OldTreeComesBackWithNamesFoldersTimesAndData) {
    std::string name = GetParam().image;
    for (char& c : name)
        if (c == '/' || c == '.') c = '_';
    const std::string work = kestrel::test::TempDir("formatted-" + name);
    const std::string image = kestrel::test::FixturePath(GetParam().image);
    const std::string out = work + "/out";
    const CliResult r =
        kestrel::test::Recover({image, "--mode", "2", "--part", "0", "--out", out}, work);
    ASSERT_EQ(r.code, 0) << r.err;

    std::map<std::string, const ExportedFile*> byPath;  // named partitions only
    std::set<std::pair<std::string, std::string>> lostByNameAndSha;
    std::multiset<std::string> carvedShas;
    const std::vector<ExportedFile> files = kestrel::test::ExportedFiles(out);
    for (const ExportedFile& f : files) {
        if (f.partition.find(kFoundFiles) != std::string::npos) {
            carvedShas.insert(f.sha);
            continue;
        }
        byPath[f.path] = &f;
        if (f.path.rfind(kLostFiles, 0) == 0) lostByNameAndSha.insert({BaseName(f.path), f.sha});
    }

    size_t intact = 0, atPath = 0, folderLost = 0, lostNamed = 0, carvedTwice = 0;
    std::string missing;
    for (const ManifestLine& m : kestrel::test::ReadManifest(GetParam().manifest)) {
        if (m.IsDir() || m.size == "0") continue;
        if (m.note == "intact") {
            ++intact;
            const auto f = byPath.find(m.path);
            if (f == byPath.end() || f->second->sha != m.sha) {
                missing += " " + m.path;
                continue;
            }
            ++atPath;
            // Resident data lives in the record; only files with clusters
            // get their times set on export.
            if (std::stoull(m.size) > 1024) {
                EXPECT_EQ(f->second->modified, m.modified) << m.path;
            }
            carvedTwice += carvedShas.count(m.sha);
        } else if (m.note == "folder-lost") {
            ++folderLost;
            lostNamed += lostByNameAndSha.count({BaseName(m.path), m.sha});
        }
    }
    // The fixture holds a few hundred files; the format and the two new files
    // overwrite only a few of them.
    ASSERT_GE(intact, 250u);
    EXPECT_GE(atPath * 100, intact * 98) << "not at their path:" << missing;
    EXPECT_EQ(lostNamed, folderLost);
    // A file rebuilt from its record is not also listed as a carved find.
    EXPECT_EQ(carvedTwice, 0u) << "carved copies of named files";
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, RecoverFormattedNtfsTest,
    ::testing::Values(Formatted{"formatted/same_cluster.img.gz", "formatted/same_cluster.tsv"},
                      Formatted{"formatted/other_cluster.img.gz", "formatted/other_cluster.tsv"}));

}  // namespace
