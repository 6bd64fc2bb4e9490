/*
 * Pins the whole-shoot JSON snapshot format: round trips of a fully populated fixture and an
 * untitled shoot, deterministic single-line output and exact values for extreme numbers. It also
 * covers the difference between absent, null and empty, error messages that name the failing key
 * path, and refusal to write non-finite numbers or invalid UTF-8. Further tests check the value
 * encodings of dates, URLs, UUIDs and large integers, Unicode-canonical and NaN-tolerant equality,
 * locale independence, and reading a frozen example file. Errors are captured from the throwing
 * call and checked by domain, code and exact message.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "model/ModelFixtures.h"
#include "model/ShootSession.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "support/ThrownError.h"

using namespace orvane;
using orvane::fixtures::fullShoot;

namespace {

// Reads the file as raw bytes so it can be compared with encoded output byte for byte; a missing
// file gives empty text, which the caller rejects.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ShootSnapshot, FullAndMinimalShootsRoundTrip) {
    // One shoot with every field filled and one with as little as possible.
    for (const ShootSession& shoot : {fullShoot(), ShootSession::untitled()}) {
        const std::string text = Json::encode(shoot);
        const ShootSession back = Json::decode<ShootSession>(text);
        EXPECT_EQ(back, shoot);
        EXPECT_EQ(std::hash<ShootSession>{}(back), std::hash<ShootSession>{}(shoot));
        // Encoding the decoded copy must give the very same text.
        EXPECT_EQ(Json::encode(back), text) << "output is deterministic";
        // The snapshot is written on a single line.
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    // The awkward values really are in the text as themselves.
    const ShootSession back = Json::decode<ShootSession>(Json::encode(fullShoot()));
    // The largest int64 must come back exactly, which a trip through a double would not allow.
    EXPECT_EQ(back.totalBytesOffloaded, std::numeric_limits<std::int64_t>::max());
    // 0.1 + 0.2 has no short exact decimal form, so the written number must restore the exact same
    // bits.
    EXPECT_EQ(back.clips[0].fps, 0.1 + 0.2);
    // The smallest subnormal double must survive without turning into zero.
    EXPECT_EQ(back.clips[0].audio.words[0].duration, 5e-324);
    // speechEnd keeps its negative sign bit through the text.
    EXPECT_TRUE(std::signbit(*back.clips[0].audio.speechEnd));
}

TEST(ShootSnapshot, AbsentNullAndEmptyStayDistinct) {
    const ShootSession full = fullShoot();
    Json::Value j = Json::toValue(full);
    // ASSERT, because the indexing below depends on the full fixture writing these keys.
    ASSERT_EQ(j.size(), 24u);
    EXPECT_EQ(j["coverageSources"], Json::Value::array());
    EXPECT_EQ(j["clips"][0]["audioGateAlerts"], Json::Value::array());
    // Clip 0 has an empty list, written as []; clip 1 has none, so the key is absent.
    EXPECT_FALSE(j["clips"][1].contains("audioGateAlerts"));

    // A null on each optional top key reads back as unset.
    for (const char* key : {"transcriptLocale", "cardVerifications", "scriptLines", "coverageSources",
                            "recorderFiles", "recorderWarnings", "people", "syncMatches"}) {
        j[key] = nullptr;
    }
    j["clips"][0]["audioGateAlerts"] = nullptr;
    // Removing the key reads the same as setting it to null.
    j["clips"][0].erase("faceTracks");
    const ShootSession read = Json::fromValue<ShootSession>(j);
    EXPECT_FALSE(read.transcriptLocale);
    EXPECT_FALSE(read.cardVerifications);
    EXPECT_FALSE(read.coverageSources);
    EXPECT_FALSE(read.clips[0].audioGateAlerts);
    EXPECT_FALSE(read.clips[0].faceTracks);
    // An empty list that is present stays present after reading.
    EXPECT_TRUE(read.clips[0].originalFilmstrip && read.clips[0].originalFilmstrip->empty());
    // The dropped optionals make the read shoot differ from the full one.
    EXPECT_NE(read, full);
}

TEST(ShootSnapshot, ReadingFailuresNameTheKey) {
    const Json::Value good = Json::toValue(fullShoot());
    // Nested errors give the record and key first and then, in parentheses, the path from the
    // document root with array indexes; top-level errors give only the record and key.
    const struct {
        const char* name;
        void (*spoil)(Json::Value&);
        const char* message;
    } cases[] = {
        {"missing required top key", [](Json::Value& j) { j.erase("mhlWrittenPaths"); },
         "ShootSession.mhlWrittenPaths: required key is missing"},
        {"null required top key", [](Json::Value& j) { j["mhlWrittenPaths"] = nullptr; },
         "ShootSession.mhlWrittenPaths: required value is null"},
        {"missing nested key", [](Json::Value& j) { j["clips"][1].erase("fps"); },
         "VideoClip.fps: required key is missing (at ShootSession.clips[1].fps)"},
        {"wrong type", [](Json::Value& j) { j["clips"][0]["fps"] = "25"; },
         "VideoClip.fps: expected a number (at ShootSession.clips[0].fps)"},
        {"bad UUID", [](Json::Value& j) { j["id"] = "6F1D2A0C-8E1B-4B55-9A57-0C4E2D3B1A9"; },
         "ShootSession.id: expected a UUID"},
        {"bad UUID in a list", [](Json::Value& j) { j["takeGroups"][0]["clipIDs"][0] = "x"; },
         "TakeGroup.clipIDs[0]: expected a UUID (at ShootSession.takeGroups[0].clipIDs[0])"},
        {"fraction in an integer", [](Json::Value& j) { j["clips"][0]["samples"][0]["faceCount"] = 2.5; },
         "TimelineSample.faceCount: expected a whole number (at ShootSession.clips[0].samples[0].faceCount)"},
        {"past the int64 range", [](Json::Value& j) { j["totalBytesOffloaded"] = 9223372036854775808ull; },
         "ShootSession.totalBytesOffloaded: number out of the 64-bit integer range"},
        {"far past the int64 range", [](Json::Value& j) { j["totalBytesOffloaded"] = 1e30; },
         "ShootSession.totalBytesOffloaded: number out of the 64-bit integer range"},
        {"unknown enumeration text", [](Json::Value& j) { j["clips"][0]["bin"] = "garbage"; },
         "VideoClip.bin: unknown value \"garbage\" (at ShootSession.clips[0].bin)"},
        {"bad Base64", [](Json::Value& j) { j["clips"][0]["customLook"] = "abc"; },
         "VideoClip.customLook: expected Base64 text (at ShootSession.clips[0].customLook)"},
        {"relative URL", [](Json::Value& j) { j["recorderFiles"][0] = "sound/T001.WAV"; },
         "ShootSession.recorderFiles[0]: expected an absolute URL"},
        {"nested record not an object", [](Json::Value& j) { j["clips"][0]["visual"] = Json::Value::array(); },
         "VideoClip.visual: expected an object (at ShootSession.clips[0].visual)"},
        {"list not an array", [](Json::Value& j) { j["clips"] = Json::Value::object(); },
         "ShootSession.clips: expected an array"},
        {"boolean as number", [](Json::Value& j) { j["safeToFormatVerified"] = 1; },
         "ShootSession.safeToFormatVerified: expected true or false"},
        {"foreign record key", [](Json::Value& j) { j["people"][0].erase("id"); },
         "ShootPerson.id: required key is missing (at ShootSession.people[0].id)"},
        {"document not an object", [](Json::Value& j) { j = Json::Value::array(); }, "ShootSession: expected an object"},
    };
    // Each spoiled value goes through dump and decode, so reading is tested from text and not only
    // from a value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value j = good;
        c.spoil(j);
        const Error e = orvane::testing::thrownError([&] { (void)Json::decode<ShootSession>(Json::dump(j)); });
        // Every one of these errors carries the domain "Orvane.JSON".
        EXPECT_EQ(e.domain(), "Orvane.JSON");
        EXPECT_EQ(e.message(), c.message);
    }
    // Empty text, an unclosed object, a missing value, a partial literal, a stray closing brace
    // and a byte that is not UTF-8 all fail as invalidJSON.
    for (const char* text : {"", "{", "{\"id\":}", "nul", "{\"a\":1}}", "\xFF"}) {
        SCOPED_TRACE(text);
        const Error e = orvane::testing::thrownError([&] { (void)Json::decode<ShootSession>(text); });
        EXPECT_EQ(e.code(), Json::invalidJSON);
        EXPECT_TRUE(e.message().starts_with("ShootSession: not valid JSON")) << e.message();
    }
}

// Writing checks every value: NaN or infinity in plain, optional and date fields, and a cut-off
// UTF-8 sequence, make encode throw notRepresentable with the key path.
TEST(ShootSnapshot, WritingRefusesNonFiniteNumbers) {
    const struct {
        const char* name;
        void (*spoil)(ShootSession&);
        const char* message;
    } cases[] = {
        {"throughput NaN", [](ShootSession& s) { s.peakThroughputMBps = NAN; },
         "ShootSession.peakThroughputMBps: a number that is not finite cannot be written"},
        {"clip fps infinite", [](ShootSession& s) { s.clips[1].fps = INFINITY; },
         "VideoClip.fps: a number that is not finite cannot be written (at ShootSession.clips[1].fps)"},
        {"date NaN", [](ShootSession& s) { s.createdAt = Date{NAN}; },
         "ShootSession.createdAt: a number that is not finite cannot be written"},
        {"optional double", [](ShootSession& s) { s.clips[0].measuredFPS = -INFINITY; },
         "VideoClip.measuredFPS: a number that is not finite cannot be written (at ShootSession.clips[0].measuredFPS)"},
        {"text not UTF-8", [](ShootSession& s) { s.name = "bad \xC3"; },
         "ShootSession.name: text that is not valid UTF-8 cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy of the full fixture.
        ShootSession shoot = fullShoot();
        c.spoil(shoot);
        const Error e = orvane::testing::thrownError([&] { (void)Json::encode(shoot); });
        EXPECT_EQ(e.code(), Json::notRepresentable);
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(ShootSnapshot, ValueEncodings) {
    ShootSession shoot = ShootSession::untitled();
    shoot.createdAt = Date::fromUnixSeconds(1767225600);  // 2026-01-01 00:00:00 UTC
    shoot.recorderFiles = std::vector{Url::fileURL("/Sound Roll/T 1.WAV")};
    shoot.totalBytesOffloaded = std::numeric_limits<std::int64_t>::max();
    const Json::Value j = Json::toValue(shoot);
    // 1767225600 − 788918400 = 978307200, so createdAt is stored as seconds counted from an epoch
    // that many seconds after the Unix one.
    EXPECT_EQ(j["createdAt"], 788918400.0);
    // Spaces in file URLs are written percent-encoded.
    EXPECT_EQ(j["recorderFiles"][0], "file:///Sound%20Roll/T%201.WAV");
    // The id is written as the UUID's own text form.
    EXPECT_EQ(j["id"], shoot.id.text());
    // The largest int64 is written as plain digits, not in exponent form.
    EXPECT_NE(Json::encode(shoot).find("9223372036854775807"), std::string::npos);

    Json::Value lower = j;
    std::string id = shoot.id.text();
    // Reading accepts UUID text in lower case.
    for (auto& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower["id"] = id;
    // A plain integer is accepted as a date.
    lower["createdAt"] = 0;
    // Unknown keys are ignored when reading.
    lower["someFutureKey"] = {{"nested", true}};
    const ShootSession read = Json::fromValue<ShootSession>(lower);
    EXPECT_EQ(read.id, shoot.id);
    EXPECT_EQ(read.createdAt, Date{0});
    EXPECT_EQ(read.recorderFiles, shoot.recorderFiles);
    // path() gives back the spaces that were percent-encoded.
    EXPECT_EQ(read.recorderFiles->front().path(), "/Sound Roll/T 1.WAV");
    EXPECT_EQ(read.totalBytesOffloaded, std::numeric_limits<std::int64_t>::max());

    Json::Value whole = j;
    whole["totalBytesOffloaded"] = 4096.0;  // a whole number written with a fraction part
    EXPECT_EQ(Json::fromValue<ShootSession>(whole).totalBytesOffloaded, 4096);
}

TEST(ShootSnapshot, EqualityIsCanonicalAndNaNTolerant) {
    ShootSession composed = fullShoot();
    ShootSession decomposed = composed;
    // The same name with é precomposed and decomposed compares and hashes equal, so text is
    // compared in canonical form.
    composed.name = "Jour \xC3\xA9t\xC3\xA9";
    decomposed.name = "Jour e\xCC\x81te\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<ShootSession>{}(composed), std::hash<ShootSession>{}(decomposed));

    ShootSession nan = fullShoot();
    // NaN never equals itself as a double, yet a shoot holding it must still equal its own copy
    // and hash alike.
    nan.clips[0].samples[0].luma = NAN;
    EXPECT_EQ(nan, ShootSession(nan)) << "a shoot equals its own copy";
    EXPECT_EQ(std::hash<ShootSession>{}(nan), std::hash<ShootSession>{}(ShootSession(nan)));
}

TEST(ShootSnapshot, IndependentOfTheProcessLocale) {
    // Copied into a string because the text setlocale returns may be overwritten by the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // This locale's decimal separator is a comma, which would break numbers written or read
    // through the C locale.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const ShootSession shoot = fullShoot();
    const std::string text = Json::encode(shoot);
    const ShootSession back = Json::decode<ShootSession>(text);
    // Restored as soon as encoding and decoding are done, so later code runs in the previous
    // locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(back, shoot);
    // The fixture's fraction must appear with a decimal point, not a comma.
    EXPECT_NE(text.find("1234.5678901234567"), std::string::npos);
}

// Every snapshot format ever written stays readable. A new format gets a new file beside these.
TEST(ShootSnapshot, FrozenExampleReads) {
    // The frozen file lives in the test data folder named by ORVANE_TEST_DATA_DIR.
    const std::string text = readFile(std::string(ORVANE_TEST_DATA_DIR) + "/snapshots/shoot-1.json");
    ASSERT_FALSE(text.empty());
    const ShootSession shoot = Json::decode<ShootSession>(text);
    EXPECT_EQ(shoot.id.text(), "0B4C3E5A-7F21-4D8E-9C3B-6A5D4E3F2A10");
    EXPECT_EQ(shoot.totalBytesOffloaded, std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(shoot.clips.size(), 2u);
    EXPECT_EQ(shoot.clips[0].bin, ShotBin::goldenHour);
    // The decoded bytes include 0 and 255, so Base64 reading must keep every byte value.
    EXPECT_EQ(shoot.clips[0].customLook, (Bytes{'T', 'I', 'T', 'L', 'E', 0, 255, 10}));
    // The stored path keeps its spaces, '#' and '%' once read back.
    EXPECT_EQ(shoot.clips[0].primaryCopyURL->path(), "/dest/Shoot #1/A001/clip 100%.mov");
    EXPECT_EQ(shoot.createdAt, Date{788918400});
    // Present-but-empty and absent stay distinct when read from the file as well.
    EXPECT_TRUE(shoot.clips[0].audioGateAlerts && shoot.clips[0].audioGateAlerts->empty());
    EXPECT_FALSE(shoot.clips[1].audioGateAlerts);
    // The current writer still writes this file byte for byte.
    EXPECT_EQ(Json::encode(shoot), text);
}
