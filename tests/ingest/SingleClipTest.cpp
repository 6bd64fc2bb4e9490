/*
 * Checks the IngestPipeline steps that turn one video into a VideoClip. mergeSound and mergeFlags
 * fold the sound analysis into the picture analysis. composeClip builds the clip from the measured
 * metadata, sound report and picture, plus an optional sidecar cue. analyzeSingleVideo runs the
 * whole chain on files written to a temporary folder. pendingClip builds the placeholder clip for
 * a copied file before analysis, and its JSON form is checked against a stored file.
 */
#include <gtest/gtest.h>

#include "ingest/IngestFixtures.h"
#include "ingest/IngestPipeline.h"
#include "platform/core/JsonCodec.h"

namespace orvane {
namespace {

using IngestPipeline::SidecarCue;
using PerSecond = AudioAndSpeechAnalyzer::PerSecondAudio;
using testing::TempFolder;
namespace fs = std::filesystem;

// Builds a sample at the given time. Every per-second row here has a negative level, so none can
// produce a level of 1; finding 1 afterwards shows mergeSound skipped the sample.
TimelineSample at(double second) {
    TimelineSample s;
    s.second = second;
    s.audioRMSdB = 1;  // marks a sample that kept its own sound
    return s;
}

TEST(SingleClip, SamplesTakeTheSoundOfTheNearestSecond) {
    // Each row is second, RMS, peak, clipped, speech, as a comparison with the expected values
    // below shows row by row.
    const std::vector<PerSecond> perSecond = {{0, -30, -10, false, false}, {1, -20, -5, true, true}, {2, -40, -20, false, true}};
    // Each sample takes the row of its nearest second. 0.2 and 0.5 both take second 0, so an exact
    // half goes to the lower row. 1.6 takes second 2. 7 lies past the table and still takes its
    // last row, second 2.
    std::vector<TimelineSample> samples = {at(0.2), at(0.5), at(1.6), at(7)};
    IngestPipeline::mergeSound(samples, perSecond);
    const struct {
        double rms, peak;
        bool clipped, speech;
    } expected[] = {{-30, -10, false, false}, {-30, -10, false, false}, {-40, -20, false, true}, {-40, -20, false, true}};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].second);
        EXPECT_EQ(samples[i].audioRMSdB, expected[i].rms);
        EXPECT_EQ(samples[i].audioPeakdB, expected[i].peak);
        EXPECT_EQ(samples[i].hasAudioClip, expected[i].clipped);
        EXPECT_EQ(samples[i].hasSpeech, expected[i].speech);
    }

    // With an empty table there is nothing to take, so the sample keeps its own level of 1.
    std::vector<TimelineSample> untouched = {at(0.5)};
    IngestPipeline::mergeSound(untouched, {});
    EXPECT_EQ(untouched[0].audioRMSdB, 1);
}

TEST(SingleClip, FlagsArePictureFirstThenNewSoundFlags) {
    using F = QualityFlag;
    // Picture flags keep their order and the sound flags follow. Shaky is in both lists, yet it
    // appears once, at its picture position.
    EXPECT_EQ(IngestPipeline::mergeFlags({F::shaky, F::overexposed}, {F::clippedAudio, F::shaky}),
              (std::vector<F>{F::shaky, F::overexposed, F::clippedAudio}));
}

// The picture's clean range of 0.7 to 0.9 differs from anything the composed clip reports, so the
// asserts below show composeClip does not use it.
IngestPipeline::Measured measured(double duration) {
    IngestPipeline::Measured m;
    m.metadata.duration = duration;
    m.metadata.fps = 25;
    m.metadata.codec = "H.264";
    m.metadata.cameraLabel = "Camera B";
    m.metadata.startTimecode = "10:00:00:00";
    m.sound.report.transcript = "recognised";
    m.sound.report.vocalConfidenceScore = 40;
    m.sound.report.channels = 2;
    m.sound.report.hasAudioTrack = true;
    m.picture.cleanIn = 0.7;
    m.picture.cleanOut = 0.9;
    return m;
}

TEST(SingleClip, ComposesTheClipFromWhatWasMeasured) {
    VideoClip copy;
    copy.sourceURL = Url::fileURL("/card/C7.mov");
    copy.primaryCopyURL = Url::fileURL("/roll/A001/C7.mov");
    // Left empty, yet the composed clip still reports C7.mov, the last component of params.file.
    copy.relativeCardPath = "";
    copy.cardName = "A001";
    copy.xxHash64 = "0123456789abcdef";
    copy.primaryVerified = true;
    const IngestPipeline::AnalyzeSingleVideoParams params{.file = "/roll/A001/C7.mov", .copy = copy};
    struct Case {
        const char* name;
        double duration;
        std::vector<QualityFlag> flags;
        std::optional<SidecarCue> cue;
        ShotBin bin;
        CullDecision decision;
        std::int64_t stars;
        std::string transcript;
        // A negative value means the case leaves the vocal score unchecked, as for a cue without
        // an override.
        double vocal;
        double cleanOut;
    };
    SidecarCue interview;
    interview.transcript = "We open the doors at dawn and the valley wakes";
    interview.vocalConfidenceOverride = 82;
    interview.hasInterviewFace = true;
    SidecarCue plain;
    plain.transcript = "just words";
    // With no cue, the clip keeps the measured transcript and score 40 and lands in b-roll. A cue
    // with an interview face and an override of 82 moves the clip to interviews and brings its own
    // transcript and score. A plain cue only swaps the transcript. A fatal pocket-shot flag makes
    // the clip garbage, rejected with zero stars.
    const Case cases[] = {
        {"no cue", 4, {}, std::nullopt, ShotBin::bRoll, CullDecision::keep, 3, "recognised", 40, 4},
        {"cue moves it to interviews", 4, {}, interview, ShotBin::interviews, CullDecision::keep, 3, interview.transcript, 82, 4},
        {"cue without overrides", 4, {}, plain, ShotBin::bRoll, CullDecision::keep, 3, "just words", -1, 4},
        {"garbage", 4, {QualityFlag::pocketShot}, std::nullopt, ShotBin::garbage, CullDecision::reject, 0, "recognised", 40, 4},
        {"no duration", 0, {}, std::nullopt, ShotBin::bRoll, CullDecision::keep, 3, "recognised", 40, 0.1},
    };
    // The garbage case relies on pocketShot counting as fatal, so this stops the test before the
    // loop if that premise no longer holds.
    ASSERT_TRUE(isFatalGarbage(QualityFlag::pocketShot));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = measured(c.duration);
        m.picture.visualFlags = c.flags;
        const Uuid id = Uuid::random();
        const VideoClip clip = IngestPipeline::composeClip(params, id, m, c.cue);
        EXPECT_EQ(clip.id, id);
        EXPECT_EQ(clip.fileName, "C7.mov");
        EXPECT_EQ(clip.relativeCardPath, "C7.mov");
        EXPECT_EQ(clip.cameraLabel, "Camera B");
        EXPECT_EQ(clip.startTimecode, "10:00:00:00");
        EXPECT_EQ(clip.xxHash64, "0123456789abcdef");
        EXPECT_FALSE(clip.sha256);
        EXPECT_FALSE(clip.analysisPending);
        EXPECT_TRUE(clip.primaryVerified);
        EXPECT_EQ(clip.bin, c.bin);
        EXPECT_EQ(clip.decision, c.decision);
        EXPECT_EQ(clip.starRating, c.stars);
        EXPECT_EQ(clip.assignedTrack, 1);
        EXPECT_EQ(clip.audio.transcript, c.transcript);
        if (c.vocal >= 0) {
            EXPECT_EQ(clip.audio.vocalConfidenceScore, c.vocal);
        }
        EXPECT_EQ(clip.audio.channels, 2);
        EXPECT_EQ(clip.duration, c.duration);
        EXPECT_EQ(clip.cleanIn, 0) << "the picture's own range is never used";
        // cleanOut follows the duration, 4 for a 4 s clip, while a zero duration yields 0.1 rather
        // than 0.
        EXPECT_DOUBLE_EQ(clip.cleanOut, c.cleanOut);
        EXPECT_FALSE(clip.dailyURL);
        EXPECT_FALSE(clip.takeGroupID);
    }
}

// The card copy and the roll copy hold the same bytes, and only the card file has the sidecar cue
// beside it. A transcript from the cue therefore shows the cue was read through cardFile.
TEST(SingleClip, AnalysesALandedCopyWithTheCueStillOnTheCard) {
    TempFolder folder;
    const auto card = folder / "card" / "C1.mov";
    const auto copy = folder / "roll" / "C1.mov";
    testing::writeMovie(card, {.seconds = 1});
    fs::create_directories(copy.parent_path());
    fs::copy_file(card, copy);
    testing::writeFile(SidecarCue::fileFor(card), std::string(R"({"transcript":"Bring the lantern closer"})"));

    VideoClip copied;
    copied.sourceURL = Url::fileURL(card.string());
    copied.primaryCopyURL = Url::fileURL(copy.string());
    copied.relativeCardPath = "C1.mov";
    copied.cardName = "card";
    IngestPipeline::AnalyzeSingleVideoParams params{
        .file = copy, .copy = copied, .cardFile = card, .thumbnailsDirectory = folder / "thumbs"};
    const VideoClip landed = IngestPipeline::analyzeSingleVideo(params);
    EXPECT_EQ(landed.audio.transcript, "Bring the lantern closer");
    EXPECT_EQ(landed.width, 320);
    EXPECT_EQ(landed.startTimecode, "01:00:00:12");
    EXPECT_TRUE(landed.videoGateAlerts);
    ASSERT_TRUE(landed.thumbnailPath);
    // The thumbnail's path contains the clip's id and points at a regular file that now exists.
    EXPECT_NE(landed.thumbnailPath->find(landed.id.text()), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(*landed.thumbnailPath));

    // Without cardFile the same copy is analysed again. A new id is drawn, and the cue beside the
    // card file is not used.
    params.cardFile = std::nullopt;
    const VideoClip inPlace = IngestPipeline::analyzeSingleVideo(params);
    EXPECT_NE(inPlace.id, landed.id);
    EXPECT_EQ(inPlace.audio.transcript, "") << "outside an offload the card is never read";
}

TEST(SingleClip, PendingClipHoldsThePlaceholders) {
    OffloadEngine::CopiedFileRecord record;
    record.entry = {.sourceURL = "/card/CLIPS/C3.MOV", .relativePath = "", .size = 4096, .modifiedDate = Date{100}, .isVideo = true};
    record.primaryURL = "/roll/C3.MOV";
    record.xxh64 = "00000000000000ff";
    record.sha256 = std::string(64, 'a');
    record.primaryVerified = true;
    VideoClip clip = IngestPipeline::pendingClip(record, "A001");
    // The record holds only a primary copy, so the pending clip has no backup URL.
    EXPECT_FALSE(clip.backupCopyURL);
    // Random and temporary values pinned, the rest against the stored form.
    clip.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    // The stored form ends with a newline, hence the one appended after the encoding.
    const auto bytes = testing::readFile(fs::path(ORVANE_TEST_DATA_DIR) / "ingest" / "pending-clip.json");
    const std::string golden(bytes.begin(), bytes.end());
    EXPECT_EQ(Json::encode(clip) + "\n", golden);
}

}  // namespace
}  // namespace orvane
