/*
 * Writes export output through a POSIX descriptor that Create opens, AttachDescriptor borrows or
 * AdoptDescriptor takes over. Write and Finish go through a FileIo, so tests can inject a full
 * disk or a failing close. The first failure's errno is kept and reported again by Finish.
 */
#include "platform/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

ssize_t FileIo::Write(int fd, const void* data, size_t n) { return ::write(fd, data, n); }
int FileIo::Close(int fd) { return ::close(fd); }
int FileIo::SyncFileSystem(int fd) { return ::syncfs(fd); }

FileIo& SystemFileIo() {
    static FileIo io;
    return io;
}

void OutputFile::NoteError(int err) {
    // Only the first error is kept; a zero errno is stored as EIO so that a failure never reads as
    // success.
    if (error_ == 0) error_ = err != 0 ? err : EIO;
}

bool OutputFile::Create(const std::string& path) {
    // Closes first so that an owned descriptor from earlier use is not leaked when the object is
    // reused.
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    owned_ = fd_ >= 0;
    written_ = 0;
    error_ = fd_ >= 0 ? 0 : errno;
    return fd_ >= 0;
}

void OutputFile::AttachDescriptor(int fd) {
    Close();
    fd_ = fd;
    owned_ = false;
    written_ = 0;
    error_ = 0;
}

void OutputFile::AdoptDescriptor(int fd) {
    AttachDescriptor(fd);
    // AttachDescriptor resets the state and marks the descriptor unowned; ownership is set after
    // it, and only for a valid descriptor.
    owned_ = fd >= 0;
}

bool OutputFile::Write(const void* data, size_t n) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = io_->Write(fd_, p, n);
        if (w < 0) {
            // A write interrupted by a signal is retried.
            if (errno == EINTR) continue;
            NoteError(errno);
            return false;
        }
        // write(2) returning 0 for a non-empty buffer makes no progress:
        // the medium took nothing more (a full device reports it this way).
        if (w == 0) {
            NoteError(ENOSPC);
            return false;
        }
        p += w;
        n -= size_t(w);
        written_ += uint64_t(w);
    }
    return true;
}

bool OutputFile::SetLengthZero() {
    if (fd_ < 0) return false;
    if (::ftruncate(fd_, 0) != 0) return false;
    ::lseek(fd_, 0, SEEK_SET);
    written_ = 0;
    return true;
}

bool OutputFile::SetTimes(int64_t /*createdUtc*/, int64_t modifiedUtc) {
    if (fd_ < 0) return false;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;  // leave the access time alone
    ts[1].tv_sec = time_t(modifiedUtc);
    ts[1].tv_nsec = 0;
    return ::futimens(fd_, ts) == 0;
}

bool OutputFile::Finish() {
    if (fd_ < 0) return false;
    // A close interrupted by a signal is not recorded as an error.
    if (owned_ && io_->Close(fd_) != 0 && errno != EINTR) NoteError(errno);
    fd_ = -1;
    owned_ = false;
    return error_ == 0;
}

void OutputFile::Close() {
    if (fd_ >= 0 && owned_) io_->Close(fd_);
    fd_ = -1;
    owned_ = false;
}

}  // namespace kestrel
