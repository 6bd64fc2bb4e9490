/*
 * Hashes one file, read past the page cache, with XXH64 and SHA-256 in a single pass. Two aligned
 * buffers alternate: while a ChunkWorker hashes one chunk, the next is read into the other. The
 * worker and the second buffer are set up only once a read fills a whole chunk. Cancellation is
 * checked before each read, and failures become OffloadErrors with the file's name or path.
 */
#include "offload/FileHashes.h"

#include "offload/OffloadErrors.h"
#include "platform/concurrency/ChunkWorker.h"
#include "platform/crypto/Sha.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/UncachedReader.h"

#include <cerrno>
#include <optional>

namespace orvane {

FileHashes hashFileBypassingCache(const std::filesystem::path& url, std::int64_t chunkSize,
                                  const std::function<bool()>& isCancelled) {
    // The chunk size is the buffer's capacity. A zero-byte read would return 0 and end the loop as
    // if the file were empty.
    if (chunkSize < 1) throw OffloadErrors::posix(EINVAL);
    const std::string path = url.string();
    const std::string name = url.filename().string();

    UncachedReader reader;
    if (const auto opened = reader.open(path); opened.failure != UncachedReader::Failure::none) {
        switch (opened.failure) {
            case UncachedReader::Failure::open:
                throw OffloadErrors::posix(opened.errnum, "Cannot open " + name + " for read-back verification.");
            case UncachedReader::Failure::notRegular:
                // The name alone would not tell which roll or drive holds it.
                throw OffloadErrors::posix(opened.errnum, "Cannot open " + name + " for read-back verification: " +
                                                              path + " is not a regular file.");
            case UncachedReader::Failure::bypass:
            case UncachedReader::Failure::none:
                break;
        }
        // Only the bypass failure gets here, with the full path.
        throw OffloadErrors::posixAt(opened.errnum, path);
    }

    XXHash64 xxh(0);
    Sha256 sha;
    std::int64_t byteCount = 0;
    auto digest = [&](const unsigned char* bytes, std::size_t count) {
        xxh.update(bytes, count);
        sha.update(bytes, count);
    };

    // Two buffers: the next chunk is read from the drive while the previous one is hashed.
    // The hashing thread starts only once a file proves longer than one chunk.
    const auto size = static_cast<std::size_t>(chunkSize);
    AlignedBuffer buffers[2] = {AlignedBuffer(size), AlignedBuffer()};
    std::optional<ChunkWorker> hasher;
    int current = 0;

    for (;;) {
        if (isCancelled && isCancelled()) {
            // Waiting first keeps the worker from touching `digest` or a buffer while they are
            // destroyed by the throw.
            if (hasher) hasher->wait();
            throw Cancelled();
        }
        AlignedBuffer& buffer = buffers[current];
        const ssize_t n = reader.read(buffer.data(), buffer.capacity());
        // Saved before wait(), which may change errno.
        const int readError = errno;
        // The previous chunk finishes hashing before this one is submitted, so both hashes see the
        // bytes in file order.
        if (hasher) hasher->wait();
        if (n < 0) throw OffloadErrors::posix(readError, "Read error while verifying " + name + ".");
        if (n == 0) break;
        byteCount += n;
        const auto count = static_cast<std::size_t>(n);
        // Example: with 1 MiB chunks, a 300 KiB file is digested inline and the next read returns
        // 0.
        if (!hasher && count < buffer.capacity()) {
            digest(buffer.data(), count);  // short file: no thread worth starting
            continue;
        }
        if (!hasher) {
            hasher.emplace();
            buffers[1] = AlignedBuffer(size);
        }
        // The buffer is not refilled until the wait on the next pass, because `current` flips to
        // the other buffer.
        hasher->submit([&digest, &buffer, count] { digest(buffer.data(), count); });
        current ^= 1;
    }

    FileHashes result{xxh.hex(), sha.finishHex(), byteCount};
    // Only read: a failed close loses nothing.
    static_cast<void>(reader.close());
    return result;
}

}  // namespace orvane
