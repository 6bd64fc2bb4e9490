// Every folder of the journal storage that holds anything of a journal is listed, resumable or
// damaged with its sentence; a finish stopped half-way is completed, touching nothing else.
#include "offload/CardOffload.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"
#include "support/CardOffloadFixture.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <functional>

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

// Discarding a damaged journal removes its folder and nothing else: the rolls and their copies
// stay; a link in the storage is removed without following it; a path elsewhere is refused.
TEST_F(JournalSurvey, DiscardingADamagedJournalLeavesTheRolls) {
    const OffloadJob job = makeJob();
    const auto result = runUnfinished(job);
    fs::remove(job.jobDirectory() / "job.json");
    const auto found = OffloadJob::survey(storage);
    ASSERT_EQ(found.damaged.size(), 1u);

    const Error refused = thrownError([&] { OffloadJob::discardDamaged(storage, result.primaryRoot); });
    EXPECT_NE(refused.message().find("Only a journal in the interrupted offloads folder"), std::string::npos);
    EXPECT_TRUE(fs::exists(result.primaryRoot / "DCIM/A001C001.MOV"));

    OffloadJob::discardDamaged(storage, found.damaged[0].folder);
    EXPECT_FALSE(fs::exists(job.jobDirectory()));
    EXPECT_TRUE(OffloadJob::survey(storage).damaged.empty());
    for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
        EXPECT_EQ(contentsOf(roll / "DCIM/A001C001.MOV"), "clip one");
        EXPECT_TRUE(fs::exists(roll / job.markerName()));
    }

    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere / "card-0");
    writeFile(elsewhere / "card-0/keep.txt", std::string("kept"));
    fs::create_directory_symlink(elsewhere, storage / "linked");
    OffloadJob::discardDamaged(storage, storage / "linked");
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
// for its roll's marker missing once the marker is back (the roll's folder put back where it was).
// Any other failure met twice still lists the job as damaged.
TEST_F(JournalSurvey, AJobRefusedTwiceForWhatTheUserClearsIsOfferedAgain) {
    struct Case {
        const char* name;
        std::string sentence;
        bool offered;
        bool markerBack = false;
    };
    const std::string roll = (primary / "Day 1/A001").string();
    const std::string marker = "<marker>";  // this job's, in the roll
    const std::vector<Case> cases = {
        {"a link", "\u201C" + roll + "/EMPTY\u201D is a symbolic link where a folder belongs; it is not followed.", true},
        {"a file", "\u201C" + roll + "/EMPTY\u201D is a file where a folder belongs.", true},
        {"the roll gone", "The roll \u201C" + roll + "\u201D is gone from where this offload made it. Put it back where "
                          "it was, then resume the offload.", true},
        {"its marker missing, the roll since put back", marker + ": No such file or directory.", true, true},
        {"its marker still missing", marker + ": No such file or directory.", false},
        {"another failure", "Source contents changed for SOUND.WAV.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storage);
        fs::remove_all(primary / "Day 1");
        const OffloadJob job = makeJob();
        const std::string markerPath = roll + "/" + job.markerName();
        if (c.markerBack) writeFile(markerPath, std::string("card-0"));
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
