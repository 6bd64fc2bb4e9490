#pragma once

#include <filesystem>

namespace orvane {

// An open file descriptor that is closed when the handle goes. Move-only.
class FileHandle {
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    ~FileHandle() { static_cast<void>(close()); }
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens a file for reading. Throws orvane::Error (errno and path).
    static FileHandle openForReading(const std::filesystem::path& path);

    // An exclusive whole-file lock that does not wait (flock LOCK_EX | LOCK_NB). The lock belongs to
    // this open file: another handle on the same file, in this process or another, is refused.
    // False when someone else holds it; other failures throw orvane::Error.
    bool tryLockExclusive();

    bool isOpen() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }

    // Closes the file, dropping any lock it holds. Returns 0 or the errno of close(2).
    [[nodiscard]] int close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace orvane
