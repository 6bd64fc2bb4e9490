/*
 * Runs a whole ingest through testing::runIngest, with analyze and align replaced by lambdas, and
 * checks which sync matches the run keeps at its end. The input is one camera card with three
 * clips and one sound card with two WAVs. align answers from a fixed table per clip, so C1 and C2
 * both claim T01 at nearby offsets. The run must keep C1, the higher score, approved and leave C2
 * matched but unapproved, while C3 on T02 stays approved.
 */
#include <gtest/gtest.h>

#include <map>

#include "ingest/IngestFixtures.h"
#include "ingest/IngestPipeline.h"

namespace orvane {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// While a card lands each clip is matched alone, so two retakes may each be approved on the same
// stretch of one recording; the run's end sees them together and keeps only the better.
TEST(RetakeSync, TheRunKeepsOneClipOfACameraPerStretchOfARecording) {
    TempFolder folder;
    const fs::path camera = folder / "cards" / "A001", sound = folder / "cards" / "SOUND";
    for (const char* name : {"C1.mov", "C2.mov", "C3.mov"})
        testing::writeFile(camera / name, testing::randomBytes(4096, std::string(name).size() + name[1]));
    testing::writeBroadcastWav(sound / "T01.WAV", std::vector<float>(48000, 0.0f), 3600.0);
    testing::writeBroadcastWav(sound / "T02.WAV", std::vector<float>(48000, 0.0f), 3700.0);

    testing::IngestRunInputs p;
    p.request.cardRoots = {camera, sound};
    p.request.shootName = "Day 1";
    p.request.primaryDestination = folder / "primary";
    p.request.thumbnailsDirectory = folder / "Thumbnails";
    fs::create_directories(p.request.primaryDestination);
    // Keeps what the copy step filled in and adds a fresh id, the file's name, one camera label,
    // and 8 s at 24 fps for every clip.
    p.seams.analyze = [](const IngestPipeline::AnalyzeSingleVideoParams& a) {
        VideoClip c = a.copy;
        c.id = Uuid::random();
        c.fileName = a.file.filename().string();
        c.cameraLabel = "Cinema Roll (A001)";
        c.duration = 8;
        c.fps = 24;
        return c;
    };
    // What the curves would say of each take alone: take 2 most like take 1's recording.
    const std::map<std::string, std::tuple<std::string, double, double>> heard = {
        {"C1.mov", {"T01.WAV", 2.0, 0.95}}, {"C2.mov", {"T01.WAV", 2.3, 0.84}}, {"C3.mov", {"T02.WAV", 1.0, 0.90}}};
    // Looks up the first clip's name in heard and returns one approved waveform match against the
    // sound whose URL ends with that WAV name, or nothing if none does. The URLs it receives are
    // the landed copies, which is why the recorders are expected under primary/Day 1/SOUND.
    p.seams.align = [&](const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) {
        const auto& [wav, offset, score] = heard.at(clips.front().fileName);
        for (const auto& s : sounds)
            if (s.text.ends_with(wav))
                return std::vector<SyncMatch>{{clips.front().id, s, offset, SyncMethod::waveform, score, true}};
        return std::vector<SyncMatch>{};
    };

    const ShootSession shoot = testing::runIngest(p);
    ASSERT_EQ(shoot.clips.size(), 3u);
    ASSERT_TRUE(shoot.syncMatches);
    ASSERT_EQ(shoot.syncMatches->size(), 3u);
    // Maps each kept match to its clip's file name through the clip id.
    std::map<std::string, SyncMatch> byName;
    for (const auto& m : *shoot.syncMatches)
        for (const auto& c : shoot.clips)
            if (c.id == m.clipID) byName[c.fileName] = m;
    const fs::path landed = p.request.primaryDestination / "Day 1" / "SOUND";
    EXPECT_EQ(byName["C1.mov"].recorder, Url::fileURL((landed / "T01.WAV").string()));
    EXPECT_TRUE(byName["C1.mov"].approved);
    // C2 keeps its recorder but loses approval: 0.84 against C1's 0.95 on the same recording.
    EXPECT_EQ(byName["C2.mov"].recorder, byName["C1.mov"].recorder) << "kept for the user to review";
    EXPECT_FALSE(byName["C2.mov"].approved);
    EXPECT_EQ(byName["C3.mov"].recorder, Url::fileURL((landed / "T02.WAV").string()));
    EXPECT_TRUE(byName["C3.mov"].approved);
}

}  // namespace
}  // namespace orvane
