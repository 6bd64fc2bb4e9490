/*
 * Tests for the roll repair: a `Twins` fixture writes the same roll, with the same history, to a
 * primary and a backup folder, a test breaks the primary, builds a `RollRepair` plan from
 * destination and source, and checks its paths, digests, the count `apply()` returns and the
 * sentence of each refusal. Fault tests swap the kernel calls through `testing::ScopedSysCalls`
 * for hooks that read file-scope globals (`fault`, the swap counters, the pull counters), so those
 * globals must be set while the seam is in place and cleared before it ends. The swap and pull
 * tests first count the calls of a clean repair, then replay it with the fault at each call number
 * in turn.
 */
#include "offload/RollRepair.h"

#include "offload/ASCMHLWriter.h"
#include "offload/OffloadErrors.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/StagingFile.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::thrownError;
using testing::writeFile;

// Expected both when a plan is refused because the donor cannot prove itself and when `apply()`
// finds the donor damaged after planning.
const std::string refusedPlan =
    "Repair requires intact receipts with matching inventories and a fully verified source roll.";

// The same roll offloaded to two drives, each with its own history.
struct Twins {
    // Declared before `primary` and `backup`, whose initializers use it; members initialize in
    // declaration order, so moving it down would build paths from an unbuilt folder.
    TempFolder folder;
    fs::path primary = folder / "primary/Day 1/A001";
    fs::path backup = folder / "backup/Day 1/A001";
    // One entry per file, holding its size and XXH64 digest, with default dates; tests edit a copy
    // or push extra entries and call `writeHistories()` again.
    std::vector<ASCMHLWriter::Entry> entries;

    // The default list is not in alphabetical order, while the plans checked below list their
    // paths alphabetically.
    explicit Twins(const std::vector<std::string>& paths = {"sound.wav", "B/sub/clip3.mov", "A/clip2.mov",
                                                            "A/clip1.mov"}) {
        // Seeds start at 11, so the default files get 5407, 5444, 5481 and 5518 bytes (5000 + 37 ×
        // seed), each with different random content.
        std::uint64_t seed = 11;
        for (const auto& path : paths) {
            const auto bytes = testing::randomBytes(5000 + 37 * seed, seed);
            ++seed;
            writeFile(primary / path, bytes);
            writeFile(backup / path, bytes);
            entries.push_back({.relativePath = path, .fileSize = static_cast<std::int64_t>(bytes.size()),
                               .lastModified = Date{}, .xxh64 = XXHash64::hash(bytes), .hashedAt = Date{}});
        }
        // Both roots get the same history, so either can act as the other's donor.
        writeHistories();
    }

    // Each call adds a further history file to each root's `ascmhl` folder; the chain-broken case
    // relies on there being older ones to delete.
    void writeHistories() const {
        for (const auto& root : {primary, backup})
            (void)ASCMHLWriter::writeHistory({.root = root, .entries = entries, .toolVersion = "1.0.0",
                                              .process = "transfer"});
    }
};

// Flips one bit of the middle byte (byte 2703 of a 5407-byte file), so the size stays the same and
// only the digest shows the damage; the file must not be empty.
void damage(const fs::path& file) {
    auto bytes = readFile(file);
    bytes[bytes.size() / 2] ^= 0x20;
    writeFile(file, bytes);
}

// A replacement staged and renamed into place gets a new inode, so an equal inode proves a healthy
// file was not rewritten; a failed stat records a test failure and yields a zeroed inode.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) ADD_FAILURE() << "cannot stat " << file;
    return info.st_ino;
}

// Any staging name `StagingFile` recognizes, plus the `.orvane-partial` suffix, counts as a
// leftover; every repair, finished or failed, is expected to leave none.
std::vector<std::string> stagingFilesBelow(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (const std::string name = item.path().filename().string();
            FileSystem::StagingFile::isStagingName(name) || name.ends_with(".orvane-partial"))
            found.push_back(item.path().string());
    return found;
}

std::string messageOf(const std::function<void()>& call) { return thrownError(call).message(); }

TEST(RollRepair, ReplacesOnlyMissingAndDamagedFilesFromTheTwin) {
    Twins twins;
    // One file damaged and one missing together with its folders, so the repair must both
    // overwrite a file and make folders.
    damage(twins.primary / "A/clip2.mov");
    fs::remove_all(twins.primary / "B");
    // The donor's mode and time are changed so the test can show the replacement takes both from
    // the donor file.
    fs::permissions(twins.backup / "B/sub/clip3.mov", fs::perms(0640));
    const auto donorTime = fs::last_write_time(twins.backup / "B/sub/clip3.mov") - std::chrono::hours(30);
    fs::last_write_time(twins.backup / "B/sub/clip3.mov", donorTime);
    const ino_t clip1 = inodeOf(twins.primary / "A/clip1.mov");
    const ino_t sound = inodeOf(twins.primary / "sound.wav");

    const RollRepair plan(twins.primary, twins.backup);
    EXPECT_EQ(plan.destination, fs::canonical(twins.primary));
    EXPECT_EQ(plan.source, fs::canonical(twins.backup));
    // Only the two broken paths are planned; the healthy ones are left out.
    EXPECT_EQ(plan.paths, (std::vector<std::string>{"A/clip2.mov", "B/sub/clip3.mov"}));
    // Digests cover all four entries, not just the planned ones, and come from the donor.
    ASSERT_EQ(plan.hashes.size(), 4u);
    EXPECT_EQ(plan.hashes.at("sound.wav"), XXHash64::hash(readFile(twins.backup / "sound.wav")));
    // The caller's fresh report of the destination gives the same plan.
    EXPECT_EQ(RollRepair(twins.primary, twins.backup, ASCMHLWriter::verifyHistory(twins.primary)), plan);

    // `apply()` returns how many files it replaced.
    EXPECT_EQ(plan.apply(), 2);
    for (const std::string path : {"A/clip2.mov", "B/sub/clip3.mov"})
        EXPECT_EQ(readFile(twins.primary / path), readFile(twins.backup / path)) << path;
    // Healthy files keep their inodes, so they were not rewritten.
    EXPECT_EQ(inodeOf(twins.primary / "A/clip1.mov"), clip1);
    EXPECT_EQ(inodeOf(twins.primary / "sound.wav"), sound);
    EXPECT_EQ(fs::status(twins.primary / "B/sub/clip3.mov").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(twins.primary / "B/sub/clip3.mov"), donorTime);
    EXPECT_TRUE(stagingFilesBelow(twins.primary).empty());

    const auto report = ASCMHLWriter::verifyHistory(twins.primary);
    EXPECT_EQ(report.verifiedCount, 4);
    EXPECT_TRUE(report.missingPaths.empty());
    EXPECT_TRUE(report.mismatchedPaths.empty());
    // The plan is unchanged by applying it, and applying it again finds nothing left to do.
    EXPECT_EQ(plan.apply(), 0);
}

// A roll with nothing wrong plans nothing, replaces nothing and rewrites nothing.
TEST(RollRepair, HealthyRollGivesAnEmptyPlan) {
    Twins twins;
    const ino_t clip1 = inodeOf(twins.primary / "A/clip1.mov");
    const RollRepair plan(twins.primary, twins.backup);
    EXPECT_TRUE(plan.paths.empty());
    EXPECT_EQ(plan.apply(), 0);
    EXPECT_EQ(inodeOf(twins.primary / "A/clip1.mov"), clip1);
}

TEST(RollRepair, RefusesOneFolderOrNestedRolls) {
    Twins twins;
    // A link lets the same folder reach the constructor under another name, which only resolving
    // the paths can catch.
    fs::create_directory_symlink(twins.primary, twins.folder / "link to primary");
    struct Case {
        std::string name;
        fs::path destination, source;
    };
    const std::vector<Case> cases = {
        {"same folder", twins.primary, twins.primary},
        {"a link to the same folder", twins.folder / "link to primary", twins.primary},
        {"source inside destination", twins.primary, twins.primary / "A"},
        {"destination inside source", twins.primary / "A", twins.primary},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Error error = thrownError([&] { RollRepair(row.destination, row.source); });
        EXPECT_EQ(error.domain(), OffloadErrors::offloadDomain);
        EXPECT_EQ(error.code(), OffloadErrors::Code::failure);
        EXPECT_EQ(error.message(), "Choose separate source and destination rolls.");
    }
    // A sibling whose name merely starts with the other's is a separate roll.
    fs::copy(twins.backup, twins.primary.string() + "_2", fs::copy_options::recursive);
    EXPECT_NO_THROW(RollRepair(twins.primary, twins.primary.string() + "_2"));
}

TEST(RollRepair, RefusesWhenTheTwinCannotProveItself) {
    struct Case {
        std::string name;
        std::function<void(Twins&)> change;
    };
    const std::vector<Case> cases = {
        {"donor file damaged", [](Twins& t) { damage(t.backup / "A/clip1.mov"); }},
        {"donor file missing", [](Twins& t) { fs::remove(t.backup / "sound.wav"); }},
        {"donor history lists another digest",
         [](Twins& t) {
             auto entries = t.entries;
             // Only the donor's newest history lists this digest, so its files no longer match
             // what its history records.
             entries[0].xxh64 = "0123456789abcdef";
             (void)ASCMHLWriter::writeHistory({.root = t.backup, .entries = entries, .toolVersion = "1.0.0",
                                               .process = "transfer"});
         }},
        {"donor chain broken",
         [](Twins& t) {
             // Keeping only the newest history file removes the older generations it chains to.
             const auto newer = ASCMHLWriter::writeHistory(
                 {.root = t.backup, .entries = t.entries, .toolVersion = "1.0.0", .process = "transfer"});
             for (const auto& item : fs::directory_iterator(t.backup / "ascmhl"))
                 if (item.path().extension() == ".mhl" && item.path() != newer[0]) fs::remove(item.path());
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case gets fresh twins with a damaged primary, so a plan would be non-empty if it
        // were allowed, and the damaged bytes are kept to show nothing was touched.
        Twins twins;
        damage(twins.primary / "A/clip2.mov");
        const auto damaged = readFile(twins.primary / "A/clip2.mov");
        row.change(twins);
        EXPECT_EQ(messageOf([&] { RollRepair(twins.primary, twins.backup); }), refusedPlan);
        EXPECT_EQ(readFile(twins.primary / "A/clip2.mov"), damaged);
    }
}

// The donor is broken only after the plan is made, so `apply()` must check the donor again before
// replacing anything.
TEST(RollRepair, DonorDamagedAfterPlanningStopsBeforeAnythingIsReplaced) {
    Twins twins;
    damage(twins.primary / "A/clip2.mov");
    fs::remove(twins.primary / "sound.wav");
    const auto damaged = readFile(twins.primary / "A/clip2.mov");
    const RollRepair plan(twins.primary, twins.backup);
    ASSERT_EQ(plan.paths.size(), 2u);

    damage(twins.backup / "sound.wav");
    // Neither planned file is mended, so the donor is checked as a whole before the first
    // replacement, not file by file.
    EXPECT_EQ(messageOf([&] { (void)plan.apply(); }), refusedPlan);
    EXPECT_EQ(readFile(twins.primary / "A/clip2.mov"), damaged);
    EXPECT_FALSE(fs::exists(twins.primary / "sound.wav"));
    EXPECT_TRUE(stagingFilesBelow(twins.primary).empty());
}

TEST(RollRepair, ApplyRefusesARollThatChangedSinceThePlan) {
    Twins twins;
    damage(twins.primary / "A/clip2.mov");
    fs::remove(twins.primary / "sound.wav");
    const RollRepair plan(twins.primary, twins.backup);

    // One more file gone: the reviewed plan no longer covers the roll.
    const auto clip1 = readFile(twins.primary / "A/clip1.mov");
    // A missing path the plan does not cover means the roll is no longer the one the plan was made
    // for.
    fs::remove(twins.primary / "A/clip1.mov");
    EXPECT_EQ(messageOf([&] { (void)plan.apply(); }), "The roll changed. Review a new repair plan.");
    EXPECT_FALSE(fs::exists(twins.primary / "sound.wav"));

    // A planned file mended by other means simply drops out.
    writeFile(twins.primary / "A/clip1.mov", clip1);
    // With clip1 restored and sound.wav mended by a plain copy, only clip2 is still broken, so the
    // same plan replaces one file.
    fs::copy_file(twins.backup / "sound.wav", twins.primary / "sound.wav");
    EXPECT_EQ(plan.apply(), 1);
    EXPECT_EQ(readFile(twins.primary / "A/clip2.mov"), readFile(twins.backup / "A/clip2.mov"));
}

// Each case writes two files and removes one, so the plan holds exactly one path, and `apply()`
// must refuse it without changing anything.
TEST(RollRepair, RefusesTargetsItCannotSafelyReplace) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::function<void(Twins&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a folder on the way is a link inside the roll",
         {"A/clip1.mov", "A/clip2.mov"},
         [](Twins& t) {
             // The folder `A` becomes a link to `A-real` inside the roll, so the planned path
             // `A/clip2.mov` resolves only by following that link.
             fs::rename(t.primary / "A", t.primary / "A-real");
             fs::create_directory_symlink("A-real", t.primary / "A");
             fs::remove(t.primary / "A-real/clip2.mov");
         },
         "Refusing to follow a symbolic link in the repair destination: A/clip2.mov"},
        {"a path in the history folder, any letter case",
         {"A/clip1.mov", "ASCMHL/notes.txt"},
         [](Twins& t) { fs::remove(t.primary / "ASCMHL/notes.txt"); },
         "Cannot safely replace ASCMHL/notes.txt."},
        {"a path that names the file by a detour",
         {"A/clip1.mov", "A/./clip2.mov"},
         [](Twins& t) { fs::remove(t.primary / "A/clip2.mov"); },
         "Cannot safely replace A/./clip2.mov."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Twins twins(row.files);
        row.change(twins);
        const RollRepair plan(twins.primary, twins.backup);
        ASSERT_EQ(plan.paths.size(), 1u);
        EXPECT_EQ(messageOf([&] { (void)plan.apply(); }), row.message);
        // After the refusal, the missing paths are still exactly the planned ones, so nothing was
        // half-written.
        EXPECT_TRUE(ASCMHLWriter::verifyHistory(twins.primary).missingPaths == plan.paths);
        EXPECT_TRUE(stagingFilesBelow(twins.primary).empty());
    }
}

// A path leaving the roll refuses the plan; a folder of the roll that is a link out of it leaves
// its files missing, and the repair refuses to work through the link, naming the file.
TEST(RollRepair, ManifestPathsThatLeaveTheRollAreRefused) {
    // An empty `refusal` marks the cases where building the plan itself must fail with a bad
    // receipt.
    struct Case {
        std::string name;
        std::function<void(Twins&, const fs::path& outside)> change;
        std::string refusal{};  // of apply(); none: the plan is refused as a bad receipt
    };
    const std::vector<Case> cases = {
        {"dot-dot",
         [](Twins& t, const fs::path&) {
             // The extra entry copies sound.wav's size and digest and only changes its path, so
             // the path is the only thing wrong with the new history.
             t.entries.push_back(t.entries[0]);
             t.entries.back().relativePath = "../../../outside.mov";
             t.writeHistories();
         }},
        {"absolute",
         [](Twins& t, const fs::path& outside) {
             t.entries.push_back(t.entries[0]);
             t.entries.back().relativePath = outside.string();
             t.writeHistories();
         }},
        {"through a link",
         [](Twins& t, const fs::path& outside) {
             // `B` becomes a link to a folder beside the roll holding an empty `sub`, so
             // `B/sub/clip3.mov` is missing and reachable only through the link.
             fs::remove_all(t.primary / "B");
             fs::create_directories(outside.parent_path() / "B/sub");
             fs::create_directory_symlink(outside.parent_path() / "B", t.primary / "B");
         },
         "Refusing to follow a symbolic link in the repair destination: B/sub/clip3.mov"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Twins twins;
        // A file just outside the roll that no case may touch; its bytes are compared after each
        // case.
        const fs::path outside = twins.folder / "outside.mov";
        const std::string untouched = "not part of any roll";
        writeFile(outside, untouched);
        row.change(twins, outside);
        if (row.refusal.empty()) {
            const Error error = thrownError([&] { RollRepair(twins.primary, twins.backup); });
            EXPECT_EQ(error.domain(), OffloadErrors::ascmhlDomain);
            EXPECT_EQ(error.code(), OffloadErrors::Code::badReceipt);
        } else {
            const RollRepair plan(twins.primary, twins.backup);
            EXPECT_EQ(plan.paths, std::vector<std::string>{"B/sub/clip3.mov"});
            EXPECT_EQ(messageOf([&] { (void)plan.apply(); }), row.refusal);
        }
        EXPECT_EQ(readFile(outside), std::vector<std::uint8_t>(untouched.begin(), untouched.end()));
        // Outside the roll, `B/sub` either does not exist or is still empty, so nothing was
        // written through the link.
        EXPECT_TRUE(!fs::exists(twins.folder / "B") || fs::is_empty(twins.folder / "B/sub"));
    }
}

// Faults injected into the copy of one replacement, picked out by the folder its staging file is in.
struct Fault {
    // `corruptWrite` changes the staged bytes, `failFlush` fails the staging file's fsync, and
    // `folderAppearsAtTarget` puts a folder where the staged file is to be renamed.
    enum class Kind { corruptWrite, failFlush, folderAppearsAtTarget };
    Kind kind = Kind::corruptWrite;
    // Compared with the link in `/proc/self/fd`, so it must be the resolved path; the test sets it
    // from the plan's canonical destination.
    std::string stagingFolder;
    fs::path target;
    // The staging file's descriptor while it is open, and -1 otherwise; only calls on this
    // descriptor are faulted.
    int fd = -1;
};
// The hooks keep no state of their own, so they read this global; each case assigns a fresh value,
// which also sets `fd` back to -1.
Fault fault;

// The file or folder a descriptor is open on.
std::string openPathOf(int fd) {
    // On failure the link cannot be read and the result is an empty string, which never equals a
    // staging folder.
    std::error_code ignored;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
}

// Records the descriptor only for a staging file created in the chosen folder, so the replacement
// of A/clip2.mov, staged in `A`, runs without faults.
int watchingOpenAt(int folder, const char* name, int flags, mode_t mode) {
    const int fd = FileSystem::defaultSysCalls().openat(folder, name, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && openPathOf(folder) == fault.stagingFolder &&
        FileSystem::StagingFile::isStagingName(name))
        fault.fd = fd;
    return fd;
}
// Flips the low bit of the first byte of every write to the staging file and still reports a full
// write, so only the digest check after the copy can catch it; empty writes pass through, since
// they have no first byte to change.
ssize_t corruptingWrite(int fd, const void* bytes, std::size_t count) {
    if (fd != fault.fd || fault.kind != Fault::Kind::corruptWrite || count == 0)
        return FileSystem::defaultSysCalls().write(fd, bytes, count);
    std::vector<unsigned char> changed(static_cast<const unsigned char*>(bytes),
                                       static_cast<const unsigned char*>(bytes) + count);
    changed[0] ^= 0x01;
    return FileSystem::defaultSysCalls().write(fd, changed.data(), count);
}
// The flush fault fails with EIO; the folder fault runs here, after the bytes are written and
// before the rename, and then lets the real fsync go ahead.
int faultyFsync(int fd) {
    if (fd == fault.fd && fault.kind == Fault::Kind::failFlush) {
        errno = EIO;
        return -1;
    }
    if (fd == fault.fd && fault.kind == Fault::Kind::folderAppearsAtTarget) {
        // Someone else puts a folder where the file goes: the rename cannot replace it.
        fs::remove(fault.target);
        // The folder holds `keep.txt` with the 6 bytes "theirs"; with a non-empty folder at the
        // target, the rename fails with EISDIR as the case expects.
        writeFile(fault.target / "keep.txt", std::string("theirs"));
    }
    return FileSystem::defaultSysCalls().fsync(fd);
}
// Clearing `fd` on close keeps a later file that reuses the same descriptor number from being
// faulted.
int watchingClose(int fd) {
    if (fd == fault.fd) fault.fd = -1;
    return FileSystem::defaultSysCalls().close(fd);
}

TEST(RollRepair, FailedReplacementLeavesTargetAsItWasAndNoStagingFile) {
    struct Case {
        std::string name;
        Fault::Kind kind;
        std::string domain;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"copy does not match the recorded digest", Fault::Kind::corruptWrite, OffloadErrors::offloadDomain,
         OffloadErrors::Code::failure, "Repair copy failed checksum verification for B/sub/clip3.mov."},
        {"flush fails", Fault::Kind::failFlush, OffloadErrors::posixDomain, EIO, ""},
        {"rename fails", Fault::Kind::folderAppearsAtTarget, OffloadErrors::posixDomain, EISDIR, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Twins twins;
        damage(twins.primary / "A/clip2.mov");
        // Both files are damaged and the plan lists A/clip2.mov first, so one replacement succeeds
        // before the faulted one in `B/sub` fails.
        damage(twins.primary / "B/sub/clip3.mov");
        const auto damaged = readFile(twins.primary / "B/sub/clip3.mov");
        const RollRepair plan(twins.primary, twins.backup);
        ASSERT_EQ(plan.paths, (std::vector<std::string>{"A/clip2.mov", "B/sub/clip3.mov"}));

        // Set before the seam is installed, so no hooked call ever sees the previous case's fault.
        fault = {.kind = row.kind, .stagingFolder = (plan.destination / "B/sub").string(),
                 .target = plan.destination / "B/sub/clip3.mov"};
        {
            // The seam lasts only for this block, so the retry below runs with the kernel's own
            // calls.
            testing::ScopedSysCalls calls;
            calls->openat = watchingOpenAt;
            calls->write = corruptingWrite;
            calls->fsync = faultyFsync;
            calls->close = watchingClose;
            const Error error = thrownError([&] { (void)plan.apply(); });
            EXPECT_EQ(error.domain(), row.domain);
            EXPECT_EQ(error.code(), row.code);
            if (!row.message.empty()) {
                EXPECT_EQ(error.message(), row.message);
            }
        }
        EXPECT_TRUE(stagingFilesBelow(twins.primary).empty());
        // The path before the failing one stays mended; the failing target is untouched.
        EXPECT_EQ(readFile(twins.primary / "A/clip2.mov"), readFile(twins.backup / "A/clip2.mov"));
        if (row.kind == Fault::Kind::folderAppearsAtTarget) {
            // The target is now someone else's folder, so the test checks it was kept and skips
            // the retry.
            EXPECT_EQ(readFile(twins.primary / "B/sub/clip3.mov/keep.txt").size(), 6u);
            continue;
        }
        EXPECT_EQ(readFile(twins.primary / "B/sub/clip3.mov"), damaged);
        // The same reviewed plan finishes the job once the fault is gone.
        EXPECT_EQ(plan.apply(), 1);
        EXPECT_EQ(readFile(twins.primary / "B/sub/clip3.mov"), readFile(twins.backup / "B/sub/clip3.mov"));
    }
}

// Calls that change what a drive holds, counted through the seam: the destination is replaced just
// before call number `swapBefore` (0: never).
long repairCallsMade = 0;
// `repairCallsMade` is incremented before it is compared, so the first counted call is number 1
// and a value of 0 never matches.
long swapBefore = 0;
// Run once, when the counted call is reached; tests clear it before their seam ends.
std::function<void()> onSwap;

// Runs before the kernel call in each hook (the comma expressions call it first), so the counted
// call already meets the replaced drive.
void beforeRepairCall() {
    if (++repairCallsMade == swapBefore && onSwap) onSwap();
}

const FileSystem::SysCalls& kernelCalls() { return FileSystem::defaultSysCalls(); }

// Counts only the calls that change what a drive holds: opens that create, writes, flushes, folder
// creation, renames and removals; reads are not counted. The counter is reset last, so each repair
// counts from zero.
void countRepairCalls(testing::ScopedSysCalls& calls) {
    calls->open = [](const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) beforeRepairCall();
        return kernelCalls().open(path, flags, mode);
    };
    calls->openat = [](int at, const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) beforeRepairCall();
        return kernelCalls().openat(at, path, flags, mode);
    };
    calls->write = [](int fd, const void* bytes, std::size_t count) { return beforeRepairCall(), kernelCalls().write(fd, bytes, count); };
    calls->fsync = [](int fd) { return beforeRepairCall(), kernelCalls().fsync(fd); };
    calls->mkdir = [](const char* path, mode_t mode) { return beforeRepairCall(), kernelCalls().mkdir(path, mode); };
    calls->mkdirat = [](int at, const char* path, mode_t mode) { return beforeRepairCall(), kernelCalls().mkdirat(at, path, mode); };
    calls->rename = [](const char* from, const char* to) { return beforeRepairCall(), kernelCalls().rename(from, to); };
    calls->renameat = [](int fromAt, const char* from, int toAt, const char* to) {
        return beforeRepairCall(), kernelCalls().renameat(fromAt, from, toAt, to);
    };
    calls->unlink = [](const char* path) { return beforeRepairCall(), kernelCalls().unlink(path); };
    calls->unlinkat = [](int at, const char* path, int flags) { return beforeRepairCall(), kernelCalls().unlinkat(at, path, flags); };
    calls->rmdir = [](const char* path) { return beforeRepairCall(), kernelCalls().rmdir(path); };
    repairCallsMade = 0;
}

// Every name below a folder with the content of its files.
std::map<std::string, std::vector<std::uint8_t>> contentsBelow(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> found;
    for (const auto& item : fs::recursive_directory_iterator(root))
        found[item.path().lexically_relative(root).string()] = item.is_regular_file() ? readFile(item.path()) : std::vector<std::uint8_t>{};
    return found;
}

// One file damaged and one missing with its folders: the repair makes folders, stages, renames.
void breakThePrimary(const Twins& twins) {
    damage(twins.primary / "A/clip2.mov");
    fs::remove_all(twins.primary / "B");
}

// A whole roll has an intact chain, all 4 files verified, nothing missing, changed or extra, and
// no staging file left.
void expectWholeRoll(const fs::path& roll) {
    const auto report = ASCMHLWriter::verifyHistory(roll);
    EXPECT_TRUE(report.chainIntact);
    EXPECT_EQ(report.verifiedCount, 4);
    EXPECT_TRUE(report.missingPaths.empty() && report.mismatchedPaths.empty() && report.extraPaths.empty());
    EXPECT_TRUE(stagingFilesBelow(roll).empty());
}

// The destination's drive replaced, before the repair or just before each of its calls in turn,
// by another drive holding the same shoot and roll (a clone of it as it was planned) or by the
// empty folder an unmounted drive leaves. Nothing lands on the replacement, the real roll keeps no
// staging file, the sentence says the drive went away and names it and the roll, and once the
// drive is back the same plan completes and the roll verifies.
TEST(RollRepair, ADestinationReplacedAtAnyStepGetsNothingAndIsMendedOnceBack) {
    // A clean run first fixes how many calls a repair makes; at least 10 ensures the replay below
    // goes through several kinds of steps.
    long calls = 0;
    {
        Twins twins;
        breakThePrimary(twins);
        const RollRepair plan(twins.primary, twins.backup);
        testing::ScopedSysCalls seam;
        countRepairCalls(seam);
        swapBefore = 0;
        EXPECT_EQ(plan.apply(), 2);
        calls = repairCallsMade;
    }
    ASSERT_GE(calls, 10);
    for (const bool lookAlike : {true, false}) {
        // `at` 0 swaps the drive before `apply()` starts, and 1 up to `calls` swaps it just before
        // that counted call.
        for (long at = 0; at <= calls; ++at) {
            SCOPED_TRACE((lookAlike ? "a look-alike drive before call " : "an empty mount point before call ") +
                         std::to_string(at));
            Twins twins;
            breakThePrimary(twins);
            // The roll lies at `primary/Day 1/A001`, so replacing `primary` takes away the roll's
            // whole path, as a different or unmounted drive would.
            const fs::path drive = twins.folder / "primary";
            const fs::path lost = twins.folder / "primary (lost)";
            const fs::path clone = twins.folder / "clone";
            // The clone is made after the damage and before planning, so it looks just like the
            // drive the plan was made for.
            if (lookAlike) fs::copy(drive, clone, fs::copy_options::recursive);
            // What the replacement holds before the repair: the clone's tree, or nothing for an
            // empty mount point.
            const auto replacement = lookAlike ? contentsBelow(clone) : decltype(contentsBelow(clone)){};
            const RollRepair plan(twins.primary, twins.backup);
            bool swapped = false;
            // The real drive is moved aside under "primary (lost)" and something else is put at
            // its place.
            const auto replace = [&] {
                swapped = true;
                fs::rename(drive, lost);
                if (lookAlike)
                    fs::rename(clone, drive);
                else
                    fs::create_directory(drive);
            };
            std::optional<Error> error;
            {
                testing::ScopedSysCalls seam;
                countRepairCalls(seam);
                swapBefore = at;
                onSwap = replace;
                // `swapBefore` 0 never fires in the hooks, so the swap before `apply()` is done
                // here.
                if (at == 0) replace();
                error = testing::thrownError([&] { (void)plan.apply(); });
                // Cleared inside the seam's block, so the swap cannot run again once the seam is
                // gone.
                onSwap = nullptr;
            }
            // Fails the case if the repair stopped before reaching call number `at`.
            ASSERT_TRUE(swapped);
            EXPECT_TRUE(OffloadErrors::saysDestinationWentAway(*error)) << error->message();
            // The sentence must name the drive and the resolved roll path in the form " on <drive>
            // at <roll>: ".
            EXPECT_NE(error->message().find(" on " + plan.destinationDrive + " at " + plan.destination.string() + ": "),
                      std::string::npos)
                << error->message();
            EXPECT_EQ(contentsBelow(drive), replacement) << "nothing lands on what took the drive's place";
            // A staging file may already have been made on the real drive before the swap; none
            // may be left on it under its moved name.
            EXPECT_EQ(stagingFilesBelow(lost), std::vector<std::string>{});

            // Putting the real drive back must let the same plan finish and verify.
            fs::remove_all(drive);
            fs::rename(lost, drive);
            EXPECT_NO_THROW((void)plan.apply());
            expectWholeRoll(twins.primary);
            EXPECT_EQ(readFile(twins.primary / "B/sub/clip3.mov"), readFile(twins.backup / "B/sub/clip3.mov"));
        }
    }
}

// A staging file a repair could not remove (its process or its drive gone first) is a file the
// history does not list: the verification shows it, and the next repair removes it before calling
// the roll repaired. A file nobody staged, or one staged for a file the history does not list, is
// left alone, and the roll is then not called repaired.
TEST(RollRepair, AStagingFileLeftBehindIsShownAndClearedByTheNextRepair) {
    Twins twins;
    damage(twins.primary / "A/clip2.mov");
    // Staging names built on roll files, one beside the damaged clip2.mov and one beside the
    // healthy sound.wav at the roll's top level.
    const std::string besideTheDamaged = FileSystem::StagingFile::nameFor("clip2.mov");
    const std::string besideAHealthy = FileSystem::StagingFile::nameFor("sound.wav");
    writeFile(twins.primary / "A" / besideTheDamaged, std::string("half a copy"));
    writeFile(twins.primary / besideAHealthy, std::string("half a copy"));
    auto report = ASCMHLWriter::verifyHistory(twins.primary);
    // Before any repair, verification lists both leftovers as extra files.
    EXPECT_EQ(report.extraPaths, (std::vector<std::string>{besideAHealthy, "A/" + besideTheDamaged}));

    const RollRepair plan(twins.primary, twins.backup);
    // One file is replaced, and `expectWholeRoll` shows both leftovers are gone too.
    EXPECT_EQ(plan.apply(), 1);
    expectWholeRoll(twins.primary);

    // This time the leftover is built on `notes.txt`, which the history does not list; the repair
    // still mends clip2.mov but leaves both files and reports a failed final verification.
    damage(twins.primary / "A/clip2.mov");
    writeFile(twins.primary / "A/notes.txt", std::string("the loader's notes"));
    const fs::path notOurs = twins.primary / "A" / FileSystem::StagingFile::nameFor("notes.txt");
    writeFile(notOurs, std::string("staged by someone else"));
    EXPECT_EQ(messageOf([&] { (void)RollRepair(twins.primary, twins.backup).apply(); }),
              "Final verification failed. Verify the destination roll again.");
    EXPECT_EQ(readFile(twins.primary / "A/clip2.mov"), readFile(twins.backup / "A/clip2.mov"));
    EXPECT_TRUE(fs::exists(twins.primary / "A/notes.txt"));
    EXPECT_TRUE(fs::exists(notOurs));
}

// A file whose name is too long for a staging name built on it (214 bytes and more on a drive
// holding 255) is still replaced, and what an earlier repair of it left is cleared.
TEST(RollRepair, AFileOfALongNameIsReplacedAndItsLeftoverCleared) {
    // Each name is `length` bytes long (`length - 4` letters plus ".mov"); 255 is the longest name
    // the comment above allows, and 42 is short.
    for (const std::size_t length : {std::size_t(42), std::size_t(230), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'L') + ".mov";
        Twins twins({"sound.wav", "A/" + name, "A/clip1.mov", "B/clip3.mov"});
        damage(twins.primary / "A" / name);
        // The leftover uses the short staging name, and `holdsRepairLeftovers` must still
        // recognize it.
        const fs::path leftover = twins.primary / "A" / FileSystem::StagingFile::shortNameFor(name);
        writeFile(leftover, std::string("half a copy"));
        EXPECT_TRUE(holdsRepairLeftovers(ASCMHLWriter::verifyHistory(twins.primary)));

        EXPECT_EQ(RollRepair(twins.primary, twins.backup).apply(), 1);
        EXPECT_EQ(readFile(twins.primary / "A" / name), readFile(twins.backup / "A" / name));
        expectWholeRoll(twins.primary);
    }
    // Beside files of short names only, such a file is not known as a repair's and is left.
    Twins twins;
    damage(twins.primary / "A/clip2.mov");
    // A short staging name built on a 60-byte name, beside files whose names are all short, so it
    // matches no file of the roll.
    const fs::path unknown = twins.primary / "A" / FileSystem::StagingFile::shortNameFor(std::string(60, 'x'));
    writeFile(unknown, std::string("staged by someone else"));
    EXPECT_EQ(messageOf([&] { (void)RollRepair(twins.primary, twins.backup).apply(); }),
              "Final verification failed. Verify the destination roll again.");
    EXPECT_TRUE(fs::exists(unknown));
}

// A drive pulled mid-repair: the call it happens in fails with an I/O error, as calls on a drive
// that is no longer there do. `pullAt` counts the calls that change what a drive holds (0: never).
long pullCallsMade = 0;
// Counted the same way as `swapBefore`: the first call is 1, and 0 never pulls.
long pullAt = 0;
std::function<void()> onPull;

// Runs `onPull` before setting `errno`, because the file calls in `onPull` may change `errno`; the
// hook then returns -1 without reaching the kernel.
bool pulledNow() {
    if (++pullCallsMade != pullAt) return false;
    if (onPull) onPull();
    errno = EIO;
    return true;
}

void pullDuringRepair(testing::ScopedSysCalls& calls) {
    // The `&&` skips the count for opens that do not create, so they reach the kernel uncounted,
    // as in `countRepairCalls`.
    calls->open = [](const char* path, int flags, mode_t mode) {
        return (flags & O_CREAT) && pulledNow() ? -1 : kernelCalls().open(path, flags, mode);
    };
    calls->openat = [](int at, const char* path, int flags, mode_t mode) {
        return (flags & O_CREAT) && pulledNow() ? -1 : kernelCalls().openat(at, path, flags, mode);
    };
    calls->write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
        return pulledNow() ? -1 : kernelCalls().write(fd, bytes, count);
    };
    calls->fsync = [](int fd) { return pulledNow() ? -1 : kernelCalls().fsync(fd); };
    calls->mkdir = [](const char* path, mode_t mode) { return pulledNow() ? -1 : kernelCalls().mkdir(path, mode); };
    calls->mkdirat = [](int at, const char* path, mode_t mode) {
        return pulledNow() ? -1 : kernelCalls().mkdirat(at, path, mode);
    };
    calls->rename = [](const char* from, const char* to) { return pulledNow() ? -1 : kernelCalls().rename(from, to); };
    calls->renameat = [](int fromAt, const char* from, int toAt, const char* to) {
        return pulledNow() ? -1 : kernelCalls().renameat(fromAt, from, toAt, to);
    };
    calls->unlink = [](const char* path) { return pulledNow() ? -1 : kernelCalls().unlink(path); };
    calls->unlinkat = [](int at, const char* path, int flags) {
        return pulledNow() ? -1 : kernelCalls().unlinkat(at, path, flags);
    };
    calls->rmdir = [](const char* path) { return pulledNow() ? -1 : kernelCalls().rmdir(path); };
    pullCallsMade = 0;
}

// Whichever call meets the pull, the sentence is the drive's going, naming the file, the drive and
// the roll, never the failed call's own error; nothing lands on the empty mount point, and the
// same plan mends the roll once the drive is back.
TEST(RollRepair, ADrivePulledDuringAnyCallIsToldAsGone) {
    // A clean run through the same hooks fixes how many calls a repair makes.
    long calls = 0;
    {
        Twins twins;
        breakThePrimary(twins);
        const RollRepair plan(twins.primary, twins.backup);
        testing::ScopedSysCalls seam;
        pullDuringRepair(seam);
        pullAt = 0;
        EXPECT_EQ(plan.apply(), 2);
        calls = pullCallsMade;
    }
    ASSERT_GE(calls, 10);
    // Starts at 1: unlike the swap test, a pull happens only inside a call.
    for (long at = 1; at <= calls; ++at) {
        SCOPED_TRACE("pulled during call " + std::to_string(at));
        Twins twins;
        breakThePrimary(twins);
        const fs::path drive = twins.folder / "primary";
        const fs::path lost = twins.folder / "primary (lost)";
        const RollRepair plan(twins.primary, twins.backup);
        bool pulled = false;
        std::optional<Error> error;
        {
            testing::ScopedSysCalls seam;
            pullDuringRepair(seam);
            pullAt = at;
            // The drive is moved aside and an empty folder left in its place, as an unmounted
            // drive leaves.
            onPull = [&] {
                pulled = true;
                fs::rename(drive, lost);
                fs::create_directory(drive);
            };
            error = testing::thrownError([&] { (void)plan.apply(); });
            onPull = nullptr;
        }
        ASSERT_TRUE(pulled);
        const std::string& sentence = error->message();
        const std::string ending = " on " + plan.destinationDrive + " at " + plan.destination.string() +
                                   ": the destination went away (disconnected or unmounted).";
        ASSERT_TRUE(sentence.starts_with("Repair failed for ") && sentence.ends_with(ending)) << sentence;
        // 18 is the length of "Repair failed for "; what lies between it and the ending is the
        // file the sentence names, or "the roll".
        const std::string file = sentence.substr(18, sentence.size() - 18 - ending.size());
        EXPECT_TRUE(file == "the roll" || std::find(plan.paths.begin(), plan.paths.end(), file) != plan.paths.end())
            << file;
        // The error's path is the roll, not the file whose call failed.
        EXPECT_EQ(error->path(), plan.destination.string());
        // The empty mount point must still be empty.
        EXPECT_EQ(contentsBelow(drive), (std::map<std::string, std::vector<std::uint8_t>>{}));

        fs::remove_all(drive);
        fs::rename(lost, drive);
        EXPECT_NO_THROW((void)plan.apply());
        expectWholeRoll(twins.primary);
    }
}

}  // namespace
}  // namespace orvane
