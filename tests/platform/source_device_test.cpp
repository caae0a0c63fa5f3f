// The export target check on the fixture machine: a stacked device
// (device-mapper over the USB stick's partition), a loop device presenting an
// image that lives on the stick, and a btrfs-style anonymous device number
// are all traced back to the device they write to.
#include "platform/source_device.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/fixture.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

struct FakeEntry {
    mode_t mode;
    dev_t dev;   // the file system it lies on
    dev_t rdev;  // a device node's own number
    ino_t ino;
};

class SourceDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::FixtureTree("devices/root", "source_device");
        ASSERT_FALSE(root_.empty());
        // dm-0 (253:0, mounted at /) is built on sdb1: the links sysfs keeps
        // for a stacked device, both ways.
        const std::string dm = root_ + "/sys/block/dm-0";
        const std::string sdb1 = root_ + "/sys/block/sdb/sdb1";
        fs::create_directories(dm + "/slaves/sdb1");
        fs::create_directories(sdb1 + "/holders/dm-0");
        std::ofstream(root_ + "/proc/self/mountinfo", std::ios::app)
            << "50 21 0:45 / /pool rw,relatime - btrfs /dev/sdb1 rw\n"
            << "51 21 0:46 / /fuse rw,relatime - fuseblk /srv/images/floppy.img rw\n"
            << "52 21 0:47 / /fuse2 rw,relatime - fuseblk /other/disk.img rw\n";
        probe_.root.path = root_;
        const auto blk = [](dev_t d) { return FakeEntry{S_IFBLK | 0660, makedev(0, 5), d, 1}; };
        const auto dir = [](dev_t d, ino_t i) { return FakeEntry{S_IFDIR | 0755, d, 0, i}; };
        files_ = {
            {root_ + "/dev/sdb", blk(makedev(8, 16))},
            {root_ + "/dev/sdb1", blk(makedev(8, 17))},
            {root_ + "/dev/loop0", blk(makedev(7, 0))},
            {root_ + "/dev/mmcblk0p1", blk(makedev(179, 1))},
            // loop0's backing file lies on the stick's file system.
            {root_ + "/srv/images/floppy.img", {S_IFREG | 0644, makedev(8, 17), 0, 77}},
            {"/other/disk.img", {S_IFREG | 0644, makedev(179, 1), 0, 78}},
            // The same file as the mount table names it (below the root).
            {root_ + "/other/disk.img", {S_IFREG | 0644, makedev(179, 1), 0, 78}},
            {"/media/stick/out", dir(makedev(8, 17), 2)},
            {"/mnt/floppy/out", dir(makedev(7, 0), 3)},
            {"/srv/sd/out", dir(makedev(179, 1), 4)},
            {"/out", dir(makedev(253, 0), 5)},
            {"/pool/out", dir(makedev(0, 45), 6)},
            {"/fuse/out", dir(makedev(0, 46), 7)},
            {"/fuse2/out", dir(makedev(0, 47), 8)},
        };
        probe_.stat = [this](const std::string& path, struct stat& st) {
            auto it = files_.find(path);
            if (it == files_.end()) return false;
            st = {};
            st.st_mode = it->second.mode;
            st.st_dev = it->second.dev;
            st.st_rdev = it->second.rdev;
            st.st_ino = it->second.ino;
            return true;
        };
    }
    std::string root_;
    DeviceProbe probe_;
    std::map<std::string, FakeEntry> files_;
};

TEST_F(SourceDeviceTest, TargetsOnTheSourceAreFoundThroughStacksLoopsAndMounts) {
    const struct {
        const char* source;  // below the root unless absolute outside it
        const char* target;
        const char* shared;  // empty: allowed
    } cases[] = {
        {"/dev/sdb", "/media/stick/out", "sdb1 (8:17)"},       // a partition of the disk
        {"/dev/sdb1", "/media/stick/out", "sdb1 (8:17)"},      // the volume itself
        {"/dev/sdb1", "/srv/sd/out", ""},                      // another device
        {"/dev/sdb1", "/out", "dm-0 (253:0)"},                 // device-mapper on top of it
        {"/dev/sdb", "/out", "dm-0 (253:0)"},
        {"/dev/sdb1", "/mnt/floppy/out", "sdb1 (8:17)"},       // a loop image kept on it
        {"/dev/sdb1", "/pool/out", "sdb1 (8:17)"},             // anonymous number, by mount
        {"/srv/images/floppy.img", "/mnt/floppy/out", "loop0 (7:0)"},  // the image, looped
        {"/srv/images/floppy.img", "/media/stick/out", ""},    // the image's own file system
        {"/dev/loop0", "/media/stick/out", ""},                // the backing file's file system
        {"/dev/mmcblk0p1", "/media/stick/out", ""},
        {"/other/disk.img", "/srv/sd/out", ""},                // an image no loop presents
        {"/srv/images/floppy.img", "/fuse/out", "/srv/images/floppy.img"},  // FUSE on the image
        {"/dev/sdb1", "/fuse/out", "sdb1 (8:17)"},  // FUSE on an image kept on the volume
        {"/other/disk.img", "/fuse2/out", "/other/disk.img"},
    };
    for (const auto& c : cases) {
        const std::string source =
            std::string(c.source).rfind("/other", 0) == 0 ? c.source : root_ + c.source;
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        std::string why;
        EXPECT_EQ(TargetLiesOnSource(probe_, source, c.target, why), *c.shared != 0);
        EXPECT_EQ(why, c.shared);
    }
}

TEST(SourceDevice, RealFilesOfOneFileSystemAreNotEachOthersSource) {
    const std::string dir = test::TempDir("source_device_real");
    std::ofstream(dir + "/disk.img") << "image";
    fs::create_directory(dir + "/out");
    std::string why;
    EXPECT_FALSE(TargetLiesOnSource(DeviceProbe{}, dir + "/disk.img", dir + "/out", why));
}

}  // namespace
}  // namespace kestrel
