// Damaged and hostile files where the journal and the roll keep their records: named pipes, links
// to /dev/zero, links standing in for folders, records that contradict their job.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "platform/core/RecordJson.h"
#include "support/CardOffloadFixture.h"
#include "support/FileUrl.h"
#include "support/SysCallSeam.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

enum class Hostile { pipe, zeroLink };

void replaceWith(const fs::path& path, Hostile kind) {
    fs::remove(path);
    if (kind == Hostile::pipe)
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    else
        fs::create_symlink("/dev/zero", path);
}

std::vector<std::string> pathsBelow(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) names.push_back(item.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A hang would stop the whole test program; the alarm turns it into a failure.
struct Watchdog {
    Watchdog() { ::alarm(30); }
    ~Watchdog() { ::alarm(0); }
};

}  // namespace

// A journaled run stopped after its first file: roll recorded, markers, the checksums of both small
// files in one record.
class HostileFiles : public CardOffloadFixture {
protected:
    OffloadJob job;
    fs::path primaryRoll, backupRoll, journal;
    Watchdog watchdog;

    void SetUp() override {
        CardOffloadFixture::SetUp();
        writeFile(card / "DCIM/A001C001.MOV", randomBytes(20000, 1));
        writeFile(card / "SOUND.WAV", randomBytes(500, 2));
        job = makeJob();
        auto p = params();
        p.job = job;
        bool stop = false;
        p.onProgress = [&](const Engine::ProgressEvent& e) { stop = e.filesCopied == 1; };
        p.isCancelled = [&] { return stop; };
        auto lock = job.acquire();
        EXPECT_THROW(Engine::offloadCard(p), Cancelled);
        primaryRoll = primary / "Day 1" / "A001";
        backupRoll = backup / "Day 1" / "A001";
        journal = job.cardDirectory(card);
    }

    Engine::OffloadResult resume() const {
        auto lock = job.acquire();
        auto p = params();
        p.job = job;
        return Engine::offloadCard(p);
    }
};

TEST_F(HostileFiles, PipesAndDeviceLinksAtOurNamesFailAtOnce) {
    struct Case {
        std::string name;
        fs::path target;
        std::string expected;  // part of the message
    };
    const std::vector<Case> cases = {
        {"roll record", journal / "roll.json", "roll.json"},
        {"checksum record", journal / "0-1.sha256", "checksum record of DCIM/A001C001.MOV"},
        {"marker", primaryRoll / job.markerName(), job.markerName()},
    };
    for (const auto& c : cases) {
        for (const Hostile kind : {Hostile::pipe, Hostile::zeroLink}) {
            SCOPED_TRACE(c.name + (kind == Hostile::pipe ? " as a named pipe" : " as a link to /dev/zero"));
            const std::string saved = contentsOf(c.target);
            replaceWith(c.target, kind);
            const auto start = std::chrono::steady_clock::now();
            const Error error = thrownError([&] { (void)resume(); });
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            EXPECT_NE(error.message().find(c.expected), std::string::npos) << error.message();
            fs::remove(c.target);
            writeFile(c.target, saved);
        }
    }
    // Put back as it was, the journal resumes.
    EXPECT_TRUE(resume().safeToFormat);
}

TEST_F(HostileFiles, DamagedJobRecordIsListedWithASentence) {
    const fs::path record = storage / job.id.text() / "job.json";
    for (const std::string damage : {"pipe", "link", "text"}) {
        SCOPED_TRACE(damage);
        fs::remove(record);
        if (damage == "pipe") replaceWith(record, Hostile::pipe);
        if (damage == "link") replaceWith(record, Hostile::zeroLink);
        if (damage == "text") writeFile(record, std::string(60000, '['));
        const auto start = std::chrono::steady_clock::now();
        const auto found = OffloadJob::survey(storage);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(found.jobs.empty());
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].folder, storage / job.id.text());
        EXPECT_NE(found.damaged[0].sentence.find("cannot be resumed"), std::string::npos);
        EXPECT_TRUE(OffloadJob::pending(storage).empty());
        if (damage != "text") {
            EXPECT_THROW(job.acquire(), Error);
        }
    }
}

TEST_F(HostileFiles, RollRecordWithoutTheJobsBackupIsDamaged) {
    const fs::path record = journal / "roll.json";
    Json::Value stored = Json::Value::parse(contentsOf(record));
    stored["backup"] = Json::Value();
    writeFile(record, stored.dump());
    const Error error = thrownError([&] { (void)resume(); });
    EXPECT_NE(error.message().find("damaged"), std::string::npos) << error.message();
    // Nothing was finished primary-only: the journal is still there and the backup roll untouched.
    EXPECT_FALSE(fs::exists(backupRoll / "SOUND.WAV"));
    EXPECT_EQ(OffloadJob::pending(storage).size(), 1u);
}

TEST_F(HostileFiles, DamagedChecksumRecordDoesNotBlameTheCard) {
    writeFile(journal / "0.sha256", std::string("not a checksum"));
    const Error error = thrownError([&] { (void)resume(); });
    EXPECT_EQ(error.message().find("Source contents changed"), std::string::npos);
    EXPECT_NE(error.message().find("checksum record of DCIM/A001C001.MOV is damaged"), std::string::npos)
        << error.message();
}

// A copy in a roll that is no file, a named pipe in its place, is named with its roll, both when
// a resume meets it, which leaves it as it is, and when the roll's history is verified.
TEST_F(HostileFiles, ACopyThatIsNoFileIsNamedWithItsRoll) {
    const fs::path copy = primaryRoll / "DCIM/A001C001.MOV";
    const std::string sentence =
        "Cannot open A001C001.MOV for read-back verification: " + copy.string() + " is not a regular file.";
    const std::string saved = contentsOf(copy);
    replaceWith(copy, Hostile::pipe);
    EXPECT_EQ(thrownError([&] { (void)resume(); }).message(),
              "Another item stands at \u201C" + copy.string() +
                  "\u201D: it is not this offload\u2019s copy of DCIM/A001C001.MOV, and Orvane does not replace it. "
                  "Move that item out of the roll, then resume the offload.");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(copy)));

    fs::remove(copy);
    writeFile(copy, saved);
    (void)resume();
    replaceWith(copy, Hostile::pipe);
    EXPECT_EQ(thrownError([&] { (void)ASCMHLWriter::verifyHistory(primaryRoll); }).message(), sentence);
}

namespace {
// Reads of the backup roll's media fail with an I/O error, as a drive that stops answering does.
ssize_t backupReadsFail(int fd, void* buffer, std::size_t count) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    if (path.find("/backup/") != std::string::npos && path.ends_with(".MOV")) {
        errno = EIO;
        return -1;
    }
    return FileSystem::defaultSysCalls().read(fd, buffer, count);
}
}  // namespace

// A resume that cannot read a copy back from a drive that stopped answering names the drive and
// the roll, and the job stays on offer however often that happens.
TEST_F(HostileFiles, ACopyThatCannotBeReadBackNamesItsDrive) {
    ScopedSysCalls seam;
    seam->read = backupReadsFail;
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(thrownError([&] { (void)resume(); }).message(),
                  "Read-back failed for DCIM/A001C001.MOV on Backup SSD at " + backupRoll.string() +
                      ": the drive stopped answering (input/output error); check that it is still connected.");
    EXPECT_EQ(OffloadJob::survey(storage).jobs.size(), 1u);
}

TEST_F(HostileFiles, LinksStandingInForFoldersAreRefused) {
    const fs::path outside = folder / "outside";
    fs::create_directories(outside);
    // The journal's card folder moved away and linked back.
    fs::rename(journal, outside / "card-0");
    fs::create_symlink(outside / "card-0", journal);
    const auto before = pathsBelow(outside);
    EXPECT_THROW((void)resume(), Error);
    EXPECT_EQ(pathsBelow(outside), before);
    fs::remove(journal);
    fs::rename(outside / "card-0", journal);

    // A roll's history folder moved away and linked back: neither verified nor written through.
    const auto result = resume();
    fs::rename(result.primaryRoot / "ascmhl", outside / "ascmhl");
    fs::create_symlink(outside / "ascmhl", result.primaryRoot / "ascmhl");
    const auto history = pathsBelow(outside);
    EXPECT_THROW((void)ASCMHLWriter::verifyHistory(result.primaryRoot), Error);
    EXPECT_THROW((void)ASCMHLWriter::writeHistory(
                     {.root = result.primaryRoot, .entries = {}, .toolVersion = "1", .process = "transfer"}),
                 Error);
    EXPECT_EQ(pathsBelow(outside), history);
}

TEST_F(HostileFiles, PipesAndDeviceLinksInTheHistoryFailAtOnce) {
    const auto result = resume();
    const fs::path history = result.backupRoot.value() / "ascmhl";
    for (const fs::path& target : {history / "ascmhl_chain.xml", result.mhlURLs[2]}) {
        for (const Hostile kind : {Hostile::pipe, Hostile::zeroLink}) {
            SCOPED_TRACE(target.filename().string() + (kind == Hostile::pipe ? " as a named pipe" : " as a link"));
            const std::string saved = contentsOf(target);
            replaceWith(target, kind);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_THROW((void)ASCMHLWriter::verifyHistory(*result.backupRoot), Error);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            fs::remove(target);
            writeFile(target, saved);
        }
    }
    // A listed media file replaced by a pipe is refused too, instead of waiting for a writer.
    replaceWith(*result.backupRoot / "SOUND.WAV", Hostile::pipe);
    EXPECT_THROW((void)ASCMHLWriter::verifyHistory(*result.backupRoot), Error);
}

namespace {
int stagedBackupFd = -1;
int backupWriteError = ENOSPC;
int stageTrackingOpen(const char* path, int flags, mode_t mode) {
    const int fd = FileSystem::defaultSysCalls().open(path, flags, mode);
    const std::string text = seenPath(path);
    if ((flags & O_CREAT) && text.find("/backup/") != std::string::npos && text.find(".orvane-stage-") != std::string::npos)
        stagedBackupFd = fd;
    return fd;
}
ssize_t failingBackupWrite(int fd, const void* bytes, std::size_t count) {
    if (fd == stagedBackupFd) {
        errno = backupWriteError;
        return -1;
    }
    return FileSystem::defaultSysCalls().write(fd, bytes, count);
}
}  // namespace

namespace {
int refusedBackupStagingOpen(const char* path, int flags, mode_t mode) {
    const std::string text = seenPath(path);
    if ((flags & O_CREAT) && text.find("/backup/") != std::string::npos && text.find(".orvane-stage-") != std::string::npos) {
        errno = EROFS;
        return -1;
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}
}  // namespace

// The backup's copy made again by a resume is told as the backup's, whichever step refuses it.
TEST_F(HostileFiles, ResumeMessagesNameTheDriveAndTheCardFile) {
    fs::remove(backupRoll / "DCIM/A001C001.MOV");
    backupWriteError = ENOSPC;
    {
        ScopedSysCalls seam;
        seam->open = stageTrackingOpen;
        seam->write = failingBackupWrite;
        const Error error = thrownError([&] { (void)resume(); });
        EXPECT_EQ(error.message(), "Write failed for DCIM/A001C001.MOV on Backup SSD at " + backupRoll.string() +
                                       ": No space left on device.");
    }
    ScopedSysCalls seam;
    seam->open = refusedBackupStagingOpen;
    const Error error = thrownError([&] { (void)resume(); });
    EXPECT_EQ(error.message(), "Failed to open backup destination for DCIM/A001C001.MOV. Backup SSD at " +
                                   backupRoll.string() + ": the destination is read-only.");
}

// A resume that cannot use a file of the journal or of a roll names it and says what to do; one
// that fails the same way twice is no longer offered, but listed as damaged with that sentence.
TEST_F(HostileFiles, UnusableFilesAreNamedAndTwiceMakeTheJobDamaged) {
    const fs::path roll = journal / "roll.json";
    const fs::path chain = primaryRoll / "ascmhl/ascmhl_chain.xml";
    struct Case {
        std::string name;
        fs::path file;
        std::string content;
        std::string reason;  // part of the sentence
    };
    const std::vector<Case> cases = {
        {"roll record not JSON", roll, "{\"primary\": ", "OffloadJob.Roll"},
        {"roll chain not XML", chain, "<ascmhldirectory>", ""},
        {"roll chain not a receipt", chain, "<ascmhldirectory/>", "Incomplete or unsupported ASC MHL receipt."},
    };
    const fs::path where = storage;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kept = fs::exists(roll) ? contentsOf(roll) : std::string();
        fs::create_directories(c.file.parent_path());
        writeFile(c.file, c.content);
        const std::string first = thrownError([&] { (void)resume(); }).message();
        EXPECT_NE(first.find("\u201C" + c.file.string() + "\u201D"), std::string::npos) << first;
        EXPECT_NE(first.find(c.reason), std::string::npos) << first;
        EXPECT_NE(first.find("offload the card again"), std::string::npos) << first;
        EXPECT_EQ(OffloadJob::survey(where).jobs.size(), 1u);

        EXPECT_EQ(thrownError([&] { (void)resume(); }).message(), first);
        const auto found = OffloadJob::survey(where);
        EXPECT_TRUE(found.jobs.empty());
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].folder, storage / job.id.text());
        EXPECT_EQ(found.damaged[0].sentence, first);
        EXPECT_EQ(found.damaged[0].rolls, (std::vector<fs::path>{primaryRoll, backupRoll}));

        // Mended, the next failure is another one, counted afresh.
        writeFile(roll, kept);
        fs::remove_all(primaryRoll / "ascmhl");
    }
    EXPECT_TRUE(resume().safeToFormat);
}

namespace {

// Where the interrupted run of the HostileFiles fixture left its journal and rolls.
struct Interrupted {
    const OffloadJob& job;
    fs::path folder, card, backup, primaryRoll, backupRoll, journal;
};

struct ResumeFailure {
    std::string name;
    // Spoils the journal, a roll or a drive; returns the file or folder the sentence must name.
    std::function<fs::path(const Interrupted&)> damage;
    bool counted = true;      // false: a failure that passes by itself
    int backupWriteError = 0;  // writes to the backup drive fail with this while the job resumes
};

void moveFirstRollElsewhere(const Interrupted& at) {
    const fs::path record = at.journal / "roll.json";
    Json::Value stored = Json::Value::parse(contentsOf(record));
    const fs::path other = at.folder / "Documents";
    fs::create_directories(other);
    writeFile(other / at.job.markerName(), std::string("card-0"));
    stored["primary"] = urlOf(other).text;
    writeFile(record, stored.dump());
}

const std::vector<ResumeFailure> resumeFailures = {
    {"checksum record damaged",
     [](const Interrupted& at) {
         writeFile(at.journal / "0-1.sha256", std::string("not a checksum"));
         return at.journal / "0-1.sha256";
     }},
    {"roll marker not UTF-8",
     [](const Interrupted& at) {
         writeFile(at.primaryRoll / at.job.markerName(), std::vector<std::uint8_t>{0xff, 0xfe});
         return at.primaryRoll / at.job.markerName();
     }},
    // A roll without its mark is another folder at its path, which the user moves aside.
    {"roll marker deleted",
     [](const Interrupted& at) {
         fs::remove(at.backupRoll / at.job.markerName());
         return at.backupRoll;
     },
     false},
    {"roll marker of another card",
     [](const Interrupted& at) {
         writeFile(at.backupRoll / at.job.markerName(), std::string("card-3"));
         return at.backupRoll / at.job.markerName();
     }},
    {"roll record sends the roll elsewhere",
     [](const Interrupted& at) {
         moveFirstRollElsewhere(at);
         return at.journal / "roll.json";
     }},
    {"roll record missing",
     [](const Interrupted& at) {
         fs::remove(at.journal / "roll.json");
         return at.journal / "roll.json";
     }},
    {"job record edited",
     [](const Interrupted& at) {
         const fs::path record = at.job.jobDirectory() / "job.json";
         Json::Value stored = Json::Value::parse(contentsOf(record));
         stored.erase("backup");
         writeFile(record, stored.dump());
         return record;
     }},
    {"copy in the roll is a link to a device",
     [](const Interrupted& at) {
         fs::remove(at.primaryRoll / "DCIM/A001C001.MOV");
         fs::create_symlink("/dev/zero", at.primaryRoll / "DCIM/A001C001.MOV");
         return fs::path("DCIM/A001C001.MOV");
     },
     false},  // the sentence names the link to remove: cleared by the user, never counted
    {"card journal folder is a file",
     [](const Interrupted& at) {
         fs::remove_all(at.journal);
         writeFile(at.journal, std::string("card-0"));
         return at.journal;
     }},
    {"staging folder is a link",
     [](const Interrupted& at) {
         const fs::path stage = at.backupRoll / at.job.stageName();
         fs::remove_all(stage);
         fs::create_directories(at.folder / "elsewhere");
         fs::create_directory_symlink(at.folder / "elsewhere", stage);
         return stage;
     }},
    {"file added to the card",
     [](const Interrupted& at) {
         writeFile(at.card / "DCIM/A001C002.MOV", randomBytes(100, 9));
         return at.card;
     }},
    {"backup drive not connected",
     [](const Interrupted& at) {
         fs::rename(at.backup, at.folder / "unplugged");
         return at.backup;
     },
     false},
    {"another folder in the backup drive's place",
     [](const Interrupted& at) {
         fs::rename(at.backup, at.folder / "unplugged");
         fs::create_directories(at.backup);
         return at.backup;
     },
     false},
    {"backup drive full",
     [](const Interrupted& at) {
         fs::remove(at.backupRoll / "DCIM/A001C001.MOV");
         return at.backupRoll;
     },
     false, ENOSPC},
    {"backup drive pulled while writing",
     [](const Interrupted& at) {
         fs::remove(at.backupRoll / "DCIM/A001C001.MOV");
         return at.backupRoll;
     },
     false, EIO},
};

void PrintTo(const ResumeFailure& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<ResumeFailure>& info) {
    std::string name;
    for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace

// Every failure of a resume names the file or folder at fault in the sentence the window shows.
// One that will not pass by itself is counted: the same sentence twice running lists the job as
// damaged, for the DIT to discard. A drive that is not connected or full leaves it on offer.
class ResumeFailures : public HostileFiles, public ::testing::WithParamInterface<ResumeFailure> {};

TEST_P(ResumeFailures, NameTheirPlaceAndTwiceMakeTheJobDamaged) {
    const ResumeFailure& c = GetParam();
    const fs::path at = c.damage(Interrupted{.job = job,
                                             .folder = folder.path(),
                                             .card = card,
                                             .backup = backup,
                                             .primaryRoll = primaryRoll,
                                             .backupRoll = backupRoll,
                                             .journal = journal});
    // The job as the window offers it, read back from its journal.
    const auto offered = OffloadJob::survey(storage).jobs;
    ASSERT_EQ(offered.size(), 1u);
    job = offered[0];
    ScopedSysCalls seam;
    if (c.backupWriteError != 0) {
        backupWriteError = c.backupWriteError;
        seam->open = stageTrackingOpen;
        seam->write = failingBackupWrite;
    }
    const std::string shown = thrownError([&] { (void)resume(); }).what();
    EXPECT_NE(shown.find(at.string()), std::string::npos) << shown;
    EXPECT_EQ(OffloadJob::survey(storage).jobs.size(), 1u) << "one failure leaves the job on offer";

    EXPECT_EQ(thrownError([&] { (void)resume(); }).what(), shown);
    const auto found = OffloadJob::survey(storage);
    if (c.counted) {
        EXPECT_TRUE(found.jobs.empty());
        ASSERT_EQ(found.damaged.size(), 1u);
        EXPECT_EQ(found.damaged[0].folder, storage / job.id.text());
        EXPECT_EQ(found.damaged[0].sentence, shown);
    } else {
        EXPECT_EQ(found.jobs.size(), 1u);
        EXPECT_TRUE(found.damaged.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResumeFailures, ::testing::ValuesIn(resumeFailures), caseName);
