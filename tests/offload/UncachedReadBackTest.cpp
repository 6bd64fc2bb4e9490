// The read-back must read what the drive holds. A file system that answers a direct read short in
// the middle of a file (FUSE, network mounts) makes the reader go on through the cache: the pages
// the copy just wrote must be gone from it first.
#include "platform/crypto/XXHash64.h"
#include "offload/CardOffload.h"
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
namespace fs = std::filesystem;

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
    UncachedReader probe;
    ASSERT_EQ(probe.open(path).failure, UncachedReader::Failure::none);
    if (!probe.isDirect()) GTEST_SKIP() << "no direct reads on this file system";
    EXPECT_EQ(probe.close(), 0);
    {
        // Written and flushed: clean pages in the cache, as a copy leaves them.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        std::vector<char> sink(bytes.size());
        ASSERT_EQ(::read(fd, sink.data(), sink.size()), static_cast<ssize_t>(sink.size()));
        ::close(fd);
    }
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

namespace {

// Bytes of a file that mincore finds in the page cache; -1 when it cannot be checked.
long long cachedBytes(const std::filesystem::path& path) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    if (size == 0) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    std::vector<unsigned char> resident((size + page - 1) / page);
    const int result = ::mincore(map, size, resident.data());
    ::munmap(map, size);
    if (result != 0) return -1;
    long long cached = 0;
    for (const unsigned char r : resident) cached += (r & 1) * static_cast<long long>(page);
    return cached;
}

// Whether this folder's file system keeps a written file's pages and lets them go when asked; a
// memory file system (whose pages are the file) cannot show what a run leaves in the cache.
bool cacheIsObservable(const std::filesystem::path& folder) {
    const auto probe = folder / "probe.bin";
    writeFile(probe, randomBytes(16 * page, 3));
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(fd);
    const bool kept = cachedBytes(probe) > 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    const bool dropped = cachedBytes(probe) == 0;
    std::filesystem::remove(probe);
    return kept && dropped;
}

int refuseDirect(const char* path, int flags, mode_t mode) {
    if (flags & O_DIRECT) {
        errno = EINVAL;
        return -1;
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

}  // namespace

// Read back past the cache, a copy would otherwise stay there whole: a card's copies crowding out
// the memory the rest of the run needs. Both ways of reading back are covered: direct reads, and
// reads through the cache where the file system refuses them.
TEST(UncachedReadBack, AnOffloadLeavesNoCopyInTheCache) {
    TempFolder folder(".");  // the build folder's disk
    if (!cacheIsObservable(folder.path())) GTEST_SKIP() << "the page cache of " << folder.path() << " cannot be observed";
    const fs::path card = folder / "card";
    // Small files (copied in groups), one of an exact block count, and one of several chunks.
    const std::size_t sizes[] = {1, 3945, 4096, 3 * 65536 + 17, 9 * 1024 * 1024 + 5};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        writeFile(card / ("DCIM/C000" + std::to_string(i) + ".MP4"), randomBytes(sizes[i], i));

    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "direct reads refused" : "direct reads");
        const fs::path primary = folder / (refused ? "p2" : "p1"), backup = folder / (refused ? "b2" : "b1");
        fs::create_directories(primary);
        fs::create_directories(backup);
        ScopedSysCalls seam;
        if (refused) seam->open = refuseDirect;
        const auto result = OffloadEngine::offloadCard({.cardRoot = card,
                                                        .cardName = "A001",
                                                        .shootName = "Day 1",
                                                        .primaryDestination = primary,
                                                        .backupDestination = backup});
        ASSERT_EQ(result.records.size(), std::size(sizes));
        for (const auto& record : result.records) {
            EXPECT_TRUE(record.primaryVerified && record.backupVerified) << record.entry.relativePath;
            for (const auto& copy : {record.primaryURL, *record.backupURL})
                EXPECT_EQ(cachedBytes(copy), 0) << copy;
        }
    }
}
