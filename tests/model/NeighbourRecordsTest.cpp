/*
 * Checks that the small model records stored beside a shoot survive JSON encoding and decoding
 * unchanged and with equal hashes, and that removing any single stored key makes reading fail
 * unless that key is listed as optional. Two helpers do the generic work: expectRoundTrip compares
 * a decoded copy and its hash with the original, and expectEveryKeyRequired deletes each written
 * key in turn. The remaining tests pin exact encodings, the export target enumeration and options,
 * and the defaults of a newly built video technical metadata record.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/CameraSlate.h"
#include "model/DirectorNote.h"
#include "model/FaceTrack.h"
#include "model/GateAlert.h"
#include "model/HumFinding.h"
#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "model/RollTake.h"
#include "model/ScriptLine.h"
#include "model/ShootPerson.h"
#include "model/ShotMoment.h"
#include "model/SyncMatch.h"
#include "model/VideoTechnicalMetadata.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"

using namespace orvane;

namespace {

template <class R>
void expectRoundTrip(const R& r) {
    // The record's name labels every failure, so failures from this shared helper can be told
    // apart by record type.
    SCOPED_TRACE(std::string(R::recordName));
    const R back = Json::decode<R>(Json::encode(r));
    EXPECT_EQ(back, r);
    // Equal records must hash alike, so the hash of the decoded copy is compared with the hash of
    // the original as well.
    EXPECT_EQ(std::hash<R>{}(back), std::hash<R>{}(r));
}

template <class R>
void expectEveryKeyRequired(const R& r, std::initializer_list<const char*> optionalKeys = {}) {
    // Only keys that toValue actually writes are tried, so an optional field left unset in r is
    // never checked here; callers fill optional fields so that their keys get covered.
    const Json::Value full = Json::toValue(r);
    for (const auto& [key, value] : full.items()) {
        std::string trace{R::recordName};
        trace.append(".").append(key);
        SCOPED_TRACE(trace);
        // Each pass starts again from a full copy, so exactly one key is missing at a time.
        Json::Value without = full;
        without.erase(key);
        // A key named in optionalKeys must read without complaint when missing; every other key
        // must make fromValue throw Error.
        const bool optional = std::find_if(optionalKeys.begin(), optionalKeys.end(),
                                           [&](const char* k) { return key == k; }) != optionalKeys.end();
        if (optional)
            EXPECT_NO_THROW((void)Json::fromValue<R>(without));
        else
            EXPECT_THROW((void)Json::fromValue<R>(without), Error);
    }
}

}  // namespace

TEST(NeighbourRecords, RoundTripAndRequiredKeys) {
    // Every field is filled, so every key appears in the encoded object and is checked by the key
    // test.
    const RollTake take{.id = Uuid::random(), .start = 1.5, .end = 9.25, .text = "from the top", .group = 2,
                        .score = 71.5, .preferred = true};
    expectRoundTrip(take);
    expectEveryKeyRequired(take);

    const HumFinding hum{.hz = 50, .second = 12};
    expectRoundTrip(hum);
    expectEveryKeyRequired(hum);
    // hz is written without a fraction and second with one, so the encoder keeps the two kinds of
    // number apart even for the whole value 12.
    EXPECT_EQ(Json::encode(hum), R"({"hz":50,"second":12.0})");

    const GateAlert alert{.title = "Check quiet channel", .second = 3, .detail = "-63.0 dBFS"};
    expectRoundTrip(alert);
    // Of the alert's keys, only "second" may be missing.
    expectEveryKeyRequired(alert, {"second"});

    const CameraSlate slate{.scene = "12", .take = "3", .roll = "A001", .observed = 0.75, .clap = 2.0, .mos = false,
                            .tail = true};
    expectRoundTrip(slate);
    expectEveryKeyRequired(slate, {"clap"});

    // person and portrait are filled so that their optional keys are written and the key test
    // covers them.
    const FaceTrack track{.id = Uuid::random(), .person = Uuid::random(), .printData = {0, 0, 128, 63, 1, 2, 3, 255},
                          .portrait = Bytes{0xFF, 0xD8, 0xFF}, .times = {0.5, 1.0}};
    expectRoundTrip(track);
    expectEveryKeyRequired(track, {"person", "portrait"});
    // printData is stored as Base64 text rather than as a number array.
    EXPECT_EQ(Json::toValue(track)["printData"], "AACAPwECA/8=");

    // The name holds a two-byte UTF-8 character.
    const ShootPerson person{.id = Uuid::random(), .name = "Jos\xC3\xA9"};
    expectRoundTrip(person);
    expectEveryKeyRequired(person, {"name"});

    const Uuid first = Uuid::random(), second = Uuid::random();
    const ScriptLine line{.id = Uuid::random(), .text = "INT. KITCHEN", .shot = true, .beat = "Scene 4",
                          .approvedClip = first, .decision = "Covered", .reviewedClipIDs = std::vector{first, second}};
    expectRoundTrip(line);
    // id, text and shot stay required; the four listed keys may be missing.
    expectEveryKeyRequired(line, {"beat", "approvedClip", "decision", "reviewedClipIDs"});
    // The order of reviewedClipIDs counts: the same IDs in another order make the line unequal.
    ScriptLine reordered = line;
    reordered.reviewedClipIDs = std::vector{second, first};
    EXPECT_NE(reordered, line);
    const ScriptLine bare{.id = Uuid::random(), .text = "Hello.", .shot = false};
    // With every optional field unset only the three required keys are written, so unset optionals
    // are left out rather than written as null.
    EXPECT_EQ(Json::toValue(bare).size(), 3u);
    expectRoundTrip(bare);

    const DirectorNote note{.id = Uuid::random(), .second = 4.2, .text = "Circle this", .circled = true};
    expectRoundTrip(note);
    expectEveryKeyRequired(note);

    const ShotMoment moment{.second = 3, .labels = {}};
    // An empty labels list is written as an empty array, not dropped.
    EXPECT_EQ(Json::toValue(moment)["labels"], Json::Value::array());
    expectRoundTrip(moment);
    expectEveryKeyRequired(moment);

    // The recorder URL holds spaces and the offset is negative, so both must survive the round
    // trip.
    const SyncMatch match{.clipID = Uuid::random(), .recorder = Url::fileURL("/Sound/Day 1/T001.WAV"),
                          .offset = -1.25, .method = "Waveform", .score = 0.83, .approved = false};
    expectRoundTrip(match);
    expectEveryKeyRequired(match);
}

TEST(NeighbourRecords, ExportTargetAndOptions) {
    // Each case's raw text maps back to the same case and is also exactly the text the JSON writer
    // emits for it.
    for (const auto t : allCases<NLETarget>()) {
        EXPECT_EQ(enumFromRawValue<NLETarget>(rawValue(t)), t);
        EXPECT_EQ(Json::Values::write(t, {}), std::string(rawValue(t)));
    }
    // Raw value matching is exact, so this lower-case, spaced spelling is not accepted.
    EXPECT_FALSE(enumFromRawValue<NLETarget>("final cut pro"));
    EXPECT_EQ(bundleIdentifiers(NLETarget::premierePro).front(), "com.adobe.PremierePro.25");
    // The all target has no bundle identifiers at all.
    EXPECT_TRUE(bundleIdentifiers(NLETarget::all).empty());
    EXPECT_EQ(fileExtensionLabel(NLETarget::finalCutPro), ".fcpxml (v1.10)");

    const NLEExportOptions defaults;
    // Keys come out in a fixed order, so the encoded defaults can be compared byte for byte.
    EXPECT_EQ(Json::encode(defaults),
              R"({"trimToCleanInOut":true,"stackAlternatesOnUpperTracks":true,"includeGarbageInRejectBin":true,)"
              R"("includeCrewCommentMarkers":true,"sequenceFPS":23.976,"handleFrames":0,"sequenceWidth":3840,)"
              R"("sequenceHeight":2160})");
    expectEveryKeyRequired(defaults);
    // Key order carries no meaning on reading.
    const auto reversed = Json::decode<NLEExportOptions>(
        R"({"sequenceHeight":1080,"sequenceWidth":1920,"handleFrames":12,"sequenceFPS":25,)"
        R"("includeCrewCommentMarkers":false,"includeGarbageInRejectBin":false,"stackAlternatesOnUpperTracks":false,)"
        R"("trimToCleanInOut":false})");
    // Positional initialisation follows the same field order as the encoded defaults: four flags,
    // fps, handles, width, height; the integer 25 is read into the fractional fps field.
    EXPECT_EQ(reversed, (NLEExportOptions{false, false, false, false, 25.0, 12, 1920, 1080}));
}

TEST(NeighbourRecords, TechnicalMetadataDefaults) {
    // captureDate is set when the record is built, so it must fall between the clock read before
    // and the one after.
    const Date before = Date::now();
    const VideoTechnicalMetadata m;
    EXPECT_EQ(m.codec, "Video");
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1080);
    EXPECT_EQ(m.fps, 24.0);
    EXPECT_EQ(m.startTimecode, "01:00:00:00");
    EXPECT_EQ(m.cameraLabel, "Camera A");
    // measuredFPS is optional and starts unset.
    EXPECT_FALSE(m.measuredFPS);
    EXPECT_EQ(m.audioChannels, 0);
    EXPECT_EQ(m.audioSampleRate, 48000);
    EXPECT_GE(m.captureDate, before);
    EXPECT_LE(m.captureDate, Date::now());
}
