/*
 * Tests three timeline records: the clean-frame rule of TimelineSample, the end time of
 * TranscriptWord, and the JSON form, strict reading, equality and hashing of TimelineSample,
 * TranscriptWord and CrewComment. cleanSample builds a sample that sits just on the clean side of
 * every bound the cases probe. Each case then pushes one field across its bound and checks that
 * the verdict changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "model/CrewComment.h"
#include "model/TimelineSample.h"
#include "model/TranscriptWord.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"

using namespace orvane;

namespace {

TimelineSample cleanSample() {
    return TimelineSample{.second = 1, .sharpness = 22, .luma = 0.08, .highlightClip = 0.34, .shadowClip = 0.71,
                          .motion = 0.64};
}

}  // namespace

TEST(TimelineSample, CleanFrameBoundaries) {
    // The cases show the clean window. Luma from 0.08 to 0.94 passes, while 0.07 and 0.95 fail. A
    // NaN in sharpness or motion makes the frame unclean, so NaN never counts as inside a bound.
    // Audio peak and face count have no effect on the verdict, even at an impossible value such as
    // -4 faces.
    const struct {
        const char* name;
        void (*change)(TimelineSample&);
        bool clean;
    } cases[] = {
        {"all at the clean side of each bound", [](TimelineSample&) {}, true},
        {"highlight 0.35", [](TimelineSample& s) { s.highlightClip = 0.35; }, false},
        {"shadow 0.72", [](TimelineSample& s) { s.shadowClip = 0.72; }, false},
        {"motion 0.65", [](TimelineSample& s) { s.motion = 0.65; }, false},
        {"sharpness 21.9", [](TimelineSample& s) { s.sharpness = 21.9; }, false},
        {"luma 0.94", [](TimelineSample& s) { s.luma = 0.94; }, true},
        {"luma 0.95", [](TimelineSample& s) { s.luma = 0.95; }, false},
        {"luma 0.07", [](TimelineSample& s) { s.luma = 0.07; }, false},
        {"sharpness NaN", [](TimelineSample& s) { s.sharpness = NAN; }, false},
        {"motion NaN", [](TimelineSample& s) { s.motion = NAN; }, false},
        {"other fields play no part", [](TimelineSample& s) { s.audioPeakdB = 9; s.faceCount = -4; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSample s = cleanSample();
        c.change(s);
        EXPECT_EQ(s.isCleanFrame(), c.clean);
    }
}

TEST(TranscriptWord, EndIsStartPlusDuration) {
    // end() is start plus duration: 1.25 + 0.5 = 1.75.
    EXPECT_DOUBLE_EQ((TranscriptWord{.start = 1.25, .duration = 0.5}).end(), 1.75);
}

TEST(TimelineRecords, JsonKeysAndRoundTrip) {
    // The values stress the writer: a repeating fraction, a tiny 1e-300, negative zero and mixed
    // booleans must all come back equal after encode and decode.
    const TimelineSample s{.second = 0.1, .sharpness = 1.0 / 3, .luma = 0.5, .highlightClip = 1e-300,
                           .shadowClip = -0.0, .motion = 1.5, .warmth = -0.5, .audioRMSdB = -60.25,
                           .audioPeakdB = -0.1, .hasAudioClip = true, .hasSpeech = false, .faceCount = 3,
                           .eyeLineScore = 0.7, .facialEnergy = 0.2, .eyesOpenRatio = 1};
    const Json::Value j = Json::toValue(s);
    // All fifteen fields are written, none omitted, and the first key is second.
    ASSERT_EQ(j.size(), 15u);
    EXPECT_EQ(j.begin().key(), "second");
    EXPECT_EQ(Json::decode<TimelineSample>(Json::encode(s)), s);

    // The text holds a two-byte UTF-8 accent, quotes that need escaping and a four-byte UTF-8
    // character, and all of them must round-trip.
    const TranscriptWord w{.id = Uuid::random(), .text = "caf\xC3\xA9 \"quoted\" \xF0\x9F\x8E\xAC", .start = 2,
                           .duration = 0.3, .confidence = 0.91, .isFillerOrStumble = true};
    EXPECT_EQ(Json::decode<TranscriptWord>(Json::encode(w)), w);
    const CrewComment c{.id = Uuid::random(), .timestamp = 4, .text = "print it",
                        .sentiment = CrewReactionSentiment::negative, .scoreDelta = -6};
    // The enum is written as its lowercase case name.
    EXPECT_EQ(Json::toValue(c)["sentiment"], "negative");
    EXPECT_EQ(Json::decode<CrewComment>(Json::encode(c)), c);
}

TEST(TimelineRecords, ReadingIsStrict) {
    const Uuid id = Uuid::random();
    Json::Value word = Json::toValue(TranscriptWord{.id = id, .text = "take"});
    word["extra"] = 1;
    // Reading ignores unknown keys but requires every known one.
    EXPECT_EQ(Json::fromValue<TranscriptWord>(word).id, id) << "an unknown key is ignored";

    Json::Value noId = word;
    noId.erase("id");
    EXPECT_THROW(Json::fromValue<TranscriptWord>(noId), Error);

    Json::Value sample = Json::toValue(cleanSample());
    Json::Value missing = sample;
    missing.erase("eyesOpenRatio");
    // eyesOpenRatio is required even though cleanSample never sets it, because the writer always
    // emits it.
    EXPECT_THROW(Json::fromValue<TimelineSample>(missing), Error);
    Json::Value fraction = sample;
    fraction["faceCount"] = 1.5;
    // faceCount is an integer: 1.5 is refused rather than truncated.
    EXPECT_THROW(Json::fromValue<TimelineSample>(fraction), Error);

    Json::Value comment = Json::toValue(CrewComment{.id = id});
    comment["sentiment"] = "Positive";
    // Enum names match case-sensitively, so "Positive" is refused.
    EXPECT_THROW(Json::fromValue<CrewComment>(comment), Error);
}

TEST(TimelineRecords, EqualityAndHash) {
    const TranscriptWord a{.id = Uuid::random(), .text = "hello"};
    TranscriptWord b = a;
    b.id = Uuid::random();
    // Equality covers the id: the same text under a new id differs.
    EXPECT_NE(a, b);

    // Composed and decomposed spellings of one text are the same text.
    const TranscriptWord composed{.id = a.id, .text = "Caf\xC3\xA9"};
    const TranscriptWord decomposed{.id = a.id, .text = "Cafe\xCC\x81"};
    // Text compares in a normalized form: é as one code point and e plus a combining accent are
    // equal and hash alike, which keeps the hash consistent with ==.
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<TranscriptWord>{}(composed), std::hash<TranscriptWord>{}(decomposed));

    TimelineSample zero = cleanSample(), negativeZero = cleanSample();
    zero.warmth = 0.0;
    negativeZero.warmth = -0.0;
    // 0.0 and -0.0 are equal and must also hash alike.
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<TimelineSample>{}(zero), std::hash<TimelineSample>{}(negativeZero));

    TimelineSample nan = cleanSample();
    nan.luma = NAN;
    const TimelineSample copy = nan;
    // Unlike plain double ==, NaN matches NaN here, yet a NaN field still differs from a number.
    EXPECT_EQ(nan, copy) << "a record holding NaN equals its own copy";
    EXPECT_EQ(std::hash<TimelineSample>{}(nan), std::hash<TimelineSample>{}(copy));
    EXPECT_NE(nan, cleanSample());
}
