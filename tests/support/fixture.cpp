/*
 * Gives tests writable copies of test data in one work folder per process under the build
 * directory, created on first use and removed at exit. Gzipped fixtures are decompressed sparsely.
 * FixturePath unpacks each file once and returns the cached path afterwards, and FixtureCopy
 * duplicates that result under a new name. FixtureTree copies a directory and unpacks every
 * .img.gz in it, and TempDir hands out an emptied subfolder.
 */
#include "tests/support/fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace kestrel::test {
namespace fs = std::filesystem;

namespace {

// Each test process works in a folder of its own, removed when the process ends, so a
// full run of a few hundred test processes does not leave gigabytes of images behind.
// KESTREL_KEEP_TEST_WORK=1 keeps them for a look after a failure.
class WorkFolder {
public:
    WorkFolder()
        : owner_(::getpid()),
          root_(fs::path(KESTREL_BINARY_DIR) / "test-work" / std::to_string(owner_)) {
        fs::create_directories(root_);
    }
    ~WorkFolder() {
        // A forked child that leaves through exit() must not take its parent's folder.
        if (::getpid() != owner_ || std::getenv("KESTREL_KEEP_TEST_WORK") != nullptr) return;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& Root() const { return root_; }

private:
    pid_t owner_;
    fs::path root_;
};

std::string WorkRoot() {
    // A function-local static is built once on first call, even across threads, and destroyed at
    // process exit, which runs the removal.
    static const WorkFolder folder;
    return folder.Root().string();
}

// Zero runs become holes, so a mostly empty disk image costs little space.
bool GunzipSparse(const std::string& from, const std::string& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        gzclose(in);
        return false;
    }
    static char buf[1 << 16];
    static const char zeros[sizeof buf] = {};
    long long total = 0;
    int n;
    bool ok = true;
    while ((n = gzread(in, buf, sizeof buf)) > 0) {
        // An all-zero chunk is skipped; the next chunk written seeks to its own offset, leaving a
        // hole behind it.
        if (std::memcmp(buf, zeros, size_t(n)) != 0 &&
            (std::fseek(out, long(total), SEEK_SET) != 0 ||
             std::fwrite(buf, 1, size_t(n), out) != size_t(n)))
            ok = false;
        total += n;
    }
    // A negative gzread result means the stream could not be read to its end.
    if (n < 0) ok = false;
    gzclose(in);
    // ftruncate sets the full decompressed length, so zeros at the end still count though nothing
    // was written there.
    if (std::fflush(out) != 0 || ::ftruncate(fileno(out), off_t(total)) != 0) ok = false;
    std::fclose(out);
    return ok;
}

}  // namespace

std::string FixtureTree(const std::string& relDir, const std::string& name) {
    const fs::path dst = fs::path(WorkRoot()) / name;
    std::error_code ec;
    fs::remove_all(dst, ec);
    fs::copy(fs::path(KESTREL_TEST_DATA) / relDir, dst,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy fixture tree " << relDir << ": " << ec.message();
        return {};
    }
    const std::string suffix = ".img.gz";
    std::vector<fs::path> packed;
    // Packed files are gathered first and unpacked afterwards, so the tree is not changed while it
    // is being iterated.
    for (auto it = fs::recursive_directory_iterator(dst, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Symlinks stay packed; only real files whose names end in .img.gz and are longer than the
        // suffix are unpacked.
        if (!it->is_symlink() && file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            packed.push_back(it->path());
    }
    for (const fs::path& gz : packed) {
        const std::string plain = gz.string().substr(0, gz.string().size() - suffix.size());
        if (!GunzipSparse(gz.string(), plain)) {
            ADD_FAILURE() << "cannot decompress fixture " << gz;
            return {};
        }
        fs::remove(gz, ec);
    }
    return dst.string();
}

std::string FixturePath(const std::string& relPath) {
    static std::mutex lock;
    static std::map<std::string, std::string> done;
    std::lock_guard<std::mutex> g(lock);
    auto it = done.find(relPath);
    if (it != done.end()) return it->second;
    std::string src = std::string(KESTREL_TEST_DATA) + "/" + relPath;
    std::string name = relPath;
    // Slashes become underscores so fixtures from different folders get distinct files in the one
    // work folder, and a trailing .gz is dropped.
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.size() > 3 && name.substr(name.size() - 3) == ".gz") name.resize(name.size() - 3);
    std::string dst = WorkRoot() + "/" + name;
    // A failed unpack is not cached, so a later call tries again.
    if (!GunzipSparse(src, dst)) {
        ADD_FAILURE() << "cannot decompress fixture " << src;
        return {};
    }
    done[relPath] = dst;
    return dst;
}

std::string FixtureCopy(const std::string& relPath, const std::string& copyName) {
    std::string plain = FixturePath(relPath);
    if (plain.empty()) return {};
    // A separate copy lets a test change the image without altering the cached one that other
    // callers share.
    std::string dst = WorkRoot() + "/" + copyName;
    fs::copy_file(plain, dst, fs::copy_options::overwrite_existing);
    return dst;
}

std::string TempDir(const std::string& name) {
    fs::path p = fs::path(WorkRoot()) / name;
    // Anything left from an earlier call is removed, so the folder starts empty.
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

}  // namespace kestrel::test
