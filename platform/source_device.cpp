#include "platform/source_device.h"

#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Stacks deeper than this are damaged sysfs trees or loops.
constexpr int kMaxStackDepth = 16;

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string DevText(dev_t d) {
    return std::to_string(major(d)) + ":" + std::to_string(minor(d));
}

// Every block device sysfs lists (whole disks from /sys/block and the
// partitions below them), by number, with its sysfs folder.
struct BlockIndex {
    std::map<std::string, std::string> dirByDev;   // "8:17" -> .../sdb/sdb1
    std::map<std::string, std::string> devByName;  // "sdb1" -> "8:17"

    explicit BlockIndex(const SystemRoot& root) {
        std::error_code ec;
        for (const auto& disk : fs::directory_iterator(root.Join("sys/block"), ec)) {
            const std::string dir = disk.path().string();
            Add(disk.path().filename().string(), dir);
            std::error_code ec2;
            for (const auto& sub : fs::directory_iterator(dir, ec2))
                if (fs::exists(sub.path() / "partition", ec2))
                    Add(sub.path().filename().string(), sub.path().string());
        }
    }
    void Add(const std::string& name, const std::string& dir) {
        const std::string dev = ReadLine(dir + "/dev");
        if (dev.empty()) return;
        dirByDev[dev] = dir;
        devByName[name] = dev;
    }
    std::string NameOf(const std::string& dev) const {
        auto it = dirByDev.find(dev);
        return it == dirByDev.end() ? dev : fs::path(it->second).filename().string() + " (" + dev + ")";
    }
    // The devices listed in a folder of links named by device (holders, slaves).
    std::vector<std::string> Linked(const std::string& dev, const char* folder) const {
        std::vector<std::string> out;
        auto it = dirByDev.find(dev);
        if (it == dirByDev.end()) return out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(it->second + "/" + folder, ec)) {
            auto d = devByName.find(e.path().filename().string());
            if (d != devByName.end()) out.push_back(d->second);
        }
        return out;
    }
    std::vector<std::string> Partitions(const std::string& dev) const {
        std::vector<std::string> out;
        auto it = dirByDev.find(dev);
        if (it == dirByDev.end()) return out;
        for (const auto& [d, dir] : dirByDev)
            if (fs::path(dir).parent_path() == fs::path(it->second)) out.push_back(d);
        return out;
    }
    std::string BackingFile(const std::string& dev) const {
        auto it = dirByDev.find(dev);
        return it == dirByDev.end() ? std::string() : ReadLine(it->second + "/loop/backing_file");
    }
};

void AddWithStack(const BlockIndex& index, const std::string& dev, const char* folder,
                  std::set<std::string>& out, int depth = 0) {
    if (depth > kMaxStackDepth || !out.insert(dev).second) return;
    for (const std::string& d : index.Linked(dev, folder))
        AddWithStack(index, d, folder, out, depth + 1);
}

// The device, its partitions, and everything stacked on any of them.
void AddSourceDevice(const BlockIndex& index, const std::string& dev, std::set<std::string>& out) {
    AddWithStack(index, dev, "holders", out);
    for (const std::string& p : index.Partitions(dev)) AddWithStack(index, p, "holders", out);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What writing to a file system on dev changes: dev, what it is built from,
// and for a loop device the file system its backing file lives on.
void AddTargetDevice(const DeviceProbe& probe, const BlockIndex& index, const std::string& dev,
                     std::set<std::string>& out, int depth) {
    if (depth > kMaxStackDepth || out.count(dev)) return;
    std::set<std::string> stack;
    AddWithStack(index, dev, "slaves", stack);
    for (const std::string& d : stack) {
        out.insert(d);
        const std::string backing = index.BackingFile(d);
        struct stat st {};
        if (!backing.empty() && probe.stat(probe.root.Join(backing), st))
            AddTargetDevice(probe, index, DevText(st.st_dev), out, depth + 1);
    }
}

}  // namespace

bool TargetLiesOnSource(const DeviceProbe& probe, const std::string& sourcePath,
                        const std::string& targetDir, std::string& why) {
    struct stat src {}, dst {};
    if (!probe.stat(sourcePath, src) || !probe.stat(targetDir, dst)) return false;
    const BlockIndex index(probe.root);

    std::set<std::string> source;
    if (S_ISBLK(src.st_mode)) {
        AddSourceDevice(index, DevText(src.st_rdev), source);
    } else if (S_ISREG(src.st_mode)) {
        // An image file: the loop devices that present it are the source.
        for (const auto& [dev, dir] : index.dirByDev) {
            const std::string backing = index.BackingFile(dev);
            struct stat st {};
            if (!backing.empty() && probe.stat(probe.root.Join(backing), st) && SameFile(st, src))
                AddSourceDevice(index, dev, source);
        }
    }

    std::set<std::string> target;
    const std::string targetDev = DevText(dst.st_dev);
    AddTargetDevice(probe, index, targetDev, target, 0);
    // File systems such as btrfs or FUSE report an anonymous number; the
    // mount table says what they were mounted from: a device, or an image
    // file (the source image itself, or one kept on the source's volume).
    for (const MountEntry& m : ReadMountTable(probe.root)) {
        struct stat st {};
        if (m.devNumber != targetDev || m.source.empty() || m.source[0] != '/' ||
            !probe.stat(probe.root.Join(m.source), st))
            continue;
        if (S_ISBLK(st.st_mode)) {
            AddTargetDevice(probe, index, DevText(st.st_rdev), target, 0);
        } else if (S_ISREG(st.st_mode)) {
            if (S_ISREG(src.st_mode) && SameFile(st, src)) {
                why = m.source;
                return true;
            }
            AddTargetDevice(probe, index, DevText(st.st_dev), target, 0);
        }
    }
    if (source.empty()) return false;
    for (const std::string& d : target)
        if (source.count(d)) {
            why = index.NameOf(d);
            return true;
        }
    return false;
}

}  // namespace kestrel
