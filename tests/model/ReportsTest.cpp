/*
 * Checks the JSON form of the audio, visual and take score reports: the keys and values written
 * for default reports, that missing required keys fail with an error naming the key, that optional
 * speech times may be absent or null yet differ from a set zero, and that filled reports decode
 * back to equal values.
 */
#include <gtest/gtest.h>

#include "model/AudioSpeechReport.h"
#include "model/TakeScoreBreakdown.h"
#include "model/VisualQualityReport.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "support/ThrownError.h"

using namespace orvane;

TEST(Reports, DefaultAudioReportJson) {
    const Json::Value j = Json::toValue(AudioSpeechReport{});
    // 17 keys and no speechStart or speechEnd: unset optional times are left out of the object.
    EXPECT_EQ(j.size(), 17u);
    EXPECT_FALSE(j.contains("speechStart"));
    EXPECT_FALSE(j.contains("speechEnd"));
    EXPECT_EQ(j["sampleRate"], 48000);
    EXPECT_EQ(j["meanRMSdB"], -60.0);
    EXPECT_EQ(j["truePeakdB"], -60.0);
    EXPECT_EQ(j["transcript"], "");
    EXPECT_EQ(j["words"], Json::Value::array());
    EXPECT_EQ(j["clippedTimestamps"], Json::Value::array());
    EXPECT_EQ(j["crewComments"], Json::Value::array());
    EXPECT_EQ(j["usedOnDeviceASR"], false);
    EXPECT_EQ(j["channels"], 0);
}

TEST(Reports, DefaultVisualReportJson) {
    const Json::Value j = Json::toValue(VisualQualityReport{});
    EXPECT_EQ(j.size(), 17u);
    EXPECT_EQ(j["meanLuma"], 0.5);
    EXPECT_EQ(j["eyesOpenScore"], 100.0);
    EXPECT_EQ(j["sceneLabels"], Json::Value::array());
    EXPECT_EQ(j["isTripodSetup"], false);
    EXPECT_EQ(j["technicalScore"], 0.0);
    EXPECT_EQ(VisualQualityReport{}, VisualQualityReport{});
    EXPECT_EQ(AudioSpeechReport{}, AudioSpeechReport{});
}

TEST(Reports, MissingKeysFailAndOptionalTimesMayBeNull) {
    Json::Value audio = Json::toValue(AudioSpeechReport{});
    // Explicit nulls read the same as absent keys, so both optional times come back unset.
    audio["speechStart"] = nullptr;
    audio["speechEnd"] = nullptr;
    const auto read = Json::fromValue<AudioSpeechReport>(audio);
    EXPECT_FALSE(read.speechStart);
    EXPECT_FALSE(read.speechEnd);

    // Each case pairs an encoded default report with the required key to delete from it.
    const struct {
        Json::Value object;
        const char* key;
    } cases[] = {
        {Json::toValue(AudioSpeechReport{}), "usedOnDeviceASR"},
        {Json::toValue(VisualQualityReport{}), "technicalScore"},
        {Json::toValue(VisualQualityReport{}), "meanLuma"},
        {Json::toValue(TakeScoreBreakdown{}), "rationale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Json::Value object = c.object;
        object.erase(c.key);
        // The report type is picked by a key present in the object: hasAudioTrack selects the
        // audio report, meanSharpness the visual one, and anything else the take score breakdown.
        auto attempt = [&] {
            if (object.contains("hasAudioTrack"))
                (void)Json::fromValue<AudioSpeechReport>(object);
            else if (object.contains("meanSharpness"))
                (void)Json::fromValue<VisualQualityReport>(object);
            else
                (void)Json::fromValue<TakeScoreBreakdown>(object);
        };
        // The error thrown by the reading attempt is captured so that its message can be
        // inspected.
        const Error e = orvane::testing::thrownError(attempt);
        // The message must contain a dot followed by the missing key, as in the record.key form
        // used by reading errors.
        EXPECT_NE(e.message().find(std::string(".") + c.key), std::string::npos) << e.message();
    }
}

TEST(Reports, AbsentSpeechStartDiffersFromZero) {
    AudioSpeechReport zero;
    // A set zero and an unset value must differ in both equality and hash, and the set zero is
    // written as 0.0 instead of being left out.
    zero.speechStart = 0.0;
    EXPECT_NE(zero, AudioSpeechReport{});
    EXPECT_NE(std::hash<AudioSpeechReport>{}(zero), std::hash<AudioSpeechReport>{}(AudioSpeechReport{}));
    EXPECT_EQ(Json::toValue(zero)["speechStart"], 0.0);
}

TEST(Reports, RoundTrip) {
    AudioSpeechReport audio;
    audio.hasAudioTrack = true;
    audio.channels = 2;
    // 2.0/3 has no short decimal form, so the round trip checks that every bit of the double is
    // kept.
    audio.clippedTimestamps = {0.1, 2.0 / 3};
    audio.transcript = "Na\xC3\xAFve line";
    audio.words = {TranscriptWord{.id = Uuid::random(), .text = "Na\xC3\xAFve", .start = 0.1, .duration = 0.4}};
    // A negative sentiment with a negative score delta must survive as a nested record inside the
    // list.
    audio.crewComments = {CrewComment{.id = Uuid::random(), .timestamp = 9, .text = "go again",
                                      .sentiment = CrewReactionSentiment::negative, .scoreDelta = -8}};
    audio.speechStart = 0.1;
    audio.speechEnd = 3.7;
    EXPECT_EQ(Json::decode<AudioSpeechReport>(Json::encode(audio)), audio);

    VisualQualityReport visual;
    visual.sceneLabels = {"sky", "outdoor"};
    // A long negative fraction checks full precision for a signed value.
    visual.meanWarmth = -0.123456789012345;
    EXPECT_EQ(Json::decode<VisualQualityReport>(Json::encode(visual)), visual);

    // The rationale holds a two-byte UTF-8 middle dot.
    const TakeScoreBreakdown score{.vocalConfidence = 81.5, .deliveryFluency = 90, .lineCompleteness = 100,
                                   .eyeLineStability = 70, .facialEnergy = 66.6, .technicalQuality = 88,
                                   .crewReactionBonus = -18, .totalScore = 79.25,
                                   .rationale = "Clean read \xC2\xB7 Crew praise"};
    EXPECT_EQ(Json::decode<TakeScoreBreakdown>(Json::encode(score)), score);
}
