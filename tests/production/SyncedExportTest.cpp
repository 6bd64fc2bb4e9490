// Synced-camera sequences: reels of a recorder and its cameras, in xmeml and FCPXML, on lanes or as
// multicam clips.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "platform/core/Error.h"
#include "platform/xml/XmlDocument.h"
#include "production/ProductionData.h"
#include "production/SyncedCameraExport.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

using orvane::testing::kData;

// Media stand-ins: what the media layer would measure, by file name.
struct FakeSyncMedia {
    // The maps are keyed by file name alone. A duration or probe for a name not listed makes
    // std::map::at throw out_of_range. A name missing from bwf or timecodes gives an empty
    // optional.
    std::map<std::string, double> durations;
    std::map<std::string, double> bwf;
    std::map<std::string, double> timecodes;
    std::map<std::string, VideoTechnicalMetadata> probes;
    // Counts calls to inspect, so a test can check how many clips had to be measured.
    int inspected = 0;

    // The closures capture this, so this object must outlive the SyncMedia it returns. Each
    // closure strips the folder from the path before looking up the name.
    ProductionSync::SyncMedia media() {
        const auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
        return {
            .duration = [this, name](const std::string& p) { return durations.at(name(p)); },
            .bwfStart = [this, name](const std::string& p) -> std::optional<double> {
                const auto it = bwf.find(name(p));
                return it == bwf.end() ? std::nullopt : std::optional(it->second);
            },
            .timecodeSeconds = [this, name](const std::string& p) -> std::optional<double> {
                const auto it = timecodes.find(name(p));
                return it == timecodes.end() ? std::nullopt : std::optional(it->second);
            },
            .inspect = [this, name](const std::string& p, const std::string&) {
                ++inspected;
                return probes.at(name(p));
            },
        };
    }
};

struct SyncShoot {
    ShootSession shoot;
    FakeSyncMedia media;
};

// Two recorders: "Sound Day/R1 & co.wav" with a camera 2 s in and one that started 1 s before the
// sound, and "Another.wav" (first by path) with a camera that was never measured.
SyncShoot syncShoot(const TempFolder& root) {
    std::filesystem::create_directories(root / "Sound Day");
    // Placeholder files give every path something on disk. The "camera missing" refusal deletes
    // one of them.
    for (const char* f : {"Sound Day/R1 & co.wav", "Another.wav", "A001.mov", "B cam;1.mov", "C copy.mov"})
        writeText(root / f, "media");
    SyncShoot s;
    s.shoot.name = "Sync & <Day>";
    // The fixed ids keep the clip ids in the golden files the same on every run.
    const auto clip = [&](const char* id, const char* file, double fps, double duration) {
        VideoClip c;
        c.id = *Uuid::parse(id);
        c.fileName = file;
        c.sourceURL = Url::fileURL((root / file).string());
        c.fps = fps;
        c.duration = duration;
        c.width = 1920;
        c.height = 1080;
        return c;
    };
    VideoClip a = clip("00000002-0000-4000-8000-000000000001", "A001.mov", 25, 5);
    a.audio.hasAudioTrack = true;
    a.directorNotes = std::vector<DirectorNote>{DirectorNote{.id = {}, .second = 3.5, .text = "Print \"it\"", .circled = true}};
    // 0.417083 s is about ten frames at 23.976 fps, since 10 × 1001/24000 is 0.4170833.
    VideoClip b = clip("00000002-0000-4000-8000-000000000002", "B cam;1.mov", 23.976, 0.417083);
    b.directorNotes = std::vector<DirectorNote>{DirectorNote{.id = {}, .second = 0.1, .text = "A & B", .circled = false}};
    b.slate = CameraSlate{.scene = "7", .take = "2", .roll = "", .observed = 0, .clap = 0.25};
    // With fps and duration both zero, this camera counts as never measured. The export takes its
    // length from the probe below: 1 s at 30 fps, 640x360, two audio channels.
    VideoClip c = clip("00000002-0000-4000-8000-000000000003", "C copy.mov", 0, 0);
    s.shoot.clips = {a, b, c};
    const Url r1 = Url::fileURL((root / "Sound Day/R1 & co.wav").string());
    const Url r2 = Url::fileURL((root / "Another.wav").string());
    // The unapproved fourth match is left out of every export: the lanes test finds one camera
    // beside Another.wav and two beside R1.
    s.shoot.syncMatches = std::vector<SyncMatch>{
        SyncMatch{.clipID = a.id, .recorder = r1, .offset = 2.0, .method = "Waveform", .score = 0.9, .approved = true},
        SyncMatch{.clipID = c.id, .recorder = r2, .offset = 0.5, .method = "Manual", .score = 1, .approved = true},
        SyncMatch{.clipID = b.id, .recorder = r1, .offset = -0.25, .method = "Waveform", .score = 0.8, .approved = true},
        SyncMatch{.clipID = a.id, .recorder = r2, .offset = 9, .method = "Waveform", .score = 0.5, .approved = false},
    };
    // R1 runs 10 s with a BWF start of 36000.5 s, Another.wav runs 2 s, and A001.mov has a
    // timecode start of 3600 s.
    s.media.durations = {{"R1 & co.wav", 10}, {"Another.wav", 2}};
    s.media.bwf = {{"R1 & co.wav", 36000.5}};
    s.media.timecodes = {{"A001.mov", 3600}};
    VideoTechnicalMetadata measured;
    measured.duration = 1;
    measured.fps = 30;
    measured.width = 640;
    measured.height = 360;
    measured.audioChannels = 2;
    s.media.probes = {{"C copy.mov", measured}};
    return s;
}

// Exports with a fresh set of media closures. It then rewrites every occurrence of the temporary
// folder's path as /MEDIA, so the text does not depend on where the folder was made.
std::string exported(SyncShoot& s, const TempFolder& root, const std::string& file, bool multicam,
                     NLEExportOptions options = {}) {
    ProductionSync::exportSequence(s.shoot, root / file, options, multicam, s.media.media());
    std::string text = readText(root / file);
    // The media live in a temporary folder; the pinned documents call it /MEDIA.
    const std::string folder = root.path().string();
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "/MEDIA");
    return text;
}

// The destination's name picks the format. ".xml" in either case gives xmeml, while ".fcpxml" or
// no extension gives FCPXML; the multicam flag picks lanes or multicam clips.
TEST(SyncedExport, FourFormsMatchTheFilesWrittenByHand) {
    TempFolder root;
    NLEExportOptions options;
    options.sequenceWidth = 1920;
    options.sequenceHeight = 1080;
    struct Row {
        const char* file;
        bool multicam;
        const char* golden;
    };
    const Row rows[] = {
        {"Synced Cameras.xml", false, "SyncedLanes.xml"},
        {"Synced Cameras.fcpxml", false, "SyncedLanes.fcpxml"},
        {"Multicam.XML", true, "SyncedMulticam.xml"},
        {"Multicam", true, "SyncedMulticam.fcpxml"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.golden);
        // A fresh shoot per row resets the inspect counter. Exactly one inspection is expected,
        // because only C copy.mov is unmeasured.
        SyncShoot s = syncShoot(root);
        const std::string text = exported(s, root, row.file, row.multicam, options);
        EXPECT_EQ(text, readText(kData + row.golden));
        EXPECT_EQ(s.media.inspected, 1);
        if (std::string(row.golden).ends_with(".fcpxml") && !fcpxmlDTD().empty()) {
            EXPECT_EQ(xmllintDTDStatus(root / row.file, fcpxmlDTD()), 0);
        }
    }
}

TEST(SyncedExport, EditorsFindCamerasOnLanesAndAnglesInMulticam) {
    TempFolder root;
    SyncShoot s = syncShoot(root);
    NLEExportOptions options;
    options.sequenceFPS = 60;
    const auto lanes = XmlDocument::parse(exported(s, root, "a.fcpxml", false, options));
    // There is one gap per recorder, Another.wav first. Each recorder's sound sits at lane -1 and
    // its cameras on lanes from 1 up.
    EXPECT_EQ(lanes.select("//spine/gap/asset-clip/@lane"), (std::vector<std::string>{"-1", "1", "-1", "1", "2"}));
    // The never-measured camera is written at the duration its media has.
    EXPECT_EQ(lanes.select("//asset[@name='C copy.mov']/@duration"), std::vector<std::string>{"600000/600000s"});
    const auto xml = XmlDocument::parse(exported(s, root, "a.xml", false, options));
    EXPECT_EQ(xml.select("/xmeml/sequence/rate/timebase"), std::vector<std::string>{"60"});
    // These starts are counted in frames of the 60 fps timebase; 30 frames is half a second.
    EXPECT_EQ(xml.select("/xmeml/sequence/media/video/track[1]/clipitem/start"),
              (std::vector<std::string>{"30", "255"}));
    // There is one audio clip item for each recorder.
    EXPECT_EQ(xml.select("/xmeml/sequence/media/audio/track/clipitem").size(), 2u);
    const auto multicamXml = XmlDocument::parse(exported(s, root, "m.xml", true, options));
    // Five angles: each of the two recorders' sound, plus the three approved cameras.
    EXPECT_EQ(multicamXml.select("//multiclip/angle").size(), 5u);
    const auto multicamFcp = XmlDocument::parse(exported(s, root, "m.fcpxml", true, options));
    EXPECT_EQ(multicamFcp.select("//multicam/mc-angle/@angleID"),
              (std::vector<std::string>{"sound", "cam0", "sound", "cam0", "cam1"}));
}

// Each row breaks one thing about a valid shoot. The destination already holds "before", and the
// failed export must leave it untouched.
TEST(SyncedExport, RefusesWithItsSentencesAndLeavesTheDestinationAlone) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        const char* file;
        std::function<void(SyncShoot&, NLEExportOptions&, const TempFolder&)> change;
        std::string message;
    };
    // C copy.mov is probed at 1 s long, and its recorder Another.wav is 2 s. An offset of 2 starts
    // the camera exactly where the recording ends, and -1 ends it exactly where the recording
    // starts; touching counts as no overlap. The 12.5 fps row fails because xmeml takes only
    // whole-number or NTSC rates.
    const Row rows[] = {
        {"rate", "x.fcpxml", [](auto&, auto& o, auto&) { o.sequenceFPS = nan; }, "Check the sequence format in Instant NLE."},
        {"size", "x.fcpxml", [](auto&, auto& o, auto&) { o.sequenceWidth = 0; }, "Check the sequence format in Instant NLE."},
        {"xmeml at 12.5", "x.xml", [](auto&, auto& o, auto&) { o.sequenceFPS = 12.5; },
         "Premiere XML needs a whole-number or NTSC timeline frame rate."},
        {"nothing approved", "x.fcpxml",
         [](auto& s, auto&, auto&) { for (auto& m : *s.shoot.syncMatches) m.approved = false; },
         "Approve at least one camera and recorder match."},
        {"recorder without length", "x.fcpxml", [](auto& s, auto&, auto&) { s.media.durations["Another.wav"] = 0; },
         "Reconnect Another.wav."},
        {"camera missing", "x.fcpxml",
         [](auto&, auto&, auto& root) { std::filesystem::remove(root / "C copy.mov"); },
         "Reconnect the camera originals for export."},
        {"duration unknown", "x.fcpxml", [](auto& s, auto&, auto&) { s.media.probes["C copy.mov"].duration = nan; },
         "Cannot determine the duration of C copy.mov."},
        {"offset past the recording", "x.fcpxml", [](auto& s, auto&, auto&) { (*s.shoot.syncMatches)[1].offset = 2; },
         "The approved offset for C copy.mov has no overlap with the recording."},
        {"offset before the recording", "x.fcpxml", [](auto& s, auto&, auto&) { (*s.shoot.syncMatches)[1].offset = -1; },
         "The approved offset for C copy.mov has no overlap with the recording."},
    };
    // Each row gets its own folder, so one row's deletions and files cannot reach the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder root;
        SyncShoot s = syncShoot(root);
        NLEExportOptions options;
        row.change(s, options, root);
        writeText(root / row.file, "before");
        try {
            ProductionSync::exportSequence(s.shoot, root / row.file, options, false, s.media.media());
            ADD_FAILURE() << "exported";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Orvane.Offload");
            EXPECT_EQ(error.code(), 8);
            EXPECT_EQ(error.message(), row.message);
        }
        EXPECT_EQ(readText(root / row.file), "before");
    }
}

TEST(SyncedExport, LengthsCountWholeFramesAtTheRatesTheyDeclare) {
    // One recorder of 10 s at 24 fps and a camera of 5 s, 2 s in: offset 48, length 120.
    TempFolder root;
    SyncShoot s = syncShoot(root);
    // Keeping only the first match leaves camera A001 on R1 alone.
    s.shoot.syncMatches->resize(1);
    NLEExportOptions options;
    options.sequenceFPS = 24;
    const auto xml = XmlDocument::parse(exported(s, root, "a.xml", false, options));
    EXPECT_EQ(xml.select("//video/track/clipitem/start"), std::vector<std::string>{"48"});
    // The end is 48 + 120 = 168, and the recorder's audio ends at 10 s × 24 = 240.
    EXPECT_EQ(xml.select("//video/track/clipitem/end"), std::vector<std::string>{"168"});
    EXPECT_EQ(xml.select("//audio/track/clipitem/end"), std::vector<std::string>{"240"});
    const auto fcp = XmlDocument::parse(exported(s, root, "a.fcpxml", false, options));
    // 24000/2400s is the recorder's 10 s, and the camera's offset of 4800/2400s is its 2 s.
    EXPECT_EQ(fcp.select("//spine/gap/@duration"), std::vector<std::string>{"24000/2400s"});
    EXPECT_EQ(fcp.select("//gap/asset-clip[@lane='1']/@offset"), std::vector<std::string>{"4800/2400s"});
    // The circled note sits at the clip's timecode start plus its second.
    EXPECT_EQ(fcp.select("//gap/asset-clip[@lane='1']/marker/@start"),
              std::vector<std::string>{std::to_string(static_cast<long long>(std::round(3603.5 * 600000))) + "/600000s"});
}

}  // namespace
