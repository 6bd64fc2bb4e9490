/*
 * Tests analyzeFolderInPlace, which inventories a folder and hashes and analyses each video where
 * it lies, making no copy. Telemetry and clip-ready callbacks arrive in inventory order, and the
 * returned shoot orders clips by capture date and lists the recorder sound files found.
 * RecordingAnalysis stands in for the analyzer, guarded by a mutex, and sets capture dates per
 * file name; a hash hook lets a test fail one file's hashing or raise a cancel mid-hash. The last
 * test runs the real analysis on a generated demo card.
 */
#include "ingest/FolderAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ingest/DemoShootGenerator.h"
#include "offload/CardInventory.h"
#include "offload/FileHashes.h"
#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "support/FakeDiskTree.h"
#include "support/FileUrl.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

namespace orvane::IngestPipeline {
namespace {

namespace fs = std::filesystem;
using testing::randomBytes;
using testing::TempFolder;
using testing::urlOf;
using testing::writeFile;

// A short, clean two-channel recording; the container follows a ".wav" name, whatever `path` says.
void writeSound(const fs::path& path) {
    media::MovieRecipe recipe;
    // 9600 interleaved samples over two channels make 4800 frames, 0.1 s at 48 kHz; both channels
    // of a frame share a value, giving a ±0.1 square wave with a 100-frame period.
    std::vector<float> samples(9600);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 2) % 100 < 50 ? 0.1f : -0.1f;
    recipe.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = 48000, .channels = 2, .samples = samples});
    fs::create_directories(path.parent_path());
    // Written under a .wav name and then renamed, so the file's name and its WAV content are
    // chosen separately.
    media::writeMovie(path.parent_path() / "staging.wav", recipe);
    fs::rename(path.parent_path() / "staging.wav", path);
}

// Stands in for the single-clip analysis: records what it was asked and returns a plain clip.
struct RecordingAnalysis {
    // Guards asked, since the analyzer may be called from more than one thread.
    std::mutex mutex;
    std::vector<AnalyzeSingleVideoParams> asked;
    std::map<std::string, double> dates;  // file name -> capture date; absent: 1000
    ClipAnalyzer analyzer() {
        return [this](const AnalyzeSingleVideoParams& p) {
            std::lock_guard lock(mutex);
            asked.push_back(p);
            VideoClip clip = copiedClip(p);
            const auto date = dates.find(clip.fileName);
            clip.captureDate = Date{date == dates.end() ? 1000 : date->second};
            return VideoClip::make(clip);
        };
    }
};

std::vector<std::string> namesOf(const std::vector<VideoClip>& clips) {
    std::vector<std::string> names;
    for (const auto& c : clips) names.push_back(c.fileName);
    return names;
}

TEST(InPlaceAnalysis, AnalysesTheFolderWhereItLies) {
    TempFolder temp;
    testing::FakeDiskTree disks;  // an empty mount table: no volume holds the folder
    const fs::path folder = temp / "Day1_Card";
    // Inventory order is a/C10, b/C2, c/A; capture order puts A first, then C2 before C10.
    writeFile(folder / "a/C10.MOV", randomBytes(3000, 1));
    writeFile(folder / "b/C2.MOV", randomBytes(2000, 2));
    writeFile(folder / "c/A.mp4", randomBytes(1000, 3));
    // The hash hook refuses this file; it is still analysed, but without hashes.
    writeFile(folder / "c/locked.mxf", randomBytes(500, 4));
    // Recorder files with mixed-case .WAV, .BwF and .wave names; broken.wav is random bytes, and
    // the text and JPEG files are neither video nor sound.
    writeSound(folder / "Boom.WAV");
    writeSound(folder / "sound/Lav.BwF");
    writeSound(folder / "sound/mix.wave");
    writeFile(folder / "sound/broken.wav", randomBytes(300, 5));
    writeFile(folder / "notes.txt", std::string("call sheet"));
    writeFile(folder / "still.JPG", randomBytes(100, 6));

    RecordingAnalysis fake;
    fake.dates = {{"A.mp4", 500}, {"locked.mxf", 2000}};
    std::vector<Telemetry> telemetry;
    std::vector<std::string> ready;
    const ShootSession shoot = analyzeFolderInPlace({
        .folderURL = folder,
        .shootName = "Tuesday",
        .enableOnDeviceSpeech = true,
        .transcriptLocale = "en-GB",
        .thumbnailsDirectory = temp / "Thumbs",
        .onTelemetry = [&](const Telemetry& t) { telemetry.push_back(t); },
        .onClipReady = [&](const VideoClip& c) { ready.push_back(c.fileName); },
        .isCancelled = {},
        .analyze = fake.analyzer(),
        .hash = [](const fs::path& file, const std::function<bool()>& isCancelled) -> FileHashes {
            // A permission failure raised for this one file.
            if (file.filename() == "locked.mxf") throw Error("Orvane.POSIX", 13, "Permission denied");
            // Hashed in 4 MiB chunks, with the run's cancel check passed through.
            return hashFileBypassingCache(file, 4 * 1024 * 1024, isCancelled);
        },
        .roots = disks.roots(),
    });

    EXPECT_EQ(ready, (std::vector<std::string>{"C10.MOV", "C2.MOV", "A.mp4", "locked.mxf"}));
    // Clips arrive ready in inventory order but are returned in capture order: A at 500, then C2
    // and C10 at 1000, then locked.mxf at 2000.
    EXPECT_EQ(namesOf(shoot.clips), (std::vector<std::string>{"A.mp4", "C2.MOV", "C10.MOV", "locked.mxf"}));

    ASSERT_EQ(fake.asked.size(), 4u);
    for (const AnalyzeSingleVideoParams& p : fake.asked) {
        SCOPED_TRACE(p.copy.relativeCardPath);
        // Each request reads the file in place, and both its source and its primary copy point at
        // that same file.
        EXPECT_EQ(p.file, folder / p.copy.relativeCardPath);
        EXPECT_EQ(p.copy.sourceURL, urlOf(p.file));
        EXPECT_EQ(p.copy.primaryCopyURL, urlOf(p.file));
        EXPECT_EQ(p.copy.backupCopyURL, std::nullopt);
        EXPECT_EQ(p.copy.cardName, "Day1_Card");
        EXPECT_FALSE(p.copy.primaryVerified || p.copy.backupVerified || p.cardFile);
        EXPECT_EQ(p.thumbnailsDirectory, temp / "Thumbs");
        EXPECT_TRUE(p.enableOnDeviceSpeech);
        EXPECT_EQ(p.transcriptLocale, "en-GB");
        if (p.copy.relativeCardPath == "c/locked.mxf") {
            EXPECT_FALSE(p.copy.xxHash64 || p.copy.sha256);
        } else {
            // Recomputed with a 4096-byte chunk; the hashes are expected to match those taken in 4
            // MiB chunks.
            const auto hashes = hashFileBypassingCache(folder / p.copy.relativeCardPath, 4096);
            EXPECT_EQ(p.copy.xxHash64, hashes.xxh64);
            EXPECT_EQ(p.copy.sha256, hashes.sha256);
        }
    }
    for (const VideoClip& c : shoot.clips) EXPECT_EQ(c.verificationLabel(), "In-Place") << c.fileName;

    // One record per clip, counting in inventory order.
    const std::vector<std::int64_t> bytes = {3000, 5000, 6000, 6500};
    ASSERT_EQ(telemetry.size(), 4u);
    for (std::size_t k = 0; k < telemetry.size(); ++k) {
        SCOPED_TRACE(k);
        const Telemetry expected{.stage = "Analyzing clips in memory",
                                 .currentFile = ready[k],
                                 .filesCopied = static_cast<std::int64_t>(k + 1),
                                 .totalFiles = 4,
                                 .clipsAnalyzed = static_cast<std::int64_t>(k + 1),
                                 .totalVideos = 4,
                                 .bytesCopied = bytes[k],
                                 .totalBytes = 6500,
                                 .throughputMBps = 0,
                                 .activeDecoders = 1};
        // Each record reports zero throughput and one active decoder.
        EXPECT_EQ(telemetry[k], expected);
    }

    EXPECT_EQ(shoot.name, "Tuesday");
    EXPECT_EQ(shoot.cardsOffloaded, (std::vector<std::string>{"Day1_Card"}));
    EXPECT_EQ(shoot.primaryDestinationName, "Day1_Card");
    EXPECT_EQ(shoot.primaryDestinationUUID, std::nullopt);
    // The primary destination is the analysed folder itself.
    EXPECT_EQ(shoot.primaryDestinationPath, folder.string());
    EXPECT_FALSE(shoot.backupDestinationName || shoot.backupDestinationUUID || shoot.backupDestinationPath);
    EXPECT_EQ(shoot.totalBytesOffloaded, 6500);
    EXPECT_EQ(shoot.peakThroughputMBps, 0);
    EXPECT_TRUE(shoot.mhlWrittenPaths.empty());
    EXPECT_FALSE(shoot.cardVerifications || shoot.syncMatches || shoot.scriptLines || shoot.coverageSources);
    EXPECT_FALSE(shoot.safeToFormatVerified);
    EXPECT_EQ(shoot.transcriptLocale, "en-GB");
    EXPECT_EQ(shoot.recorderFiles, (std::vector<Url>{urlOf(folder / "Boom.WAV"), urlOf(folder / "sound/broken.wav"),
                                                     urlOf(folder / "sound/Lav.BwF"), urlOf(folder / "sound/mix.wave")}));
    // Only the unreadable recorder file raises a warning.
    EXPECT_EQ(shoot.recorderWarnings, (std::vector<std::string>{"broken.wav · Audio check incomplete"}));
}

TEST(InPlaceAnalysis, AFolderWithoutVideoGivesAnEmptyShootWithItsRecorders) {
    TempFolder temp;
    writeSound(temp / "Sound Day/ZOOM0001.WAV");
    writeFile(temp / "Sound Day/take.txt", std::string("notes"));
    RecordingAnalysis fake;
    int reports = 0;
    // The trailing slash in the folder path does not change the card name, which is still "Sound
    // Day".
    const ShootSession shoot = analyzeFolderInPlace({.folderURL = temp / "Sound Day/",
                                                     .shootName = "Sound",
                                                     .onTelemetry = [&](const Telemetry&) { ++reports; },
                                                     .analyze = fake.analyzer()});
    EXPECT_TRUE(shoot.clips.empty());
    EXPECT_TRUE(shoot.takeGroups.empty());
    EXPECT_EQ(shoot.totalBytesOffloaded, 0);
    // No telemetry is sent when there is no video.
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(shoot.cardsOffloaded, (std::vector<std::string>{"Sound Day"}));
    EXPECT_EQ(shoot.recorderFiles, (std::vector<Url>{urlOf(temp / "Sound Day/ZOOM0001.WAV")}));
    EXPECT_EQ(shoot.recorderWarnings, std::vector<std::string>{});

    // The inventory's own error, unchanged.
    const Error scan = testing::thrownError([&] { OffloadEngine::scanCard(temp / "gone"); });
    const Error missing = testing::thrownError([&] { analyzeFolderInPlace({.folderURL = temp / "gone", .analyze = fake.analyzer()}); });
    EXPECT_EQ(missing.domain(), scan.domain());
    EXPECT_EQ(missing.code(), scan.code());
    EXPECT_EQ(missing.message(), scan.message());
    EXPECT_TRUE(fake.asked.empty());
}

TEST(InPlaceAnalysis, ACancelEndsTheRunWithCancelledWhereverItIsSeen) {
    TempFolder temp;
    for (const char* name : {"C1.MOV", "C2.MOV", "C3.MOV"}) writeFile(temp / "card" / name, randomBytes(5000, 7));
    struct Case {
        std::string name;
        std::string cancelWhileHashing;  // empty: cancelled before the first clip
        std::size_t analysed;
    };
    for (const Case& c : {Case{"before the first clip", "", 0}, Case{"in a middle hash", "C2.MOV", 1},
                          Case{"in the last hash", "C3.MOV", 2}}) {
        SCOPED_TRACE(c.name);
        // An empty file name means the flag is up from the start.
        std::atomic<bool> cancelled = c.cancelWhileHashing.empty();
        RecordingAnalysis fake;
        const InPlaceParams params{
            .folderURL = temp / "card",
            .isCancelled = [&] { return cancelled.load(); },
            .analyze = fake.analyzer(),
            .hash = [&](const fs::path& file, const std::function<bool()>& isCancelled) {
                // The user presses Stop while this file is being read.
                if (file.filename() == c.cancelWhileHashing) cancelled = true;
                return hashFileBypassingCache(file, 4 * 1024 * 1024, isCancelled);
            }};
        EXPECT_THROW(analyzeFolderInPlace(params), Cancelled);
        // For example, cancelling while C2 is hashed leaves only C1 analysed, so the clip whose
        // hash saw the cancel is never sent.
        EXPECT_EQ(fake.asked.size(), c.analysed);
    }
}

// The demo card analysed for real: what the self-test's pipeline checks rely on.
TEST(InPlaceAnalysis, TheDemoCardYieldsItsFlagsBinsRetakesAndHero) {
    TempFolder temp;
    const fs::path card = temp / "CARD_A001";
    DemoShootGenerator::createDemoCard(card);
    // No analyze hook is given, so the real analysis runs.
    const ShootSession shoot = analyzeFolderInPlace({.folderURL = card,
                                                     .shootName = "Demo",
                                                     .enableOnDeviceSpeech = false,
                                                     .transcriptLocale = "en-US",
                                                     .thumbnailsDirectory = temp / "Thumbs"});
    ASSERT_EQ(shoot.clips.size(), 12u);
    // Finds the first clip whose file name contains the mark, or null if none does.
    const auto clip = [&](const std::string& mark) -> const VideoClip* {
        for (const VideoClip& c : shoot.clips)
            if (c.fileName.find(mark) != std::string::npos) return &c;
        return nullptr;
    };
    for (const VideoClip& c : shoot.clips) {
        EXPECT_EQ(c.verificationLabel(), "In-Place") << c.fileName;
        EXPECT_TRUE(c.xxHash64 && c.sha256) << c.fileName;
    }
    // True only when that clip exists and has a flag whose raw value equals the text.
    const auto flagged = [&](const std::string& mark, const std::string& flag) {
        const VideoClip* c = clip(mark);
        if (!c) return false;
        for (const QualityFlag& f : c->flags)
            if (rawValue(f) == flag) return true;
        return false;
    };
    EXPECT_TRUE(flagged("OUT_OF_FOCUS", "Out of Focus"));
    EXPECT_TRUE(flagged("BLOWN_EXPOSURE", "Blown Exposure"));
    EXPECT_TRUE(flagged("POCKET_FLOOR", "Pocket / Floor Shot"));
    EXPECT_TRUE(flagged("TAKE3_CLIPPED", "Clipped Audio"));
    ASSERT_TRUE(clip("DJI_0010") && clip("GOLDEN_HOUR"));
    EXPECT_EQ(std::string(rawValue(clip("DJI_0010")->bin)), "Drone");
    EXPECT_EQ(std::string(rawValue(clip("GOLDEN_HOUR")->bin)), "Golden Hour");

    ASSERT_EQ(shoot.takeGroups.size(), 1u);
    // The six TAKE files form the card's one take group.
    EXPECT_EQ(shoot.takeGroups[0].clipIDs.size(), 6u);
    const VideoClip* hero = nullptr;
    for (const VideoClip& c : shoot.clips)
        if (c.id == shoot.takeGroups[0].heroClipID) hero = &c;
    ASSERT_TRUE(hero);
    EXPECT_NE(hero->fileName.find("TAKE4_HERO"), std::string::npos);
    // The hero is on track 1, and its clean range starts after 0.3 s and ends more than 0.5 s
    // before the clip's end.
    EXPECT_EQ(hero->assignedTrack, 1);
    EXPECT_GT(hero->cleanIn, 0.3);
    EXPECT_LT(hero->cleanOut, hero->duration - 0.5);
    // Capture order is the card's table order.
    EXPECT_NE(shoot.clips.front().fileName.find("C0001"), std::string::npos);
    EXPECT_NE(shoot.clips.back().fileName.find("C0012"), std::string::npos);
}

}  // namespace
}  // namespace orvane::IngestPipeline
