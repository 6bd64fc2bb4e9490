/*
 * Tests shoot presets in four areas. JSON round trips leave optional keys out when absent, and
 * decoding fails on the whole preset when any required key is missing or bad. Remembered drives
 * follow their volume identity across remounts. validateConnected checks the chosen primary and
 * backup in a fixed order. Stored presets that cannot be decoded are set aside under a free
 * settings key instead of being overwritten. The fixture mounts two fake drives and builds a
 * preset from them, and tests change writability afterwards through readOnly.
 */
#include <gtest/gtest.h>

#include "offload/ShootPreset.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/FakeDrives.h"
#include "support/TempFolder.h"

#include <set>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Both sentences are compared verbatim with the error message that failure() returns.
const std::string kDestinationChanged = "Destination changed. Reapply the preset or choose Custom Setup.";
const std::string kReconnectPreset = "Reconnect the preset destination or choose Custom Setup.";

// Two drives mounted at mnt/A and mnt/B with a shoot folder on each; a preset remembering them.
class Presets : public ::testing::Test {
protected:
    // The preset's drives are made from environment here, so environment must be filled in first.
    Presets() {
        a = drives.mount('A', "A") / "Shoots";
        b = drives.mount('B', "B") / "Shoots";
        fs::create_directories(a);
        fs::create_directories(b);
        environment = {.roots = drives.tree.roots(),
                       .isWritable = [this](const fs::path& p) { return !readOnly.contains(p); }};
        preset.name = "Day";
        preset.primary = ShootPreset::Drive(a, environment);
        preset.backup = ShootPreset::Drive(b, environment);
    }

    // The message of the error the call throws; empty when it throws nothing.
    std::string failure(const std::function<void()>& call) {
        // Only errors from the Orvane.Offload domain with code 8 pass through unchanged; other
        // Error values get an "other error: " prefix; any other exception type propagates out of
        // the test.
        try {
            call();
        } catch (const Error& e) {
            return e.domain() == "Orvane.Offload" && e.code() == 8 ? e.message() : "other error: " + e.message();
        }
        return {};
    }

    orvane::testing::FakeDrives drives;
    fs::path a, b;
    std::set<fs::path> readOnly;
    ShootPreset::Environment environment;
    ShootPreset preset;
};

// Fills every field that the missing-key loop below removes, but sets no drives, so its JSON has
// neither primary nor backup.
ShootPreset fullPreset() {
    ShootPreset p;
    // The name contains a middle dot (U+00B7), so the round trip also covers non-ASCII text.
    p.name = "Unit B \u00B7 Night";
    p.manifests = false;
    p.readBack = true;
    p.analyze = false;
    p.speech = true;
    p.locale = "de-DE";
    p.keepAwake = false;
    p.target = NLETarget::premierePro;
    p.options.trimToCleanInOut = false;
    // A non-integer rate must come back exactly equal for EXPECT_EQ on the decoded preset to pass.
    p.options.sequenceFPS = 29.97;
    p.options.handleFrames = 12;
    p.options.sequenceWidth = 1920;
    p.options.sequenceHeight = 1080;
    return p;
}

}  // namespace

TEST_F(Presets, SurvivesItsJsonRoundTrip) {
    ShootPreset full = fullPreset();
    full.primary = preset.primary;
    full.backup = preset.backup;
    EXPECT_EQ(Json::decode<ShootPreset>(Json::encode(full)), full);

    // A drive on a volume without a UUID leaves the key out; a preset without drives both keys.
    const fs::path scratch = drives.mountTmpfs("scratch");
    full.backup = ShootPreset::Drive(scratch, environment);
    EXPECT_EQ(full.backup->volumeUUID, std::nullopt);
    const auto value = Json::toValue(full);
    EXPECT_TRUE(value["primary"].contains("volumeUUID"));
    EXPECT_FALSE(value["backup"].contains("volumeUUID"));
    EXPECT_EQ(Json::decode<ShootPreset>(Json::encode(full)), full);

    const auto bare = Json::toValue(fullPreset());
    EXPECT_FALSE(bare.contains("primary"));
    EXPECT_FALSE(bare.contains("backup"));
    EXPECT_EQ(Json::fromValue<ShootPreset>(bare).primary, std::nullopt);
}

TEST(ShootPresetJson, ReadsTheFrozenListAndFailsWholeOnAMissingOrBadKey) {
    const auto bytes = orvane::testing::readFile(fs::path(ORVANE_TEST_DATA_DIR) / "offload/ShootPresets-v1.json");
    const auto list = Json::parse(std::string(bytes.begin(), bytes.end()), "ShootPresets");
    std::vector<ShootPreset> presets;
    Json::Values::read(list, presets, Json::Path{});
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "Studio");
    // The folder is stored as file-URL text, with the space in the path percent-encoded.
    EXPECT_EQ(presets[0].primary->folder.text, "file:///run/media/dit/RAID%20A/Shoots");
    EXPECT_EQ(presets[0].primary->volumeUUID, "1A2B-3C4D");
    EXPECT_EQ(presets[0].backup->volumeUUID, std::nullopt);
    EXPECT_EQ(presets[0].target, NLETarget::all);
    EXPECT_EQ(presets[0].options.handleFrames, 24);
    EXPECT_EQ(presets[1].primary, std::nullopt);  // an unknown key beside it is ignored

    Json::Value object = Json::toValue(fullPreset());
    object["extra"] = "ignored";
    EXPECT_EQ(Json::fromValue<ShootPreset>(object), fullPreset());
    const auto without = [&](const char* key) {
        Json::Value o = object;
        o.erase(key);
        return o;
    };
    // Each required key is removed on its own and must make decoding throw; primary and backup are
    // left out of this list because they are optional.
    for (const char* key : {"name", "manifests", "readBack", "analyze", "speech", "locale", "keepAwake", "target",
                            "options"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(Json::fromValue<ShootPreset>(without(key)), Error);
    }
    Json::Value badTarget = object;
    badTarget["target"] = "iMovie";
    EXPECT_THROW(Json::fromValue<ShootPreset>(badTarget), Error);
    Json::Value badOptions = object;
    // Strictness reaches into the nested options object too.
    badOptions["options"].erase("sequenceHeight");
    EXPECT_THROW(Json::fromValue<ShootPreset>(badOptions), Error);
}

TEST_F(Presets, ReconnectedDrivesPassSwappedDrivesAreRefused) {
    EXPECT_EQ(failure([&] { preset.validateConnected(a, b, environment); }), "");

    // Both drives unplugged and mounted again the other way round: each still finds its folder.
    drives.tree.clearMounts();
    // Three renames through mnt/tmp swap the contents of mnt/A and mnt/B before each drive is
    // mounted the other way round.
    fs::rename(drives.tree.root() / "mnt/A", drives.tree.root() / "mnt/tmp");
    fs::rename(drives.tree.root() / "mnt/B", drives.tree.root() / "mnt/A");
    fs::rename(drives.tree.root() / "mnt/tmp", drives.tree.root() / "mnt/B");
    drives.mount('A', "B");
    drives.mount('B', "A");
    // The remembered primary is now found at b, so connected() follows the volume rather than the
    // path.
    EXPECT_EQ(preset.primary->connected(environment), b);
    EXPECT_EQ(failure([&] { preset.validateConnected(b, a, environment); }), "");
    // The original pairing now fails, because a no longer holds the remembered primary's volume.
    EXPECT_EQ(failure([&] { preset.validateConnected(a, b, environment); }), kDestinationChanged);

    // Drive A unplugged, drive B (with a folder of the same name) where A was remembered:
    // refused by its volume identity.
    drives.tree.clearMounts();
    drives.mount('B', "A");
    // connected() throws when the remembered volume is absent, and the message names the
    // remembered path a.
    EXPECT_EQ(failure([&] { preset.primary->connected(environment); }),
              "Reconnect or reselect the destination at " + a.string() + ".");
    EXPECT_EQ(failure([&] { preset.validateConnected(a, std::nullopt, environment); }),
              "Reconnect or reselect the destination at " + a.string() + ".");
}

TEST_F(Presets, ChosenDestinationsAreCheckedInOrder) {
    const fs::path other = drives.tree.root() / "mnt/A/Other";
    fs::create_directories(other);
    // Makes the preset's own backup unwritable for the table below.
    readOnly = {b};

    ShootPreset primaryOnly = preset;
    primaryOnly.backup.reset();

    struct Case {
        const char* name;
        const ShootPreset& preset;
        fs::path primary;
        std::optional<fs::path> backup;
        std::string expected;
    };
    // Writability is reported before identity: the swapped pair fails on read-only b here, but
    // after readOnly.clear() the same pair gives kDestinationChanged.
    const Case cases[] = {
        {"read-only backup", preset, a, b, "Destination unavailable: " + b.string()},
        {"backup cleared", preset, a, std::nullopt, kReconnectPreset},
        {"primary changed to another writable folder", preset, other, b, kDestinationChanged},
        {"primary and backup swapped", preset, b, a, "Destination unavailable: " + b.string()},
        {"backup chosen by hand without a remembered backup", primaryOnly, a, other, ""},
        {"nothing remembered for a backup, none chosen", primaryOnly, a, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { c.preset.validateConnected(c.primary, c.backup, environment); }), c.expected);
    }

    readOnly.clear();
    EXPECT_EQ(failure([&] { preset.validateConnected(b, a, environment); }), kDestinationChanged);
    // A chosen folder that does not exist: the platform's error, unchanged.
    EXPECT_EQ(failure([&] { preset.validateConnected(a / "gone", b, environment); }).rfind("other error: ", 0), 0u);
}

TEST(ShootPresetSettings, UndecodableStoredPresetsAreSetAsideNotOverwritten) {
    MemorySettingsStore settings;
    // With nothing stored, load returns an empty list rather than failing.
    EXPECT_TRUE(ShootPreset::load(settings).empty());
    // This object lacks most required keys, so it cannot be decoded and load returns empty.
    const auto damaged = Json::parse(R"([{"name":"Old","manifests":true}])", "ShootPresets");
    settings.setJson(ShootPreset::settingsKey, damaged);
    // The plain "unreadable" key is already taken, so save must choose "unreadable-2" and leave
    // the older copy untouched.
    settings.setJson("ShootPresets.unreadable", Json::parse("\"an even older copy\"", "x"));
    EXPECT_TRUE(ShootPreset::load(settings).empty());

    const std::vector<ShootPreset> fresh{fullPreset()};
    // save returns a notice naming where the damaged list was moved, then stores the new list.
    const auto notice = ShootPreset::save(settings, fresh);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("ShootPresets.unreadable-2"), std::string::npos) << *notice;
    EXPECT_EQ(settings.jsonValue("ShootPresets.unreadable-2"), damaged);
    EXPECT_EQ(settings.jsonValue("ShootPresets.unreadable"), Json::parse("\"an even older copy\"", "x"));
    EXPECT_EQ(ShootPreset::load(settings), fresh);

    // Once the stored list reads, saving says nothing more.
    EXPECT_EQ(ShootPreset::save(settings, {}), std::nullopt);
    EXPECT_TRUE(ShootPreset::load(settings).empty());
}
