#include <gtest/gtest.h>

#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/UncachedReader.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>

using orvane::AlignedBuffer;
using orvane::UncachedReader;
using namespace orvane::testing;

namespace {

std::vector<std::uint8_t> readAll(const std::filesystem::path& path, std::size_t chunk, bool* direct = nullptr) {
    UncachedReader reader;
    const auto opened = reader.open(path.string());
    EXPECT_EQ(opened.failure, UncachedReader::Failure::none) << path;
    if (direct) *direct = reader.isDirect();
    AlignedBuffer buffer(chunk);
    std::vector<std::uint8_t> out;
    for (;;) {
        const ssize_t n = reader.read(buffer.data(), buffer.capacity());
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        out.insert(out.end(), buffer.data(), buffer.data() + n);
    }
    return out;
}

}  // namespace

// On a disk file system the read goes through O_DIRECT; on tmpfs (which may refuse it) the
// reader falls back to dropping cached pages. Either way it returns the file's exact bytes,
// including an odd-sized tail that O_DIRECT reads short.
TEST(UncachedReader, ReadsExactBytesOnDiskAndTmpfs) {
    std::vector<std::filesystem::path> parents = {std::filesystem::temp_directory_path()};
    if (std::filesystem::is_directory("/dev/shm")) parents.emplace_back("/dev/shm");
    for (const auto& parent : parents) {
        SCOPED_TRACE(parent.string());
        TempFolder folder(parent);
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{3 * 65536 + 17}}) {
            const auto bytes = randomBytes(size, size);
            writeFile(folder / "f.bin", bytes);
            EXPECT_EQ(readAll(folder / "f.bin", 65536), bytes) << size;
        }
    }
}

TEST(UncachedReader, ReportsAFailedOpen) {
    TempFolder folder;
    UncachedReader reader;
    const auto opened = reader.open((folder / "missing").string());
    EXPECT_EQ(opened.failure, UncachedReader::Failure::open);
    EXPECT_EQ(opened.errnum, ENOENT);
}

namespace {
int refuseDirect(const char* path, int flags, mode_t mode) {
    if (flags & O_DIRECT) {
        errno = EINVAL;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().open(path, flags, mode);
}
}  // namespace

// Recent kernels accept O_DIRECT even on tmpfs, so the refusal is injected.
TEST(UncachedReader, FallsBackWhenDirectIoIsRefused) {
    TempFolder folder;
    const auto bytes = randomBytes(100000, 7);
    writeFile(folder / "f.bin", bytes);
    ScopedSysCalls calls;
    calls->open = refuseDirect;
    bool direct = true;
    const auto read = readAll(folder / "f.bin", 65536, &direct);
    EXPECT_FALSE(direct);
    EXPECT_EQ(read, bytes);
}

namespace {
std::vector<std::size_t> requested;
ssize_t recordingRead(int fd, void* buffer, std::size_t count) {
    requested.push_back(count);
    return orvane::FileSystem::defaultSysCalls().read(fd, buffer, count);
}
}  // namespace

// A direct read that reaches past the end has the kernel zero the rest of the buffer, which costs
// more than reading a small file: requests stay within the file rounded up to a block, and a file
// whose tail ends short needs no further read.
TEST(UncachedReader, AsksNoMoreThanTheFileHolds) {
    TempFolder folder(".");  // the build folder's disk; memory file systems may refuse direct reads
    constexpr std::size_t chunk = 4 << 20;
    struct Case {
        std::size_t size;
        std::vector<std::size_t> requests;
    };
    const Case cases[] = {
        {0, {4096}},
        {1, {4096}},
        {3945, {4096}},
        {4096, {4096, 4096}},
        {3 * 65536 + 17, {3 * 65536 + 4096}},
        {chunk + 5000, {chunk, 8192}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto bytes = randomBytes(c.size, c.size);
        writeFile(folder / "f.bin", bytes);
        bool direct = false;
        requested.clear();
        std::vector<std::uint8_t> read;
        {
            ScopedSysCalls calls;
            calls->read = recordingRead;
            read = readAll(folder / "f.bin", chunk, &direct);
        }
        if (!direct) GTEST_SKIP() << "no direct reads on this file system";
        EXPECT_EQ(read, bytes);
        EXPECT_EQ(requested, c.requests);
    }
}
