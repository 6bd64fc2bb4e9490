/*
 * Tests SidecarCue, a JSON file beside a media file that carries a transcript and optional
 * overrides, and the two IngestPipeline functions that fold a cue into the picture and audio
 * reports. fileFor names the file, decode accepts only well-typed cues, and encode writes back
 * only the keys that are set. lookup chooses between the cue beside the copy and the one on the
 * card. applyCuePicture and applyCueTranscript then clamp overrides to 0–100, raise face measures
 * for interviews, and replace the recognised transcript.
 */
#include <gtest/gtest.h>

#include "ingest/SidecarCue.h"
#include "support/TempFolder.h"

namespace orvane {
namespace {

using IngestPipeline::SidecarCue;
using testing::TempFolder;
namespace fs = std::filesystem;

// One complete word object. Its id starts right after the 7 characters {"id":" and is 36
// characters long, which the replace call in DecodesWhatIsACueAndNothingElse relies on.
constexpr const char* kWord =
    R"({"id":"0F6E2B1C-8A43-4C56-9D0E-1234567890AB","text":"hello","start":0.5,"duration":0.25,"confidence":0.9,"isFillerOrStumble":false})";

TEST(SidecarCue, FileSitsBesideTheMediaWithItsExtensionReplaced) {
    const struct {
        const char* media;
        const char* cue;
    } cases[] = {
        {"/card/C0001_TAKE1.MOV", "/card/C0001_TAKE1.slate.json"},
        {"/card/CLIP", "/card/CLIP.slate.json"},
        {"/card/take.one.mp4", "/card/take.one.slate.json"},
    };
    // Only the last extension is replaced with .slate.json, and a name with none simply gains it.
    for (const auto& c : cases) EXPECT_EQ(SidecarCue::fileFor(c.media), fs::path(c.cue)) << c.media;
}

// Absent or null words decode as none, and unknown keys are ignored. The following all give no
// cue: a missing or non-string transcript, an override or flag of the wrong type, a word missing a
// field or with a non-UUID id, and text that is not a JSON object.
TEST(SidecarCue, DecodesWhatIsACueAndNothingElse) {
    const std::string word = kWord;
    const struct {
        const char* name;
        std::string json;
        bool usable;
        std::size_t words;
    } cases[] = {
        {"transcript alone", R"({"transcript":"Roll it"})", true, 0},
        {"words null", R"({"transcript":"Roll it","words":null})", true, 0},
        {"one word", R"({"transcript":"hello","words":[)" + word + "]}", true, 1},
        {"empty transcript", R"({"transcript":""})", true, 0},
        {"unknown keys ignored", R"({"transcript":"x","camera":"B","take":{"n":2}})", true, 0},
        {"overrides null", R"({"transcript":"x","eyeLineOverride":null,"hasInterviewFace":null})", true, 0},
        {"no transcript", R"({"words":[]})", false, 0},
        {"transcript not a string", R"({"transcript":12})", false, 0},
        {"override of the wrong type", R"({"transcript":"x","vocalConfidenceOverride":"82"})", false, 0},
        {"flag of the wrong type", R"({"transcript":"x","hasInterviewFace":1})", false, 0},
        {"word without its filler flag",
         R"({"transcript":"x","words":[{"id":"0F6E2B1C-8A43-4C56-9D0E-1234567890AB","text":"x","start":0,"duration":1,"confidence":1}]})",
         false, 0},
        {"word id not a UUID",
         R"({"transcript":"x","words":[{"id":"w1","text":"x","start":0,"duration":1,"confidence":1,"isFillerOrStumble":false}]})",
         false, 0},
        {"not JSON", "transcript: hello", false, 0},
        {"an array", "[]", false, 0},
        {"empty", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cue = SidecarCue::decode(c.json);
        ASSERT_EQ(cue.has_value(), c.usable);
        if (cue) {
            // words is optional, so value_or counts an absent list as zero words.
            EXPECT_EQ(cue->words.value_or(std::vector<TranscriptWord>{}).size(), c.words);
        }
    }
    // Swaps the word's id for its lower-case spelling.
    const auto lower = SidecarCue::decode(R"({"transcript":"x","words":[)" + std::string(kWord).replace(7, 36, "0f6e2b1c-8a43-4c56-9d0e-1234567890ab") + "]}");
    EXPECT_TRUE(lower) << "a lower-case word id is still a UUID";
}

TEST(SidecarCue, WritesOnlyTheKeysItHas) {
    SidecarCue cue;
    cue.transcript = "Take two";
    cue.vocalConfidenceOverride = 82;
    // Unset fields are left out, and the number is written as a double, 82.0.
    EXPECT_EQ(cue.encode(), R"({"transcript":"Take two","vocalConfidenceOverride":82.0})");
    const auto back = SidecarCue::decode(cue.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->vocalConfidenceOverride, 82);
    EXPECT_FALSE(back->words);
}

// Given a card path, lookup falls back to the card's cue when the cue beside the copy is absent or
// does not decode. Without a card path, only the copy's cue counts.
TEST(SidecarCue, LookupFallsBackToTheCardOnlyDuringAnOffload) {
    TempFolder folder;
    const auto copy = folder / "roll" / "C1.mov";
    const auto card = folder / "card" / "C1.mov";
    testing::writeFile(SidecarCue::fileFor(card), std::string(R"({"transcript":"from the card"})"));

    // Nothing beside the copy yet.
    EXPECT_EQ(SidecarCue::lookup(copy, card)->transcript, "from the card");
    EXPECT_FALSE(SidecarCue::lookup(copy, std::nullopt));

    // A copy-side cue that does not decode is passed over during an offload.
    testing::writeFile(SidecarCue::fileFor(copy), std::string("{not json"));
    EXPECT_EQ(SidecarCue::lookup(copy, card)->transcript, "from the card");
    EXPECT_FALSE(SidecarCue::lookup(copy, std::nullopt));

    // A good one beside the copy wins.
    testing::writeFile(SidecarCue::fileFor(copy), std::string(R"({"transcript":"from the copy"})"));
    EXPECT_EQ(SidecarCue::lookup(copy, card)->transcript, "from the copy");
    EXPECT_EQ(SidecarCue::lookup(copy, std::nullopt)->transcript, "from the copy");

    // A folder where the cue should be is no cue.
    fs::remove(SidecarCue::fileFor(copy));
    fs::create_directories(SidecarCue::fileFor(copy));
    EXPECT_FALSE(SidecarCue::lookup(copy, std::nullopt));
}

// Each case sets all three overrides alike. 140 and -5 are held to 100 and 0, and an absent
// override leaves the 37 already in the reports.
TEST(SidecarCue, OverridesAreHeldToTheScoresScale) {
    const struct {
        std::optional<double> given;
        double expected;  // when absent: the measured or analysed value stays
    } cases[] = {{82, 82}, {0, 0}, {100, 100}, {140, 100}, {-5, 0}, {std::nullopt, 37}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? std::to_string(*c.given) : "absent");
        SidecarCue cue;
        cue.vocalConfidenceOverride = c.given;
        cue.eyeLineOverride = c.given;
        cue.facialEnergyOverride = c.given;
        VisualQualityReport visual;
        visual.eyeLineStabilityScore = 37;
        visual.facialEnergyScore = 37;
        IngestPipeline::applyCuePicture(visual, cue);
        EXPECT_EQ(visual.eyeLineStabilityScore, c.expected);
        EXPECT_EQ(visual.facialEnergyScore, c.expected);

        AudioSpeechReport audio;
        AudioAndSpeechAnalyzer::TranscriptAnalysis analysis;
        analysis.vocalConfidenceScore = 37;
        // The vocal override is applied over the analysis's score of 37.
        IngestPipeline::applyCueTranscript(audio, cue, analysis);
        EXPECT_EQ(audio.vocalConfidenceScore, c.expected);
    }
}

// A true interview flag raises faceFrameRatio to at least 0.85 and meanFaceHeightRatio to at least
// 0.28. For example, 0.2 and 0.1 become 0.85 and 0.28, while 0.9 and 0.4 stay. False and absent
// change nothing.
TEST(SidecarCue, InterviewFaceLiftsButNeverLowersTheFaceMeasures) {
    const struct {
        std::optional<bool> interview;
        double ratio, height, expectedRatio, expectedHeight;
    } cases[] = {
        {true, 0.2, 0.1, 0.85, 0.28},
        {true, 0.9, 0.4, 0.9, 0.4},
        {false, 0.2, 0.1, 0.2, 0.1},
        {std::nullopt, 0.2, 0.1, 0.2, 0.1},
    };
    for (const auto& c : cases) {
        VisualQualityReport visual;
        visual.faceFrameRatio = c.ratio;
        visual.meanFaceHeightRatio = c.height;
        SidecarCue cue;
        cue.hasInterviewFace = c.interview;
        IngestPipeline::applyCuePicture(visual, cue);
        EXPECT_EQ(visual.faceFrameRatio, c.expectedRatio);
        EXPECT_EQ(visual.meanFaceHeightRatio, c.expectedHeight);
    }
}

// With an empty cue, the analysis's empty transcript replaces the recognised one and clears words.
// speechStart takes 0.7, speechEnd keeps 2.0 because the analysis found no end, and channels are
// untouched.
TEST(SidecarCue, TranscriptReplacesTheRecognisedOneAndKeepsUnfoundSpeechBounds) {
    AudioSpeechReport audio;
    audio.transcript = "recognised words";
    audio.words = {TranscriptWord{}};
    audio.speechStart = 0.4;
    audio.speechEnd = 2.0;
    audio.channels = 2;
    AudioAndSpeechAnalyzer::TranscriptAnalysis analysis;
    analysis.fullTranscript = "";
    analysis.talentLine = "";
    analysis.vocalConfidenceScore = 61;
    analysis.talentSpeechStart = 0.7;  // the end was not found
    IngestPipeline::applyCueTranscript(audio, SidecarCue{}, analysis);
    EXPECT_EQ(audio.transcript, "");
    EXPECT_TRUE(audio.words.empty());
    EXPECT_EQ(audio.vocalConfidenceScore, 61);
    EXPECT_EQ(audio.speechStart, 0.7);
    EXPECT_EQ(audio.speechEnd, 2.0);
    EXPECT_EQ(audio.channels, 2);
}

}  // namespace
}  // namespace orvane
