#include "platform/fs/AlignedBuffer.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace orvane {

namespace {

// A few chunks' worth: two copies' and two read-backs' buffers of one file in flight.
constexpr std::size_t pooledBuffers = 8;

struct Pool {
    std::mutex lock;
    std::vector<std::pair<unsigned char*, std::size_t>> free;

    unsigned char* take(std::size_t capacity) {
        std::lock_guard guard(lock);
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (it->second == capacity) {
                unsigned char* data = it->first;
                free.erase(it);
                return data;
            }
        }
        return nullptr;
    }

    // The oldest buffer makes room, so that the sizes of the current files are the ones kept.
    void give(unsigned char* data, std::size_t capacity) {
        unsigned char* evicted = nullptr;
        {
            std::lock_guard guard(lock);
            if (free.size() == pooledBuffers) {
                evicted = free.front().first;
                free.erase(free.begin());
            }
            free.emplace_back(data, capacity);
        }
        std::free(evicted);
    }
};

Pool& pool() {
    static Pool* shared = new Pool;  // never destroyed: buffers may be returned during exit
    return *shared;
}

}  // namespace

AlignedBuffer::AlignedBuffer(std::size_t size) : size_(size) {
    capacity_ = (size + alignment - 1) / alignment * alignment;
    if (capacity_ == 0) capacity_ = alignment;
    data_ = pool().take(capacity_);
    if (!data_) data_ = static_cast<unsigned char*>(std::aligned_alloc(alignment, capacity_));
    if (!data_) throw std::bad_alloc();
}

AlignedBuffer::~AlignedBuffer() {
    if (data_) pool().give(data_, capacity_);
}

}  // namespace orvane
