// A destination folder one level below the top of a drive of its own ("P/Shows") that leaves its
// path while its drive stays connected: moved off the drive and put back where it was (a folder
// of another file number), or another folder made at its path. The one put back holds the job's
// marked rolls: the resume, the listing and the end of the job take it back and go on. Any other
// folder there is named with the step that puts the destination back, never as a drive to
// reconnect; the drive unplugged is the drive's sentence, as before.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/fs/FileHandle.h"
#include "support/CardOffloadFixture.h"
#include "support/FakeDrives.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Hooks of the seam below, told before the kernel's call: each rename, each name removed below a
// folder held open, and each open of a path.
std::function<void(std::string_view to)> beforeRenameTo;
std::function<void(std::string_view name)> beforeUnlinkOf;
std::function<void(std::string_view path, int flags)> beforeOpenOf;

int renameHooked(const char* from, const char* to) {
    if (beforeRenameTo) beforeRenameTo(to);
    return FileSystem::defaultSysCalls().rename(from, to);
}

int unlinkatHooked(int folder, const char* name, int flags) {
    if (beforeUnlinkOf) beforeUnlinkOf(name);
    return FileSystem::defaultSysCalls().unlinkat(folder, name, flags);
}

int openHooked(const char* path, int flags, mode_t mode) {
    if (beforeOpenOf) beforeOpenOf(path, flags);
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

class DestinationPutBack : public CardOffloadFixture {
protected:
    // The drives' tops; each destination lies one level below.
    fs::path primaryDrive = folder / "primary SSD";
    fs::path backupDrive = folder / "backup SSD";
    DestinationDrives drives{{primaryDrive, backupDrive}};
    // On no drive of the table: off the destinations' drives.
    fs::path elsewhere = folder / "elsewhere";

    DestinationPutBack() {
        primary = primaryDrive / "Shows";
        backup = backupDrive / "Shows";
    }

    void SetUp() override {
        CardOffloadFixture::SetUp();
        roots = drives.roots();
        writeFile(card / "DCIM/D0001.MOV", randomBytes(300000, 1));
        writeFile(card / "DCIM/D0002.MOV", randomBytes(200000, 2));
        writeFile(card / "SOUND.WAV", randomBytes(5000, 3));
    }
    void TearDown() override {
        beforeRenameTo = nullptr;
        beforeUnlinkOf = nullptr;
        beforeOpenOf = nullptr;
    }

    void startOver() {
        for (const auto& each : {primary, backup, storage, elsewhere}) fs::remove_all(each);
        for (const auto& each : {primary, backup, elsewhere}) fs::create_directories(each);
        drives.plug(primaryDrive);
        drives.plug(backupDrive);
    }

    // A job of the card stopped once a file of it landed: its rolls hold this job's marker.
    OffloadJob stoppedJob() {
        const OffloadJob job = makeJob();
        EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);
        return job;
    }
    // A job of the card killed once it claimed its rolls, before their folders were made: only
    // the shoot folders are on the drives.
    OffloadJob claimedJob() {
        const OffloadJob job = makeJob();
        for (const auto& destination : {primary, backup}) fs::create_directories(destination / "Day 1");
        job.recordClaim(card, primary / "Day 1/A001", backup / "Day 1/A001");
        return job;
    }

    fs::path aside(const fs::path& destination) const {
        return elsewhere / destination.parent_path().filename() / destination.filename();
    }
    // The destination moved to another drive: nothing is left at its path.
    void moveOffItsDrive(const fs::path& destination) const {
        fs::create_directories(aside(destination).parent_path());
        fs::rename(destination, aside(destination));
    }
    // ... and put back where it was, as a move between drives makes it: the same folders and files,
    // their times kept, each a new one.
    void putBack(const fs::path& destination) const {
        const fs::path from = aside(destination);
        fs::copy(from, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& item : fs::recursive_directory_iterator(from))
            fs::last_write_time(destination / fs::relative(item.path(), from), fs::last_write_time(item.path()));
        fs::remove_all(from);
    }
    void moveOffItsDriveAndBack(const fs::path& destination) const {
        const std::string before = OffloadJob::identity(destination, roots);
        moveOffItsDrive(destination);
        putBack(destination);
        ASSERT_NE(OffloadJob::identity(destination, roots), before) << "put back as another folder of its drive";
    }

    // Both rolls hold the whole card with a sound history, and nothing of the job.
    void expectWholeRolls(const OffloadJob& job) const {
        for (const fs::path& roll : {primary / "Day 1/A001", backup / "Day 1/A001"}) {
            SCOPED_TRACE(roll.string());
            expectRollMatchesCard(roll, card, true);
            EXPECT_FALSE(fs::exists(roll / job.markerName()));
            EXPECT_FALSE(fs::exists(roll / job.stageName()));
            const auto report = ASCMHLWriter::verifyHistory(roll);
            EXPECT_TRUE(report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                        report.extraPaths.empty() && report.verifiedCount == 3);
        }
    }
};

const std::string removedOnPurpose =
    " If it was removed on purpose, start a new offload of the card instead: it copies the card whole to new roll "
    "folders.";

std::string notTheDestinationFound(const fs::path& destination) {
    return "\u201C" + destination.string() +
           "\u201D is not the destination folder this offload found: another folder stands at its path on its drive. "
           "Move that folder aside and put the destination folder back where it was, then resume the offload." +
           removedOnPurpose;
}

std::string goneOnItsDrive(const fs::path& destination, const fs::path& shown) {
    return "\u201C" + shown.string() + "\u201D, " +
           (shown == destination ? std::string("the destination folder of this offload,")
                                 : "which holds this offload\u2019s destination folder \u201C" + destination.string() +
                                       "\u201D,") +
           " is gone from where this offload found it on its drive, which is connected. Put it back where it was, "
           "then resume the offload." +
           removedOnPurpose;
}

}  // namespace

// Stopped, or killed between its claim and its roll folders, then either destination moved off its
// drive and put back where it was: the job stays offered and the window finds the destination
// ready, judged as the resume takes it; the resume takes it back, and the resume after it goes by
// it and finishes, and the finish clears every mark: both rolls whole.
TEST_F(DestinationPutBack, TheResumeTakesTheDestinationBackAndTheJobFinishesWhole) {
    for (const bool claimedOnly : {false, true}) {
        for (const bool onTheBackup : {false, true}) {
            SCOPED_TRACE(std::string(claimedOnly ? "only claimed, " : "stopped, ") +
                         (onTheBackup ? "the backup" : "the primary"));
            startOver();
            const fs::path destination = onTheBackup ? backup : primary;
            const OffloadJob job = claimedOnly ? claimedJob() : stoppedJob();
            moveOffItsDriveAndBack(destination);

            const auto listed = OffloadJob::survey(storage, roots);
            EXPECT_EQ(listed.jobs.size(), 1u);
            EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;
            const OffloadJob::FolderCheck check = job.checkFolder(destination, roots);
            EXPECT_TRUE(check.isOriginal()) << check.reason;

            EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);
            EXPECT_EQ(onTheBackup ? job.recordedBackup() : job.recordedPrimary(),
                      OffloadJob::identity(destination, roots))
                << "what the job goes by from now on";
            const auto results = runJournaled(job, {"A001"});
            EXPECT_TRUE(results.at(0).safeToFormat) << results.at(0).safeToFormatReason;
            finishWhole(job, results);
            expectWholeRolls(job);
        }
    }
}

// The primary moved off its drive as the finish sets its record aside: the finish keeps the
// journal for the roll that is not where the run made it, and once the folder is put back the
// listing takes it back and completes the finish, every mark cleared, both rolls whole. The same
// for the primary renamed on its drive just as the finish takes the roll's marker (the roll
// cleared, but no longer at its path): never the drive to reconnect.
TEST_F(DestinationPutBack, AFinishKeptForTheDestinationMovedOffItsDriveIsCompletedOnceItIsBack) {
    for (const bool asTheMarkerGoes : {false, true}) {
        SCOPED_TRACE(asTheMarkerGoes ? "renamed on its drive as the marker goes" : "moved off its drive");
        startOver();
        const OffloadJob job = makeJob();
        const auto results = runJournaled(job, {"A001"});
        ASSERT_TRUE(results.at(0).safeToFormat) << results.at(0).safeToFormatReason;
        const fs::path renamed = primaryDrive / "Shows (renamed)";
        {
            ScopedSysCalls calls;
            calls->rename = renameHooked;
            calls->unlinkat = unlinkatHooked;
            bool moved = false;
            const auto move = [&] {
                if (std::exchange(moved, true)) return;
                if (asTheMarkerGoes)
                    fs::rename(primary, renamed);
                else
                    moveOffItsDrive(primary);
            };
            beforeRenameTo = [&](std::string_view to) {
                if (!asTheMarkerGoes && to.ends_with("/finished.json")) move();
            };
            beforeUnlinkOf = [&](std::string_view name) {
                if (asTheMarkerGoes && name == job.markerName()) move();
            };
            const auto lacking = job.finish(roots);
            ASSERT_TRUE(moved);
            ASSERT_EQ(lacking.size(), 1u);
            EXPECT_EQ(lacking[0].roll, primary / "Day 1/A001");
            EXPECT_EQ(lacking[0].sentence.find("econnect"), std::string::npos) << lacking[0].sentence;
        }
        auto listed = OffloadJob::survey(storage, roots);
        ASSERT_EQ(listed.damaged.size(), 1u);
        EXPECT_EQ(listed.damaged[0].kind, OffloadJob::DamagedJournal::Kind::rollLacking);

        if (asTheMarkerGoes)
            fs::rename(renamed, primary);
        else
            putBack(primary);
        listed = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(listed.jobs.empty());
        EXPECT_TRUE(listed.damaged.empty()) << listed.damaged.front().sentence;
        EXPECT_EQ(listed.cleared, (std::vector<fs::path>{primary / "Day 1/A001", backup / "Day 1/A001"}));
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        expectWholeRolls(job);
    }
}

// A job given up on after its backup was moved off its drive and put back takes its marks from
// both rolls; with another folder at the backup's path instead, that roll is named with why.
TEST_F(DestinationPutBack, EndingAJobTakesItsMarksFromTheDestinationPutBack) {
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another folder at the backup's path" : "the backup put back");
        startOver();
        const OffloadJob job = stoppedJob();
        if (another) {
            moveOffItsDrive(backup);
            fs::create_directories(backup);
        } else {
            moveOffItsDriveAndBack(backup);
        }
        const OffloadJob::Ended ended = OffloadJob::end(storage, job.jobDirectory(), roots);
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        for (const fs::path& roll : {primary / "Day 1/A001", backup / "Day 1/A001"}) {
            EXPECT_FALSE(fs::exists(roll / job.markerName())) << roll;
            EXPECT_FALSE(fs::exists(roll / job.stageName())) << roll;
        }
        if (another) {
            EXPECT_EQ(ended.marked, (std::vector<OffloadJob::MarkedRoll>{
                                        {backup / "Day 1/A001",
                                         "another folder stands at its path on its drive, not the folder the offload "
                                         "started with"}}));
        } else {
            EXPECT_TRUE(ended.marked.empty()) << ended.marked.front().reason;
        }
    }
}

// What stands at the primary's path once the folder the job found is moved off its drive: only a
// real folder on the primary's own drive that holds one of the job's rolls, reached without a
// link and carrying the job's marker for its card, is the destination put back; while no roll is
// recorded there yet, any real folder on that drive is. Anything else is refused by name.
TEST_F(DestinationPutBack, OnlyAFolderHoldingAMarkedRollOfTheJobIsTakenForTheDestinationPutBack) {
    const fs::path roll = fs::path("Day 1") / "A001";
    struct Case {
        const char* name;
        std::function<void(const OffloadJob& job)> stand;  // what is put at the primary's path
        bool taken;
        std::string refusal = {};  // else: the sentence of the resume
        bool run = true;           // a roll recorded on the primary
    };
    const auto copyBack = [&](const OffloadJob&) { putBack(primary); };
    const auto withRoll = [&](const OffloadJob& job, const std::string& mark) {
        fs::create_directories(primary / roll);
        if (!mark.empty()) writeFile(primary / roll / job.markerName(), mark);
    };
    const std::vector<Case> cases = {
        {"the destination put back", copyBack, true},
        {"an empty folder", [&](const OffloadJob&) { fs::create_directories(primary); }, false,
         notTheDestinationFound(primary)},
        {"the roll's folders, without the marker", [&](const OffloadJob& job) { withRoll(job, ""); }, false,
         notTheDestinationFound(primary)},
        {"the roll, its marker naming another card", [&](const OffloadJob& job) { withRoll(job, "card-7"); }, false,
         notTheDestinationFound(primary)},
        {"the roll, its marker a link to the marker",
         [&](const OffloadJob& job) {
             fs::create_directories(primary / roll);
             fs::create_symlink(aside(primary) / roll / job.markerName(), primary / roll / job.markerName());
         },
         false, notTheDestinationFound(primary)},
        {"the roll's shoot folder a link to the one moved away",
         [&](const OffloadJob&) {
             fs::create_directories(primary);
             fs::create_directory_symlink(aside(primary) / "Day 1", primary / "Day 1");
         },
         false, notTheDestinationFound(primary)},
        {"a link to a copy of the destination",
         [&](const OffloadJob&) {
             fs::copy(aside(primary), elsewhere / "copy", fs::copy_options::recursive);
             fs::create_directory_symlink(elsewhere / "copy", primary);
         },
         false,
         "\u201C" + primary.string() +
             "\u201D is a symbolic link where a folder belongs; it is not followed. Remove the link (or, if the folder "
             "was moved to where it leads, move the folder back in its place), then resume the offload."},
        {"the destination put back while its drive is unplugged, on the disk that holds the mount point",
         [&](const OffloadJob&) {
             drives.unplug(primaryDrive);
             putBack(primary);
         },
         false,
         "Reconnect the original card and destination folders to resume this job. " + primary.string() +
             " is not the folder the job started with."},
        {"an empty folder, no roll recorded yet", [&](const OffloadJob&) { fs::create_directories(primary); }, true, {},
         false},
        {"an empty folder, the card's record unreadable",
         [&](const OffloadJob& job) {
             fs::create_directories(primary);
             writeFile(job.cardDirectory(card) / "claim.json", std::string("{ not a record"));
         },
         false, notTheDestinationFound(primary), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        const OffloadJob job = c.run ? stoppedJob() : makeJob();
        const auto recorded = job.recordedPrimary();
        moveOffItsDrive(primary);
        c.stand(job);

        EXPECT_EQ(job.putBack(primary, roots).has_value(), c.taken);
        EXPECT_EQ(job.checkFolder(primary, roots).isOriginal(), c.taken) << job.checkFolder(primary, roots).reason;
        if (c.taken) {
            EXPECT_TRUE(job.acquire(roots).isOpen());
            EXPECT_EQ(job.recordedPrimary(), OffloadJob::identity(primary, roots));
            EXPECT_EQ(contentsOf(job.jobDirectory() / "destinations.json"),
                      "{\"primary\":\"" + OffloadJob::identity(primary, roots) + "\"}");
            continue;
        }
        const Error refusal = thrownError([&] { (void)job.acquire(roots); });
        EXPECT_EQ(refusal.message(), c.refusal);
        EXPECT_EQ(job.recordedPrimary(), recorded) << "nothing taken";
        EXPECT_FALSE(fs::exists(job.jobDirectory() / "destinations.json"));
    }
}

// Each way a destination two levels below its drive's top leaves its path, and what the job says
// of it: on its drive, which is connected, the level at fault with the step that puts it back
// (which the user clears, so it never counts toward a damaged job); else the drive to reconnect.
TEST_F(DestinationPutBack, EachWayTheDestinationLeavesItsPathIsToldByWhetherItsDriveIsThere) {
    using State = OffloadJob::FolderState;
    const fs::path work = primaryDrive / "Work";
    const fs::path shows = work / "Shows";
    const fs::path via = folder / "via";  // a link to the primary drive's "Work"
    struct Case {
        const char* name;
        fs::path destination;  // as the job names it
        std::function<void()> leave;
        State state;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"renamed on its drive", shows, [&] { fs::rename(shows, work / "Shows (old)"); }, State::moved,
         goneOnItsDrive(shows, shows)},
        {"the folder above it renamed on its drive", shows, [&] { fs::rename(work, primaryDrive / "Work (old)"); },
         State::moved, goneOnItsDrive(shows, work)},
        {"another folder made at its path on its drive", shows,
         [&] {
             fs::rename(shows, work / "Shows (old)");
             fs::create_directories(shows);
         },
         State::replaced, notTheDestinationFound(shows)},
        {"picked through a link above it, then renamed", via / "Shows",
         [&] { fs::rename(shows, work / "Shows (old)"); }, State::moved, goneOnItsDrive(via / "Shows", via / "Shows")},
        {"its drive unplugged, the empty mount point left", shows,
         [&] {
             fs::rename(primaryDrive, elsewhere / "unplugged");
             fs::create_directories(primaryDrive);
             drives.unplug(primaryDrive);
         },
         State::notConnected,
         "Reconnect the original card and destination folders to resume this job. " + shows.string() +
             ": the drive the interrupted offload started with is not connected."},
        {"its drive unplugged, a folder made at its path on the disk that holds the mount point", shows,
         [&] {
             fs::rename(primaryDrive, elsewhere / "unplugged");
             fs::create_directories(shows);
             drives.unplug(primaryDrive);
         },
         State::notConnected,
         "Reconnect the original card and destination folders to resume this job. " + shows.string() +
             " is not the folder the job started with."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        fs::remove_all(work);
        fs::remove_all(via);
        fs::create_directories(shows);
        fs::create_directory_symlink(work, via);
        const OffloadJob job = OffloadJob::create(
            {.name = "Day 1", .cards = {card}, .primary = c.destination, .storage = storage, .roots = roots});
        // A roll on record there: a folder found at its path without it is not the destination put back.
        fs::create_directories(c.destination / "Day 1/A001");
        job.recordRoll({.source = card, .primary = c.destination / "Day 1/A001"});
        c.leave();

        const OffloadJob::FolderCheck check = job.checkFolder(c.destination, roots);
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.reason, OffloadJob::sentenceOf(c.state));
        const Error refusal = thrownError([&] { (void)job.acquire(roots); });
        EXPECT_EQ(refusal.message(), c.sentence);
        const bool onItsDrive = c.state != State::notConnected;
        EXPECT_EQ(OffloadErrors::saysTheUserClearsIt(refusal), onItsDrive);
        if (onItsDrive) {
            EXPECT_EQ(refusal.message().find("econnect"), std::string::npos);
            EXPECT_EQ(check.reason.find("not connected"), std::string::npos);
        }
        EXPECT_EQ(OffloadErrors::saysDestinationWentAway(refusal), false);
    }
}

// Either destination moved off its drive while a copy of the card is read back from it: the run
// names the destination gone from its place on its drive, which is there, as it happens and at
// its end, never the drive gone; the job waits to be resumed, its failure not counted. Its drive
// unplugged instead, the run says so in the drive's sentences.
TEST_F(DestinationPutBack, TheDestinationMovedOffItsDriveDuringAReadBackIsNotTakenForItsDriveGone) {
    for (const bool unplugged : {false, true}) {
        for (const bool onTheBackup : {false, true}) {
            SCOPED_TRACE(std::string(unplugged ? "unplugged, " : "moved off, ") +
                         (onTheBackup ? "the backup" : "the primary"));
            startOver();
            fs::remove_all(card);
            writeFile(card / "DCIM/D0001.MOV", randomBytes(2 << 20, 4));
            const fs::path destination = onTheBackup ? backup : primary;
            const fs::path drive = destination.parent_path();
            const OffloadJob job = makeJob();
            ScopedSysCalls calls;
            calls->open = openHooked;
            bool moved = false;
            beforeOpenOf = [&](std::string_view path, int flags) {
                if (moved || (flags & (O_WRONLY | O_RDWR | O_CREAT)) || !path.ends_with("/0.partial") ||
                    !seenPath(path).starts_with((destination / "").string()))
                    return;
                moved = true;
                // Copied to another drive, then removed from its own: what the run holds open is gone.
                fs::create_directories(aside(destination).parent_path());
                fs::copy(destination, aside(destination), fs::copy_options::recursive);
                fs::remove_all(destination);
                // Or the drive gone with it, its empty mount point left.
                if (unplugged) drives.unplug(drive);
            };
            std::vector<std::string> told;
            const FileHandle lock = job.acquire(roots);
            auto p = params();
            p.job = job;
            p.settings = job.settings;
            p.settings.verifyReadBack = true;
            p.onFailure = [&](const Error& error) { told.push_back(error.message()); };
            const Error error = thrownError([&] { (void)Engine::offloadCard(p); });
            beforeOpenOf = nullptr;
            ASSERT_TRUE(moved);
            const std::string said =
                unplugged ? "Read-back failed for DCIM/D0001.MOV on " + std::string(onTheBackup ? "Backup" : "Primary") +
                                " SSD at " + (destination / "Day 1/A001").string() +
                                ": the destination went away (disconnected or unmounted)."
                          : goneOnItsDrive(destination, destination);
            EXPECT_EQ(error.message(), said);
            EXPECT_EQ(told, std::vector<std::string>{said});
            EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json"));
            EXPECT_EQ(OffloadJob::survey(storage, roots).jobs.size(), 1u);
        }
    }
}
