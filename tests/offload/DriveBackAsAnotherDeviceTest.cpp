// A job's primary on a real drive mounted as the desktop mounts it (NTFS through ntfs-3g, exFAT
// through exfat-fuse, ext4 by the kernel), pulled during the second card and plugged in again as
// another device at the same path: the drive is known by its file system's UUID, so the job
// resumes and finishes whole, and another drive of the same kind mounted there is never taken for it.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "support/CardOffloadFixture.h"
#include "support/ProgramOutput.h"
#include "support/RealDrive.h"
#include "support/ReferenceTool.h"
#include "support/ThrownError.h"
#include "support/TwoCardJobFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <map>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

using Drive = RealDrive::Format;

class DriveBackAsAnotherDevice : public TwoCardJobFixture {
protected:
    void SetUp() override {
        TwoCardJobFixture::SetUp();
        fillCards();
    }
};

std::string uuidOf(const std::string& device) {
    std::string uuid = runProgram({"/sbin/blkid", "-p", "-s", "UUID", "-o", "value", device});
    while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == ' ')) uuid.pop_back();
    return uuid;
}

// Every item below `root`, hidden ones too, with its kind, size, times and bytes: what any write
// would change, even one undone since.
std::map<std::string, std::string> everythingOn(const fs::path& root) {
    std::map<std::string, std::string> found;
    const auto note = [&](const fs::path& item) {
        struct stat info {};
        if (::lstat(item.c_str(), &info) != 0) return;
        std::string said = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode)) said += " " + contentsOf(item);
        found[fs::relative(item, root).string()] = said;
    };
    note(root);
    for (const auto& item : fs::recursive_directory_iterator(root)) note(item.path());
    return found;
}

}  // namespace

TEST_F(DriveBackAsAnotherDevice, TheJobResumesAndFinishesWhole) {
    for (const Drive format : {Drive::ntfs, Drive::exfat, Drive::ext4}) {
        SCOPED_TRACE(RealDrive::nameOf(format));
        RealDrive drive(format, RealDrive::Options{.windowsNames = format == Drive::ntfs});
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        primary = drive.root() / "Shows";
        fs::create_directories(primary);
        fs::remove_all(backup);
        fs::create_directories(backup);

        const OffloadJob job = makeTwoCardJob();
        const std::string uuid = uuidOf(drive.device());
        ASSERT_FALSE(uuid.empty());
        EXPECT_TRUE(job.identities.at(2).starts_with(uuid + "/")) << job.identities.at(2);
        EXPECT_THROW((void)runJournaled(job, names, 2), Cancelled);

        const std::string before = drive.device();
        ASSERT_TRUE(drive.replug());
        EXPECT_NE(drive.device(), before);
        EXPECT_TRUE(job.isOriginalFolder(primary, roots));
        const auto results = runJournaled(job, names);
        finishWhole(job, results);
        expectEachCardWhole(results);
    }
}

// A job an earlier version recorded with a card and its primary on FUSE-mounted drives knew each
// drive by its device number alone; on the same mounts it resumes as it did then.
TEST_F(DriveBackAsAnotherDevice, AJobRecordedByDeviceNumberStillResumes) {
    RealDrive cardDrive(Drive::exfat), destination(Drive::ntfs);
    if (cardDrive.unavailable()) GTEST_SKIP() << *cardDrive.unavailable();
    if (destination.unavailable()) GTEST_SKIP() << *destination.unavailable();
    card = cardDrive.root() / "CARD";
    primary = destination.root() / "Shows";
    fillCards();
    fs::create_directories(primary);

    const OffloadJob made = makeTwoCardJob();
    EXPECT_THROW((void)runJournaled(made, names, 2), Cancelled);
    const fs::path record = made.jobDirectory() / "job.json";
    nlohmann::json job = nlohmann::json::parse(contentsOf(record));
    for (const auto& [n, folder] : {std::pair{0, card}, std::pair{2, primary}}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        job["identities"][n] = std::to_string(info.st_dev) + "/" + std::to_string(info.st_ino);
    }
    fs::permissions(record, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(record, std::ios::trunc) << job.dump();

    const auto listed = OffloadJob::survey(storage, roots).jobs;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().identities, job["identities"].get<std::vector<std::string>>());
    for (const auto& folder : {card, primary}) EXPECT_TRUE(listed.front().isOriginalFolder(folder, roots)) << folder;
    const auto results = runJournaled(listed.front(), names);
    finishWhole(listed.front(), results);
    expectEachCardWhole(results);
}

// The job's drive unplugged and another of the same kind plugged in at its mount point: a file
// system of its own, empty or holding a folder at the destination's path as the user's did. It is
// never taken for the job's: the resume is refused as the drive not connected, the listing and a
// take-back leave it alone, and nothing is written on it. With its own drive back, the job
// finishes whole.
TEST_F(DriveBackAsAnotherDevice, AnotherDriveAtItsMountPointIsNeverTakenForIt) {
    const std::string notConnected = OffloadJob::sentenceOf(OffloadJob::FolderState::notConnected);
    const std::string reconnect = "Reconnect the original card and destination folders to resume this job. ";
    struct Case {
        Drive format;
        bool folderAtItsPath;
    };
    for (const Case& c : {Case{Drive::ntfs, false}, Case{Drive::ntfs, true}, Case{Drive::exfat, false},
                          Case{Drive::exfat, true}, Case{Drive::ext4, false}, Case{Drive::ext4, true}}) {
        SCOPED_TRACE(std::string(RealDrive::nameOf(c.format)) + (c.folderAtItsPath ? ", a folder at its path" : ", empty"));
        RealDrive drive(c.format, RealDrive::Options{.windowsNames = c.format == Drive::ntfs});
        if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
        primary = drive.root() / "Shows";
        fs::create_directories(primary);
        for (const auto& place : {backup, storage}) fs::remove_all(place);
        fs::create_directories(backup);
        const OffloadJob job = makeTwoCardJob();
        EXPECT_THROW((void)runJournaled(job, names, 2), Cancelled);
        const std::string own = uuidOf(drive.device());

        ASSERT_TRUE(drive.swapWithAnother());
        ASSERT_NE(uuidOf(drive.device()), own);
        if (c.folderAtItsPath) fs::create_directories(primary);
        writeFile(drive.root() / ".notes" / "todo", std::string("the other drive's own"));
        const auto before = everythingOn(drive.root());

        EXPECT_EQ(job.checkFolder(primary, roots).reason, notConnected);
        EXPECT_EQ(thrownError([&] { (void)runJournaled(job, names); }).message(),
                  reconnect + primary.string() +
                      (c.folderAtItsPath ? " is not the folder the job started with." : ": " + notConnected + "."));
        EXPECT_EQ(OffloadJob::survey(storage, roots).jobs.size(), 1u);
        EXPECT_FALSE(job.takeBack(primary, roots));
        EXPECT_FALSE(fs::exists(job.jobDirectory() / "destinations.json")) << "taken back";
        EXPECT_TRUE(everythingOn(drive.root()) == before) << "written on the other drive";

        ASSERT_TRUE(drive.swapWithAnother());
        EXPECT_EQ(uuidOf(drive.device()), own);
        const auto results = runJournaled(job, names);
        finishWhole(job, results);
        expectEachCardWhole(results);
    }
}
