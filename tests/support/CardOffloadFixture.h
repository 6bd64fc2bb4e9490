#pragma once

#include "offload/ASCMHLWriter.h"
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/FileHandle.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

namespace fs = std::filesystem;

// What a run told its caller, in order.
struct OffloadLog {
    std::vector<OffloadEngine::ProgressEvent> events;
    std::vector<OffloadEngine::CopiedFileRecord> videos;
    // For each video: were both copies in place when it was handed over?
    std::vector<bool> videoLanded;
    // Each event holds the run up this long, so that what the run measures spans at least the
    // pauses of the events in it, as measured here.
    std::chrono::milliseconds pause{0};
    // For each event: the seconds from `attach` to when it was heard, and the seconds it paused.
    std::vector<double> heardAt{}, paused{};

    OffloadEngine::OffloadCardParams& attach(OffloadEngine::OffloadCardParams& params) {
        const auto start = std::chrono::steady_clock::now();
        params.onProgress = [this, start](const OffloadEngine::ProgressEvent& e) {
            const auto heard = std::chrono::steady_clock::now();
            events.push_back(e);
            heardAt.push_back(std::chrono::duration<double>(heard - start).count());
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
            paused.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - heard).count());
        };
        params.onVideoReady = [this](const OffloadEngine::CopiedFileRecord& r) {
            videos.push_back(r);
            videoLanded.push_back(fs::is_regular_file(r.primaryURL) && (!r.backupURL || fs::is_regular_file(*r.backupURL)));
        };
        return params;
    }
};

// The speed event `k` of a card's landing tells is the average since the landing began, over at
// least 0.05 s: its bytes over a time no longer than since the call began and no shorter than the
// pauses of the events before it.
inline void expectAverageSinceTheStart(const OffloadLog& log, std::size_t k) {
    constexpr double shortest = 0.05;
    const auto& e = log.events.at(k);
    SCOPED_TRACE("event " + std::to_string(k) + " of " + e.currentFile);
    double pausedBefore = 0;
    for (std::size_t j = 0; j < k; ++j) pausedBefore += log.paused[j];
    const double mebibytes = static_cast<double>(e.bytesCopied) / static_cast<double>(1 << 20);
    EXPECT_GE(e.currentMBps, mebibytes / std::max(log.heardAt[k], shortest) * (1 - 1e-9));
    EXPECT_LE(e.currentMBps, mebibytes / std::max(pausedBefore, shortest) * (1 + 1e-9));
}

// Files below a roll that a run leaves behind against the rules: anything under a staging name
// with content, or a "*.orvane-partial" anywhere.
inline std::vector<std::string> leftoverStaging(const fs::path& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        const bool partial = item.path().filename().string().find(".orvane-partial") != std::string::npos;
        const bool staged = path.find("/.orvane-stage-") != std::string::npos && !item.is_directory();
        if (partial || staged) found.push_back(path);
    }
    return found;
}

// Relative paths of the media files in a roll: everything but the history, marker and staging.
inline std::vector<std::string> mediaBelow(const fs::path& root) {
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it.depth() == 0 && (name == "ascmhl" || name.starts_with(".orvane-"))) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) names.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A whole file read in one go (the byte-iterator reader is too slow for the crash trials).
inline std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::string("unreadable");
}

// Every media file of the roll is the card's file of the same path, byte for byte; with
// `complete`, every card file is there.
inline void expectRollMatchesCard(const fs::path& roll, const fs::path& card, bool complete) {
    SCOPED_TRACE(roll.string());
    std::vector<std::string> cardFiles;
    for (const auto& entry : OffloadEngine::scanCard(card)) cardFiles.push_back(entry.relativePath);
    std::sort(cardFiles.begin(), cardFiles.end());
    const auto landed = mediaBelow(roll);
    for (const auto& name : landed) {
        EXPECT_TRUE(std::binary_search(cardFiles.begin(), cardFiles.end(), name)) << "not on the card: " << name;
        EXPECT_TRUE(contentsOf(roll / name) == contentsOf(card / name)) << "differs from the card: " << name;
    }
    if (complete) {
        EXPECT_EQ(landed, cardFiles);
    }
}

// The card's own ASC MHL history of what it holds now, as a camera or another tool writes it in place.
inline void sealInPlace(const fs::path& card) {
    std::vector<ASCMHLWriter::Entry> sealed;
    for (const auto& entry : OffloadEngine::scanCard(card)) {
        const std::string bytes = contentsOf(entry.sourceURL);
        sealed.push_back({.relativePath = entry.relativePath,
                          .fileSize = entry.size,
                          .lastModified = entry.modifiedDate,
                          .xxh64 = XXHash64::hash(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
                          .hashedAt = Date::now()});
    }
    (void)ASCMHLWriter::writeHistory({.root = card, .entries = sealed, .toolVersion = "9", .process = "in-place"});
}

// A card, two destinations and a journal storage folder in a private temporary folder.
class CardOffloadFixture : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path card = folder / "card";
    fs::path primary = folder / "primary";
    fs::path backup = folder / "backup";
    fs::path storage = folder / "Interrupted Offloads";
    // Where the runs, journals and judgements look volumes up; a test with drives of its own points it there.
    DiskRoots roots{};
    // The disk of each place; a test whose destinations lie elsewhere sets its own.
    OffloadEngine::PhysicalDiskLookup physicalDisk = diskOf;

    void SetUp() override {
        fs::create_directories(card);
        fs::create_directories(primary);
        fs::create_directories(backup);
    }

    // Three disks, one each for the card, the primary and the backup.
    static std::optional<std::string> diskOf(const fs::path& path) {
        const std::string text = path.string();
        if (text.find("/card") != std::string::npos) return "disk2";
        if (text.find("/primary") != std::string::npos) return "disk3";
        if (text.find("/backup") != std::string::npos) return "disk4";
        return std::nullopt;
    }

    OffloadEngine::OffloadCardParams params(bool withBackup = true) const {
        return {.cardRoot = card,
                .cardName = "A001",
                .shootName = "Day 1",
                .primaryDestination = primary,
                .backupDestination = withBackup ? std::optional(backup) : std::nullopt,
                .physicalDisk = physicalDisk,
                .roots = roots};
    }

    // A journaled run of the job's cards in order, under its lock, as the ingest run drives it; the
    // card at `names[n]` is named so. With `stopOnCard` (from 1), cancelled once a file of that card
    // has landed.
    std::vector<OffloadEngine::OffloadResult> runJournaled(const OffloadJob& job, const std::vector<std::string>& names,
                                                           std::size_t stopOnCard = 0) const {
        const FileHandle lock = job.acquire(roots);
        std::vector<OffloadEngine::OffloadResult> results;
        for (std::size_t n = 0; n < job.cards.size(); ++n) {
            auto p = params(job.backup.has_value());
            p.cardRoot = job.cards[n];
            p.cardName = names.at(n);
            p.job = job;
            p.settings = job.settings;
            bool landed = false;
            p.onProgress = [&](const OffloadEngine::ProgressEvent& event) { landed = landed || event.filesCopied > 0; };
            p.isCancelled = [&] { return n + 1 == stopOnCard && landed; };
            results.push_back(OffloadEngine::offloadCard(p));
        }
        return results;
    }

    // The job's journaled run to its end: at once, or first stopped once a file of its first card
    // has landed and then run again, as a resume.
    std::vector<OffloadEngine::OffloadResult> runJournaledToTheEnd(const OffloadJob& job,
                                                                   const std::vector<std::string>& names,
                                                                   bool stoppedFirst) const {
        if (stoppedFirst) {
            EXPECT_THROW((void)runJournaled(job, names, 1), Cancelled);
        }
        return runJournaled(job, names);
    }

    // Finishes the job and checks it left nothing: no job listed, interrupted or damaged, its
    // journal gone, and no marker or staging folder of it in a roll of `results`.
    void finishWhole(const OffloadJob& job, const std::vector<OffloadEngine::OffloadResult>& results) const {
        job.finish(roots);
        const auto found = OffloadJob::survey(storage, roots);
        EXPECT_TRUE(found.jobs.empty());
        EXPECT_TRUE(found.damaged.empty()) << found.damaged.front().sentence;
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        for (const auto& result : results) {
            std::vector<fs::path> rolls{result.primaryRoot};
            if (result.backupRoot) rolls.push_back(*result.backupRoot);
            for (const auto& roll : rolls) {
                EXPECT_FALSE(fs::exists(roll / job.markerName())) << roll;
                EXPECT_FALSE(fs::exists(roll / job.stageName())) << roll;
            }
        }
    }

    OffloadJob makeJob(bool withBackup = true, bool manifests = true) const {
        return OffloadJob::create({.name = "Day 1",
                                   .cards = {card},
                                   .primary = primary,
                                   .backup = withBackup ? std::optional(backup) : std::nullopt,
                                   .settings = {.writeASCMHL = manifests, .enableOnDeviceSpeech = true},
                                   .storage = storage,
                                   .roots = roots});
    }
};

}  // namespace orvane::testing
