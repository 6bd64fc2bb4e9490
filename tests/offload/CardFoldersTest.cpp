// A roll holds the card as it was: every folder, empty ones too, in a journaled run fresh or
// resumed, and again after a repair from its twin.
#include "offload/ASCMHLWriter.h"
#include "offload/C4Identifier.h"
#include "offload/RollRepair.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/FileContents.h"
#include "support/CardOffloadFixture.h"
#include "support/FakeDrives.h"
#include "support/MovedFolder.h"
#include "support/ScopedTmpfs.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

// Puts a link to `outside` or a plain file at `standing` below the roll, in place of its top folder
// ("EMPTY", "Clips") and all it held; returns where it stands.
fs::path standInPlaceOfEmpty(const fs::path& roll, const char* standing, bool link, const fs::path& outside) {
    const fs::path at = roll / standing;
    fs::remove_all(roll / *fs::path(standing).begin());
    fs::create_directories(at.parent_path());
    if (link)
        fs::create_directory_symlink(outside, at);
    else
        writeFile(at, std::string("not a folder"));
    return at;
}

// A card's history as other tools write it: each file's xxh64 and an entry for each folder.
void sealListingFolders(const fs::path& card) {
    std::string hashes;
    for (const auto& entry : Engine::scanCard(card)) {
        const std::string bytes = contentsOf(entry.sourceURL);
        hashes += "    <hash><path>" + entry.relativePath + "</path><xxh64 action=\"original\">" +
                  XXHash64::hash(std::vector<std::uint8_t>(bytes.begin(), bytes.end())) + "</xxh64></hash>\n";
    }
    for (const auto& path : Engine::scanCardWithFolders(card).folders)
        hashes += "    <directoryhash><path>" + path +
                  "</path><content><xxh64>1111111111111111</xxh64></content>"
                  "<structure><xxh64>2222222222222222</xxh64></structure></directoryhash>\n";
    const std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
        "  <creatorinfo><tool version=\"9\">other</tool></creatorinfo>\n"
        "  <processinfo><process>in-place</process></processinfo>\n  <hashes>\n" +
        hashes + "  </hashes>\n</hashlist>\n";
    const std::string name = "0001_other_2025-01-01_000000Z.mhl";
    writeFile(card / "ascmhl" / name, manifest);
    const std::vector<std::uint8_t> bytes(manifest.begin(), manifest.end());
    writeFile(card / "ascmhl/ascmhl_chain.xml",
              ASCMHLWriter::buildChainXML({{.sequenceNr = 1, .path = name, .c4 = C4Identifier::id(bytes)}}));
}

class CardFolders : public CardOffloadFixture {
protected:
    // Clips, and empty folders at the root and deeper beside a system folder that is never copied.
    void fillCard(bool sealed) const {
        writeFile(card / "PRIVATE/M4ROOT/CLIP/C0001.MP4", randomBytes(9000, 1));
        writeFile(card / "PRIVATE/M4ROOT/CLIP/C0002.MP4", randomBytes(7000, 2));
        for (const char* empty : {"PRIVATE/M4ROOT/SUB", "DCIM/100MSDCF", "EMPTY", ".Trashes/501"})
            fs::create_directories(card / empty);
        if (sealed) sealListingFolders(card);
    }

    // The job of card "A001" run to its end: safe, finished without a trace, and both rolls at
    // "Day 1/A001" hold the card with a sound history of `files` files.
    void expectRunsWhole(const OffloadJob& job, std::int64_t files) const {
        const auto results = runJournaled(job, {"A001"});
        EXPECT_TRUE(results.at(0).safeToFormat) << results.at(0).safeToFormatReason;
        EXPECT_EQ(results.at(0).primaryRoot, primary / "Day 1/A001");
        finishWhole(job, results);
        for (const fs::path& made : {primary / "Day 1/A001", backup / "Day 1/A001"}) {
            expectRollMatchesCard(made, card, true);
            const auto report = ASCMHLWriter::verifyHistory(made);
            EXPECT_TRUE(report.chainIntact && report.missingPaths.empty() && report.mismatchedPaths.empty() &&
                        report.extraPaths.empty() && report.verifiedCount == files)
                << made;
        }
    }

    static constexpr uid_t nobody = 65534;

    // Runs `offload` in a process of its own, as another user unless `asRoot`, with the
    // destinations and the journal's storage made afresh and given to that user. The process's
    // exit status: 0 when it met no failure; its words are on standard output.
    template <class Offload>
    int inItsOwnProcess(bool asRoot, Offload&& offload) const {
        for (const auto& place : {primary, backup, storage}) {
            fs::remove_all(place);
            fs::create_directories(place);
            if (::chown(place.c_str(), nobody, nobody) != 0) return -1;
        }
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
            if (!asRoot && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(3);
            try {
                offload();
            } catch (const std::exception& error) {
                std::printf("the offload failed: %s\n", error.what());
                std::fflush(stdout);
                ::_exit(2);
            }
            std::fflush(stdout);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    void expectEveryFolder(const fs::path& roll, std::int64_t files = 2) const {
        SCOPED_TRACE(roll.string());
        for (const auto& path : Engine::scanCardWithFolders(card).folders)
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(roll / path))) << path;
        EXPECT_FALSE(fs::exists(roll / ".Trashes"));
        const auto report = ASCMHLWriter::verifyHistory(roll);
        EXPECT_TRUE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, files);
        EXPECT_TRUE(report.missingPaths.empty() && report.mismatchedPaths.empty() && report.extraPaths.empty())
            << (report.missingPaths.empty() ? "" : report.missingPaths.front());
    }
};

}  // namespace

// Fresh, stopped after a file and resumed, resumed from a roll record written before records
// listed the card's folders, and resumed after its verdict with an empty folder gone from the card
// and the roll meanwhile: both rolls hold every folder the roll was recorded with and the job
// finishes. A roll that loses an empty folder is told by its history where the card's lists it,
// and gets it back from its twin either way.
TEST_F(CardFolders, EveryFolderReachesBothRollsAndComesBackWithARepair) {
    struct Case {
        const char* name;
        bool stopped;
        bool oldRecord;  // the roll record of the stopped run loses its "folders"
        const char* gone = nullptr;  // an empty folder removed from the card and the primary roll after the verdict
    };
    for (const bool sealed : {false, true}) {
        for (const Case c : {Case{"fresh", false, false}, Case{"stopped and resumed", true, false},
                             Case{"resumed from an older roll record", true, true},
                             Case{"an empty folder gone before the resume", false, false, "DCIM/100MSDCF"}}) {
            SCOPED_TRACE(std::string(sealed ? "sealed, " : "plain, ") + c.name);
            for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
            fs::create_directories(primary);
            fs::create_directories(backup);
            fillCard(sealed);

            const OffloadJob job = makeJob();
            if (c.stopped) {
                EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);
            }
            if (c.oldRecord) {
                const fs::path record = job.cardDirectory(card) / "roll.json";
                Json::Value roll = Json::Value::parse(FileSystem::readContents(record));
                ASSERT_NE(roll.find("folders"), roll.end());
                roll.erase("folders");
                writeFile(record, Json::dump(roll));
            }
            if (c.gone) {
                // Stopped after its verdict, before its finish.
                const auto first = runJournaled(job, {"A001"});
                fs::remove(card / c.gone);
                ASSERT_TRUE(fs::remove(first.at(0).primaryRoot / c.gone));
            }
            const auto results = runJournaled(job, {"A001"});
            finishWhole(job, results);
            const fs::path primaryRoll = results.at(0).primaryRoot;
            const fs::path backupRoll = *results.at(0).backupRoot;
            expectEveryFolder(primaryRoll);
            expectEveryFolder(backupRoll);
            if (c.gone) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(primaryRoll / c.gone)));
            }

            fs::remove(backupRoll / "PRIVATE/M4ROOT/SUB");
            EXPECT_EQ(ASCMHLWriter::verifyHistory(backupRoll).missingPaths,
                      sealed ? std::vector<std::string>{"PRIVATE/M4ROOT/SUB"} : std::vector<std::string>{});
            const RollRepair repair(backupRoll, primaryRoll);
            EXPECT_EQ(repair.paths, std::vector<std::string>{"PRIVATE/M4ROOT/SUB"});
            EXPECT_EQ(repair.apply(), 1);
            expectEveryFolder(backupRoll);
        }
    }
}

// An ext4 drive offloaded as a card: its "lost+found" at the top, root's alone, holding a file its
// check recovered. Another user passes it over, so the card reaches both rolls whole, fresh and
// stopped and resumed (the resume's scan agreeing with the first), and the job finishes; but where
// the card's history lists it, the verdict is not safe and names it. Root copies it like any
// folder: both rolls hold it and verify.
TEST_F(CardFolders, AWholeDrivesLostAndFoundStopsNoOtherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "it gives the drive's lost+found to root and runs the offload as another user";
    ScopedTmpfs drive(card, "size=4m,mode=0755");
    if (!drive.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(drive.error());
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    struct Case {
        const char* name;
        bool asRoot;
        bool sealed;  // by a history that lists every folder, lost+found included
        bool stopped;
        const char* reason = nullptr;  // when not safe
    };
    for (const Case c :
         {Case{"another user, fresh", false, false, false}, Case{"another user, stopped and resumed", false, false, true},
          Case{"another user, sealed", false, true, false,
               "The card\u2019s ASC MHL history lists lost+found and 1 more file, which this user is not allowed to read, "
               "so the offload does not copy them. Check the card before formatting it."},
          Case{"root", true, false, false}, Case{"root, sealed", true, true, true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& item : fs::directory_iterator(card)) fs::remove_all(item.path());
        writeFile(card / "PRIVATE/M4ROOT/CLIP/C0001.MP4", randomBytes(9000, 1));
        writeFile(card / "PRIVATE/M4ROOT/CLIP/C0002.MP4", randomBytes(7000, 2));
        fs::create_directories(card / "DCIM/100MSDCF");
        writeFile(card / "lost+found/#1234", randomBytes(100, 3));
        ASSERT_EQ(::chmod((card / "lost+found").c_str(), 0700), 0);
        if (c.sealed) sealListingFolders(card);
        const int status = inItsOwnProcess(c.asRoot, [&] {
            const OffloadJob job = makeJob();
            const auto results = runJournaledToTheEnd(job, {"A001"}, c.stopped);
            EXPECT_EQ(results.at(0).safeToFormat, c.reason == nullptr) << results.at(0).safeToFormatReason;
            if (c.reason) {
                EXPECT_EQ(results.at(0).safeToFormatReason, c.reason);
            }
            finishWhole(job, results);
        });
        ASSERT_EQ(status, 0) << "in the offload's own process (its words above)";
        for (const fs::path& roll : {primary / "Day 1/A001", backup / "Day 1/A001"}) {
            SCOPED_TRACE(roll.string());
            if (c.asRoot) {
                expectEveryFolder(roll, 3);
                expectRollMatchesCard(roll, card, !c.sealed);  // a roll's history is its own
                EXPECT_EQ(contentsOf(roll / "lost+found/#1234"), contentsOf(card / "lost+found/#1234"));
            } else if (!c.sealed) {
                // Root's scan of the card holds lost+found; this user's did not.
                expectRollMatchesCard(roll, card, false);
                EXPECT_TRUE(fs::is_directory(roll / "DCIM/100MSDCF"));
                EXPECT_FALSE(fs::exists(roll / "lost+found"));
                const auto report = ASCMHLWriter::verifyHistory(roll);
                EXPECT_EQ(report.verifiedCount, 2);
                EXPECT_TRUE(report.missingPaths.empty() && report.mismatchedPaths.empty() && report.extraPaths.empty());
            } else {
                EXPECT_EQ(ASCMHLWriter::verifyHistory(roll).missingPaths,
                          (std::vector<std::string>{"lost+found/#1234", "lost+found"}));
            }
        }
    }
}

// Only a lost+found at the top of a mounted file system is the drive's own: root's alone below the
// top of a drive, or at the top of a card that is a folder on a drive, it is the card's, and
// another user's scan stops there as at any folder it may not read, before anything is copied.
TEST_F(CardFolders, ALostAndFoundElsewhereStopsTheScanOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "it gives the lost+found to root and runs the offload as another user";
    const fs::path mounted = folder / "drive";
    ScopedTmpfs drive(mounted, "size=4m,mode=0755");
    if (!drive.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(drive.error());
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    struct Case {
        const char* name;
        fs::path card;
        const char* lostAndFound;  // on the card
    };
    for (const Case& c : {Case{"below the top of a drive", mounted, "DCIM/lost+found"},
                          Case{"at the top of a card folder on a drive", mounted / "CARD", "lost+found"}}) {
        SCOPED_TRACE(c.name);
        for (const auto& item : fs::directory_iterator(mounted)) fs::remove_all(item.path());
        card = c.card;
        writeFile(card / "DCIM/A001.MOV", randomBytes(9000, 1));
        writeFile(card / c.lostAndFound / "#1234", randomBytes(100, 3));
        ASSERT_EQ(::chmod((card / c.lostAndFound).c_str(), 0700), 0);
        const int status = inItsOwnProcess(false, [&] {
            const Error error = thrownError([&] { (void)Engine::offloadCard(params()); });
            EXPECT_EQ(error.errnum(), EACCES) << error.message();
            EXPECT_EQ(error.path(), (card / c.lostAndFound).string());
        });
        EXPECT_EQ(status, 0) << "in the offload's own process (its words above)";
        EXPECT_TRUE(fs::is_empty(primary));
        EXPECT_TRUE(fs::is_empty(backup));
    }
}

// A run stopped, then resumed with a link or a file where a folder of the card belongs in the
// primary roll, or with the shoot folder a link on the destination: nothing is made where the link
// leads, every resume refuses naming what stands there and the step that clears it, the job stays
// to be resumed however often it is refused, and once what stands there is gone the resume
// finishes whole.
TEST_F(CardFolders, AResumeMakesNoFolderThroughALinkOrAFileInTheRoll) {
    struct Case {
        const char* name;
        const char* standing;  // in the primary roll, in place of the folder
        bool link;             // a link to an empty folder outside the roll; else a plain file
        bool stoppedAfterVerdict = false;  // else stopped once a file landed
        // The shoot folder instead, on the destination: moved aside with its roll (put back once
        // the link is gone) when the run had reserved it; else linked before the first run.
        bool shootFolder = false;
        bool dangling = false;  // the shoot folder's link leads nowhere
    };
    const fs::path outside = folder / "outside";
    const fs::path aside = folder / "aside";
    for (const Case c : {Case{"a link in place of a folder", "EMPTY", true},
                         Case{"a link in place of a folder, after the verdict", "EMPTY", true, true},
                         Case{"a link in place of the deepest folder", "EMPTY/DEEP", true},
                         Case{"a file in place of a folder", "EMPTY", false},
                         Case{"a file in place of a folder of copies", "Clips", false},
                         Case{"a link out of the roll in place of a folder of copies", "Clips", true},
                         Case{"the shoot folder a link before the card got its roll", "", true, false, true},
                         Case{"the shoot folder a link to nothing before the card got its roll", "", true, false, true,
                              true},
                         Case{"the shoot folder a link in place of its roll's", "", true, true, true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, primary, backup, storage, outside, aside}) fs::remove_all(place);
        for (const auto& place : {primary, backup, outside, aside}) fs::create_directories(place);
        writeFile(card / "A.mov", randomBytes(5000, 1));
        writeFile(card / "B.mov", randomBytes(5000, 2));
        writeFile(card / "Clips/C.mov", randomBytes(5000, 3));
        fs::create_directories(card / "EMPTY/DEEP");

        const OffloadJob job = makeJob();
        const fs::path roll = primary / "Day 1/A001";
        fs::path standing = primary / "Day 1";
        if (c.shootFolder && !c.stoppedAfterVerdict) {
            fs::create_directory_symlink(c.dangling ? folder / "nowhere" : outside, standing);
        } else {
            if (c.stoppedAfterVerdict) {
                ASSERT_TRUE(runJournaled(job, {"A001"}).at(0).safeToFormat);
            } else {
                EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);
            }
            if (c.shootFolder) {
                fs::rename(standing, aside / "Day 1");
                fs::create_directory_symlink(aside / "Day 1", standing);
            } else {
                standing = standInPlaceOfEmpty(roll, c.standing, c.link, outside);
            }
        }
        // A copy's way through a link is refused by where it leads, before anything is written.
        const bool wayOfACopy = c.link && std::string_view(c.standing) == "Clips";
        const std::string refusal =
            wayOfACopy
                ? "File resolves outside the reserved roll " + roll.string() + ": Clips/C.mov. \u201C" +
                      standing.string() +
                      "\u201D is a symbolic link that leads out of the roll: remove the link, then resume the offload."
                : "\u201C" + standing.string() +
                      (c.link ? "\u201D is a symbolic link where a folder belongs; it is not followed. Remove the "
                                "link (or, if the folder was moved to where it leads, move the folder back in its "
                                "place), then resume the offload."
                              : "\u201D is a file where a folder belongs. Move or remove that file, then resume the "
                                "offload.");
        for (const char* attempt : {"first", "second", "third"}) {
            SCOPED_TRACE(attempt);
            EXPECT_EQ(thrownError([&] { (void)runJournaled(job, {"A001"}); }).message(), refusal);
            EXPECT_TRUE(fs::is_empty(outside)) << "something was made outside the roll";
            EXPECT_FALSE(fs::exists(folder / "nowhere")) << "made where a link leads";
            const auto found = OffloadJob::survey(storage);
            EXPECT_EQ(found.jobs.size(), 1u) << "the job is kept to be resumed";
            EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
            EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json")) << "not counted as a failure";
        }

        fs::remove(standing);
        if (c.shootFolder && c.stoppedAfterVerdict) fs::rename(aside / "Day 1", standing);
        expectRunsWhole(job, 3);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(roll / "EMPTY/DEEP")));
    }
}

// A run stopped mid-card, then its roll or the shoot folder above it moved away from the primary,
// with nothing, a link (to where it went, to nothing, to the next roll) or a file left in its
// place: every resume refuses naming the folder that is gone or what stands in its place with the
// step that clears it, the job stays to be resumed, nothing is made where a link leads, and once
// the folder is back where it was the resume finishes whole.
TEST_F(CardFolders, AResumeOfARollNotWhereTheJobMadeItWaitsForItsFolder) {
    struct Case {
        const char* name;
        const char* moved;  // below the primary; empty: the primary destination folder itself
        LeftInPlace left;
    };
    const fs::path aside = folder / "aside";
    const fs::path nowhere = folder / "nowhere";
    std::vector<Case> cases;
    for (const char* moved : {"Day 1/A001", "Day 1", ""})
        for (const auto& [left, how] : everyWayLeft) cases.push_back({how, moved, left});
    cases.push_back({"a new folder made in its place", "Day 1/A001", LeftInPlace::emptyFolder});
    cases.push_back({"a new folder made in its place", "", LeftInPlace::emptyFolder});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moved) + " " + c.name);
        for (const auto& place : {card, primary, backup, storage, aside}) fs::remove_all(place);
        for (const auto& place : {primary, backup, aside}) fs::create_directories(place);
        writeFile(card / "A.mov", randomBytes(5000, 1));
        writeFile(card / "Clips/C.mov", randomBytes(5000, 3));
        fs::create_directories(card / "EMPTY/DEEP");
        const OffloadJob job = makeJob();
        EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);

        const fs::path roll = primary / "Day 1/A001";
        const bool destination = !*c.moved;
        const fs::path moved = destination ? primary : primary / c.moved;
        moveAway(moved, aside / moved.filename(), c.left, nowhere);
        if (destination && c.left == LeftInPlace::linkToIt) {
            // Reached through a link, the destination is still the folder the job recorded.
            expectRunsWhole(job, 2);
            continue;
        }
        const std::string removedOnPurpose =
            " If it was removed on purpose, start a new offload of the card instead: it copies the card whole to "
            "new roll folders.";
        const std::string gone =
            destination
                ? "\u201C" + moved.string() +
                      "\u201D, the destination folder of this offload, is gone from where this offload found it on "
                      "its drive, which is connected. Put it back where it was, then resume the offload." +
                      removedOnPurpose
                : (moved == roll ? "The roll \u201C" + roll.string() + "\u201D"
                                 : "\u201C" + moved.string() + "\u201D, which holds the roll \u201C" + roll.string() +
                                       "\u201D,") +
                      " is gone from where this offload made it. Put it back where it was, then resume the offload." +
                      removedOnPurpose;
        const std::string standing =
            c.left == LeftInPlace::emptyFolder && destination
                ? "\u201C" + moved.string() +
                      "\u201D is not the destination folder this offload found: another folder stands at its path on "
                      "its drive. Move that folder aside and put the destination folder back where it was, then "
                      "resume the offload." +
                      removedOnPurpose
            : c.left == LeftInPlace::emptyFolder
                ? "\u201C" + roll.string() +
                      "\u201D is not the roll folder this offload made: another folder stands at its path. Move that "
                      "folder aside and put the roll back where it was, then resume the offload." +
                      removedOnPurpose
            : c.left == LeftInPlace::file
                ? "\u201C" + moved.string() +
                      "\u201D is a file where a folder belongs. Move or remove that file, then resume the offload."
                : "\u201C" + moved.string() +
                      "\u201D is a symbolic link where a folder belongs; it is not followed. Remove the link (or, if "
                      "the folder was moved to where it leads, move the folder back in its place), then resume the "
                      "offload.";
        const auto refusedAndKept = [&](const std::string& refusal) {
            for (const char* attempt : {"first", "second", "third"}) {
                SCOPED_TRACE(attempt);
                EXPECT_EQ(thrownError([&] { (void)runJournaled(job, {"A001"}); }).message(), refusal);
                const auto found = OffloadJob::survey(storage);
                EXPECT_EQ(found.jobs.size(), 1u) << "the job is kept to be resumed";
                EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
                EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json")) << "not counted as a failure";
                EXPECT_FALSE(fs::exists(nowhere)) << "made where a link leads";
                if (c.left == LeftInPlace::linkToTheNext) {
                    EXPECT_TRUE(fs::is_empty(nextTo(moved))) << "made in the next roll";
                }
            }
        };
        if (c.left != LeftInPlace::nothing) {
            refusedAndKept(standing);
            fs::remove(moved);  // as the sentence says; the folder is then gone
        }
        refusedAndKept(gone);

        fs::rename(aside / moved.filename(), moved);
        expectRunsWhole(job, 2);
    }
}

// A shoot folder holding the rolls of two cards of the job, gone between a stop and a resume: the
// refusal names both rolls and says each of those cards is offloaded again; put back, both finish.
TEST_F(CardFolders, AShootFolderOfSeveralCardsIsNamedWithEveryRollItHolds) {
    const fs::path second = folder / "card 2";
    writeFile(card / "A.mov", randomBytes(5000, 1));
    writeFile(second / "B.mov", randomBytes(5000, 2));
    writeFile(second / "C.mov", randomBytes(5000, 3));
    const OffloadJob job = OffloadJob::create(
        {.name = "Day 1", .cards = {card, second}, .primary = primary, .backup = backup, .storage = storage});
    EXPECT_THROW((void)runJournaled(job, {"A001", "A002"}, 2), Cancelled);
    const fs::path shoot = primary / "Day 1", aside = folder / "aside";
    fs::create_directories(aside);
    fs::rename(shoot, aside / "Day 1");
    EXPECT_EQ(thrownError([&] { (void)runJournaled(job, {"A001", "A002"}); }).message(),
              "\u201C" + shoot.string() + "\u201D, which holds the rolls \u201C" + (shoot / "A001").string() +
                  "\u201D and \u201C" + (shoot / "A002").string() +
                  "\u201D, is gone from where this offload made it. Put it back where it was, then resume the offload. "
                  "If it was removed on purpose, start a new offload of each of those cards instead: it copies each "
                  "card whole to new roll folders.");
    fs::rename(aside / "Day 1", shoot);
    const auto results = runJournaled(job, {"A001", "A002"});
    for (const auto& result : results) EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
    finishWhole(job, results);
}

// The shoot folder moved away on the primary while the card copies: the run ends naming the folder
// that is gone and the step, not a drive that went away, the job waits to be resumed, and once the
// folder is back the resume finishes whole.
TEST_F(CardFolders, AShootFolderMovedDuringTheRunIsNamedNotTakenForAGoneDrive) {
    const std::string removedOnPurpose =
        " If it was removed on purpose, start a new offload of the card instead: it copies the card whole to new "
        "roll folders.";
    const auto gone = [&](const fs::path& shoot) {
        return "\u201C" + shoot.string() + "\u201D, which holds the roll \u201C" + (shoot / "A001").string() +
               "\u201D, is gone from where this offload made it. Put it back where it was, then resume the offload." +
               removedOnPurpose;
    };
    struct Case {
        const char* name;
        fs::path moved;
        LeftInPlace left;
        std::string sentence;
        bool midFile = false;  // while a file is copied and read back, not between two files
        bool removed = false;  // deleted with all it holds, not moved aside: nothing to put back
        // Files big enough to be copied one by one, not in a group: the drive is looked for
        // before each, here before the third.
        bool apart = false;
        // Each destination the mount point of a drive of its own, and this one unplugged: its mount
        // taken from the table, the folder left lies on another disk. Else all lie on the test's drive.
        bool unplugged = false;
    };
    DestinationDrives drives({primary, backup});
    const std::vector<Case> cases = {
        {"the primary's shoot folder", primary / "Day 1", LeftInPlace::nothing, gone(primary / "Day 1")},
        // The copy in flight loses its staging file: its read-back is not told as the drive gone.
        {"the primary's shoot folder deleted mid-file", primary / "Day 1", LeftInPlace::nothing,
         gone(primary / "Day 1"), true, true},
        {"the backup's shoot folder", backup / "Day 1", LeftInPlace::nothing, gone(backup / "Day 1")},
        {"the primary destination folder", primary, LeftInPlace::nothing,
         "\u201C" + primary.string() +
             "\u201D, the destination folder of this offload, is gone from where this offload found it on its drive, "
             "which is connected. Put it back where it was, then resume the offload." +
             removedOnPurpose},
        // Between two files copied one by one, each looked for the drive before it.
        {"the primary destination folder, between two large files", primary, LeftInPlace::nothing,
         "\u201C" + primary.string() +
             "\u201D, the destination folder of this offload, is gone from where this offload found it on its drive, "
             "which is connected. Put it back where it was, then resume the offload." +
             removedOnPurpose,
         false, false, true},
        {"the backup destination folder, a file in its place", backup, LeftInPlace::file,
         "\u201C" + backup.string() +
             "\u201D is a file where a folder belongs. Move or remove that file, then resume the offload."},
        // Told by the drive's recorded identity, not by a folder standing at its path.
        {"the primary drive unmounted between two files, its empty mount folder left", primary,
         LeftInPlace::emptyFolder,
         "Offload failed for A001 on Primary SSD at " + primary.string() +
             ": the destination went away (disconnected or unmounted).",
         false, false, true, true},
        {"the backup drive unmounted between two files, its empty mount folder left", backup,
         LeftInPlace::emptyFolder,
         "Offload failed for A001 on Backup SSD at " + backup.string() +
             ": the destination went away (disconnected or unmounted).",
         false, false, true, true},
        // The same folder on the primary's own drive: the destination replaced on it, not the drive gone.
        {"the primary destination folder, a new folder at its path on its drive, between two files", primary,
         LeftInPlace::emptyFolder,
         "\u201C" + primary.string() +
             "\u201D is not the destination folder this offload found: another folder stands at its path on its "
             "drive. Move that folder aside and put the destination folder back where it was, then resume the "
             "offload." +
             removedOnPurpose,
         false, false, true},
        {"the backup's roll, a new folder in its place", backup / "Day 1/A001", LeftInPlace::emptyFolder,
         "\u201C" + (backup / "Day 1/A001").string() +
             "\u201D is not the roll folder this offload made: another folder stands at its path. Move that folder "
             "aside and put the roll back where it was, then resume the offload." +
             removedOnPurpose},
    };
    const fs::path aside = folder / "aside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, primary, backup, storage, aside}) fs::remove_all(place);
        for (const auto& place : {primary, backup, aside}) fs::create_directories(place);
        drives.plug(primary);
        roots = c.unplugged ? drives.roots() : DiskRoots{};
        writeFile(card / "A.mov", randomBytes(c.apart ? 32 << 20 : c.midFile ? 12 << 20 : 5000, 1));
        writeFile(card / "B.mov", randomBytes(c.apart ? 32 << 20 : 5000, 2));
        if (c.apart) writeFile(card / "C.mov", randomBytes(5000, 3));
        const OffloadJob job = makeJob();
        const fs::path away = aside / c.moved.filename();
        {
            const FileHandle lock = job.acquire(roots);
            auto p = params();
            p.job = job;
            p.settings = job.settings;
            p.settings.verifyReadBack = true;
            bool done = false;
            std::vector<std::string> told;
            p.onFailure = [&](const Error& error) { told.push_back(error.message()); };
            p.onProgress = [&](const Engine::ProgressEvent& event) {
                const bool now = c.midFile ? event.bytesCopied > 0 && event.filesCopied == 0 : event.filesCopied > 0;
                if (!now || std::exchange(done, true)) return;
                if (c.removed)
                    fs::remove_all(c.moved);
                else
                    moveAway(c.moved, away, c.left, folder / "nowhere");
                if (c.unplugged) drives.unplug(c.moved);
            };
            const Error refusal = thrownError([&] { (void)Engine::offloadCard(p); });
            EXPECT_EQ(refusal.message(), c.sentence);
            // The line the window shows while the run still goes on, told where the copy of the
            // card's files stops: between two files copied one by one, the drive's own sentence.
            if (c.apart) {
                EXPECT_FALSE(told.empty());
            }
            if (!told.empty()) {
                EXPECT_EQ(told.front(), c.sentence);
            }
        }
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_EQ(found.jobs.size(), 1u);
        EXPECT_FALSE(fs::exists(job.jobDirectory() / "failure.json"));
        if (c.removed) continue;

        if (c.left != LeftInPlace::nothing) fs::remove(c.moved);
        fs::rename(away, c.moved);
        if (c.unplugged) drives.plug(c.moved);
        expectRunsWhole(job, c.apart ? 3 : 2);
    }
}

// A finished run's roll with a link in place of a folder of copies that shares the levels above it
// with a folder judged before it, in whole or in part ("B-1" sorts before "B"): the link is found
// wherever it stands, not passed over as a level already proven, and leads nowhere the judgement
// follows. The sentence names the level where the link stands, not a folder reached through it. A
// roll record written before records listed the card's folders leaves the walk to the copies alone
// to find it.
TEST_F(CardFolders, ALinkBesideOrBelowAFolderJudgedBeforeIsFound) {
    struct Case {
        std::vector<const char*> files;  // on the card
        const char* linked;              // in the primary roll, in place of the folder
        const char* copy;                // the first copy found behind the link
    };
    const std::vector<const char*> sharing = {"DCIM/A/1.MOV", "DCIM/A/C/3.MOV", "DCIM/B/2.MOV"};
    for (const Case& c : {Case{sharing, "DCIM/A/C", "DCIM/A/C/3.MOV"}, Case{sharing, "DCIM/B", "DCIM/B/2.MOV"},
                          Case{{"DCIM/A/1.MOV", "DCIM/B/X/2.MOV"}, "DCIM/B", "DCIM/B/X/2.MOV"},
                          Case{{"DCIM/B-1/1.MOV", "DCIM/B/X/2.MOV"}, "DCIM/B", "DCIM/B/X/2.MOV"},
                          Case{{"DCIM/A-1/1.MOV", "DCIM/A/2.MOV"}, "DCIM/A", "DCIM/A/2.MOV"}}) {
        for (const bool oldRecord : {false, true}) {
            SCOPED_TRACE(std::string(c.files.front()) + ", link at " + c.linked + (oldRecord ? ", older record" : ""));
            for (const auto& place : {card, primary, backup, storage, folder / "aside"}) fs::remove_all(place);
            for (const auto& place : {primary, backup, folder / "aside"}) fs::create_directories(place);
            for (std::size_t i = 0; i < c.files.size(); ++i)
                writeFile(card / c.files[i], randomBytes(3000, static_cast<int>(i) + 1));
            const OffloadJob job = makeJob();
            const auto results = runJournaled(job, {"A001"});
            if (oldRecord) {
                const fs::path record = job.cardDirectory(card) / "roll.json";
                Json::Value roll = Json::Value::parse(FileSystem::readContents(record));
                ASSERT_EQ(roll.erase("folders"), 1u);
                writeFile(record, Json::dump(roll));
            }
            const fs::path roll = results.at(0).primaryRoot;
            const fs::path aside = folder / "aside" / "moved";
            fs::rename(roll / c.linked, aside);
            fs::create_directory_symlink(aside, roll / c.linked);

            const auto lacking = job.lackingRolls();
            EXPECT_EQ(lacking.size(), 1u) << "the card is judged whole";
            if (lacking.empty()) continue;
            EXPECT_EQ(lacking[0].roll, roll);
            // Found on the way to the copy, before the folders are judged one by one.
            EXPECT_NE(lacking[0].sentence.find(std::string("lacks its copy of ") + c.copy +
                                               ": a symbolic link stands in its place. The journal is kept until the "
                                               "roll is whole; remove \u201C" + (roll / c.linked).string() + "\u201D"),
                      std::string::npos)
                << lacking[0].sentence;
        }
    }
}

// A roll whose history lists its folders, with a link leading out of the roll or a file where one of
// them belongs: verification names what is not there as missing rather than refusing the history,
// and the repair from the twin refuses to work through the link or over the file, naming it.
TEST_F(CardFolders, AFolderThatIsALinkOrAFileInTheRollIsMissing) {
    struct Case {
        const char* name;
        const char* standing;  // in the primary roll, in place of the folder
        bool link;             // a link to an empty folder outside the roll; else a plain file
        std::vector<std::string> missing;
        std::string repair;  // what the repair's refusal names
    };
    const fs::path outside = folder / "outside";
    const std::vector<Case> cases = {
        {"a link out of the roll", "EMPTY", true, {"EMPTY", "EMPTY/DEEP"},
         "Refusing to follow a symbolic link in the repair destination: EMPTY"},
        {"a file", "EMPTY/DEEP", false, {"EMPTY/DEEP"}, "EMPTY/DEEP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, primary, backup, storage, outside}) fs::remove_all(place);
        for (const auto& place : {primary, backup, outside}) fs::create_directories(place);
        writeFile(card / "A.mov", randomBytes(5000, 1));
        fs::create_directories(card / "EMPTY/DEEP");
        sealListingFolders(card);
        const OffloadJob job = makeJob();
        const auto results = runJournaled(job, {"A001"});
        finishWhole(job, results);
        const fs::path roll = results.at(0).primaryRoot;
        const fs::path standing = standInPlaceOfEmpty(roll, c.standing, c.link, outside);

        const auto report = ASCMHLWriter::verifyHistory(roll);
        EXPECT_TRUE(report.chainIntact);
        EXPECT_EQ(report.verifiedCount, 1);
        EXPECT_EQ(report.missingPaths, c.missing);
        EXPECT_TRUE(report.mismatchedPaths.empty());

        const Error refusal = thrownError([&] { (void)RollRepair(roll, *results.at(0).backupRoot).apply(); });
        EXPECT_NE(refusal.message().find(c.repair), std::string::npos) << refusal.message();
        EXPECT_TRUE(fs::is_empty(outside)) << "something was made outside the roll";
    }
}

// An empty folder of the card that sorts before a folder of copies, gone from the roll before the
// finish: the walk over the copies proves the folders they lie in, never the empty one beside them,
// so the roll lacks it and the card is not safe.
TEST_F(CardFolders, AnEmptyFolderBeforeAFolderOfCopiesGoneFromTheRollIsLacking) {
    struct Case {
        const char* empty;  // the card's empty folder, removed from the primary roll
        const char* copy;   // a file in a folder that sorts after it
    };
    for (const Case& c : {Case{"A", "B/x.mov"}, Case{"B-1", "B/x.mov"}, Case{"B/EMPTY", "B/SUB/x.mov"}}) {
        SCOPED_TRACE(c.empty);
        for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
        for (const auto& place : {primary, backup}) fs::create_directories(place);
        writeFile(card / c.copy, randomBytes(3000, 1));
        fs::create_directories(card / c.empty);
        const OffloadJob job = makeJob();
        const auto results = runJournaled(job, {"A001"});
        const fs::path roll = results.at(0).primaryRoot;
        fs::remove(roll / c.empty);
        const auto lacking = job.finish();
        ASSERT_EQ(lacking.size(), 1u) << "the card is judged whole";
        EXPECT_EQ(lacking[0].roll, roll);
        EXPECT_NE(lacking[0].sentence.find("lacks its folder " + std::string(c.empty) + "."), std::string::npos)
            << lacking[0].sentence;
    }
}

// A card of empty folders alone: its roll, or a folder of it, gone from the drive before the finish
// is no finished roll, and the job stays listed until it is back. Without a file there is no
// history to plan a repair from, so the sentence never sends to one: it says to offload it again.
TEST_F(CardFolders, ARollOfEmptyFoldersGoneBeforeTheFinishKeepsItsJob) {
    struct Case {
        const char* name;
        const char* gone;  // below the primary roll; empty: the roll itself
        std::string lacks;
    };
    for (const Case& c : {Case{"the roll gone", "", ""},
                         Case{"a folder gone", "EMPTY/DEEP", "its folder EMPTY/DEEP"}}) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, primary, backup, storage}) fs::remove_all(place);
        for (const auto& place : {primary, backup}) fs::create_directories(place);
        fs::create_directories(card / "EMPTY/DEEP");
        const OffloadJob job = makeJob();
        const auto results = runJournaled(job, {"A001"});
        const fs::path roll = results.at(0).primaryRoot;
        const fs::path gone = roll / c.gone;
        const fs::path aside = folder / "aside";
        fs::remove_all(aside);
        fs::rename(gone, aside);
        const std::string sentence =
            *c.gone ? "The offload finished, but the roll " + roll.string() + " lacks " + c.lacks +
                          ". The journal is kept until the roll is whole, and it cannot be repaired from a twin: keep "
                          "the card, offload it again, then discard this journal."
                    : "The offload finished, but the roll " + roll.string() + " is not where the run made it: \u201C" +
                          roll.string() + "\u201D is gone. The journal is kept until the roll is back; put \u201C" +
                          roll.string() +
                          "\u201D back where it was. If it cannot be put back, keep the card, offload it again, then "
                          "discard this journal.";
        EXPECT_EQ(job.finish(), (std::vector<OffloadJob::LackingRoll>{{roll, sentence}}));
        const auto kept = OffloadJob::survey(storage);
        ASSERT_EQ(kept.damaged.size(), 1u);
        EXPECT_EQ(kept.damaged[0].sentence, sentence);
        EXPECT_TRUE(fs::exists(job.cardDirectory(card) / "roll.json")) << "the journal is kept";
        if (*c.gone) {
            EXPECT_ANY_THROW((void)RollRepair(roll, *results.at(0).backupRoot)) << "a repair has no history to plan from";
        }

        fs::rename(aside, gone);
        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
    }
}
