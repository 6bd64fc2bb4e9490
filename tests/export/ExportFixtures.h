/*
 * Builds the fixed, in-memory shoot and rough cut that the export tests write out as projects.
 * smallShoot fills four clips field by field, links them to two people through face tracks and
 * puts two of them in one take group; smallRoughPlan takes a fresh smallShoot and places copies of
 * its clips on three lanes. Each call builds new values, so tests may change what they get without
 * affecting each other. Every id comes from a literal UUID, so the same fixture gives the same
 * output on every run.
 */
#pragma once

#include <string>

#include "model/RoughPlan.h"
#include "model/ShootSession.h"

namespace orvane::testing {

// Dereferences the parse result without checking it, so it is only for literal, well-formed UUID
// strings like the ones below.
inline Uuid fixedID(const char* text) { return *Uuid::parse(text); }

// A small shoot with everything the project writers treat specially: a take group whose best take
// has an alternate, a silent loose garbage clip, a named and an unnamed person, a circled note, a
// slate clap, a crew remark, "&" '"' "'" in names, a path with a space, ";" and "é", and a
// character XML cannot carry.
inline ShootSession smallShoot() {
    // These two ids are shared by shoot.people and the face tracks; nobody is the person with no
    // name.
    const Uuid zoe = fixedID("0000000A-0000-4000-8000-000000000001");
    const Uuid nobody = fixedID("0000000A-0000-4000-8000-000000000002");

    VideoClip hero;
    hero.id = fixedID("00000001-0000-4000-8000-000000000001");
    hero.fileName = "A001_C001.mov";
    // The folder name holds the space, the ";" and the "é" bytes that the writers must encode; the
    // alternate lives in the same folder.
    hero.sourceURL = Url::fileURL("/Volumes/Shoot Day/A;B \xC3\xA9t\xC3\xA9/A001_C001.mov");
    hero.cardName = "A001";
    hero.width = 3840;
    hero.height = 2160;
    hero.fps = 23.976;
    hero.duration = 10;
    hero.startTimecode = "01:00:00:00";
    hero.captureDate = Date{800000000};
    hero.xxHash64 = "0123456789abcdef";
    hero.audio.hasAudioTrack = true;
    hero.audio.channels = 2;
    hero.audio.sampleRate = 48000;
    // The text carries "&" and double quotes, which XML output must escape.
    hero.audio.crewComments = {CrewComment{.id = fixedID("000000CC-0000-4000-8000-000000000001"), .timestamp = 3,
                                           .text = "That's great & \"clean\"", .sentiment = {}, .scoreDelta = 10}};
    hero.bin = ShotBin::interviews;
    hero.decision = CullDecision::bestTake;
    hero.starRating = 5;
    hero.cleanIn = 1;
    hero.cleanOut = 9;
    // Take 2 is ranked first: the hero is the group's best take, and the alternate (take 1) is
    // ranked second.
    hero.takeNumber = 2;
    hero.takeRank = 1;
    // The angle brackets must be escaped; FrameRateTest shows wholeScore turns 87.9 into 87.
    hero.takeScore = TakeScoreBreakdown{.totalScore = 87.9, .rationale = "Clear <delivery>"};
    hero.faceTracks = std::vector<FaceTrack>{FaceTrack{.id = Uuid{}, .person = zoe}};
    // The circled note at 2 s lies inside the clean range 1 to 9; the other, at 0.5 s, lies before
    // cleanIn.
    hero.directorNotes = std::vector<DirectorNote>{
        DirectorNote{.id = fixedID("000000DD-0000-4000-8000-000000000001"), .second = 2, .text = "Print \"this\" one",
                     .circled = true},
        DirectorNote{.id = fixedID("000000DD-0000-4000-8000-000000000002"), .second = 0.5, .text = "before the trim",
                     .circled = false}};

    VideoClip alternate;
    alternate.id = fixedID("00000001-0000-4000-8000-000000000002");
    alternate.fileName = "A001_C002.mov";
    alternate.sourceURL = Url::fileURL("/Volumes/Shoot Day/A;B \xC3\xA9t\xC3\xA9/A001_C002.mov");
    alternate.cardName = "A001";
    alternate.width = 3840;
    alternate.height = 2160;
    alternate.fps = 23.976;
    alternate.duration = 8;
    alternate.startTimecode = "01:00:10:00";
    alternate.captureDate = Date{800000100};
    alternate.audio.hasAudioTrack = true;
    alternate.audio.channels = 1;
    alternate.audio.sampleRate = 48000;
    alternate.bin = ShotBin::interviews;
    alternate.cleanIn = 0.5;
    alternate.cleanOut = 7.5;
    alternate.takeNumber = 1;
    alternate.takeRank = 2;
    alternate.takeScore = TakeScoreBreakdown{.totalScore = 70.2, .rationale = ""};
    alternate.flags = {QualityFlag::shaky};
    // The slate's roll is empty and its clap falls at 1.5 s, inside the clean range 0.5 to 7.5.
    alternate.slate = CameraSlate{.scene = "4", .take = "1", .roll = "", .observed = 1, .clap = 1.5};

    // The garbage clip sets no audio fields and no decision, and its cleanOut equals its 2 s
    // duration.
    VideoClip garbage;
    garbage.id = fixedID("00000001-0000-4000-8000-000000000003");
    garbage.fileName = "B002_C003.mp4";
    garbage.sourceURL = Url::fileURL("/Volumes/Shoot Day/B002/B002_C003.mp4");
    garbage.cardName = "B002";
    garbage.width = 1920;
    garbage.height = 1080;
    garbage.fps = 25;
    garbage.duration = 2;
    // An empty start timecode, unlike the other three clips.
    garbage.startTimecode = "";
    garbage.captureDate = Date{800000200};
    garbage.bin = ShotBin::garbage;
    garbage.cleanOut = 2;
    garbage.flags = {QualityFlag::outOfFocus};

    VideoClip wide;
    wide.id = fixedID("00000001-0000-4000-8000-000000000004");
    // The file name and its path carry "&" and single quotes.
    wide.fileName = "Rock & 'Roll'.mov";
    wide.sourceURL = Url::fileURL("/Volumes/Shoot Day/C003/Rock & 'Roll'.mov");
    wide.cardName = "C003";
    wide.width = 1920;
    wide.height = 1080;
    wide.fps = 29.97;
    wide.duration = 4;
    // A drop-frame timecode (";") at 29.97; at timebase 30 it counts as 107834 frames in
    // FrameRateTest.
    wide.startTimecode = "00:59:58;02";
    wide.captureDate = Date{800000300};
    wide.bin = ShotBin::wide;
    wide.decision = CullDecision::keep;
    wide.starRating = 4;
    wide.cleanIn = 0;
    wide.cleanOut = 4;
    // The unnamed person's track comes before Zoé's.
    wide.faceTracks = std::vector<FaceTrack>{FaceTrack{.id = Uuid{}, .person = nobody},
                                             FaceTrack{.id = Uuid{}, .person = zoe}};
    wide.directorNotes = std::vector<DirectorNote>{
        DirectorNote{.id = fixedID("000000DD-0000-4000-8000-000000000003"), .second = 1,
                     .text = std::string("Bell\x07 rang"), .circled = false}};

    ShootSession shoot;
    shoot.id = fixedID("0000000F-0000-4000-8000-000000000001");
    shoot.name = "Day 1 & \"Night\" 'Crew'";
    shoot.createdAt = Date{800000000};
    // The second person's name is nullopt, not an empty string.
    shoot.people = std::vector<ShootPerson>{ShootPerson{.id = zoe, .name = "Zo\xC3\xA9"},
                                            ShootPerson{.id = nobody, .name = std::nullopt}};
    // smallRoughPlan picks clips by position in this order, so reordering changes which clip each
    // edit uses.
    shoot.clips = {hero, alternate, garbage, wide};
    // clipIDs lists the alternate first, so the hero has to be found through heroClipID and not by
    // its place in the list.
    shoot.takeGroups = {TakeGroup{.id = fixedID("0000000B-0000-4000-8000-000000000001"), .label = "Line 1",
                                  .canonicalLine = "hello", .clipIDs = {alternate.id, hero.id},
                                  .heroClipID = hero.id}};
    return shoot;
}

// A rough cut over the small shoot's clips: lane-1 dialogue in three chunks, a punch-in, a second
// camera used first on lane 2 in plan order, a cutaway from another rate, and B-roll in a gap.
inline RoughPlan smallRoughPlan() {
    // The clips are copied by value, so the change to b below stays inside the plan.
    const ShootSession shoot = smallShoot();
    VideoClip a = shoot.clips[0];
    VideoClip b = shoot.clips[1];
    // Only this copy of the alternate runs at 25 fps, unlike the hero's 23.976.
    b.fps = 25;
    VideoClip c = shoot.clips[2];
    VideoClip d = shoot.clips[3];
    RoughPlan plan;
    // The edits are not sorted by start. Lane 1 has a at 0 for 48, b at 48 for 72 and a at 150 for
    // 24, leaving a gap from 120 to 150; c on lane 3 at 125 for 20 falls inside it. The first edit
    // listed is b on lane 2 at 30, and a's punch-in is on lane 2 at 12.
    plan.edits = {
        RoughEdit{.clip = b, .start = 30, .length = 12, .source = 2, .lane = 2, .punch = false},
        RoughEdit{.clip = a, .start = 0, .length = 48, .source = 1, .lane = 1, .punch = false},
        RoughEdit{.clip = a, .start = 12, .length = 24, .source = 1.5, .lane = 2, .punch = true},
        RoughEdit{.clip = b, .start = 48, .length = 72, .source = 0.5, .lane = 1, .punch = false},
        RoughEdit{.clip = d, .start = 60, .length = 24, .source = 0, .lane = 3, .punch = false},
        RoughEdit{.clip = c, .start = 125, .length = 20, .source = 0, .lane = 3, .punch = false},
        RoughEdit{.clip = a, .start = 150, .length = 24, .source = 6, .lane = 1, .punch = false},
    };
    plan.notes = {"not written"};
    return plan;
}

}  // namespace orvane::testing
