#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orvane {

// A zero-filled byte buffer aligned for direct I/O; its capacity is rounded up to the alignment.
class AlignedBuffer {
public:
    static constexpr std::size_t alignment = 4096;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) : size_(size) {
        capacity_ = (size + alignment - 1) / alignment * alignment;
        if (capacity_ == 0) capacity_ = alignment;
        data_ = static_cast<unsigned char*>(std::aligned_alloc(alignment, capacity_));
        if (!data_) throw std::bad_alloc();
        std::memset(data_, 0, capacity_);
    }
    ~AlignedBuffer() { std::free(data_); }
    AlignedBuffer(AlignedBuffer&& other) noexcept { swap(other); }
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        swap(other);
        return *this;
    }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    unsigned char* data() noexcept { return data_; }
    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    void swap(AlignedBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace orvane
