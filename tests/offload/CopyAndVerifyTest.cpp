/*
 * Exercises Engine::copyAndVerifyFile, which copies one scanned card file to a primary destination
 * and an optional backup, hashes it, can read each copy back, and publishes it under its
 * card-relative path. A fixture places the card, primary and backup inside one temporary folder
 * and scans the card for the entry under test. Each test then changes CopyAndVerifyParams hooks or
 * fields, or swaps system calls through ScopedSysCalls to inject faults. The checks cover the
 * returned record, the error's domain, code, message and path, and that a failed run leaves no
 * published or staged file on either destination.
 */
#include <gtest/gtest.h>

#include "offload/ByteSizes.h"
#include "offload/CardInventory.h"
#include "offload/CopyAndVerify.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Error.h"
#include "platform/crypto/Sha.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

namespace Engine = orvane::OffloadEngine;
using namespace orvane::testing;

namespace {

// Chunk size used by every copy here; sizes such as 3 * chunk + 100 fall off a boundary so the
// last chunk is short.
constexpr std::int64_t chunk = 65536;

// Every file below a folder, staging files included.
std::vector<std::string> filesBelow(const std::filesystem::path& root) {
    std::vector<std::string> names;
    // A destination root the copy never created counts as empty instead of making the iterator
    // throw.
    if (!std::filesystem::exists(root)) return names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root))
        if (!item.is_directory()) names.push_back(std::filesystem::relative(item.path(), root).string());
    // Sorted so the vector comparisons do not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the first entry directly in folder whose name ends in .orvane-partial, or an empty path
// when there is none; it does not descend into subfolders.
std::filesystem::path findStaging(const std::filesystem::path& folder) {
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.path().filename().string().ends_with(".orvane-partial")) return item.path();
    return {};
}

}  // namespace

// The fixture never creates the destination roots; only the card is written, by cardFile.
class CopyAndVerify : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path card = folder / "card";
    std::filesystem::path primary = folder / "primary";
    std::filesystem::path backup = folder / "backup";

    // Writes the bytes to the card, rescans the whole card and returns the scanned entry for
    // relativePath, so its size and modifiedDate come from the scanner; throws if the scan does
    // not list it.
    Engine::CardEntry cardFile(const std::string& relativePath, const std::vector<std::uint8_t>& bytes) {
        writeFile(card / relativePath, bytes);
        for (auto& e : Engine::scanCard(card))
            if (e.relativePath == relativePath) return e;
        throw std::runtime_error("not scanned");
    }

    // Copies in chunk-sized pieces to both destinations; every other field keeps its default, and
    // the first test's primaryVerified shows read-back is on unless a test turns it off.
    Engine::CopyAndVerifyParams twoCopies(const Engine::CardEntry& entry) {
        return {.entry = entry, .primaryRoot = primary, .backupRoot = backup, .chunkSize = chunk};
    }

    // Nothing published and nothing staged on either destination.
    void expectNothingLanded() {
        EXPECT_EQ(filesBelow(primary), std::vector<std::string>{});
        EXPECT_EQ(filesBelow(backup), std::vector<std::string>{});
    }
};

// The primary is wiped between the two rounds so the second publish does not meet the first
// round's copy; the backup is only written in the second round.
TEST_F(CopyAndVerify, OneAndTwoDestinations) {
    const auto bytes = randomBytes(3 * chunk + 100, 5);
    const auto entry = cardFile("DCIM/100/A001.MOV", bytes);
    for (const bool withBackup : {false, true}) {
        SCOPED_TRACE(withBackup);
        std::filesystem::remove_all(primary);
        auto params = twoCopies(entry);
        // With no backupRoot the record has no backupURL and backupVerified stays false.
        if (!withBackup) params.backupRoot.reset();
        // Each chunk report holds the copy up a little: the copy's time is at least those pauses.
        double paused = 0;
        // paused adds the measured sleep rather than the nominal 5 ms, so the upper bound on
        // throughput still holds when a sleep overruns.
        params.onBytesWritten = [&paused](std::int64_t) {
            const auto before = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        };
        const auto called = std::chrono::steady_clock::now();
        const auto record = Engine::copyAndVerifyFile(params);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - called).count();

        EXPECT_EQ(record.entry, entry);
        EXPECT_EQ(record.primaryURL, primary / "DCIM/100/A001.MOV");
        EXPECT_EQ(readFile(record.primaryURL), bytes);
        EXPECT_EQ(record.xxh64, orvane::XXHash64::hash(bytes));
        EXPECT_EQ(record.sha256, orvane::Sha256::hex(bytes));
        EXPECT_TRUE(record.primaryVerified);
        EXPECT_EQ(record.backupVerified, withBackup);
        EXPECT_EQ(record.backupURL.has_value(), withBackup);
        // For 3 * 65536 + 100 = 196708 bytes this is about 0.1876 MiB; the copy's own rate must be
        // at least that over the whole call's time and at most that over the pauses alone.
        const double mebibytes = static_cast<double>(bytes.size()) / (1 << 20);
        EXPECT_GE(record.copyThroughputMBps, mebibytes / took);
        EXPECT_LE(record.copyThroughputMBps, mebibytes / paused);
        EXPECT_EQ(filesBelow(primary), std::vector<std::string>{"DCIM/100/A001.MOV"});
        struct stat copy {};
        ASSERT_EQ(::stat(record.primaryURL.c_str(), &copy), 0);
        // The published copy keeps the source's modification time to within a microsecond.
        EXPECT_NEAR(static_cast<double>(copy.st_mtim.tv_sec) + copy.st_mtim.tv_nsec / 1e9,
                    entry.modifiedDate.unixSeconds(), 1e-6);
        if (withBackup) {
            EXPECT_EQ(readFile(*record.backupURL), bytes);
            EXPECT_EQ(filesBelow(backup), std::vector<std::string>{"DCIM/100/A001.MOV"});
        }
    }
}

TEST(CopySpeed, IsMebibytesPerSecondOverAtLeastAMillisecond) {
    // Expected values: 3 MiB in 2 s gives 1.5; both 0 s and 0.5 ms are raised to 1 ms, so 1 MiB
    // gives 1000; 0 bytes gives 0 whatever the time.
    const struct {
        std::int64_t bytes;
        double seconds, mebibytesPerSecond;
    } cases[] = {{3 << 20, 2, 1.5}, {1 << 20, 0, 1000}, {1 << 20, 0.0005, 1000}, {0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes in " + std::to_string(c.seconds) + " s");
        EXPECT_DOUBLE_EQ(Engine::mebibytesPerSecond(c.bytes, c.seconds), c.mebibytesPerSecond);
    }
}

TEST_F(CopyAndVerify, ChunkBoundariesAndTheEmptyFile) {
    // Sizes on either side of a boundary: no progress report for 0 bytes, one full report for
    // exactly one chunk, and a full chunk then a 1-byte tail for one byte more.
    const std::vector<std::pair<std::size_t, std::vector<std::int64_t>>> cases = {
        {0, {}}, {chunk, {chunk}}, {chunk + 1, {chunk, 1}}};
    for (const auto& [size, expectedCalls] : cases) {
        SCOPED_TRACE(size);
        std::filesystem::remove_all(primary);
        std::filesystem::remove_all(backup);
        const auto bytes = randomBytes(size, size);
        const auto entry = cardFile("f" + std::to_string(size), bytes);
        std::vector<std::int64_t> calls;
        auto params = twoCopies(entry);
        params.onBytesWritten = [&](std::int64_t n) { calls.push_back(n); };
        const auto record = Engine::copyAndVerifyFile(params);
        EXPECT_EQ(calls, expectedCalls);
        // A backup copy is published even for the empty file.
        EXPECT_EQ(readFile(*record.backupURL), bytes);
        if (size == 0) {
            EXPECT_EQ(record.xxh64, "ef46db3751d8e999");
            EXPECT_EQ(record.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
            // Zero bytes report zero throughput regardless of how long the call took, as in the
            // 0-byte mebibytesPerSecond case.
            EXPECT_EQ(record.copyThroughputMBps, 0);
        }
    }
}

TEST_F(CopyAndVerify, WithoutReadBackCopiesAreCommittedUnverified) {
    const auto entry = cardFile("A.MOV", randomBytes(1000, 1));
    auto params = twoCopies(entry);
    // With read-back off both copies are still published, but neither is marked verified.
    params.verifyReadBack = false;
    const auto record = Engine::copyAndVerifyFile(params);
    EXPECT_FALSE(record.primaryVerified);
    EXPECT_FALSE(record.backupVerified);
    EXPECT_TRUE(std::filesystem::exists(*record.backupURL));
}

// A copy altered after the write is caught by the uncached read-back; nothing is published,
// and a clean second run publishes both copies.
TEST_F(CopyAndVerify, CorruptedCopyIsCaughtByReadBack) {
    const auto bytes = randomBytes(2 * chunk + 7, 11);
    const auto entry = cardFile("CLIP/C0001.MP4", bytes);
    // Each case alters the staged copy on one destination; the error code, 2 for primary and 3 for
    // backup, and the drive label in the message tell which read-back failed.
    const struct {
        std::filesystem::path root;
        int code;
        const char* drive;
    } cases[] = {{primary, 2, "Primary SSD"}, {backup, 3, "Backup SSD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto params = twoCopies(entry);
        // beforeCommit receives the source's SHA-256 and runs before the read-back, since the
        // read-back catches what it changes; it finds the staging file beside the final file's
        // place and overwrites it.
        params.beforeCommit = [&](const std::string& sha) {
            EXPECT_EQ(sha, orvane::Sha256::hex(bytes));
            const auto staging = findStaging(c.root / "CLIP");
            ASSERT_FALSE(staging.empty());
            auto altered = bytes;
            // Flips one bit of byte 65536, the first byte of the second chunk; the message expects
            // the xxh64 of the original against that of the altered bytes.
            altered[chunk] ^= 0x40;
            writeFile(staging, altered);
        };
        const auto error = thrownError([&] { Engine::copyAndVerifyFile(params); });
        EXPECT_EQ(error.domain(), "Orvane.Verify");
        EXPECT_EQ(error.code(), c.code);
        auto altered = bytes;
        altered[chunk] ^= 0x40;
        EXPECT_EQ(error.message(), std::string("Checksum mismatch on ") + c.drive + " for CLIP/C0001.MP4 (expected " +
                                       orvane::XXHash64::hash(bytes) + ", got " + orvane::XXHash64::hash(altered) +
                                       ").");
        expectNothingLanded();
    }
    // A clean run afterwards publishes both copies, so the failed runs left nothing that blocks a
    // later publish.
    const auto record = Engine::copyAndVerifyFile(twoCopies(entry));
    EXPECT_TRUE(record.backupVerified);
    EXPECT_EQ(filesBelow(backup), std::vector<std::string>{"CLIP/C0001.MP4"});
}

TEST_F(CopyAndVerify, CancellationDuringCopyReadBackAndBeforeCommit) {
    const auto entry = cardFile("A.MOV", randomBytes(4 * chunk, 3));
    enum class At { start, secondChunk, readBack, beforeCommit };
    for (const At at : {At::start, At::secondChunk, At::readBack, At::beforeCommit}) {
        SCOPED_TRACE(static_cast<int>(at));
        std::atomic<bool> stop = false;
        int polls = 0;
        auto params = twoCopies(entry);
        // Read-back is on only in the readBack case, so the cancel set in beforeCommit is seen
        // during read-back there and at the commit in the beforeCommit case.
        params.verifyReadBack = at == At::readBack;
        // start cancels at the first poll; secondChunk answers false twice and true from the third
        // poll on; the last two cancel only once beforeCommit has set stop.
        params.isCancelled = [&] { return stop.load() || (at == At::start) || (at == At::secondChunk && ++polls > 2); };
        params.beforeCommit = [&](const std::string&) { stop = true; };
        EXPECT_THROW(Engine::copyAndVerifyFile(params), orvane::Cancelled);
        expectNothingLanded();
    }
}

// Refusals before anything is published: nothing is left on either destination.
TEST_F(CopyAndVerify, RefusedCopiesLeaveNothing) {
    struct Case {
        std::string name;
        std::function<void(Engine::CopyAndVerifyParams&)> change;
        std::string domain;
        int code;
        std::string message;  // empty: the standard text of the code
    };
    // A zero chunk size is refused with EINVAL; an inventoried size one byte more or one byte less
    // than the file's real size is refused as a changed file, code 5 in Orvane.Offload.
    const std::vector<Case> cases = {
        {"chunk size 0", [](auto& p) { p.chunkSize = 0; }, "Orvane.POSIX", EINVAL, ""},
        {"source shorter than inventoried", [](auto& p) { ++p.entry.size; }, "Orvane.Offload", 5,
         "File size changed during offload: A.MOV."},
        {"source longer than inventoried", [](auto& p) { --p.entry.size; }, "Orvane.Offload", 5,
         "File size changed during offload: A.MOV."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh entry and params each round, so one case's change to the entry does not carry
        // into the next.
        auto params = twoCopies(cardFile("A.MOV", randomBytes(chunk + 10, 4)));
        c.change(params);
        const auto error = thrownError([&] { Engine::copyAndVerifyFile(params); });
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        // An empty expected message skips the text check and accepts whatever the error carries
        // for that code.
        if (!c.message.empty()) {
            EXPECT_EQ(error.message(), c.message);
        }
        expectNothingLanded();
    }
}

namespace {
// Fails with EACCES every open without O_CREAT whose path contains /card/; creating opens on the
// destinations and all other paths go to the real open.
int refusedSourceOpen(const char* path, int flags, mode_t mode) {
    if (!(flags & O_CREAT) && std::string(path).find("/card/") != std::string::npos) {
        errno = EACCES;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().open(path, flags, mode);
}
// The card's FUSE driver dead, its mount left: every call on the card answers ENOTCONN.
int deadCardOpen(const char* path, int flags, mode_t mode) {
    // Matches the same opens as refusedSourceOpen, so the destinations still open normally.
    if (!(flags & O_CREAT) && std::string(path).find("/card/") != std::string::npos) {
        errno = ENOTCONN;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().open(path, flags, mode);
}
}  // namespace

// A source that cannot be opened is the card's trouble, said as the card reader says it with the
// card's folder: a card that went away (its folders gone, or only the empty mount point left), a
// file alone gone from a card still there, a file the card refuses, a card whose driver died.
TEST_F(CopyAndVerify, ASourceThatCannotBeOpenedNamesTheCardAndItsFolder) {
    // The card folder as the error reports it: the temporary folder resolved through any symlinks,
    // then /card.
    const std::string root = std::filesystem::canonical(folder.path()).string() + "/card";
    struct Case {
        const char* name;
        std::function<void()> change;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"card removed", [&] { std::filesystem::remove_all(card); }, ENOENT,
         "The card went away (removed or unmounted) before CLIP/A.MOV was copied."},
        {"card unmounted, its mount point left",
         [&] {
             std::filesystem::remove_all(card);
             std::filesystem::create_directories(card);
         },
         ENOENT, "The card went away (removed or unmounted) before CLIP/A.MOV was copied."},
        {"file removed from the card", [&] { std::filesystem::remove(card / "CLIP/A.MOV"); }, ENOENT,
         "CLIP/A.MOV is no longer on the card."},
        {"file refused", [] { orvane::FileSystem::sysCalls().open = refusedSourceOpen; }, EACCES,
         "CLIP/A.MOV cannot be opened: Permission denied."},
        {"card's driver dead", [] { orvane::FileSystem::sysCalls().open = deadCardOpen; }, ENOTCONN,
         "The card stopped answering before CLIP/A.MOV was copied: its mount is left without its driver (unmount "
         "it, then connect the card again)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(card);
        // A sibling B.MOV keeps the card's folder present and non-empty when only A.MOV is
        // removed, which separates a missing file from a missing card.
        writeFile(card / "CLIP/B.MOV", randomBytes(10, 1));
        // cardFile runs before the change, so the scan sees an intact card and only the copy meets
        // the failure.
        auto params = twoCopies(cardFile("CLIP/A.MOV", randomBytes(chunk + 10, 4)));
        ScopedSysCalls calls;
        c.change();
        const auto error = thrownError([&] { Engine::copyAndVerifyFile(params); });
        EXPECT_EQ(error.domain(), "Orvane.POSIX");
        EXPECT_EQ(error.code(), c.code);
        // Every case begins with the same sentence naming the card's folder, and the error's path
        // is that folder rather than the file.
        EXPECT_EQ(error.message(), "Could not read camera card at " + root + ". " + c.message);
        EXPECT_EQ(error.path(), root);
        expectNothingLanded();
    }
}

// A file that grew after the inventory is refused as soon as it outruns its size, not after
// crawling to its new end in reads sized for the small file it was.
namespace {
std::atomic<int> sourceReads = 0;
ssize_t countedRead(int fd, void* buffer, std::size_t count) {
    // Fails with EIO from the 65th read on, so a copy that kept reading the grown file would end
    // in an I/O error instead of the size error expected.
    if (++sourceReads > 64) {
        errno = EIO;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().read(fd, buffer, count);
}
}  // namespace

TEST_F(CopyAndVerify, SourceThatGrewIsRefusedWithoutReadingItAll) {
    for (const std::size_t inventoried : {std::size_t{0}, std::size_t{100}}) {
        SCOPED_TRACE(inventoried);
        const auto entry = cardFile("A.MOV", randomBytes(inventoried, 4));
        // Inventoried at 0 and at 100 bytes, then rewritten to 16 chunks before the copy starts.
        writeFile(entry.sourceURL, randomBytes(16 * chunk, 5));
        ScopedSysCalls calls;
        calls->read = countedRead;
        sourceReads = 0;
        const auto error = thrownError([&] { Engine::copyAndVerifyFile(twoCopies(entry)); });
        EXPECT_EQ(error.domain(), "Orvane.Offload");
        EXPECT_EQ(error.message(), "File size changed during offload: A.MOV.");
        // At most three reads: the copy stops once it reads past the inventoried size rather than
        // reading all 16 chunks.
        EXPECT_LE(sourceReads.load(), 3);
        expectNothingLanded();
    }
}

TEST_F(CopyAndVerify, ExistingFinalFileIsNeverReplaced) {
    const auto entry = cardFile("A.MOV", randomBytes(5000, 4));
    // Also where the drive has neither a no-replace rename nor hard links (exFAT through FUSE).
    for (const bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks);
        std::filesystem::remove_all(primary);
        std::filesystem::remove_all(backup);
        // Only the backup already holds A.MOV, so the primary publishes first and the backup's
        // publish meets the existing file.
        writeFile(backup / "A.MOV", std::string("keep me"));
        ScopedSysCalls calls;
        // Takes the no-replace rename and hard links out of the seam, so the refusal to overwrite
        // must come another way.
        if (!hardLinks) withoutNoReplaceRenameOrHardLinks(orvane::FileSystem::sysCalls());
        const auto error = thrownError([&] { Engine::copyAndVerifyFile(twoCopies(entry)); });
        EXPECT_EQ(error.domain(), "Orvane.POSIX");
        EXPECT_EQ(error.code(), EEXIST);
        EXPECT_EQ(error.path(), (backup / "A.MOV").string());
        // The existing file's bytes are untouched, and the next line shows no staging file is left
        // beside it.
        EXPECT_EQ(readFile(backup / "A.MOV"), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        EXPECT_EQ(filesBelow(backup), std::vector<std::string>{"A.MOV"});
        // The primary commit came first and stands, complete and verified.
        EXPECT_EQ(filesBelow(primary), std::vector<std::string>{"A.MOV"});
    }
}

TEST_F(CopyAndVerify, StaleStagingFileIsLeftAlone) {
    const auto entry = cardFile("A.MOV", randomBytes(100, 4));
    // A leftover file sits at the staging path on the primary; the backup gets only an empty
    // .stage folder.
    writeFile(primary / ".stage/0.partial", std::string("stale"));
    std::filesystem::create_directories(backup / ".stage");
    auto params = twoCopies(entry);
    // stagingPath is relative to each destination root.
    params.stagingPath = ".stage/0.partial";
    const auto error = thrownError([&] { Engine::copyAndVerifyFile(params); });
    EXPECT_EQ(error.code(), EEXIST);
    // The staging file is not replaced, so the stale one gives EEXIST on the primary; it stays,
    // and nothing is written to the backup.
    EXPECT_EQ(error.message(), "Failed to open primary destination for A.MOV. Primary SSD at " + primary.string() +
                                   ": File exists.");
    EXPECT_EQ(filesBelow(primary), std::vector<std::string>{".stage/0.partial"});
    EXPECT_EQ(filesBelow(backup), std::vector<std::string>{});

    // Once the stale file is removed the same params succeed, and nothing remains at the staging
    // path.
    std::filesystem::remove(primary / ".stage/0.partial");
    const auto record = Engine::copyAndVerifyFile(params);
    EXPECT_EQ(filesBelow(primary), std::vector<std::string>{"A.MOV"});
    EXPECT_TRUE(record.backupVerified);
}

// Faults injected under the copy through the system-call seam.
namespace {

// Shared with worker threads, so atomic; each test that uses them resets them first.
std::atomic<int> writeCalls = 0;
std::atomic<int> readCalls = 0;
int backupFd = -1;  // the descriptor whose writes fail

// Every third call fails with EINTR and the rest write at most 1000 bytes, so the copy must retry
// and loop over partial writes.
ssize_t shortWrite(int fd, const void* buffer, std::size_t count) {
    ++writeCalls;
    if (writeCalls % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().write(fd, buffer, std::min<std::size_t>(count, 1000));
}

// Odd-numbered calls fail with EINTR, so every read must be retried once.
ssize_t interruptedRead(int fd, void* buffer, std::size_t count) {
    if (++readCalls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().read(fd, buffer, count);
}

// A disk that fills up: a short write, then ENOSPC, on the second destination opened.
int trackingOpen(const char* path, int flags, mode_t mode) {
    const int fd = orvane::FileSystem::defaultSysCalls().open(path, flags, mode);
    // Remembers the descriptor of the latest creating open under /backup/, which fillingWrite then
    // targets.
    if ((flags & O_CREAT) && std::string(path).find("/backup/") != std::string::npos) backupFd = fd;
    return fd;
}
ssize_t fillingWrite(int fd, const void* buffer, std::size_t count) {
    // Counts only writes to backupFd: writes 1 and 2 succeed, the 3rd writes half its buffer, and
    // every later one fails with ENOSPC.
    if (fd == backupFd && ++writeCalls > 2) {
        if (writeCalls == 3) return orvane::FileSystem::defaultSysCalls().write(fd, buffer, count / 2);
        errno = ENOSPC;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().write(fd, buffer, count);
}

ssize_t failingSourceRead(int fd, void* buffer, std::size_t count) {
    // The first read succeeds and every later one fails with EIO.
    if (++readCalls > 1) {
        errno = EIO;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().read(fd, buffer, count);
}

// Every fsync fails with EIO; the expected message names the primary, the first one flushed.
int failingFsync(int) {
    errno = EIO;
    return -1;
}

// A write-protected backup drive: its staging file cannot be made.
int readOnlyBackupOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && std::string(path).find("/backup/") != std::string::npos) {
        errno = EROFS;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().open(path, flags, mode);
}

// A backup drive unplugged after the copy, before its read-back.
int vanishedBackupOpen(const char* path, int flags, mode_t mode) {
    // Non-creating opens under /backup/ fail with ENOENT; the staging file is made with O_CREAT,
    // so only the reopen for read-back meets this.
    if (!(flags & O_CREAT) && std::string(path).find("/backup/") != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().open(path, flags, mode);
}

}  // namespace

TEST_F(CopyAndVerify, ShortWritesAndInterruptionsStillGiveExactCopies) {
    const auto bytes = randomBytes(3 * chunk + 5, 8);
    const auto entry = cardFile("A.MOV", bytes);
    ScopedSysCalls calls;
    calls->write = shortWrite;
    calls->read = interruptedRead;
    writeCalls = 0;
    readCalls = 0;
    std::atomic<int> cancelPolls = 0;  // polled from both read-back lanes as well
    auto params = twoCopies(entry);
    // Never cancels but counts every poll; the atomic increment keeps the count right across the
    // read-back lanes.
    params.isCancelled = [&] { return ++cancelPolls < 0; };
    const auto record = Engine::copyAndVerifyFile(params);
    EXPECT_EQ(readFile(record.primaryURL), bytes);
    EXPECT_EQ(readFile(*record.backupURL), bytes);
    EXPECT_EQ(record.xxh64, orvane::XXHash64::hash(bytes));
    // Capped at 1000 bytes, 3 * 65536 + 5 bytes need 199 successful writes per destination, 398 in
    // all; with every third call failing that is about 597 calls, above 2 * 4 * 65 = 520.
    EXPECT_GT(writeCalls.load(), 2 * 4 * 65);
    EXPECT_GT(cancelPolls.load(), 10) << "every interrupted source read polls for cancellation";
}

TEST_F(CopyAndVerify, InjectedFailuresEndInTheirErrorWithNothingLeft) {
    const auto entry = cardFile("DCIM/A.MOV", randomBytes(4 * chunk, 9));
    struct Case {
        const char* name;
        void (*inject)(orvane::FileSystem::SysCalls&);
        int code;
        std::string message;
    };
    // Each case swaps in one fault; its message names the drive and says what went wrong in the
    // drive's own terms.
    const std::vector<Case> cases = {
        {"disk full on backup", [](auto& c) { c.open = trackingOpen, c.write = fillingWrite; }, ENOSPC,
         "Write failed for DCIM/A.MOV on Backup SSD at " + backup.string() + ": No space left on device."},
        {"source read error", [](auto& c) { c.read = failingSourceRead; }, EIO,
         "Could not read camera card at " + std::filesystem::canonical(card).string() +
             ". The card stopped answering (input/output error) while DCIM/A.MOV was being copied; check that it is "
             "still connected."},
        {"flush refused", [](auto& c) { c.fsync = failingFsync; }, EIO,
         "Flush failed for DCIM/A.MOV on Primary SSD at " + primary.string() +
             ": the drive stopped answering (input/output error); check that it is still connected."},
        {"backup write-protected", [](auto& c) { c.open = readOnlyBackupOpen; }, EROFS,
         "Failed to open backup destination for DCIM/A.MOV. Backup SSD at " + backup.string() +
             ": the destination is read-only."},
        {"backup gone before read-back", [](auto& c) { c.open = vanishedBackupOpen; }, ENOENT,
         "Read-back failed for DCIM/A.MOV on Backup SSD at " + backup.string() +
             ": the destination went away (disconnected or unmounted)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCalls = 0;
        readCalls = 0;
        // Counters and the tracked descriptor are reset so each case counts from call one.
        backupFd = -1;
        ScopedSysCalls calls;
        c.inject(orvane::FileSystem::sysCalls());
        const auto error = thrownError([&] { Engine::copyAndVerifyFile(twoCopies(entry)); });
        EXPECT_EQ(error.domain(), "Orvane.POSIX");
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
        expectNothingLanded();
    }
}

// A cancel that arrives while both writes of a chunk are still running: the lanes finish before
// anything they write to goes away, and nothing is left behind.
namespace {
ssize_t interruptedSecondRead(int fd, void* buffer, std::size_t count) {
    // Only the second read fails with EINTR; every other read goes through.
    if (++readCalls == 2) {
        errno = EINTR;
        return -1;
    }
    return orvane::FileSystem::defaultSysCalls().read(fd, buffer, count);
}
// Delays every write by 20 ms so both destination writes are still running when the cancel is
// seen.
ssize_t lingeringWrite(int fd, const void* buffer, std::size_t count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return orvane::FileSystem::defaultSysCalls().write(fd, buffer, count);
}
}  // namespace

TEST_F(CopyAndVerify, CancelWhileWritesAreInFlight) {
    const auto entry = cardFile("A.MOV", randomBytes(4 * chunk, 12));
    ScopedSysCalls calls;
    calls->read = interruptedSecondRead;
    calls->write = lingeringWrite;
    readCalls = 0;
    auto params = twoCopies(entry);
    // Reads the counter interruptedSecondRead bumps, so every poll from the second read on
    // cancels.
    params.isCancelled = [] { return readCalls.load() >= 2; };
    EXPECT_THROW(Engine::copyAndVerifyFile(params), orvane::Cancelled);
    expectNothingLanded();
}

// Both writes of a chunk run at once, off the calling thread.
namespace {
std::atomic<int> writesInFlight = 0;
// The peak number of concurrent writes and the set of threads that wrote; not reset, as only one
// test uses them.
std::atomic<int> mostWritesInFlight = 0;
std::mutex writerThreadsMutex;
std::set<std::thread::id> writerThreads;

ssize_t slowWrite(int fd, const void* buffer, std::size_t count) {
    const int now = ++writesInFlight;
    int seen = mostWritesInFlight.load();
    // Raises the peak to now only when now is larger; a failed compare-exchange reloads seen and
    // the loop retries against the newer value.
    while (now > seen && !mostWritesInFlight.compare_exchange_weak(seen, now)) {
    }
    {
        std::lock_guard lock(writerThreadsMutex);
        writerThreads.insert(std::this_thread::get_id());
    }
    // Sleeping while still counted in flight widens the overlap, so the two destinations' writes
    // of a chunk are seen together.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ssize_t n = orvane::FileSystem::defaultSysCalls().write(fd, buffer, count);
    --writesInFlight;
    return n;
}
}  // namespace

TEST_F(CopyAndVerify, BothDrivesAreWrittenAtOnceOffTheCallingThread) {
    const auto entry = cardFile("A.MOV", randomBytes(12 * chunk, 2));
    ScopedSysCalls calls;
    calls->write = slowWrite;
    const auto record = Engine::copyAndVerifyFile(twoCopies(entry));
    // A peak of at least 2 shows two writes in flight at once, and the calling thread never
    // appears among the writers.
    EXPECT_GE(mostWritesInFlight.load(), 2);
    EXPECT_FALSE(writerThreads.contains(std::this_thread::get_id()));
    EXPECT_TRUE(record.backupVerified);
}
