/*
 * Exercises OffloadJob from creation to resumption: creating a job writes a journal folder named
 * by its id under the storage folder, holding job.json. The tests read that record back, list and
 * survey pending journals, lock a job against a second run, and check that cards and destinations
 * still match the identities recorded at creation. Names such as storage, folder, card, primary,
 * backup, roots, params() and makeJob() come from JournalFixture and the support headers. Wrappers
 * installed through ScopedSysCalls run OffloadJob::survey around each creation step to check what
 * a concurrent listing sees. The record tests decode frozen JSON from the test data folder and
 * require encoding to reproduce that text byte for byte.
 */
#include <gtest/gtest.h>

#include "JournalFixture.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"
#include "support/FakeDiskTree.h"
#include "support/FakeDrives.h"
#include "support/SysCallSeam.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Reads a frozen file from the journal subfolder of the ORVANE_TEST_DATA_DIR folder, so the record
// tests compare against text fixed outside this code.
std::string dataFile(const std::string& name) { return FileSystem::readContents(fs::path(ORVANE_TEST_DATA_DIR) / "journal" / name); }

// Parses a record file as it lies on disk, to check which keys were actually stored and not just
// what decoding yields.
Json::Value jsonOf(const fs::path& file) { return Json::Value::parse(FileSystem::readContents(file)); }

// A listing of the storage after each step a creation takes, as the window lists the journals on
// a thread of its own while the DIT starts an offload.
fs::path storageListedBeside;
// One survey result per wrapped step of a creation; the test clears it before creating the job.
std::vector<OffloadJob::PendingJobs> listedBeside;
// Re-entry guard: survey may itself go through the wrapped calls, which would otherwise list again
// from inside a listing.
bool listingBeside = false;

void listBeside() {
    // std::exchange sets the flag and returns its old value, so a nested call returns at once and
    // adds no listing of its own.
    if (std::exchange(listingBeside, true)) return;
    listedBeside.push_back(OffloadJob::survey(storageListedBeside, {}));
    listingBeside = false;
}

// The real mkdir runs first, so the listing sees the folder that was just made.
int mkdirThenList(const char* path, mode_t mode) {
    const int result = FileSystem::defaultSysCalls().mkdir(path, mode);
    listBeside();
    return result;
}

int openThenList(const char* path, int flags, mode_t mode) {
    const int result = FileSystem::defaultSysCalls().open(path, flags, mode);
    // Only opens that may create a file count as a creation step; plain opens, such as those
    // survey makes to read records, list nothing.
    if (flags & O_CREAT) listBeside();
    return result;
}

// Lists after each flush, once the written bytes are on disk but possibly before the record has
// its final name.
int fsyncThenList(int fd) {
    const int result = FileSystem::defaultSysCalls().fsync(fd);
    listBeside();
    return result;
}

int renameThenList(const char* from, const char* to) {
    // Listing both before and after the rename captures the storage just before and just after the
    // new name appears.
    listBeside();
    const int result = FileSystem::defaultSysCalls().renameNoReplace(from, to);
    listBeside();
    return result;
}

}  // namespace

using OffloadJobCreation = JournalFixture;

TEST_F(OffloadJobCreation, WritesTheRecordWithItsIdentitiesAndReadsItBack) {
    // Runs every check for a job with a backup and for one without.
    for (const bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup);
        const OffloadJob job = makeJob(withBackup);
        const fs::path jobFile = storage / job.id.text() / "job.json";
        ASSERT_TRUE(fs::is_regular_file(jobFile));
        // Only the record itself: no staging file left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(jobFile.parent_path()), fs::directory_iterator()), 1);

        // The counts in these tests fit one identity per card, then the primary, then the backup
        // when there is one.
        EXPECT_EQ(job.identities.size(), withBackup ? 3u : 2u);
        const Json::Value stored = jsonOf(jobFile);
        // Without a backup the key is left out of the record entirely, not written as null.
        EXPECT_EQ(stored.contains("backup"), withBackup);
        const auto back = Json::decode<OffloadJob>(FileSystem::readContents(jobFile));
        // The decoded record must equal the job that create returned, field for field.
        EXPECT_EQ(back, job);
        EXPECT_EQ(back.backup.has_value(), withBackup);
        EXPECT_EQ(back.stageName(), ".orvane-stage-" + job.id.text());
    }
}

// One card path that does not exist: identification fails with ENOENT before anything is written,
// so not even the storage folder is made.
TEST_F(OffloadJobCreation, FolderThatCannotBeIdentifiedWritesNothing) {
    auto p = params();
    p.cards.push_back(folder / "not mounted");
    const Error error = thrownError([&] { OffloadJob::create(p); });
    EXPECT_EQ(error.errnum(), ENOENT);
    EXPECT_FALSE(fs::exists(storage));
}

// The folder for a card is chosen by the card's position in the cards list.
TEST_F(OffloadJobCreation, CardJournalFolderByPosition) {
    auto p = params();
    p.cards = {folder / "a", folder / "b", card};
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    const OffloadJob job = OffloadJob::create(p);
    // card is at index 2 of the three cards, so its folder is card-2: positions count from zero.
    EXPECT_EQ(job.cardDirectory(card), storage / job.id.text() / "card-2");
    // create names the card folder but does not make it.
    EXPECT_FALSE(fs::exists(job.cardDirectory(card)));
    // The primary is not among the cards, so asking for its folder throws the offload domain's
    // error with code 8.
    const Error error = thrownError([&] { (void)job.cardDirectory(primary); });
    EXPECT_EQ(error.message(), "Unknown source card.");
    EXPECT_EQ(error.domain(), "Orvane.Offload");
    EXPECT_EQ(error.code(), 8);
}

// The destinations a job took back, on record as it was written: the job goes by them. One that
// cannot be read takes nothing back, and the job goes by its own record again.
TEST_F(OffloadJobCreation, AFrozenRecordOfDestinationsTakenBackIsGoneBy) {
    // The same destinations.json is used for both jobs; only the job with a backup returns its
    // recorded backup.
    for (const bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup ? "with a backup" : "without a backup");
        const OffloadJob job = makeJob(withBackup);
        writeFile(job.jobDirectory() / "destinations.json", dataFile("destinations.json"));
        EXPECT_EQ(job.recordedPrimary(), "0f8e6b2c-5a1d-4c3e-9b7a-2d4e6f8a0b1c/262145");
        EXPECT_EQ(job.recordedBackup(),
                  withBackup ? std::optional<std::string>("9d3c1b5a-7e2f-4a6b-8c0d-1e3f5a7b9c2d/7") : std::nullopt);
        // A primary that is a number and not text makes the file unreadable, so nothing is taken
        // back from it.
        writeFile(job.jobDirectory() / "destinations.json", std::string("{\"primary\": 7}"));
        // With one card, identities[1] is the primary's own identity from the job record.
        EXPECT_EQ(job.recordedPrimary(), job.identities[1]);
    }
}

// A listing meanwhile never sweeps the new journal away as a failed creation's empty folder, nor
// lists it half-made as damaged.
TEST_F(OffloadJobCreation, AListingBesideTheCreationLeavesTheJournalWhole) {
    // The seam replaces the system calls for this scope only; each wrapper runs the real call and
    // lists the storage.
    ScopedSysCalls seam;
    seam->mkdir = mkdirThenList;
    seam->open = openThenList;
    seam->fsync = fsyncThenList;
    seam->renameNoReplace = renameThenList;
    storageListedBeside = storage;
    listedBeside.clear();
    const OffloadJob job = makeJob();
    // More than three listings show that the wrappers really ran at several steps of the creation.
    ASSERT_GT(listedBeside.size(), 3u);
    for (const OffloadJob::PendingJobs& listed : listedBeside) {
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // reached only when damaged is not empty.
        EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().folder << ": " << listed.damaged.front().sentence;
        // Each listing shows either no job at all or exactly the finished job, never a partial
        // one.
        EXPECT_TRUE(listed.jobs.empty() || listed.jobs == std::vector{job});
    }
    // A final survey with the fixture's roots must find the job once the creation is over.
    EXPECT_EQ(OffloadJob::survey(storage, roots).jobs, std::vector{job});
}

// defaultStorage uses XDG_DATA_HOME only when it is an absolute path, and otherwise falls back to
// HOME/.local/share.
TEST(OffloadJobStorage, DefaultsToTheUsersDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because the pointer from getenv may not survive the setenv calls below.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/srv/data home", 1);
    EXPECT_EQ(OffloadJob::defaultStorage(), "/srv/data home/Orvane/Interrupted Offloads");
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    // The fallback is only checked when HOME is set and absolute, since only then is the expected
    // path known.
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        EXPECT_EQ(OffloadJob::defaultStorage(), std::string(home) + "/.local/share/Orvane/Interrupted Offloads");
    }
    // Restores the variable exactly, unsetting it if it was unset, so later tests see the
    // environment they started with.
    if (saved) ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

using OffloadJobLock = JournalFixture;

// The lock is held through the FileHandle returned by acquire: a second acquire fails while it is
// open, both in this process and in a forked child.
TEST_F(OffloadJobLock, OneRunAtATimeEvenWithinOneProcess) {
    const OffloadJob job = makeJob();
    FileHandle first = job.acquire();
    EXPECT_TRUE(first.isOpen());
    // Which job: the window may hold several interrupted ones.
    const std::string running = "This offload is already running: its journal " + job.jobDirectory().string() +
                                " is in use by another run.";
    // The refusal names the journal folder, so the window can tell the user which job is busy.
    EXPECT_EQ(thrownError([&] { (void)job.acquire(); }).message(), running);

    // Another program is refused the same way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child calls _exit so that the forked copy runs no test teardown or exit handlers; exit
    // code 3 means refused with the same message, 0 means it got the lock, and 1 means anything
    // else.
    if (child == 0) {
        try {
            (void)job.acquire();
            ::_exit(0);
        } catch (const Error& error) {
            ::_exit(error.message() == running ? 3 : 1);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only 3 passes: the child must have been refused, and with exactly the same message.
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // Closing the first handle releases the lock, so the next acquire succeeds.
    EXPECT_EQ(first.close(), 0);
    FileHandle second = job.acquire();
    EXPECT_TRUE(second.isOpen());
}

// acquire with roots checks every folder against its recorded identity before locking.
TEST_F(OffloadJobLock, FoldersThatAreNoLongerTheSameAreRefused) {
    DestinationDrives drives({primary, backup});
    roots = drives.roots();
    const OffloadJob job = makeJob();
    // The backup's drive unplugged, the empty mount point it leaves at its path.
    fs::rename(backup, folder / "old backup");
    // An empty folder at the old path: the path still exists, but it is no longer the same folder.
    fs::create_directories(backup);
    drives.unplug(backup);
    EXPECT_EQ(thrownError([&] { (void)job.acquire(roots); }).message(),
              "Reconnect the original card and destination folders to resume this job. " + backup.string() +
                  " is not the folder the job started with.");
    // Puts the original backup back and plugs its drive in again, so the card check below is the
    // only failure.
    fs::remove(backup);
    fs::rename(folder / "old backup", backup);
    drives.plug(backup);

    // A card that is not there: its error, and the journal stays unlocked.
    fs::rename(card, folder / "elsewhere");
    // The missing card fails with ENOENT, not the reconnect message; the successful acquire below
    // shows that this failure left no lock held.
    EXPECT_EQ(thrownError([&] { (void)job.acquire(roots); }).errnum(), ENOENT);
    fs::rename(folder / "elsewhere", card);
    FileHandle handle = job.acquire(roots);
    EXPECT_TRUE(handle.isOpen());
}

TEST_F(OffloadJobLock, RemovedJournalCannotBeAcquired) {
    const OffloadJob job = makeJob();
    // With the journal folder gone, acquire fails with ENOENT.
    fs::remove_all(storage / job.id.text());
    EXPECT_EQ(thrownError([&] { (void)job.acquire(); }).errnum(), ENOENT);
}

// A FAT card as the desktop mounts it: identified by its volume UUID and the folder's place on it.
TEST(OffloadJobIdentity, CardVolumeByUUIDAndPlaceOnTheVolume) {
    // Builds a fake USB disk sdb with a partition sdb1 that has a volume UUID and is mounted as
    // vfat.
    FakeDiskTree tree;
    const auto disk = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/block", 8, 16, true);
    tree.partition(disk, "sdb1", 8, 17);
    tree.uuid("sdb1", "1234-ABCD");
    const fs::path mounted = tree.mount("CARD", 8, 17, "vfat", "/dev/sdb1");
    const fs::path clips = mounted / "DCIM";
    fs::create_directories(clips);
    TempFolder work;
    fs::create_directories(work / "primary");

    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = {mounted, clips},
                                               .primary = work / "primary",
                                               .storage = work / "storage",
                                               .roots = tree.roots()});
    // Two cards and a primary give three identities.
    ASSERT_EQ(job.identities.size(), 3u);
    // An identity is the volume UUID, two slashes, then the folder's path on the volume, which is
    // empty for the mount point itself.
    EXPECT_EQ(job.identities[0], "1234-ABCD//");
    EXPECT_EQ(job.identities[1], "1234-ABCD//DCIM");

    // The same card again, even with its folder found anew: the same identities.
    fs::rename(clips, mounted / "moved");
    fs::create_directories(clips);
    EXPECT_TRUE(job.acquire(tree.roots()).isOpen());

    // Another card (or the same one formatted) under the same path.
    fs::remove(tree.root() / "dev" / "disk" / "by-uuid" / "1234-ABCD");
    tree.uuid("sdb1", "9999-0000");
    EXPECT_EQ(thrownError([&] { (void)job.acquire(tree.roots()); }).message(),
              "Reconnect the original card and destination folders to resume this job. " + mounted.string() +
                  " is not the folder the job started with.");
}

// Each frozen record must decode to the values below and encode back to exactly the same text.
TEST(OffloadJobRecords, FrozenJournalFilesRead) {
    const std::string jobText = dataFile("job.json");
    const auto job = Json::decode<OffloadJob>(jobText);
    EXPECT_EQ(job.id.text(), "6F1C2B9E-3D4A-4E5F-8A7B-1C2D3E4F5A6B");
    EXPECT_EQ(job.name, "Day 1");
    ASSERT_EQ(job.cards.size(), 2u);
    EXPECT_EQ(job.cards[1], "/media/dit/B CAM");
    EXPECT_EQ(job.backup, "/mnt/Shuttle 2");
    EXPECT_TRUE(job.settings.writeASCMHL && job.settings.verifyReadBack && job.settings.analyzeDuringCopy);
    EXPECT_FALSE(job.settings.enableOnDeviceSpeech);
    EXPECT_EQ(job.settings.transcriptLocale, "en-US");
    EXPECT_EQ(job.identities.size(), 4u);
    EXPECT_EQ(job.storage, "/home/dit/.local/share/Orvane/Interrupted Offloads");
    EXPECT_EQ(Json::encode(job), jobText);

    const std::string rollText = dataFile("roll.json");
    const auto roll = Json::decode<OffloadJob::Roll>(rollText);
    EXPECT_EQ(roll.primary, "/mnt/RAID/Day_1/A001");
    ASSERT_EQ(roll.inventory.size(), 2u);
    EXPECT_EQ(roll.inventory[0].path, "CLIP/A001C001_250101.MXF");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so sizes must be read and written
    // as integers.
    EXPECT_EQ(roll.inventory[0].size, 9007199254740993);
    // Fractional seconds must come back with all their digits, compared with plain equality.
    EXPECT_EQ(roll.inventory[0].date.secondsSince2001, 757382400.1234567);
    // Rolls written without a folders key decode with folders empty, not as an empty list.
    EXPECT_FALSE(roll.folders.has_value()) << "written before rolls held the card's folders";
    EXPECT_EQ(Json::encode(roll), rollText);

    const std::string withFoldersText = dataFile("roll-folders.json");
    const auto withFolders = Json::decode<OffloadJob::Roll>(withFoldersText);
    EXPECT_EQ(withFolders.inventory.size(), 1u);
    EXPECT_EQ(withFolders.folders, (std::vector<std::string>{"DCIM", "DCIM/100MSDCF", "Lost Clips", "PRIVATE",
                                                             "PRIVATE/M4ROOT", "PRIVATE/M4ROOT/CLIP",
                                                             "PRIVATE/M4ROOT/SUB"}));
    EXPECT_EQ(Json::encode(withFolders), withFoldersText);
}

// A folder URL that names no absolute file path fails the record with the invalid file name
// error, whichever folder of the record holds it.
TEST(OffloadJobRecords, FolderURLsThatNameNoFileAreRefused) {
    // Three URL keys, each tried with four URLs: another scheme, a file URL naming a server host,
    // one with no absolute path, and one whose path decodes to a NUL byte.
    const Json::Value job = Json::Value::parse(dataFile("job.json"));
    for (const std::string key : {"primary", "backup", "storage"}) {
        for (const std::string url : {"https://example.com/RAID", "file://server/RAID", "file:RAID", "file:///RA%00ID"}) {
            SCOPED_TRACE(key + " " + url);
            Json::Value edited = job;
            edited[key] = url;
            const Error error = thrownError([&] { (void)Json::fromValue<OffloadJob>(edited); });
            EXPECT_EQ(error.domain(), "Orvane.File");
            EXPECT_EQ(error.code(), 258);
            EXPECT_EQ(error.message(), "The file name is invalid.");
            // The error carries the URL as written, so the user sees the text that was refused.
            EXPECT_EQ(error.path(), url);
        }
    }
    // Roll records check their primary URL the same way.
    Json::Value roll = Json::Value::parse(dataFile("roll.json"));
    roll["primary"] = "file:A001";
    EXPECT_EQ(thrownError([&] { (void)Json::fromValue<OffloadJob::Roll>(roll); }).code(), 258);
}

// Removing any key must fail with a message naming OffloadJob.<key>; only backup may be missing,
// and its absence leaves backup empty.
TEST(OffloadJobRecords, StrictReading) {
    const Json::Value job = Json::Value::parse(dataFile("job.json"));
    for (const auto& [key, value] : job.items()) {
        SCOPED_TRACE(key);
        Json::Value without = job;
        without.erase(key);
        if (key == "backup") {
            EXPECT_FALSE(Json::fromValue<OffloadJob>(without).backup.has_value());
            continue;
        }
        const Error error = thrownError([&] { (void)Json::fromValue<OffloadJob>(without); });
        EXPECT_NE(error.message().find("OffloadJob." + key), std::string::npos) << error.message();
    }
    const struct {
        const char* name;
        const char* key;
        Json::Value value;
    } wrong[] = {
        {"id that is not a UUID", "id", "../../etc"},
        {"card that is not a URL", "cards", Json::Value::array({"/no scheme"})},
        {"option as a number", "readBack", 1},
        {"identity as a number", "identities", Json::Value::array({7})},
    };
    // Each key with a value of the wrong kind fails too, with the key named in the message.
    for (const auto& row : wrong) {
        SCOPED_TRACE(row.name);
        Json::Value changed = job;
        changed[row.key] = row.value;
        const Error error = thrownError([&] { (void)Json::fromValue<OffloadJob>(changed); });
        EXPECT_NE(error.message().find(std::string("OffloadJob.") + row.key), std::string::npos) << error.message();
    }

    // A fractional size is refused; the message names the field path inside the item,
    // OffloadJob.Item.size.
    Json::Value item = Json::Value::parse(dataFile("roll.json"));
    item["inventory"][0]["size"] = 1.5;
    EXPECT_NE(thrownError([&] { (void)Json::fromValue<OffloadJob::Roll>(item); }).message().find("OffloadJob.Item.size"),
              std::string::npos);
}

// The values include a negative one, a fraction with no exact binary form, and the largest double,
// so encoding must write enough digits for each value to read back unchanged.
TEST(OffloadJobRecords, FractionalDatesComeBackExactly) {
    for (const double seconds : {757382400.1234567, 0.1, -1.0e-9, 7.0e8 + 1.0 / 3.0, 1.7976931348623157e308}) {
        SCOPED_TRACE(seconds);
        const OffloadJob::Roll roll{.primary = "/r", .inventory = {{.path = "a", .size = 1, .date = Date{seconds}}}};
        EXPECT_EQ(Json::decode<OffloadJob::Roll>(Json::encode(roll)).inventory[0].date.secondsSince2001, seconds);
    }
}

using PendingJobs = JournalFixture;

// pending starts empty, then lists the jobs sorted with case ignored and digits compared as
// numbers: Shoot 1, shoot 2, Shoot 10.
TEST_F(PendingJobs, ListedByNameInFileBrowserOrder) {
    EXPECT_TRUE(OffloadJob::pending(storage).empty());
    for (const char* name : {"Shoot 10", "shoot 2", "Shoot 1"}) {
        auto p = params();
        p.name = name;
        OffloadJob::create(p);
    }
    std::vector<std::string> names;
    for (const auto& job : OffloadJob::pending(storage)) names.push_back(job.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Shoot 1", "shoot 2", "Shoot 10"}));
}

// Of all the folders made below, only the valid journal created by makeJob may be listed.
TEST_F(PendingJobs, MalformedAndForeignJournalsAreSkipped) {
    const OffloadJob kept = makeJob();
    const auto folderFor = [&](const std::string& name) {
        fs::create_directories(storage / name);
        return storage / name;
    };
    // The kept job's record is the base for the altered copies below.
    const std::string jobText = FileSystem::readContents(storage / kept.id.text() / "job.json");
    const auto recordWith = [&](const char* key, Json::Value value) {
        Json::Value record = Json::Value::parse(jobText);
        record[key] = std::move(value);
        return record.dump();
    };

    folderFor(Uuid::random().text());                                   // creation failed before job.json
    fs::create_directories(folderFor(Uuid::random().text()) / "job.json");  // unreadable: a folder
    writeFile(folderFor(Uuid::random().text()) / "job.json", std::string("{\"id\":"));  // not JSON
    writeFile(folderFor(Uuid::random().text()) / "job.json", std::string("{\"name\":\"x\"}"));  // not a job
    // A valid record whose id differs from the folder's name.
    writeFile(folderFor(Uuid::random().text()) / "job.json", jobText);  // a copy under another id
    const std::string other = Uuid::random().text();
    Json::Value moved = Json::Value::parse(jobText);
    moved["id"] = other;
    // A record whose storage field names another folder, so it does not belong to this storage.
    moved["storage"] = urlOf(folder / "elsewhere").text;
    writeFile(folderFor(other) / "job.json", moved.dump());
    writeFile(storage / "stray file", std::string("x"));
    // A journal reached through a link in the storage folder lives elsewhere.
    TempFolder outside;
    const std::string linkedId = Uuid::random().text();
    writeFile(outside / linkedId / "job.json", recordWith("id", linkedId));
    // The linked record is valid and its id matches the link's name, so only the link itself keeps
    // it out of the list.
    fs::create_directory_symlink(outside / linkedId, storage / linkedId);

    const auto jobs = OffloadJob::pending(storage);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], kept);
}
