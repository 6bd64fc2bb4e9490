// A job's primary on a real drive mounted as the desktop mounts it (NTFS through ntfs-3g, exFAT
// through exfat-fuse, ext4 by the kernel), pulled during the second card and plugged in again as
// another device at the same path: the drive is known by its file system's UUID, so the job
// resumes and finishes whole.
#include "offload/ASCMHLWriter.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "support/CardOffloadFixture.h"
#include "support/ProgramOutput.h"
#include "support/RealDrive.h"
#include "support/ReferenceTool.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

namespace Engine = orvane::OffloadEngine;
using namespace orvane;
using namespace orvane::testing;

namespace {

using Drive = RealDrive::Format;

class DriveBackAsAnotherDevice : public CardOffloadFixture {
protected:
    fs::path card2 = folder / "card2";
    const std::vector<std::string> names{"A001", "A002"};

    void SetUp() override {
        CardOffloadFixture::SetUp();
        // Cards, primary and backup on three disks, wherever their drives are mounted.
        physicalDisk = [this](const fs::path& path) -> std::optional<std::string> {
            const std::string text = path.string();
            if (text.starts_with(card.string()) || text.starts_with(card2.string())) return "disk2";
            if (text.starts_with(primary.string())) return "disk3";
            if (text.starts_with(backup.string())) return "disk4";
            return std::nullopt;
        };
        fillCards();
    }

    void fillCards() const {
        writeFile(card / "DCIM/100CANON/CLIP0001.MOV", randomBytes(400000, 1));
        writeFile(card / "DCIM/100CANON/CLIP0001.XML", randomBytes(300, 2));
        writeFile(card2 / "DCIM/100CANON/CLIP0002.MOV", randomBytes(300000, 3));
        writeFile(card2 / "DCIM/100CANON/CLIP0003.MOV", randomBytes(200000, 4));
    }

    OffloadJob makeTwoCardJob() const {
        return OffloadJob::create({.name = "Day 1",
                                   .cards = {card, card2},
                                   .primary = primary,
                                   .backup = backup,
                                   .settings = {.writeASCMHL = true, .enableOnDeviceSpeech = true},
                                   .storage = storage,
                                   .roots = roots});
    }

    // Each card whole in both rolls, each history sound by Orvane's verify and the reference tool's
    // (once the finish has cleared the job's marks).
    void expectWhole(const std::vector<Engine::OffloadResult>& results) const {
        ASSERT_EQ(results.size(), 2u);
        const fs::path cards[] = {card, card2};
        for (std::size_t n = 0; n < results.size(); ++n) {
            SCOPED_TRACE(names[n]);
            const auto& result = results[n];
            EXPECT_TRUE(result.safeToFormat) << result.safeToFormatReason;
            for (const auto& roll : {result.primaryRoot, *result.backupRoot}) {
                expectRollMatchesCard(roll, cards[n], true);
                const auto report = ASCMHLWriter::verifyHistory(roll);
                EXPECT_TRUE(report.chainIntact && report.mismatchedPaths.empty() && report.missingPaths.empty() &&
                            report.extraPaths.empty());
                if (const auto status = referenceToolVerify(ORVANE_PEERS_DIR, roll)) {
                    EXPECT_EQ(*status, 0) << "the reference tool's verify of " << roll;
                }
            }
        }
    }
};

std::string uuidOf(const std::string& device) {
    std::string uuid = runProgram({"/sbin/blkid", "-p", "-s", "UUID", "-o", "value", device});
    while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == ' ')) uuid.pop_back();
    return uuid;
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
        expectWhole(results);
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
    expectWhole(results);
}
