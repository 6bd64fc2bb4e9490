#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace orvane::media {

// Random-access bytes for the box and chunk readers: a file, or memory in tests and fuzzing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies up to out.size() bytes from `offset`; returns how many arrived (fewer only at the end).
    // Throws orvane::Error when the underlying read fails.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A file opened for reading, closed with the object. The size is taken once, by seeking to the end.
class FileByteSource final : public ByteSource {
public:
    // Throws orvane::Error (errno and path) when the file cannot be opened or sought.
    explicit FileByteSource(const std::filesystem::path& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace orvane::media
