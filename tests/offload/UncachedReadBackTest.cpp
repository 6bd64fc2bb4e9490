// The read-back must read what the drive holds. A file system that answers a direct read short in
// the middle of a file (FUSE, network mounts) makes the reader go on through the cache: the pages
// the copy just wrote must be gone from it first.
#include "platform/crypto/XXHash64.h"
#include "offload/FileHashes.h"
#include "platform/fs/UncachedReader.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t pages = 64;
constexpr ssize_t shortCount = 1000;

std::string watched;
int reads = 0;
long cachedAtSecondRead = -1;

// Pages of the file after the first one that sit in the page cache.
long cachedPagesAfterFirst(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, page * pages, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    unsigned char resident[pages];
    const int result = ::mincore(map, page * pages, resident);
    ::munmap(map, page * pages);
    if (result != 0) return -1;
    long count = 0;
    for (std::size_t i = 1; i < pages; ++i) count += resident[i] & 1;
    return count;
}

// The first read comes back short; the second looks at the cache before it reads.
ssize_t shortThenWatchingRead(int fd, void* buffer, std::size_t count) {
    ++reads;
    if (reads == 1) {
        const ssize_t n = FileSystem::defaultSysCalls().read(fd, buffer, count);
        if (n <= shortCount) return n;
        ::lseek(fd, shortCount - n, SEEK_CUR);
        return shortCount;
    }
    if (reads == 2) cachedAtSecondRead = cachedPagesAfterFirst(watched);
    return FileSystem::defaultSysCalls().read(fd, buffer, count);
}

}  // namespace

TEST(UncachedReadBack, ShortDirectReadDropsTheRestOfTheFileBeforeReadingOn) {
    TempFolder folder(".");  // the build folder's disk; memory file systems may refuse direct reads
    const auto path = (folder / "copy.bin").string();
    const auto bytes = randomBytes(page * pages, 4);
    writeFile(path, bytes);
    {
        // Written and flushed: clean pages in the cache, as a copy leaves them.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        std::vector<char> sink(bytes.size());
        ASSERT_EQ(::read(fd, sink.data(), sink.size()), static_cast<ssize_t>(sink.size()));
        ::close(fd);
    }
    UncachedReader probe;
    ASSERT_EQ(probe.open(path).failure, UncachedReader::Failure::none);
    if (!probe.isDirect()) GTEST_SKIP() << "no direct reads on this file system";
    EXPECT_EQ(probe.close(), 0);
    if (cachedPagesAfterFirst(path) == 0) GTEST_SKIP() << "the kernel keeps no pages of this file";

    watched = path;
    reads = 0;
    cachedAtSecondRead = -1;
    ScopedSysCalls seam;
    seam->read = shortThenWatchingRead;
    const auto hashes = hashFileBypassingCache(path, 65536);
    EXPECT_EQ(hashes.xxh64, XXHash64::hash(bytes));
    EXPECT_EQ(hashes.byteCount, static_cast<std::int64_t>(bytes.size()));
    EXPECT_GE(reads, 2);
    EXPECT_EQ(cachedAtSecondRead, 0) << "the rest of the file was read back from the cache";
}
