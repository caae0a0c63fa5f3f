#pragma once
// An output file of an export: create (or truncate), write, cut to zero
// length, set times, close. Creation times cannot be set
// on Linux file systems; SetTimes sets the last-write time and leaves the
// access time. The first failing call keeps its errno: a full or read-only
// target, an I/O error or a short write is never lost on the way to the
// caller, and a later Finish reports it again.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// The system calls that move an output file's bytes to the medium. Tests
// hand an OutputFile one that fails (a disk that fills up after N bytes, an
// I/O error on flush) without touching the real file system.
class FileIo {
public:
    virtual ~FileIo() = default;
    // As write(2), close(2) and syncfs(2): -1 with errno set on failure.
    virtual ssize_t Write(int fd, const void* data, size_t n);
    virtual int Close(int fd);
    virtual int SyncFileSystem(int fd);
};
FileIo& SystemFileIo();

class OutputFile {
public:
    OutputFile() = default;
    explicit OutputFile(FileIo& io) : io_(&io) {}
    ~OutputFile() { Close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates path (UTF-8) for writing.
    bool Create(const std::string& path);
    // Writes to an already open descriptor (standard output); not closed by Close.
    void AttachDescriptor(int fd);
    // Takes over a descriptor opened elsewhere; Close and Finish close it.
    void AdoptDescriptor(int fd);
    // All n bytes or false (a write that makes no progress is a failure).
    bool Write(const void* data, size_t n);
    bool SetLengthZero();
    // UTC instants in seconds since 1970.
    bool SetTimes(int64_t createdUtc, int64_t modifiedUtc);
    // Closes an owned file: true only when every write and the close
    // succeeded (network file systems report failed writes at the close).
    bool Finish();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    uint64_t BytesWritten() const { return written_; }
    // errno of the first failed write or close; 0 while none failed.
    int Error() const { return error_; }

private:
    void NoteError(int err);

    FileIo* io_ = &SystemFileIo();
    int fd_ = -1;
    bool owned_ = false;
    uint64_t written_ = 0;
    int error_ = 0;
};

}  // namespace kestrel
