/*
 * Exercises face detection, people clustering, the searchable catalog, project export and
 * rough-cut assembly as one chained sequence. peopleSuite builds a face track from a still
 * portrait and copies the hero clip into three offline rolls, which are clustered and named. The
 * resulting shoot then goes to catalog, export, rename and migration checks that all share the
 * People-Catalog.sqlite file under root. The rough-cut part builds its own interview clips from
 * the hero clip and returns them as a fixture for the file export and normal-entry checks. Order
 * matters: the migration check searches for the name set by catalogChecks, and any thrown error
 * ends the suite.
 */
#include "analysis/PeopleBins.h"
#include "app/OrvaneHelp.h"
#include "catalog/ShootCatalog.h"
#include "export/NLEProjectExporter.h"
#include "export/RoughCutExporter.h"
#include "ingest/FolderAnalysis.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "platform/vision/ImageCodec.h"
#include "platform/vision/Vision.h"
#include "platform/xml/XmlDocument.h"
#include "production/RoughCut.h"
#include "selftest/PortraitMovie.h"
#include "selftest/ProductionSubSuites.h"
#include "selftest/SubSuiteHero.h"
#include "selftest/UhdExport.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <vector>

extern char** environ;

namespace orvane::selftest {
namespace fs = std::filesystem;

namespace {

// Gives the shoot a fresh id, the current creation time and the given clips; every other field
// keeps ShootSession's defaults.
ShootSession bareShoot(std::string name, std::vector<VideoClip> clips) {
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = std::move(name);
    shoot.createdAt = Date::now();
    shoot.clips = std::move(clips);
    return shoot;
}

bool contains(const std::vector<Uuid>& ids, const Uuid& id) { return std::ranges::find(ids, id) != ids.end(); }

// A URL without a path becomes an empty path here rather than an exception.
XmlDocument readXml(const Url& url) { return XmlDocument::parse(FileSystem::readContents(fs::path(url.path().value_or("")))); }

// The person of the clip's first face track; nothing when the clip has no track or the track no person.
std::optional<Uuid> personOf(const VideoClip& clip) {
    if (!clip.faceTracks || clip.faceTracks->empty()) return std::nullopt;
    return clip.faceTracks->front().person;
}

// ---- Faces on the portrait and in a decoded interview ----

struct Portrait {
    vision::RgbImage image;
    FaceTrack face;
};

// Two collect calls at 1.0 s and 3.0 s over the same boxes must link into one track with times
// {1.0, 3.0} and a stored portrait. The same image is then written as a movie and ingested in
// place, which must give exactly one person. The first track is returned for the later steps.
Portrait faceChecks(const fs::path& root, const CheckFunction& check) {
    const fs::path fixture = app::resourceFolder() / "Fixtures" / "astronaut.png";
    auto image = vision::readImageFile(fixture);
    // A missing or empty fixture throws and ends the suite, since every later step needs a face.
    if (!image || image->empty()) throw Error::failure("Missing public-domain Vision portrait fixture.");

    std::vector<vision::Rect> boxes;
    for (const auto& face : vision::detectFaces(*image)) boxes.push_back(face.boundingBox);
    std::vector<FaceTrack> tracks;
    PeopleBins::collect(*image, boxes, 1.0, tracks);
    PeopleBins::collect(*image, boxes, 3.0, tracks);
    const char* linked = "Vision detects a real face and links two timestamped observations with a stored portrait";
    // With no track there is no face to reuse, so the check is recorded as failed before throwing.
    if (tracks.empty()) {
        check(linked, false);
        throw Error::failure("No face embedding generated.");
    }
    check(linked, std::ranges::any_of(tracks, [](const FaceTrack& t) {
              return t.times == std::vector<double>{1.0, 3.0} && t.portrait && !t.portrait->empty();
          }));

    const fs::path faceRoll = root / "Face roll";
    fs::create_directories(faceRoll);
    writePortraitMovie(*image, faceRoll / "Interview.mov");
    IngestPipeline::InPlaceParams params;
    params.folderURL = faceRoll;
    params.shootName = "People fixture";
    params.enableOnDeviceSpeech = false;
    params.transcriptLocale = "en-US";
    params.thumbnailsDirectory = root / "Face previews";
    // Empty callbacks: the checks need neither progress nor per-clip notices.
    params.onTelemetry = [](const IngestPipeline::Telemetry&) {};
    params.onClipReady = [](const VideoClip&) {};
    const ShootSession shoot = IngestPipeline::analyzeFolderInPlace(params);
    check("Normal video ingest produces an offline portrait bin from a decoded interview",
          shoot.people && shoot.people->size() == 1 && !shoot.clips.empty() && shoot.clips.front().faceTracks &&
              !shoot.clips.front().faceTracks->empty() && shoot.clips.front().faceTracks->front().portrait.has_value());
    // The image is moved out of the optional; tracks.front() exists because empty tracks threw
    // above.
    return {std::move(*image), tracks.front()};
}

// ---- The offline cast: three rolls of a disconnected drive ----

struct Cast {
    ShootSession shoot;
    VideoClip rollA;  // as built, before clustering
};

// Copies the hero clip under a new file name, with its source below root/"Disconnected SSD" and no
// copy or relink URLs, so the clip exists only as shoot data.
VideoClip offlineRoll(const VideoClip& hero, const fs::path& root, const std::string& name) {
    VideoClip clip = hero;
    clip.fileName = name;
    clip.sourceURL = Url::fileURL((root / "Disconnected SSD" / name).string());
    clip.primaryCopyURL.reset();
    clip.backupCopyURL.reset();
    clip.relinkedURL.reset();
    return clip;
}

// Rolls A and B carry the same face track, and roll C carries a copy with a new id and zeroed
// print data, so clustering should give two people: A with B, and C alone. Roll A keeps the hero's
// id, while B and C get new ones.
Cast offlineCast(const VideoClip& hero, const FaceTrack& face, const fs::path& root, const CheckFunction& check) {
    VideoClip a = offlineRoll(hero, root, "A001.mov");
    a.faceTracks = std::vector{face};
    a.bin = ShotBin::goldenHour;
    // The bin, the "beach" scene label and the facial energy set on roll A are the terms the
    // catalog search checks combine with the person's name.
    a.visual.faceFrameRatio = 1.0;
    a.visual.facialEnergyScore = 85;
    a.visual.sceneLabels = {"beach"};
    VideoClip b = offlineRoll(hero, root, "B001.mov");
    b.id = Uuid::random();
    b.faceTracks = std::vector{face};
    b.bin = ShotBin::interviews;
    b.takeRank = 1;
    VideoClip c = offlineRoll(hero, root, "C001.mov");
    c.id = Uuid::random();
    FaceTrack stranger = face;
    stranger.id = Uuid::random();
    // The print data keeps its length but is zero-filled, so it differs from roll A's.
    stranger.printData.assign(face.printData.size(), 0);
    c.faceTracks = std::vector{stranger};
    c.bin = ShotBin::wide;

    Cast cast{bareShoot("Offline cast", {a, b, c}), a};
    ShootSession& shoot = cast.shoot;
    PeopleBins::cluster(shoot);
    // Any count other than two throws, because the later checks depend on exactly two clusters.
    if (!shoot.people || shoot.people->size() != 2) throw Error::failure("Unexpected cross-clip face clustering.");
    const auto personA = personOf(shoot.clips[0]);
    const auto personC = personOf(shoot.clips[2]);
    const auto personB = personOf(shoot.clips[1]);
    check("Separate rolls of the same face share a shoot-scoped person ID",
          personA && personB == personA && personC && personC != personA);
    // Naming the second cluster like the first, case aside, merges the two.
    if (personA) PeopleBins::rename(*personA, "Tavia \u2014 CEO", shoot);
    if (personC) PeopleBins::rename(*personC, "tavia \u2014 ceo", shoot);
    return cast;
}

// ---- The people catalog: search, merge, project files, rename ----

std::vector<Uuid> hits(ShootCatalog& catalog, const std::string& query) {
    std::vector<Uuid> ids;
    // The limit of 500 is far above the three clips of the fixture, so no hit is cut off.
    for (const auto& hit : catalog.searchClips({.query = query, .binFilter = std::nullopt, .bestTakesOnly = false, .limit = 500}))
        ids.push_back(hit.id);
    return ids;
}

// Saves the shoot through a short-lived catalog, reopens the file, and checks search, merging,
// export and rename against it. The rename at the end is saved back, and the migration check later
// looks for that new name.
void catalogChecks(ShootSession& shoot, const fs::path& root, const CheckFunction& check) {
    const fs::path database = root / "People-Catalog.sqlite";
    // The temporary ShootCatalog is destroyed at the end of this statement, so the second instance
    // reopens what was written.
    ShootCatalog(database).save(shoot);
    ShootCatalog catalog(database);
    const Uuid& rollA = shoot.clips[0].id;
    const Uuid& rollB = shoot.clips[1].id;

    // "Golden Hour" must match only roll A through its bin, and "beach" must match it through its
    // scene label, each together with the person's name.
    check("Offline FTS joins a named face with shot bin, Vision scene and expression",
          hits(catalog, "Tavia Golden Hour") == std::vector{rollA} && contains(hits(catalog, "Tavia beach expressive"), rollA));

    const auto stored = catalog.loadShoot(shoot.id);
    // After the merge, exactly one stored person spans all three rolls. Roll B is the one with a
    // take rank set, and "best take" must find it.
    check("Naming two clusters alike merges and persists all clip memberships",
          stored && stored->people && stored->people->size() == 1 && hits(catalog, "Tavia").size() == 3 &&
              contains(hits(catalog, "Tavia best take"), rollB));

    // writtenURLs[0] is read as FCPXML and writtenURLs[1] as the Premiere XML.
    const auto result = NLEProjectExporter::exportProject(shoot, NLETarget::all, root / "People export", uhdExport(23.976));
    // Both project files are read; an export that lists fewer fails the check instead of reading past the end.
    bool exported = false;
    if (result.writtenURLs.size() >= 2) {
        const XmlDocument fcpxml = readXml(result.writtenURLs[0]);
        const XmlDocument xmeml = readXml(result.writtenURLs[1]);
        const auto keywords = fcpxml.select("//event/asset-clip/keyword[contains(@value,'Tavia')]");
        const auto members = xmeml.select("//bin[name='People']/children/bin/children/clip");
        // Three, because every roll now belongs to the one merged person.
        exported = keywords.size() == 3 && members.size() == 3;
    }
    check("Named person collections and bins export the three matching source clips", exported);

    // Renames the person found on roll A. All three rolls share that person after the merge, so
    // the check expects no hit left for the old name.
    if (const auto person = personOf(shoot.clips[0])) PeopleBins::rename(*person, "Dervin", shoot);
    catalog.save(shoot);
    check("Renaming reindexes existing clips and removes the old name",
          hits(catalog, "Tavia").empty() && contains(hits(catalog, "Dervin best take"), rollB));
}

// Puts two tracks of the same face, with different ids, on one clip. Clustering must keep them as
// two people, since both are seen in the same frames.
void simultaneousFacesCheck(const VideoClip& rollA, const FaceTrack& face, const CheckFunction& check) {
    VideoClip clip = rollA;
    FaceTrack twin = face;
    twin.id = Uuid::random();
    clip.faceTracks = std::vector{face, twin};
    ShootSession shoot = bareShoot("Two people in frame", {clip});
    PeopleBins::cluster(shoot);
    check("Simultaneous face observations cannot automatically collapse into one person", shoot.people && shoot.people->size() == 2);
}

// The catalog file turned back into its first version: the search index without the tag column.
constexpr const char* kVersionOneScript =
    "BEGIN; ALTER TABLE clips_fts RENAME TO oldfts;\n"
    "CREATE VIRTUAL TABLE clips_fts USING fts5(clip_id UNINDEXED,shoot_name,file_name,camera_label,codec,bin,flags_text,"
    "transcript,crew_comments,xxh64,tokenize='porter unicode61');\n"
    "INSERT INTO clips_fts SELECT clip_id,shoot_name,file_name,camera_label,codec,bin,flags_text,transcript,crew_comments,"
    "xxh64 FROM oldfts;\n"
    "DROP TABLE oldfts; DROP INDEX IF EXISTS shoots_checksums;\n"
    "ALTER TABLE shoots DROP COLUMN snapshot_sha256; ALTER TABLE shoots DROP COLUMN row_sha256;\n"
    "ALTER TABLE clips DROP COLUMN row_sha256; PRAGMA user_version=1; COMMIT;";

// Rewrites the catalog file saved by catalogChecks to the older layout through raw SQLite, then
// reopens it with ShootCatalog. Roll A must then be found by the renamed person together with its
// "beach" label.
void migrationCheck(const Uuid& rollA, const fs::path& root, const CheckFunction& check) {
    const fs::path database = root / "People-Catalog.sqlite";
    sqlite3* connection = nullptr;
    if (sqlite3_open(database.c_str(), &connection) != SQLITE_OK) {
        // sqlite3_open can return a connection even when it fails, so it is closed on this path
        // too; closing a null pointer does nothing.
        sqlite3_close(connection);
        throw Error::failure("Cannot open FTS migration fixture.");
    }
    // Closing at once also rolls back a script that stopped halfway.
    const int ran = sqlite3_exec(connection, kVersionOneScript, nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    // Tested only after closing, so the connection is released whether the script succeeded or
    // not.
    if (ran != SQLITE_OK) throw Error::failure("Could not prepare old catalog fixture.");
    ShootCatalog migrated(database);
    check("Version-one SQLite catalog gains searchable tags without reconnecting a drive",
          contains(hits(migrated, "Dervin beach"), rollA));
}

// ---- The rough cut ----

std::vector<TranscriptWord> interviewWords() {
    std::vector<TranscriptWord> words;
    // Builds 93 words spaced 0.5 s apart, with an extra 1.4 s pause before word 45. Word 44 runs
    // from 22.0 to 22.31 s, and word 45 starts at 23.9 s. Six words end sentences, and words 60 to
    // 67 say "ocean", which matches the golden-hour clip's scene label.
    for (int i = 0; i <= 92; ++i) {
        const bool sentenceEnd = i == 11 || i == 23 || i == 47 || i == 59 || i == 71 || i == 83;
        const bool ocean = i >= 60 && i <= 67;
        words.push_back({.id = Uuid::random(),
                         .text = sentenceEnd ? "sentence." : ocean ? "ocean" : "spoken",
                         .start = 0.5 * i + (i >= 45 ? 1.4 : 0.0),
                         .duration = 0.31,
                         .confidence = 0.95});
    }
    return words;
}

// Only the audio level changes between samples; all of them are marked as speech.
TimelineSample speechSample(double second, double rms) {
    return {.second = second, .sharpness = 50, .luma = 0.5, .audioRMSdB = rms, .audioPeakdB = -20, .hasSpeech = true,
            .eyeLineScore = 0.5, .facialEnergy = 0.5, .eyesOpenRatio = 1.0};
}

struct RoughFixture {
    VideoClip aCamera;
    VideoClip bCamera;
    VideoClip goldenHour;
    RoughPlan plan;
    std::size_t v1Count = 0;
};

// Builds a 48 s two-channel interview on camera A, a copy as camera B offset by 1.25 s, and a
// golden-hour copy labelled "ocean". It assembles a plan at 24 fps with a four-second minimum and
// checks the lanes: lane 1 for the speech backbone, lane 2 for punch-ins and lane 3 for the
// matching cutaway.
RoughFixture roughCutChecks(const VideoClip& hero, const CheckFunction& check) {
    VideoClip a = hero;
    a.fileName = "A & speech.mov";
    a.cardName = "A";
    a.cameraLabel = "Wide";
    a.bin = ShotBin::interviews;
    a.decision = CullDecision::keep;
    a.fps = 24;
    a.duration = 48;
    a.cleanIn = 0;
    a.cleanOut = 48;
    a.rollTakes.reset();
    a.audio.hasAudioTrack = true;
    a.audio.channels = 2;
    a.audio.crewComments.clear();
    a.audio.words = interviewWords();
    a.audio.transcript.clear();
    for (const auto& word : a.audio.words) a.audio.transcript += (a.audio.transcript.empty() ? "" : " ") + word.text;
    // The sample at 18 s is far louder, -10 dB against -30 and -32, and stands out as vocal
    // energy.
    a.samples = {speechSample(2, -30), speechSample(4, -32), speechSample(18, -10)};

    VideoClip b = a;
    b.id = Uuid::random();
    b.cardName = "B";
    b.cameraLabel = "Close";
    b.fileName = "Close.mov";
    VideoClip golden = a;
    golden.id = Uuid::random();
    golden.bin = ShotBin::goldenHour;
    golden.fileName = "Shore.mov";
    golden.visual.sceneLabels = {"ocean"};
    golden.shotMoments.reset();

    // Camera B is the only extra angle of A, offset by 1.25 s.
    const std::map<Uuid, std::vector<RoughCut::Angle>> angles{{a.id, {{.clip = b, .offset = 1.25}}}};
    const RoughSettings settings{.primary = "", .secondary = "", .minimum = 4, .cutaways = true, .punches = true};
    RoughPlan plan = RoughCut::assemble({a}, {golden}, angles, settings, uhdExport(24));

    std::vector<RoughEdit> v1;
    std::ranges::copy_if(plan.edits, std::back_inserter(v1), [](const RoughEdit& e) { return e.lane == 1; });
    // Two lane-1 edits that meet exactly show that the interior pause was removed. Durations are
    // in 24 fps frames here, so 1132 frames is about 47.2 s, just under the 48 s source.
    check("Rough cut removes interior silence and leaves a gapless speech backbone",
          v1.size() == 2 && v1[0].start + v1[0].length == v1[1].start && plan.duration() < 1132);

    bool offsetsHold = false;
    for (const RoughEdit& edit : plan.edits) {
        if (edit.clip.id != b.id) continue;
        // Each B-camera edit must lie over a lane-1 edit, and its source time must equal the
        // backbone's source time at that frame minus 1.25 s. For example, an edit 48 frames into a
        // backbone edit with source 10.0 s must have source 10.0 + 2.0 - 1.25 = 10.75.
        const auto under = std::ranges::find_if(v1, [&](const RoughEdit& v) { return v.start <= edit.start && edit.start < v.start + v.length; });
        offsetsHold = under != v1.end() &&
                      std::abs(edit.source - (static_cast<double>(edit.start - under->start) / 24.0 + under->source - 1.25)) < 0.001;
        // offsetsHold stays false when camera B never appears.
        if (!offsetsHold) break;
    }
    check("B-camera source in-points include the measured sync offset", offsetsHold);
    check("Vocal energy creates a non-destructive punch-in",
          std::ranges::any_of(plan.edits, [](const RoughEdit& e) { return e.punch && e.lane == 2; }));
    check("Speech keywords place matching golden-hour footage on V3",
          std::ranges::any_of(plan.edits, [&](const RoughEdit& e) { return e.lane == 3 && e.clip.id == golden.id; }));

    // Merges the edits of lanes 2 and up into continuous holds, where an edit starting exactly at
    // a hold's end extends it. Each hold, and each gap between holds, must exceed 95 frames, which
    // means at least 96 frames, or four seconds at 24 fps.
    std::vector<RoughEdit> upper;
    std::ranges::copy_if(plan.edits, std::back_inserter(upper), [](const RoughEdit& e) { return e.lane >= 2; });
    std::ranges::stable_sort(upper, {}, &RoughEdit::start);
    std::vector<std::pair<std::int64_t, std::int64_t>> holds;
    for (const RoughEdit& edit : upper) {
        if (!holds.empty() && edit.start == holds.back().second) holds.back().second = edit.start + edit.length;
        else holds.emplace_back(edit.start, edit.start + edit.length);
    }
    bool minimumHeld = !holds.empty();
    for (std::size_t i = 0; minimumHeld && i < holds.size(); ++i) {
        minimumHeld = holds[i].second - holds[i].first > 95 && (i == 0 || holds[i].first - holds[i - 1].second > 95);
    }
    check("Editorial angle holds and intervening wide shots obey the four-second minimum", minimumHeld);
    // v1.size() becomes v1Count, which the file check uses to expect two audio channels per
    // backbone edit.
    return {std::move(a), std::move(b), std::move(golden), std::move(plan), v1.size()};
}

// Runs the validator with an argument list (no shell) and waits for it; its output stays its own.
int runValidator(const std::string& dtd, const fs::path& document) {
    std::vector<std::string> arguments{"/usr/bin/xmllint", "--noout", "--nonet", "--dtdvalid", dtd, document.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    // argv must end with a null pointer, and its strings live in arguments until the call returns.
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int error = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ); error != 0)
        throw std::system_error(error, std::generic_category(), "Cannot run /usr/bin/xmllint");
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "Cannot wait for /usr/bin/xmllint");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the plan for both targets. In FCPXML, nested clips on lanes 1 and 2 over the spine stand
// for V2 and V3, and the Premiere file must hold three video tracks.
void roughCutFileChecks(const RoughFixture& cut, const fs::path& root, const CheckFunction& check) {
    const auto written = RoughCutExporter::write(cut.plan, "Test & Edit", uhdExport(24), NLETarget::all, root);
    // Both files are read; fewer fails the check instead of reading past the end.
    bool layered = false;
    if (written.size() >= 2) {
        const XmlDocument fcpxml = readXml(written[0]);
        const XmlDocument xmeml = readXml(written[1]);
        const auto v2 = fcpxml.select("//spine/asset-clip/asset-clip[@lane='1' and @srcEnable='video']");
        const auto v3 = fcpxml.select("//spine/asset-clip/asset-clip[@lane='2' and @srcEnable='video']");
        const auto tracks = xmeml.select("//sequence/media/video/track");
        const auto channels = xmeml.select("//sequence/media/audio/track/clipitem");
        const auto punches = xmeml.select("//filter/effect/parameter[value='118']");
        // Without a V1 edit "two channels per edit" would be met by no channel at all.
        layered = !v2.empty() && !v3.empty() && tracks.size() == 3 && cut.v1Count >= 1 &&
                  channels.size() == 2 * cut.v1Count && !punches.empty();
    }
    check("FCPXML and Premiere XML export three editable picture layers and both original dialogue channels", layered);

    // DTD validation runs only when the environment names a DTD file; otherwise no line is printed
    // for it.
    const char* dtd = std::getenv("ORVANE_TEST_FCPXML_DTD");
    if (!dtd) return;
    const bool valid = written.size() >= 1 && runValidator(dtd, fs::path(written[0].path().value_or(""))) == 0;
    check("Rough cut validates against Apple's FCPXML 1.10 DTD", valid);
}

// Makes the interview clip the hero of a take group that also holds a second take, and adds the
// golden clip under another camera label. With secondary "--none--" and with cutaways and punches
// off, every edit must be camera A's hero clip on lane 1.
void normalEntryCheck(const RoughFixture& cut, const CheckFunction& check) {
    VideoClip earlier = cut.aCamera;
    earlier.id = Uuid::random();
    earlier.fileName = "Earlier take.mov";
    VideoClip golden = cut.goldenHour;
    golden.cameraLabel = "Inserts";
    const TakeGroup group{.id = Uuid::random(), .label = "Interview", .canonicalLine = "spoken",
                          .clipIDs = {cut.aCamera.id, earlier.id}, .heroClipID = cut.aCamera.id, .averageDuration = 48,
                          .hasCrewPraise = false};
    ShootSession shoot = bareShoot("Normal rough-cut entry", {cut.aCamera, earlier, golden});
    shoot.takeGroups = {group};
    const RoughSettings settings{.primary = RoughCut::cameraName(cut.aCamera), .secondary = "--none--", .minimum = 5,
                                 .cutaways = false, .punches = false};
    const RoughPlan plan = RoughCut::make(shoot, settings, uhdExport(24));
    check("Normal rough-cut entry uses only the chosen hero and honors disabled upper tracks",
          plan.duration() >= 1 && std::ranges::all_of(plan.edits, [&](const RoughEdit& e) {
              return e.clip.id == cut.aCamera.id && e.lane == 1;
          }));
}

}  // namespace

// The timed movie is for the camera sync checks, which the production suite runs right after this.
void peopleSuite(Reporter& reporter, const fs::path& root, const ShootSession& demoShoot, const std::optional<VideoClip>& handedOver,
                 const fs::path& /*timedMovie*/) {
    // Every fixture below is built from copies of hero, which itself is never changed.
    const CheckFunction check = reporter.adapter();
    const VideoClip hero = subSuiteHero(demoShoot, handedOver);
    const Portrait portrait = faceChecks(root, check);
    Cast cast = offlineCast(hero, portrait.face, root, check);
    catalogChecks(cast.shoot, root, check);
    simultaneousFacesCheck(cast.rollA, portrait.face, check);
    // Needs the catalog file as catalogChecks left it after the rename.
    migrationCheck(cast.rollA.id, root, check);
    const RoughFixture cut = roughCutChecks(hero, check);
    roughCutFileChecks(cut, root, check);
    normalEntryCheck(cut, check);
}

}  // namespace orvane::selftest
