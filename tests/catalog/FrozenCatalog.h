/*
 * Rebuilds in memory the exact shoots held by the frozen catalog files, so tests can compare what
 * a load of those files returns with these values. frozenID turns a small number into a fixed id.
 * frozenClip derives every per-clip field from its number n. frozenShoots assembles three shoots
 * from them in the order they were saved. Nothing here is random, so each call returns equal
 * values.
 */
#pragma once

// The shoots stored in the frozen catalog files of tests/data/catalog/: "Catalog-v2.sqlite" was
// written by the program of schema version 2, "Catalog-v3.sqlite" by that of version 3, each saving
// exactly these shoots in this order. Keep this function as it is: the files cannot be written again.

#include <vector>

#include "model/ShootSession.h"

namespace orvane::testing {

// All bytes start at zero and four are set, the last one to n. The cast keeps only n modulo 256,
// so frozenID(401) has 145 in its last byte, the same as frozenID(145). The numbers used here
// (1–3, 101–105, 201, 301, 401) still give distinct ids.
inline Uuid frozenID(int n) {
    Uuid id{};
    id.bytes[0] = 0x54;
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// Each value that varies is offset by n. For n = 3 the id is frozenID(103), the duration 15.5, the
// start timecode "10:00:03:00", the file size 1000003, the hash ends in "13" and cleanOut is 14.5.
// The timecode stays well formed only for single-digit n.
inline VideoClip frozenClip(int n, const std::string& fileName, ShotBin bin, double captureUnix) {
    VideoClip clip = VideoClip::make({.id = frozenID(100 + n),
                                      .fileName = fileName,
                                      .sourceURL = Url::fileURL("/media/A001/" + fileName),
                                      .primaryCopyURL = Url::fileURL("/dest/Shoot/A001/" + fileName),
                                      .cardName = "A001",
                                      .cameraLabel = "Camera A",
                                      .codec = "Apple ProRes 422 HQ",
                                      .width = 3840,
                                      .height = 2160,
                                      .fps = 23.976,
                                      .duration = 12.5 + n,
                                      .startTimecode = "10:00:0" + std::to_string(n) + ":00",
                                      .fileSize = 1'000'000 + n,
                                      .captureDate = Date::fromUnixSeconds(captureUnix),
                                      .xxHash64 = "00112233445566" + std::to_string(10 + n),
                                      .primaryVerified = true,
                                      .backupVerified = true,
                                      .cleanIn = 0.5,
                                      .cleanOut = 11.5 + n,
                                      .assignedTrack = 1});
    // The bin is set on the result of make rather than passed to it.
    clip.bin = bin;
    return clip;
}

// The first shoot holds a best take by decision, a rank-2 take with one crew comment and a garbage
// clip with a thumbnail. The second holds a clip with a face track and a drone clip. The third has
// no clips.
inline std::vector<ShootSession> frozenShoots() {
    std::vector<ShootSession> shoots;
    {
        ShootSession shoot{.id = frozenID(1), .name = "Harbour Day 1", .createdAt = Date::fromUnixSeconds(1.765e9)};
        VideoClip best = frozenClip(1, "A001_C001.mov", ShotBin::wide, 1.765e9 + 60);
        best.decision = CullDecision::bestTake;
        best.audio.transcript = "the harbour wall at dusk";
        VideoClip ranked = frozenClip(2, "A001_C002.mov", ShotBin::closeUp, 1.765e9 + 120);
        ranked.takeRank = 2;
        ranked.audio.crewComments = {CrewComment{.id = frozenID(201), .timestamp = 3, .text = "Lovely"}};
        VideoClip garbage = frozenClip(3, "A001_C003.mov", ShotBin::garbage, 1.765e9 + 180);
        garbage.thumbnailPath = "/thumbs/A001_C003.jpg";
        shoot.clips = {best, ranked, garbage};
        shoot.primaryDestinationName = "RAID";
        shoot.backupDestinationName = "Shuttle";
        // This equals the sum of the three clips' file sizes: 1000001 + 1000002 + 1000003 =
        // 3000006.
        shoot.totalBytesOffloaded = 3'000'006;
        shoot.safeToFormatVerified = true;
        shoots.push_back(shoot);
    }
    {
        ShootSession shoot{.id = frozenID(2), .name = "Quarry Night", .createdAt = Date::fromUnixSeconds(1.7651e9)};
        VideoClip face = frozenClip(4, "B001_C001.mov", ShotBin::interviews, 1.7651e9 + 60);
        // The track's person id is frozenID(401), the same id as the person listed in the shoot's
        // people just below.
        face.faceTracks = std::vector{FaceTrack{.id = frozenID(301), .person = frozenID(401), .printData = {}, .times = {1}}};
        shoot.clips = {face, frozenClip(5, "B001_C002.mov", ShotBin::drone, 1.7651e9 + 90)};
        shoot.people = std::vector{ShootPerson{.id = frozenID(401), .name = "Marguerite"}};
        shoots.push_back(shoot);
    }
    shoots.push_back(ShootSession{.id = frozenID(3), .name = "Empty Pickup", .createdAt = Date::fromUnixSeconds(1.7652e9)});
    return shoots;
}

}  // namespace orvane::testing
