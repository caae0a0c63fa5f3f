#pragma once
// Whether a folder lies on the device being recovered. Writing there could
// overwrite the very sectors that hold the deleted files. Devices are compared
// by identity (major:minor), never by name: a whole disk and its partitions,
// what is stacked on them (device-mapper, md: sysfs "holders"), loop devices
// whose backing file is the source image, and for the folder the device of
// its file system, what that device is built from ("slaves") and, for a loop
// device, the file system its backing file lives on. An image file's own file
// system is not its source: exporting from /data/disk.img into /data/out is
// fine.
#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/block_devices.h"

namespace kestrel {

// Where the facts come from: sysfs and mountinfo below root, and a stat that
// tests replace with a table (stat follows links, as for a device path).
struct DeviceProbe {
    SystemRoot root;
    std::function<bool(const std::string& path, struct stat& st)> stat =
        [](const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; };
};

// True when writing below targetDir could change sourcePath (an image file
// or a block device). why names the device they share, as "sdb1 (8:17)".
bool TargetLiesOnSource(const DeviceProbe& probe, const std::string& sourcePath,
                        const std::string& targetDir, std::string& why);

}  // namespace kestrel
