// Every folder of the journal storage that holds anything of a journal is listed, resumable or
// damaged with its sentence; a finish stopped half-way is completed, touching nothing else.
#include "offload/CardOffload.h"
#include "offload/OffloadErrors.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileHandle.h"
#include "platform/fs/StagingFile.h"
#include "support/CardOffloadFixture.h"
#include "support/FakeDrives.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

class JournalSurvey : public CardOffloadFixture {
protected:
    // A run that copied the whole card and was never finished: its journal and markers remain.
    Engine::OffloadResult runUnfinished(const OffloadJob& job) {
        writeFile(card / "DCIM/A001C001.MOV", std::string("clip one"));
        writeFile(card / "SOUND.WAV", std::string("sound"));
        auto lock = job.acquire();
        auto p = params();
        p.job = job;
        return Engine::offloadCard(p);
    }

    // Empty destinations, no journal, and two cards anew: A001, which lands whole, and the card
    // `refusedCard` holding `refusedFile`. Returns the two cards' folders.
    std::pair<fs::path, fs::path> freshCards(const std::string& refusedCard, const std::string& refusedFile) {
        fs::remove_all(storage);
        fs::remove_all(folder / "cards");
        for (const fs::path& destination : {primary, backup}) {
            fs::remove_all(destination);
            fs::create_directories(destination);
        }
        const fs::path whole = folder / "cards/A001", refused = folder / "cards" / refusedCard;
        writeFile(whole / "SOUND.WAV", std::string("sound"));
        writeFile(refused / refusedFile, std::string("clip"));
        return {whole, refused};
    }

    static void editRecord(const fs::path& record, const std::function<void(Json::Value&)>& edit) {
        Json::Value stored = Json::Value::parse(FileSystem::readContents(record));
        edit(stored);
        writeFile(record, stored.dump());
    }
};

}  // namespace

TEST_F(JournalSurvey, EveryFolderWithJournalFilesIsListed) {
    struct Case {
        std::string name;
        std::function<fs::path(const OffloadJob& job)> damage;  // returns the folder listed
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"job record deleted",
         [&](const OffloadJob& job) {
             fs::remove(job.jobDirectory() / "job.json");
             return job.jobDirectory();
         },
         "(the job record is missing)"},
        {"job folder a symbolic link",
         [&](const OffloadJob& job) {
             const fs::path elsewhere = folder / "elsewhere";
             fs::rename(job.jobDirectory(), elsewhere);
             fs::create_directory_symlink(elsewhere, job.jobDirectory());
             return job.jobDirectory();
         },
         "(the journal folder is a symbolic link)"},
        {"storage field edited",
         [&](const OffloadJob& job) {
             editRecord(job.jobDirectory() / "job.json", [&](Json::Value& v) {
                 v["storage"] = Url::fileURL((folder / "other").string()).text;
             });
             return job.jobDirectory();
         },
         "(it does not belong to this folder: the journal was moved, renamed or edited)"},
        {"id edited",
         [&](const OffloadJob& job) {
             editRecord(job.jobDirectory() / "job.json",
                        [&](Json::Value& v) { v["id"] = "00000000-0000-4000-8000-000000000000"; });
             return job.jobDirectory();
         },
         "(it does not belong to this folder: the journal was moved, renamed or edited)"},
        {"folder renamed",
         [&](const OffloadJob& job) {
             const fs::path renamed = storage / "renamed";
             fs::rename(job.jobDirectory(), renamed);
             return renamed;
         },
         "(it does not belong to this folder: the journal was moved, renamed or edited)"},
        {"card listed twice",
         [&](const OffloadJob& job) {
             editRecord(job.jobDirectory() / "job.json", [&](Json::Value& v) {
                 const std::string card = Url::fileURL(job.cards[0].string()).text;
                 v["cards"] = Json::Value::parse("[\"" + card + "\",\"" + card + "\"]");
             });
             const auto edited = Json::decode<OffloadJob>(FileSystem::readContents(job.jobDirectory() / "job.json"));
             const Error error = thrownError([&] { (void)edited.acquire(); });
             EXPECT_NE(error.message().find("lists a card twice"), std::string::npos) << error.message();
             return job.jobDirectory();
         },
         "(the job record is damaged: it lists a card twice)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        fs::remove_all(primary / "Day 1");
        fs::remove_all(backup / "Day 1");
        const OffloadJob job = makeJob();
        const auto result = runUnfinished(job);
        const fs::path listed = c.damage(job);

        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.jobs.empty());
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].folder, listed);
        const std::string& sentence = found.damaged[0].sentence;
        EXPECT_TRUE(sentence.starts_with("An interrupted offload cannot be resumed because its journal \u201C"))
            << sentence;
        EXPECT_NE(sentence.find(c.reason), std::string::npos) << sentence;
        // The rolls it left are named from its card records, except through a link, never followed.
        const bool linked = fs::is_symlink(listed);
        const std::vector<fs::path> rolls =
            linked ? std::vector<fs::path>{} : std::vector<fs::path>{result.primaryRoot, *result.backupRoot};
        EXPECT_EQ(found.damaged[0].rolls, rolls);
    }
}

// Every file, folder and link below `root` (links not followed), with what it holds (a file by its hash).
std::map<std::string, std::string> everythingBelow(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        if (item.is_symlink())
            found[path] = "link to " + fs::read_symlink(item.path()).string();
        else if (item.is_directory())
            found[path] = "folder";
        else
            found[path] = std::to_string(std::hash<std::string>{}(contentsOf(item.path())));
    }
    return found;
}

// A job given up on, in each state it is listed in, is ended: nothing of it is listed again, its
// journal is gone, and in each roll still where the job made it its marker and staging files go,
// and nothing else anywhere: no copy, no folder, nothing a link leads to, no roll taken over by
// another card. A roll it cannot reach is named with why.
TEST_F(JournalSurvey, AJobGivenUpOnEndsWithItsMarksClearedAndNothingElse) {
    const fs::path primaryRoll = primary / "Day 1/A001", backupRoll = backup / "Day 1/A001";
    const fs::path aside = folder / "aside", unplugged = folder / "backup (unplugged)";
    DestinationDrives drives({primary, backup});
    roots = drives.roots();
    OffloadJob job;
    const auto marks = [&](const fs::path& roll) {
        return std::vector<fs::path>{roll / job.markerName(), roll / job.stageName()};
    };
    const std::string backupLinked =
        backupRoll.string() + " (\u201C" + backupRoll.string() + "\u201D is a symbolic link, which Orvane does not follow)";
    const auto moveBackupRollBehindALink = [&] {
        fs::create_directories(aside);
        fs::rename(backupRoll, aside / "A001");
        fs::create_directory_symlink(aside / "A001", backupRoll);
    };
    const auto spoilRecord = [&] { writeFile(job.jobDirectory() / "job.json", std::string("{ not a record")); };
    // Without the record, a roll's path without the marker may lead into another folder than the one
    // the job made: the roll may have gone with its destination, marks and all.
    const std::string backupUnmarked = backupRoll.string() +
                                       " (no marker of the offload is at that path, and without its record Orvane "
                                       "cannot tell whether the roll was moved away with its destination folder)";
    const auto anotherBackupFolder = [&](const fs::path& holding) {
        spoilRecord();
        fs::create_directories(aside);
        fs::rename(backup, aside / "backup");
        fs::create_directories(backup / holding);
    };
    struct Case {
        const char* name;
        bool finished;                       // run to its end and finished, kept for a roll moved away
        std::function<void()> giveUp;        // what the user did before ending it
        std::vector<fs::path> cleared;       // rolls whose marker and staging folder go
        std::vector<std::string> kept = {};  // what stays in the primary roll's staging folder ("" itself)
        std::string marked = {};             // the roll named as keeping the marks, with why
        std::string keptStaging = {};        // the roll whose staging folder stays for files not the job's
    };
    const std::vector<Case> cases = {
        {"resumable", false, [] {}, {primaryRoll, backupRoll}},
        {"Day 1 removed from the backup", false, [&] { fs::remove_all(backup / "Day 1"); }, {primaryRoll}},
        {"the backup roll moved behind a link", false, moveBackupRollBehindALink, {primaryRoll}, {},
         backupLinked},
        {"the backup drive not connected", false,
         [&] {
             fs::rename(backup, unplugged);
             fs::create_directories(backup);
             drives.unplug(backup);
         },
         {primaryRoll}, {},
         backupRoll.string() + " (the drive the interrupted offload started with is not connected)"},
        {"its record unreadable", false, spoilRecord, {primaryRoll, backupRoll}},
        {"its record unreadable, the backup roll behind a link", false,
         [&] {
             spoilRecord();
             moveBackupRollBehindALink();
         },
         {primaryRoll}, {},
         backupRoll.string() + " (a symbolic link or a file stands on the way to it, which Orvane does not follow)"},
        {"a claim, no roll record", false,
         [&] { fs::rename(job.cardDirectory(card) / "roll.json", job.cardDirectory(card) / "claim.json"); },
         {primaryRoll, backupRoll}},
        {"the backup roll's marker naming another card", false,
         [&] { writeFile(backupRoll / job.markerName(), std::string("card-7")); }, {primaryRoll}},
        {"staging holding what a run makes, and more", false,
         [&] {
             writeFile(primaryRoll / job.stageName() / "0.partial", std::string("half"));
             writeFile(primaryRoll / job.stageName() / "12.replacement", std::string("whole"));
             writeFile(primaryRoll / job.stageName() / "notes.txt", std::string("mine"));
             writeFile(aside / "elsewhere.MOV", std::string("not the job's"));
             fs::create_symlink(aside / "elsewhere.MOV", primaryRoll / job.stageName() / "1.partial");
         },
         {primaryRoll, backupRoll},
         {"", "notes.txt", "1.partial"},
         {},
         primaryRoll.string()},
        {"staging holding a file named like the run's but not of its form", false,
         [&] { writeFile(primaryRoll / job.stageName() / "clip.partial", std::string("mine")); },
         {primaryRoll, backupRoll},
         {"", "clip.partial"},
         {},
         primaryRoll.string()},
        {"its record unreadable, a link above the backup roll", false,
         [&] {
             spoilRecord();
             fs::create_directories(aside);
             fs::rename(backup / "Day 1", aside / "Day 1");
             fs::create_directory_symlink(aside / "Day 1", backup / "Day 1");
         },
         {primaryRoll}, {},
         backupRoll.string() + " (a symbolic link or a file stands on the way to it, which Orvane does not follow)"},
        {"its record unreadable, the backup roll removed", false,
         [&] {
             spoilRecord();
             fs::remove_all(backupRoll);
         },
         {primaryRoll}, {}, backupUnmarked},
        {"its record unreadable, another folder with its shoot folder at the backup's path", false,
         [&] { anotherBackupFolder("Day 1"); }, {primaryRoll}, {}, backupUnmarked},
        {"its record unreadable, another folder with a roll of its name at the backup's path", false,
         [&] { anotherBackupFolder("Day 1/A001"); }, {primaryRoll}, {}, backupUnmarked},
        // The finish cleared the whole primary; ended before a listing completes it.
        {"a kept finish, its roll put back", true,
         [&] {
             fs::remove(backupRoll);
             fs::rename(aside / "A001", backupRoll);
         },
         {backupRoll}},
        {"a kept finish, its roll still behind a link", true, [] {}, {}, {},
         backupLinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& place : {card, primary, backup, storage, aside, unplugged}) fs::remove_all(place);
        for (const auto& place : {card, primary, backup}) fs::create_directories(place);
        drives.plug(backup);
        writeFile(card / "DCIM/A001C001.MOV", randomBytes(300000, 1));
        writeFile(card / "DCIM/A001C002.MOV", randomBytes(300000, 2));
        writeFile(card / "SOUND.WAV", randomBytes(5000, 3));
        job = makeJob();
        if (c.finished) {
            (void)runJournaled(job, {"A001"});
            moveBackupRollBehindALink();
            ASSERT_EQ(job.finish(roots).size(), 1u);
        } else {
            EXPECT_THROW((void)runJournaled(job, {"A001"}, 1), Cancelled);
            c.giveUp();
            const auto listed = OffloadJob::survey(storage, roots);
            ASSERT_EQ(listed.jobs.size() + listed.damaged.size(), 1u);
        }
        if (c.finished) c.giveUp();
        const fs::path journal = job.jobDirectory();
        for (const fs::path& roll : c.cleared)
            for (const fs::path& mark : marks(roll)) ASSERT_TRUE(fs::exists(mark)) << mark;
        const auto before = everythingBelow(folder.path());

        const OffloadJob::Ended ended = OffloadJob::end(storage, journal, roots);
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
        EXPECT_TRUE(fs::is_empty(storage));
        auto expected = before;
        std::erase_if(expected, [&](const auto& entry) {
            const fs::path path = entry.first;
            if (path.string().starts_with(storage.string() + "/")) return true;
            for (const std::string& name : c.kept)
                if (path == (name.empty() ? primaryRoll / job.stageName() : primaryRoll / job.stageName() / name))
                    return false;
            return std::any_of(c.cleared.begin(), c.cleared.end(), [&](const fs::path& roll) {
                const auto mine = marks(roll);
                return path == mine[0] || path == mine[1] || path.parent_path() == mine[1];
            });
        });
        EXPECT_EQ(everythingBelow(folder.path()), expected);
        if (c.marked.empty() && c.keptStaging.empty()) {
            EXPECT_TRUE(ended.marked.empty()) << ended.marked.front().reason;
            EXPECT_EQ(ended.sentence, std::nullopt);
        } else if (c.keptStaging.empty()) {
            EXPECT_EQ(ended.sentence, "The offload was discarded, but its hidden marker \u201C" + job.markerName() +
                                           "\u201D and staging folder \u201C" + job.stageName() +
                                           "\u201D may still be in " + c.marked +
                                           ". Orvane no longer tracks them: delete those two from the roll by hand, "
                                           "nothing else, before another ASC MHL tool verifies it.");
        } else {
            // Never told to delete a folder that holds what is not the offload's, nor that the
            // marker it removed may still be there.
            EXPECT_EQ(ended.sentence, "The offload was discarded, but its hidden staging folder \u201C" +
                                           job.stageName() + "\u201D stays in " + c.keptStaging +
                                           ": it holds files that are not the offload\u2019s, which Orvane left as "
                                           "they are. Move them out of the roll before another ASC MHL tool verifies it.");
        }
    }
}

// Only an entry of the storage folder is ended: a path elsewhere is refused, and a link there is
// removed without following it. A journal a run holds is left as it is.
TEST_F(JournalSurvey, OnlyAJournalOfTheStorageThatNoRunHoldsIsEnded) {
    const OffloadJob job = makeJob();
    const auto result = runUnfinished(job);
    const Error refused = thrownError([&] { (void)OffloadJob::end(storage, result.primaryRoot); });
    EXPECT_NE(refused.message().find("Only a journal in the interrupted offloads folder"), std::string::npos);
    EXPECT_TRUE(fs::exists(result.primaryRoot / "DCIM/A001C001.MOV"));

    {
        const FileHandle lock = job.acquire();
        const Error running = thrownError([&] { (void)OffloadJob::end(storage, job.jobDirectory()); });
        EXPECT_NE(running.message().find("is in use by another run"), std::string::npos) << running.message();
        EXPECT_TRUE(fs::exists(job.jobDirectory() / "job.json"));
        EXPECT_TRUE(fs::exists(result.primaryRoot / job.markerName()));
    }

    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere / "card-0");
    writeFile(elsewhere / "card-0/keep.txt", std::string("kept"));
    fs::create_directory_symlink(elsewhere, storage / "linked");
    (void)OffloadJob::end(storage, storage / "linked");
    EXPECT_FALSE(fs::exists(fs::symlink_status(storage / "linked")));
    EXPECT_EQ(contentsOf(elsewhere / "card-0/keep.txt"), "kept");
}

TEST_F(JournalSurvey, AFinishStoppedAfterItsRecordWasSetAsideIsCompleted) {
    const OffloadJob job = makeJob();
    const auto result = runUnfinished(job);
    fs::rename(job.jobDirectory() / "job.json", job.jobDirectory() / "finished.json");
    writeFile(result.primaryRoot / "kept.txt", std::string("someone else's"));

    const auto found = OffloadJob::survey(storage);
    EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
    EXPECT_TRUE(fs::is_empty(storage));
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        EXPECT_FALSE(fs::exists(roll / job.markerName()));
        EXPECT_FALSE(fs::exists(roll / job.stageName()));
        EXPECT_EQ(contentsOf(roll / "DCIM/A001C001.MOV"), "clip one");
    }
    EXPECT_EQ(contentsOf(result.primaryRoot / "kept.txt"), "someone else's");
}

// Without its roll record, a job whose copies exist is damaged, never started afresh beside them.
TEST_F(JournalSurvey, AMissingRollRecordIsDamageNotAFreshStart) {
    for (const bool checksums : {true, false}) {
        SCOPED_TRACE(checksums ? "checksum records remain" : "only the marker remains");
        fs::remove_all(storage);
        fs::remove_all(primary / "Day 1");
        fs::remove_all(backup / "Day 1");
        const OffloadJob job = makeJob();
        (void)runUnfinished(job);
        const fs::path journal = job.jobDirectory() / "card-0";
        fs::remove(journal / "roll.json");
        if (!checksums)
            for (const auto& item : fs::directory_iterator(journal))
                if (item.path().extension() == ".sha256") fs::remove(item.path());

        auto lock = job.acquire();
        auto p = params();
        p.job = job;
        const Error error = thrownError([&] { (void)Engine::offloadCard(p); });
        EXPECT_NE(error.message().find("The offload journal is damaged"), std::string::npos) << error.message();
        EXPECT_FALSE(fs::exists(primary / "Day 1" / "A001_2"));
        EXPECT_FALSE(fs::exists(backup / "Day 1" / "A001_2"));
    }
}

// A job that an earlier version stopped offering after a link or a file where a folder belongs
// refused it twice is offered again: the user may have removed it since; so is one refused twice
// for its roll's marker missing once the marker is back (the roll's folder put back where it was),
// and one refused twice for its roll's marker naming another card once that marker names a card of
// the job (the roll put back, or another card's roll there, which a resume refuses by name).
// Any other failure met twice still lists the job as damaged.
TEST_F(JournalSurvey, AJobRefusedTwiceForWhatTheUserClearsIsOfferedAgain) {
    struct Case {
        const char* name;
        std::string sentence;
        bool offered;
        const char* marker = nullptr;  // the text of the roll's marker; none: no marker
    };
    const std::string roll = (primary / "Day 1/A001").string();
    const std::string marker = "<marker>";  // this job's, in the roll
    const std::string anotherCard =
        "The reserved roll at " + roll + " does not belong to this job: its marker " + marker + " names another card.";
    const std::vector<Case> cases = {
        {"a link", "\u201C" + roll + "/EMPTY\u201D is a symbolic link where a folder belongs; it is not followed.", true},
        {"a file", "\u201C" + roll + "/EMPTY\u201D is a file where a folder belongs.", true},
        {"the roll gone", "The roll \u201C" + roll + "\u201D is gone from where this offload made it. Put it back where "
                          "it was, then resume the offload.", true},
        {"its marker missing, the roll since put back", marker + ": No such file or directory.", true, "card-0"},
        {"its marker still missing", marker + ": No such file or directory.", false},
        {"its marker naming another card, the roll since put back", anotherCard, true, "card-0"},
        {"its marker naming another card, another card's roll still there", anotherCard, true, "card-1"},
        {"its marker naming a card that is not the job's", anotherCard, false, "card-7"},
        {"its marker naming another card, no marker there now", anotherCard, false},
        {"another failure", "Source contents changed for SOUND.WAV.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        fs::remove_all(primary / "Day 1");
        fs::create_directories(folder / "card B");
        const OffloadJob job = OffloadJob::create(
            {.name = "Day 1", .cards = {card, folder / "card B"}, .primary = primary, .backup = backup, .storage = storage});
        const std::string markerPath = roll + "/" + job.markerName();
        if (c.marker) writeFile(markerPath, std::string(c.marker));
        std::string sentence = c.sentence;
        if (const auto at = sentence.find(marker); at != std::string::npos) sentence.replace(at, marker.size(), markerPath);
        Json::Value record = Json::Value::object();
        record["sentence"] = sentence;
        record["count"] = 2;
        writeFile(job.jobDirectory() / "failure.json", Json::dump(record));
        const auto found = OffloadJob::survey(storage);
        EXPECT_EQ(found.jobs.size(), c.offered ? 1u : 0u);
        EXPECT_EQ(found.damaged.size(), c.offered ? 0u : 1u);
    }
}

// A refusal met by two runs running lists the job as damaged, with the rolls of the card that
// landed, however it is worded: a card file whose name is not UTF-8, refused and put on record in
// its printable form alone; and a card name too long for its roll's ASC MHL history file, whose
// refusal names that file with the time of its run, met again at another second than a refusal an
// earlier version put on record (without the key this version adds).
TEST_F(JournalSurvey, ARefusalMetTwiceRunningListsItsJobDamagedWhateverItsWords) {
    struct Case {
        const char* name;
        std::string card;
        std::string file;     // on the refused card
        bool recordedBefore;  // its first refusal put on record by an earlier version, at another second
    };
    const Case cases[] = {
        {"a file whose name is not UTF-8", "B001", "DCIM/\xFF\xFE.MOV", false},
        {"a card name too long for its history", std::string(240, 'R'), "CLIP.MOV", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [whole, refused] = freshCards(c.card, c.file);
        const OffloadJob job = OffloadJob::create(
            {.name = "Day 1", .cards = {whole, refused}, .primary = primary, .backup = backup, .storage = storage});
        const fs::path record = job.jobDirectory() / "failure.json";
        std::string sentence;
        for (std::int64_t run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            sentence = thrownError([&] { (void)runJournaled(job, {"A001", c.card}); }).message();
            EXPECT_TRUE(Utf8::isValid(sentence)) << sentence;
            if (c.file.starts_with("DCIM/")) {
                EXPECT_EQ(sentence, "Cannot inventory " + (refused / "DCIM").string() +
                                        "/??.MOV. Its name contains control characters or text that is not valid UTF-8.");
            }
            ASSERT_TRUE(fs::exists(record)) << "the refusal is put on record";
            Json::Value stored = Json::Value::parse(FileSystem::readContents(record));
            EXPECT_EQ(stored["sentence"], sentence);
            EXPECT_EQ(stored["count"], run);
            if (c.recordedBefore && run == 1) {
                const std::size_t stamp = sentence.find("Z.mhl\u201D");
                ASSERT_NE(sentence.find("\u201Cascmhl/0001_"), std::string::npos) << sentence;
                ASSERT_NE(stamp, std::string::npos) << sentence;
                stored["sentence"] = sentence.substr(0, stamp - 17) + "2026-12-16_142530" + sentence.substr(stamp);
                ASSERT_NE(stored["sentence"], sentence);
                stored.erase("key");
                writeFile(record, stored.dump());
            }
            const auto found = OffloadJob::survey(storage);
            EXPECT_EQ(found.jobs.size(), run == 1 ? 1u : 0u);
        }
        const auto found = OffloadJob::survey(storage);
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].sentence, sentence);
        EXPECT_EQ(found.damaged[0].rolls, (std::vector{primary / "Day 1/A001", backup / "Day 1/A001"}));
        EXPECT_FALSE(found.damaged[0].copiedNothing || found.damaged[0].copiedNoFile);
    }
}

// The record of a refusal met twice, as each version wrote it (the earlier without its key), lists
// its job as damaged with its sentence: the key added leaves "sentence" and "count" as they were.
TEST_F(JournalSurvey, EachFormOfTheRefusalRecordIsRead) {
    for (const char* form : {"failure.json", "failure-keyed.json"}) {
        SCOPED_TRACE(form);
        fs::remove_all(storage);
        const OffloadJob job = makeJob();
        const std::string text = FileSystem::readContents(fs::path(ORVANE_TEST_DATA_DIR) / "journal" / form);
        writeFile(job.jobDirectory() / "failure.json", text);
        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.jobs.empty());
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].sentence, Json::Value::parse(text)["sentence"]);
    }
}

// A refusal that cannot be put on record (a folder stands where the record goes) is said with the
// failure: the job stays offered, however often it is refused.
TEST_F(JournalSurvey, ARefusalThatCannotBePutOnRecordSaysSo) {
    const fs::path whole = folder / "cards/A001", refused = folder / "cards/B001";
    writeFile(whole / "SOUND.WAV", std::string("sound"));
    writeFile(refused / "CLIP.MOV", std::string("clip"));
    fs::create_symlink("CLIP.MOV", refused / "LINK.MOV");
    const OffloadJob job = OffloadJob::create(
        {.name = "Day 1", .cards = {whole, refused}, .primary = primary, .backup = backup, .storage = storage});
    fs::create_directories(job.jobDirectory() / "failure.json");
    const std::string refusal = thrownError([&] { (void)runJournaled(job, {"A001", "B001"}, 0); }).message();
    fs::remove(job.jobDirectory() / "failure.json");
    const std::string recorded = thrownError([&] { (void)runJournaled(job, {"A001", "B001"}); }).message();
    EXPECT_TRUE(refusal.starts_with(recorded)) << refusal;
    EXPECT_NE(refusal.find(" Orvane could not note this failure in the offload\u2019s journal ("), std::string::npos)
        << refusal;
    EXPECT_TRUE(refusal.ends_with("), so the offload stays offered to resume.")) << refusal;
    EXPECT_EQ(OffloadJob::survey(storage).jobs.size(), 1u);
}

namespace {

// A job whose run is refused before any card claimed its roll made nothing on the drives: its
// journal goes, as a resume could only be refused again. One a drive that is not there refused is
// kept for the drive's return, and one with a card's copies keeps them recorded and resumable.
// Either way, a kept job that copied nothing never says it has copies.
TEST_F(JournalSurvey, AJobRefusedBeforeItMadeAnythingIsNotKept) {
    // Refused for a destination that is not there, which passes by itself: by the journal's own
    // check as the run takes it, or, moved away once the run holds the journal, by the card's run,
    // whose failure then reaches the rule for a run refused before its roll.
    enum class Unplugged { no, beforeTheRun, onceTheRunHoldsTheJournal };
    struct Case {
        const char* name;
        bool firstCardLands;  // a first card copied whole before the refused one
        Unplugged primary;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"refused card alone", false, Unplugged::no, false},
        {"refused after a card landed", true, Unplugged::no, true},
        {"primary not connected", false, Unplugged::beforeTheRun, true},
        {"primary moved away once the run holds the journal", false, Unplugged::onceTheRunHoldsTheJournal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [whole, refused] = freshCards("B001", "CLIP.MOV");
        // A link on the card: its inventory is refused, and would be at every resume.
        const bool unplugged = c.primary != Unplugged::no;
        if (!unplugged) fs::create_symlink("CLIP.MOV", refused / "LINK.MOV");
        std::vector<fs::path> cards{refused};
        if (c.firstCardLands) cards.insert(cards.begin(), whole);
        const OffloadJob job = OffloadJob::create(
            {.name = "Day 1", .cards = cards, .primary = primary, .backup = backup, .storage = storage});
        if (c.primary == Unplugged::beforeTheRun) fs::rename(primary, folder / "unplugged");

        const std::vector<std::string> names = c.firstCardLands ? std::vector<std::string>{"A001", "B001"}
                                                                : std::vector<std::string>{"B001"};
        if (c.primary == Unplugged::onceTheRunHoldsTheJournal) {
            const FileHandle lock = job.acquire(roots);
            fs::rename(primary, folder / "unplugged");
            auto p = params();
            p.cardRoot = refused;
            p.cardName = "B001";
            p.job = job;
            const Error error = thrownError([&] { (void)Engine::offloadCard(p); });
            EXPECT_TRUE(OffloadErrors::saysTheUserClearsIt(error)) << error.message();
        } else {
            EXPECT_THROW((void)runJournaled(job, names), Error);
        }
        EXPECT_EQ(fs::exists(job.jobDirectory()), c.kept);
        if (unplugged) fs::rename(folder / "unplugged", primary);
        EXPECT_FALSE(fs::exists(primary / "Day 1/B001")) << "the refused card made no roll";
        EXPECT_FALSE(fs::exists(backup / "Day 1/B001"));

        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.damaged.empty());
        ASSERT_EQ(found.jobs.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(found.jobs[0].copiedNothing(), !c.firstCardLands);
        }
        if (c.firstCardLands) {
            EXPECT_TRUE(fs::exists(primary / "Day 1/A001/SOUND.WAV"));
            EXPECT_TRUE(fs::exists(job.jobDirectory() / "card-0/roll.json"));
        }
    }
}

// A destination the card holds is refused before the run begins on the card's roll, so that the
// job, which made nothing, is not kept: directly inside the card, or through a link into it.
TEST_F(JournalSurvey, AJobWhoseDestinationTheCardHoldsIsNotKept) {
    writeFile(card / "CLIP.MOV", std::string("clip"));
    fs::create_directories(card / "Copies");
    fs::create_directory_symlink(card / "Copies", folder / "link-into-card");
    const fs::path outside = primary;
    for (const bool backupInside : {false, true}) {
        SCOPED_TRACE(backupInside ? "the backup through a link into the card" : "the primary inside the card");
        fs::remove_all(storage);
        primary = backupInside ? outside : card / "Copies";
        backup = backupInside ? folder / "link-into-card" : outside;
        const OffloadJob job = makeJob();
        const Error error = thrownError([&] { (void)runJournaled(job, {"A001"}); });
        EXPECT_EQ(error.message(), "Choose a destination outside the source folder.");
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        const auto found = OffloadJob::survey(storage);
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty());
        EXPECT_TRUE(fs::is_empty(card / "Copies")) << "nothing is made inside the card";
        EXPECT_TRUE(fs::is_empty(outside)) << "nor on the other destination";
    }
}

// A journal an earlier version kept for a refusal met twice before anything was made (or whose
// record is damaged, with no card record beside it) is listed as copying nothing, never as having copies.
TEST_F(JournalSurvey, AJournalThatMadeNothingIsListedAsCopyingNothing) {
    for (const bool damagedRecord : {false, true}) {
        SCOPED_TRACE(damagedRecord ? "job record damaged" : "refused twice");
        fs::remove_all(storage);
        const OffloadJob job = makeJob();
        if (damagedRecord) {
            writeFile(job.jobDirectory() / "job.json", std::string("{ not a record"));
        } else {
            Json::Value record = Json::Value::object();
            record["sentence"] = "The card \u201CB001\u201D cannot be offloaded to Primary SSD at " + primary.string() +
                                 ": its file system does not allow this name of the card: \u201CSOUND/AUX.WAV\u201D.";
            record["count"] = 2;
            writeFile(job.jobDirectory() / "failure.json", Json::dump(record));
        }
        auto found = OffloadJob::survey(storage);
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_TRUE(found.damaged[0].copiedNothing);
        EXPECT_TRUE(found.damaged[0].rolls.empty());
        EXPECT_EQ(found.damaged[0].sentence.find("copies"), std::string::npos) << found.damaged[0].sentence;

        // An empty card folder is no record, nor is one holding the temporary of its claim alone,
        // which was never written, so no roll folder was made after it; anything else in one may be.
        fs::create_directories(job.jobDirectory() / "card-0");
        EXPECT_TRUE(OffloadJob::survey(storage).damaged.at(0).copiedNothing);
        const std::string temporary = FileSystem::StagingFile::nameFor("claim.json");
        writeFile(job.jobDirectory() / "card-0" / temporary, std::string("{\"primary\""));
        EXPECT_TRUE(OffloadJob::survey(storage).damaged.at(0).copiedNothing);
        fs::rename(job.jobDirectory() / "card-0" / temporary,
                   job.jobDirectory() / "card-0" / FileSystem::StagingFile::nameFor("roll.json"));
        EXPECT_FALSE(OffloadJob::survey(storage).damaged.at(0).copiedNothing) << "a roll record being written";
        fs::remove_all(job.jobDirectory() / "card-0");
        writeFile(job.jobDirectory() / "card-0/claim.json", std::string("{}"));
        found = OffloadJob::survey(storage);
        EXPECT_FALSE(found.damaged.at(0).copiedNothing);
        EXPECT_FALSE(found.damaged.at(0).copiedNoFile) << "a claim that cannot be read";
    }
}

// A card's claim is put on record before its roll folders are made: a run stopped in between, or
// one an earlier version refused as it made them (a card "CON" on NTFS as the desktop mounts it),
// leaves a claim of folders that are not on the drives. Such a job made nothing there, offered to
// resume, listed or refused again, as the drives show it through its destinations held: a folder
// at a claimed path counts, and where the primary's drive is not connected (or another disk shows
// the folders of its path) nothing can be told of its roll, and the claim is taken at its word.
TEST_F(JournalSurvey, AClaimIsACopyOnlyWhereItsRollFolderIsOnItsDrive) {
    enum class Primary { asRecorded, notConnected, lookAlikeOnAnotherDisk };
    struct Case {
        const char* name;
        bool primaryRollMade;
        Primary primary;
        bool nothing;  // it made nothing on the drives
    };
    const Case cases[] = {
        {"neither roll folder made", false, Primary::asRecorded, true},
        {"the primary's roll folder made", true, Primary::asRecorded, false},
        {"the primary's drive not connected", false, Primary::notConnected, false},
        {"its shoot folder's path on another disk where the primary's drive was", false,
         Primary::lookAlikeOnAnotherDisk, false},
    };
    DestinationDrives drives({folder / "SSD_A", folder / "SSD_B"});
    roots = drives.roots();
    primary = folder / "SSD_A/Days";
    backup = folder / "SSD_B/Days";
    const fs::path primaryRoll = primary / "Day 1/CON", backupRoll = backup / "Day 1/CON", away = folder / "unplugged";
    const auto refusedTwice = [&](const OffloadJob& job) {
        Json::Value record = Json::Value::object();
        record["sentence"] = "The roll folder \u201CCON\u201D of the card \u201CCON\u201D cannot be made there.";
        record["count"] = 2;
        writeFile(job.jobDirectory() / "failure.json", Json::dump(record));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        for (const fs::path& destination : {primary, backup}) {
            fs::remove_all(destination);
            fs::create_directories(destination / "Day 1");
        }
        const OffloadJob job = makeJob();
        writeFile(job.jobDirectory() / "card-0/claim.json",
                  Json::encode(OffloadJob::Roll{.primary = primaryRoll, .backup = backupRoll}));
        if (c.primaryRollMade) fs::create_directory(primaryRoll);
        if (c.primary != Primary::asRecorded) {
            fs::rename(folder / "SSD_A", away);
            drives.unplug(folder / "SSD_A");
        }
        if (c.primary == Primary::lookAlikeOnAnotherDisk) fs::create_directories(primary / "Day 1");
        std::vector<fs::path> listed;
        if (!c.nothing) listed = {primaryRoll};
        if (c.primary != Primary::notConnected) {
            EXPECT_TRUE(fs::is_directory(primary / "Day 1")) << "the claimed roll's shoot folder shows at its path";
        }

        auto found = OffloadJob::survey(storage, roots);
        ASSERT_EQ(found.jobs.size(), 1u);
        EXPECT_EQ(found.jobs[0].copiedNothing(roots), c.nothing);
        refusedTwice(job);
        found = OffloadJob::survey(storage, roots);
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].copiedNothing, c.nothing);
        EXPECT_TRUE(found.damaged[0].copiedNoFile) << "a claim alone copied no file";
        EXPECT_EQ(found.damaged[0].rolls, listed) << "the backup's claimed roll folder is not on its drive";

        // Refused before its roll (a link on the card): not kept where it made nothing.
        fs::remove(job.jobDirectory() / "failure.json");
        fs::create_symlink("nowhere", card / "LINK.MOV");
        EXPECT_THROW((void)runJournaled(job, {"CON"}), Error);
        fs::remove(card / "LINK.MOV");
        EXPECT_EQ(fs::exists(job.jobDirectory()), !c.nothing);
        if (c.primary != Primary::asRecorded) {
            fs::remove_all(folder / "SSD_A");
            fs::rename(away, folder / "SSD_A");
            drives.plug(folder / "SSD_A");
        }
        EXPECT_EQ(fs::exists(primaryRoll), c.primaryRollMade);
        EXPECT_FALSE(fs::exists(backupRoll));
        if (c.nothing) continue;

        // Its job record unread, no drive can be proven the claim's: the claim is taken at its word.
        writeFile(job.jobDirectory() / "job.json", std::string("{ not a record"));
        found = OffloadJob::survey(storage, roots);
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_FALSE(found.damaged[0].copiedNothing);
        EXPECT_EQ(found.damaged[0].rolls, (std::vector{primaryRoll, backupRoll}));
        EXPECT_NE(found.damaged[0].sentence.find("The copies it made stay in their roll folders"), std::string::npos)
            << found.damaged[0].sentence;
    }
}

}  // namespace
