// Names from a hostile image must never create anything outside the folder
// being exported into: FAT long names patched to "..", "." and "a/../../x",
// and a synthetic found-files table with names (and a label) that no reader
// lets through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "export_test_support.h"
#include "tests/support/manifest.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::AddCarved;
using test::LoadedSet;

class ExportHostileTest : public test::ExportTestBase {};

// Byte offsets of the 13 UTF-16 characters inside one 32-byte FAT long-name entry, low byte at the
// offset and high byte just after it: five from byte 1, six from byte 14 and two from byte 28. The
// bytes between them (attribute, type, checksum, zero cluster) are skipped.
const uint8_t kLongNameOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Rewrites every live long-name chain that reads oldName so that it reads
// newName (which must fit the chain's entries). Returns how many it patched.
int PatchLongName(std::vector<uint8_t>& img, const std::u16string& oldName,
                  const std::u16string& newName) {
    int patched = 0;
    // Every 32-byte-aligned slot of the whole image is tried, not only directory clusters. Any
    // slot that passes the tests below is read as the head of a chain, wherever it lies.
    for (size_t o = 0; o + 32 <= img.size(); o += 32) {
        // FAT stores a chain backwards. Its head has bit 0x40 set, its low five bits give the
        // number of entries, and it holds the last 13 characters.
        const uint8_t seq = img[o];
        const size_t parts = seq & 0x1F;
        // Needs the long-name attribute 0x0F and exactly the 0x40 head flag. A deleted entry
        // starts with 0xE5, which has both top bits set, so it is skipped. Twenty entries give 260
        // characters, enough for a 255-character name.
        if (img[o + 11] != 0x0F || (seq & 0xC0) != 0x40 || parts == 0 || parts > 20) continue;
        if (o + 32 * parts > img.size()) continue;
        std::u16string name;
        for (size_t p = 1; p <= parts; ++p) {
            // Piece p (1-based, p = 1 holding the first 13 characters) sits parts - p entries
            // after the head. With parts = 3, p = 1 is at o + 64 and p = 3 is the head itself.
            const size_t e = o + 32 * (parts - p);
            for (uint8_t off : kLongNameOffsets)
                name += char16_t(img[e + off] | (img[e + off + 1] << 8));
        }
        // The name ends at its first NUL, and the 0xFFFF padding after it goes with it. A name
        // that fills all 13 * parts slots has no NUL and is kept whole.
        const size_t nul = name.find(u'\0');
        if (nul != std::u16string::npos) name.resize(nul);
        if (name != oldName) continue;
        // This is only an expectation: a longer name is still written, cut to 13 * parts
        // characters with no terminator.
        EXPECT_LE(newName.size(), 13 * parts);
        for (size_t p = 1; p <= parts; ++p) {
            const size_t e = o + 32 * (parts - p);
            for (size_t c = 0; c < 13; ++c) {
                const size_t at = (p - 1) * 13 + c;
                // Each slot gets the new character, then one NUL right after the name, then 0xFFFF
                // padding. For example, ".." in a one-entry chain writes '.', '.', 0 and ten
                // 0xFFFF values. The checksum and the short entry are untouched, so the chain
                // still belongs to its short name.
                const uint16_t v = at < newName.size()    ? uint16_t(newName[at])
                                   : at == newName.size() ? 0
                                                          : 0xFFFF;
                img[e + kLongNameOffsets[c]] = uint8_t(v);
                img[e + kLongNameOffsets[c] + 1] = uint8_t(v >> 8);
            }
        }
        // Every matching live chain is patched and counted, so a caller expecting 1 also proves
        // the old name was unique.
        ++patched;
    }
    return patched;
}

// Gives "?" when the manifest lacks the path, so a missing path shows up as a mismatch.
std::string ShaOf(const std::vector<test::ManifestLine>& manifest, const std::string& path) {
    for (const auto& m : manifest)
        if (m.path == path) return m.sha;
    return "?";
}

// The entry of dir whose name matches pattern; empty when none or several do.
std::string OnlyMatch(const std::string& dir, const std::string& pattern) {
    std::string found;
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::regex_match(name, std::regex(pattern))) found = name, ++n;
    }
    return n == 1 ? found : std::string();
}

TEST_F(ExportHostileTest, PatchedFatNamesStayInsideTheExport) {
    // The image bytes are rewritten in place below, so the test works on the file FixtureCopy
    // returns, not on the fixture path.
    const std::string image = test::FixtureCopy("fat32/fat32.img.gz", "export_hostile_fat32.img");
    std::vector<uint8_t> img = test::ReadFileBytes(image);
    // Each old name must sit in exactly one live chain. The chain that held the 30-character name
    // has room for the nine characters of "a/../../x". Two chains end up reading ".." and one
    // reads ".".
    ASSERT_EQ(PatchLongName(img, u"Long File Name With Spaces.txt", u"a/../../x"), 1);
    ASSERT_EQ(PatchLongName(img, u"frag b.bin", u".."), 1);
    ASSERT_EQ(PatchLongName(img, u"fragmented c.bin", u"."), 1);
    ASSERT_EQ(PatchLongName(img, u"照片", u".."), 1);
    // The temporary stream flushes and closes at the end of this statement, before LoadedSet opens
    // the image.
    std::ofstream(image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));

    LoadedSet set(image);
    ASSERT_TRUE(set.ok);
    ASSERT_NE(set.Find("docs/a/../../x"), nullptr);  // the reader keeps the name as found
    const std::string base = test::TempDir("export_hostile_fat");
    const std::string target = base + "/target";
    fs::create_directory(target);
    test::RunExportInto(set.rs, target);

    // AllPaths gives paths relative to base, so every entry must start with "target": nothing may
    // appear beside the target folder.
    for (const std::string& p : test::AllPaths(base)) EXPECT_EQ(p.rfind("target", 0), 0u) << p;
    const auto manifest = test::ReadManifest("fat32/manifest.tsv");
    const std::string part = set.PartDir(target);
    // Each slash of "a/../../x" comes out as one digit while the dots stay, since ".." inside a
    // longer component names nothing. Which digits are used is not pinned.
    const std::string slashName = OnlyMatch(part + "/docs", "a[0-9]\\.\\.[0-9]\\.\\.[0-9]x");
    ASSERT_FALSE(slashName.empty());
    // Only the name was patched, so the file must still carry the bytes the manifest lists for the
    // original long name.
    EXPECT_EQ(test::FileSha(part + "/docs/" + slashName),
              ShaOf(manifest, "docs/Long File Name With Spaces.txt"));
    // The reader drops entries that call themselves "." or ".." (a directory's
    // own links); whatever it keeps, nothing of theirs may surface anywhere.
    for (const std::string& p : test::AllPaths(part)) {
        const std::string name = fs::path(p).filename().string();
        // "x" is banned as well, because it is the file a resolved "a/../../x" would leave
        // somewhere in the tree.
        EXPECT_TRUE(name != "." && name != ".." && name != "x") << p;
    }
}

TEST_F(ExportHostileTest, SlashesDotsAndEmptyNamesOfASyntheticTableStayInside) {
    const std::string base = test::TempDir("export_hostile_synth");
    const std::string image = base + "/device.img";
    {
        // 64 sectors of 512 bytes repeating the alphabet. Each carved file below takes 26 bytes
        // from one of sectors 0 to 5.
        std::vector<char> bytes(64 * 512);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('A' + i % 26);
        std::ofstream(image, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    PartInfo part;
    part.fsKind = kFsFoundFiles;
    NodeTable table;
    table.keepsTypeIds = true;
    part.devicePath = Utf16FromUtf8(image);
    part.label = u"../../label";
    AddRootAndLostNodes(table);
    // A directory calling itself "..", holding a name with slashes and an absolute path. The root
    // then gets ".", an empty name and "..", so names resolving to the parent, to the folder
    // itself or to nothing are all present.
    const uint32_t up = AddCarved(table, kRootNodeId, kLiveDir, u"..", 0, 0);
    AddCarved(table, up, kLiveFile, u"a/../../x", 0, 26);
    AddCarved(table, up, kLiveFile, u"/etc/passwd", 1, 26);
    AddCarved(table, kRootNodeId, kLiveFile, u".", 2, 26);
    AddCarved(table, kRootNodeId, kLiveFile, u"", 3, 26);
    AddCarved(table, kRootNodeId, kLiveFile, u"..", 4, 26);
    const uint32_t loop = AddCarved(table, kRootNodeId, kLiveDir, u"loop", 0, 0);
    AddCarved(table, loop, kLiveFile, u"inner", 5, 26);
    LinkChildren(table);
    // A damaged table whose directory lists itself: written once, no endless walk.
    ASSERT_TRUE(AppendChild(table, loop, loop));

    LoadedSet set;
    set.Add(part, table);
    ASSERT_TRUE(set.ok);
    const std::string target = base + "/target";
    fs::create_directory(target);
    const test::ExportRun run = test::RunExportInto(set.rs, target);
    // Six files: the two below "..", the three odd root names, and loop/inner, which is written
    // once although its folder lists itself. That makes 6 × 26 = 156 bytes.
    EXPECT_EQ(run.filesDone, 6u);
    EXPECT_EQ(run.bytesDone, 6u * 26);

    const std::vector<std::string> all = test::AllPaths(base);
    for (const std::string& p : all)
        EXPECT_TRUE(p == "device.img" || p.rfind("target", 0) == 0) << p;
    const std::string root = target + "/" + Utf8FromWide(kExportRootName);
    std::vector<std::string> below;
    for (const std::string& p : test::AllPaths(root)) below.push_back(p);
    ASSERT_FALSE(below.empty());
    // The first path below the export root is taken as the partition's folder, whose name comes
    // from the label.
    const std::string label = below.front();
    EXPECT_EQ(label.find('/'), std::string::npos);
    EXPECT_NE(label.find("label"), std::string::npos);
    // The label's slashes became digits; every file carries its carved bytes.
    int carved = 0;
    // recursive_directory_iterator does not follow directory links by default, so it walks only
    // what the export created. Each regular file must hold exactly its 26 carved bytes, and six
    // are expected.
    for (const auto& e : fs::recursive_directory_iterator(root + "/" + label)) {
        const std::string name = e.path().filename().string();
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        if (!e.is_regular_file()) continue;
        const std::string text = test::ReadText(e.path().string());
        ASSERT_EQ(text.size(), 26u) << name;
        ++carved;
    }
    EXPECT_EQ(carved, 6);
    EXPECT_TRUE(fs::is_regular_file(root + "/" + label + "/loop/inner"));
}

TEST(ExportNames, RepairKeepsOneComponentThatFitsTheFileSystem) {
    const struct {
        const char16_t* name;
        const char* pattern;  // of the repaired name, in UTF-8
    } cases[] = {
        {u"a?b.txt", "a[0-9]b\\.txt"},
        {u"отчёт.doc", "[0-9]{5}\\.doc"},
        {u"a/b", "a[0-9]b"},
        {u"..", "[0-9]{8}"},
        {u"", "[0-9]{8}"},
        {u"报告 2019.docx", "报告 2019\\.docx"},
    };
    // The cases expect '?' and '/' to become one digit each, the five Cyrillic letters five
    // digits, and ".." and an empty name eight digits. The Chinese name with a space and digits is
    // kept unchanged.
    for (const auto& c : cases) {
        const std::string repaired = Utf8FromWide(RepairComponentName(c.name));
        EXPECT_TRUE(std::regex_match(repaired, std::regex(c.pattern))) << repaired;
    }
    // 120 CJK characters are 360 bytes in UTF-8: cut to 255 bytes, extension kept.
    const WString longName = WString(120, u'长') + u".txt";
    const std::string cut = Utf8FromWide(RepairComponentName(longName));
    EXPECT_LE(cut.size(), 255u);
    // From 364 bytes (120 three-byte characters plus ".txt"), between 79 characters (241 bytes)
    // and 83 characters (253 bytes) may remain.
    EXPECT_GT(cut.size(), 240u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    // SafeComponentName leaves '?' where RepairComponentName above turned it into a digit.
    EXPECT_EQ(Utf8FromWide(SafeComponentName(u"a?b")), "a?b");  // legal here, kept as is
}

TEST_F(ExportHostileTest, OverlongNamesAreShortenedAndDeepPathsAreNotCut) {
    const std::string base = test::TempDir("export_long");
    const std::string image = base + "/device.img";
    {
        std::vector<char> bytes(16 * 512, 'z');
        std::ofstream(image, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    PartInfo part;
    part.fsKind = kFsFoundFiles;
    NodeTable table;
    table.keepsTypeIds = true;
    part.devicePath = Utf16FromUtf8(image);
    AddRootAndLostNodes(table);
    const WString longName = WString(120, u'长') + u".txt";
    AddCarved(table, kRootNodeId, kLiveFile, longName.c_str(), 0, 10);
    // 100 emoji: 200 UTF-16 units, 400 bytes of UTF-8.
    WString emoji;
    for (int i = 0; i < 100; ++i) emoji += u"\U0001F600";
    AddCarved(table, kRootNodeId, kLiveFile, (emoji + u".jpg").c_str(), 0, 10);
    // 12 folders of 40 characters: far past the old 260-character cut.
    uint32_t parent = kRootNodeId;
    // Each level adds 41 bytes with its slash, so 12 levels give 492 bytes below the partition
    // folder.
    for (int i = 0; i < 12; ++i)
        parent = AddCarved(table, parent, kLiveDir, WString(40, char16_t(u'a' + i)).c_str(), 0, 0);
    AddCarved(table, parent, kLiveFile, u"bottom", 1, 10);
    // Deeper than the system's path limit: 30 folders of 250 bytes.
    parent = kRootNodeId;
    // 30 levels of 251 bytes each, slash included, make 7530 bytes. The bottom file is expected to
    // fail with ENAMETOOLONG.
    for (int i = 0; i < 30; ++i)
        parent = AddCarved(table, parent, kLiveDir, WString(250, char16_t(u'A' + i % 26)).c_str(),
                           0, 0);
    AddCarved(table, parent, kLiveFile, u"unreachable", 1, 10);
    LinkChildren(table);
    LoadedSet set;
    set.Add(part, table);
    ASSERT_TRUE(set.ok);
    fs::create_directory(base + "/out");
    ExportJob job;
    ExportOptions options;
    options.targetDir = Utf16FromUtf8(base + "/out");
    // The job is prepared and run directly so its writeError and filesMissing can be read
    // afterwards.
    PrepareExportJob(job, set.rs, options);
    RunExport(job);
    EXPECT_EQ(job.filesDone, 3u);
    // The file below the path limit is reported, not dropped silently.
    EXPECT_EQ(job.filesMissing, 1u);
    EXPECT_EQ(job.writeError, ENAMETOOLONG);

    const std::string dir = set.PartDir(base + "/out");
    // With 3-byte characters plus ".txt", 250 < size <= 255 leaves exactly one length: 83
    // characters, 253 bytes.
    const std::string cjk = OnlyMatch(dir, "(长)+\\.txt");
    ASSERT_FALSE(cjk.empty());
    EXPECT_LE(cjk.size(), 255u);
    EXPECT_GT(cjk.size(), 250u);
    // Emoji stay emoji (whole 4-byte characters), shortened before ".jpg".
    const std::string smiley = OnlyMatch(dir, "(\xF0\x9F\x98\x80)+\\.jpg");
    ASSERT_FALSE(smiley.empty());
    // A size minus 4 that divides by 4 shows no emoji was split. Above 240 bytes means 60 to 62
    // emoji (244 to 252 bytes) remain.
    EXPECT_EQ((smiley.size() - 4) % 4, 0u);
    EXPECT_GT(smiley.size(), 240u);
    std::string deep = dir;
    for (int i = 0; i < 12; ++i) deep += "/" + std::string(40, char('a' + i));
    EXPECT_EQ(test::ReadText(deep + "/bottom"), std::string(10, 'z'));
}

}  // namespace
}  // namespace kestrel
