#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <limits>
#include <optional>

#include "analysis/PeopleBins.h"
#include "platform/vision/ImageCodec.h"
#include "support/AstronautImage.h"

using namespace orvane;
using orvane::testing::astronaut;

namespace {

const vision::Rect& astronautBox() {
    static const vision::Rect box = [] {
        const auto faces = vision::detectFaces(astronaut());
        return faces.empty() ? vision::Rect{} : faces[0].boundingBox;
    }();
    return box;
}

// A box of the astronaut's face made exactly `pixels` wide in the 512-pixel frame.
vision::Rect boxOfWidth(double pixels) {
    vision::Rect box = astronautBox();
    box.width = pixels / 512.0;
    return box;
}

Bytes print(std::initializer_list<float> values) { return PeopleBins::printBytes(values); }

FaceTrack track(Bytes printData, std::vector<double> times, std::optional<Uuid> person = std::nullopt) {
    return FaceTrack{Uuid::random(), person, std::move(printData), std::nullopt, std::move(times)};
}

VideoClip clipWith(std::vector<FaceTrack> tracks) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.faceTracks = std::move(tracks);
    return clip;
}

}  // namespace

TEST(PrintDistance, EuclideanOrInfinityForIncomparablePrints) {
    EXPECT_FLOAT_EQ(PeopleBins::printDistance(print({3, 0}), print({0, 4})), 5.0f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(PeopleBins::printDistance({}, {}), inf);
    EXPECT_EQ(PeopleBins::printDistance(print({1}), print({1, 0})), inf);
    EXPECT_EQ(PeopleBins::printDistance(Bytes{1, 2, 3}, Bytes{1, 2, 3}), inf);
    // Stored little-endian: 1.0f is 00 00 80 3F.
    EXPECT_EQ(print({1.0f}), (Bytes{0x00, 0x00, 0x80, 0x3F}));
}

TEST(PrintDistance, AnAllZeroPrintSitsAtOneFromAnyFace) {
    const auto face = vision::facePrint(astronaut().cropped({157, 61, 132, 132}));
    ASSERT_TRUE(face);
    const Bytes zero = PeopleBins::printBytes(std::vector<float>(face->size(), 0.0f));
    EXPECT_NEAR(PeopleBins::printDistance(zero, PeopleBins::printBytes(*face)), 1.0f, 1e-5f);
}

TEST(Collect, TwoObservationsASecondApartFormOneTrackWithAPortrait) {
    ASSERT_GT(astronautBox().width, 0);
    std::vector<FaceTrack> tracks;
    PeopleBins::collect(astronaut(), {astronautBox()}, 1.0, tracks);
    ASSERT_EQ(tracks.size(), 1u);
    const Bytes first = tracks[0].printData;
    PeopleBins::collect(astronaut(), {astronautBox()}, 2.0, tracks);
    PeopleBins::collect(astronaut(), {astronautBox()}, 2.0, tracks);  // the same time is kept once
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].times, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(tracks[0].printData, first);
    EXPECT_FALSE(tracks[0].person);
    EXPECT_EQ(first.size() % 4, 0u);
    ASSERT_TRUE(tracks[0].portrait);
    const auto portrait = vision::decodeJpeg(*tracks[0].portrait);
    ASSERT_TRUE(portrait);
    EXPECT_LE(std::max(portrait->width, portrait->height), 160);
    EXPECT_GE(std::max(portrait->width, portrait->height), 120);
}

TEST(Collect, NarrowBoxesAreSkippedAndOnlyTwelveFacesCount) {
    std::vector<FaceTrack> tracks;
    EXPECT_EQ(PeopleBins::collect(astronaut(), {boxOfWidth(17.9)}, 0.5, tracks), (std::vector<std::optional<std::size_t>>{std::nullopt}));
    EXPECT_TRUE(tracks.empty());
    EXPECT_EQ(PeopleBins::collect(astronaut(), {boxOfWidth(18)}, 0.5, tracks), (std::vector<std::optional<std::size_t>>{0}));
    EXPECT_EQ(tracks.size(), 1u);

    // Fifteen copies of one face in one frame: a track used in a frame is not matched again, so each
    // of the first twelve makes its own track and the last three are never looked at.
    tracks.clear();
    PeopleBins::collect(astronaut(), std::vector<vision::Rect>(15, astronautBox()), 1.0, tracks);
    EXPECT_EQ(tracks.size(), 12u);
}

TEST(Cluster, AFaceAndItsMirrorImageInTwoClipsAreOnePerson) {
    vision::RgbImage mirrored = astronaut();
    for (int y = 0; y < mirrored.height; ++y)
        for (int x = 0; x < mirrored.width; ++x) std::copy_n(astronaut().pixel(mirrored.width - 1 - x, y), 3, mirrored.pixel(x, y));
    const auto faces = vision::detectFaces(mirrored);
    ASSERT_EQ(faces.size(), 1u);
    std::vector<FaceTrack> straight, flipped;
    PeopleBins::collect(astronaut(), {astronautBox()}, 1.0, straight);
    PeopleBins::collect(mirrored, {faces[0].boundingBox}, 1.0, flipped);
    ASSERT_EQ(straight.size(), 1u);
    ASSERT_EQ(flipped.size(), 1u);
    ShootSession shoot;
    shoot.clips.push_back(clipWith(straight));
    shoot.clips.push_back(clipWith(flipped));
    PeopleBins::cluster(shoot);
    EXPECT_EQ(shoot.people->size(), 1u);
    EXPECT_EQ((*shoot.clips[0].faceTracks)[0].person, (*shoot.clips[1].faceTracks)[0].person);
}

// Real photographs of different people, from a Debian package, beside the bundled astronaut: each
// face prints under the same-person distance from its own mirror image, and every two different
// people print at least that far apart.
TEST(Cluster, DifferentPeopleInPhotographsStayApart) {
    const std::filesystem::path docs = "/usr/share/doc/opencv-doc";
    const std::vector<std::filesystem::path> pictures = {docs / "examples/data/messi5.jpg",
                                                         docs / "opencv4/html/facereg.jpg",
                                                         docs / "opencv4/html/julia_facedetect_sample.jpg"};
    for (const auto& p : pictures)
        if (!std::filesystem::exists(p)) GTEST_SKIP() << p << " is missing: install opencv-doc (scripts/install-deps)";
    auto mirrored = [](const vision::RgbImage& image) {
        vision::RgbImage out = image;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) std::copy_n(image.pixel(image.width - 1 - x, y), 3, out.pixel(x, y));
        return out;
    };
    struct Face {
        std::string name;
        Bytes print, mirrorPrint;
    };
    std::vector<Face> faces;
    auto add = [&](const std::string& name, const vision::RgbImage& image) {
        std::vector<FaceTrack> straight, flipped;
        const auto found = vision::detectFaces(image);
        std::vector<vision::Rect> boxes;
        for (const auto& f : found) boxes.push_back(f.boundingBox);
        PeopleBins::collect(image, boxes, 0, straight);
        // The mirror image's faces, in the straight picture's order.
        std::vector<vision::Rect> mirroredBoxes;
        for (auto b : boxes) mirroredBoxes.push_back({1 - b.x - b.width, b.y, b.width, b.height});
        PeopleBins::collect(mirrored(image), mirroredBoxes, 0, flipped);
        ASSERT_EQ(straight.size(), found.size()) << name;
        ASSERT_EQ(flipped.size(), found.size()) << name;
        for (std::size_t i = 0; i < straight.size(); ++i)
            faces.push_back({name + " #" + std::to_string(i), straight[i].printData, flipped[i].printData});
    };
    add("astronaut", astronaut());
    for (const auto& p : pictures) {
        const auto image = vision::readImageFile(p);
        ASSERT_TRUE(image) << p;
        add(p.filename().string(), *image);
    }
    // One footballer, four people in a grid, one actress and the astronaut.
    ASSERT_EQ(faces.size(), 7u);
    for (std::size_t a = 0; a < faces.size(); ++a) {
        EXPECT_LT(PeopleBins::printDistance(faces[a].print, faces[a].mirrorPrint), PeopleBins::kSameFaceDistance)
            << faces[a].name << " and its mirror image";
        for (std::size_t b = a + 1; b < faces.size(); ++b)
            for (const auto& other : {faces[b].print, faces[b].mirrorPrint})
                EXPECT_GE(PeopleBins::printDistance(faces[a].print, other), PeopleBins::kSameFaceDistance)
                    << faces[a].name << " and " << faces[b].name;
    }
}

// A clip of the mirrored astronaut, the face at 16 % of the height and moving: the round patch on her
// suit, which draws the detector, forms no person of its own.
TEST(Cluster, ARoundPatchOnASuitFormsNoPerson) {
    std::vector<FaceTrack> tracks;
    for (int i = 0; i < 5; ++i) {
        const auto frame = orvane::testing::astronautFrame(0.16, 0.3 + 0.1 * i, 0.3, true);
        std::vector<vision::Rect> boxes;
        for (const auto& f : vision::detectFaces(frame)) boxes.push_back(f.boundingBox);
        PeopleBins::collect(frame, boxes, i, tracks);
    }
    ShootSession shoot;
    shoot.clips.push_back(clipWith(tracks));
    PeopleBins::cluster(shoot);
    ASSERT_TRUE(shoot.people);
    EXPECT_EQ(shoot.people->size(), 1u);
}

TEST(Collect, EdgeBoxesAreClippedAndFlatCropsSkipped) {
    std::vector<FaceTrack> tracks;
    // A box reaching past the lower-left corner is cut to the frame and still used.
    PeopleBins::collect(astronaut(), {vision::Rect{-0.05, -0.05, 0.3, 0.3}}, 0.0, tracks);
    EXPECT_EQ(tracks.size(), 1u);
    // A box wholly outside the frame, and a box on a flat picture (no print), make nothing.
    tracks.clear();
    PeopleBins::collect(astronaut(), {vision::Rect{1.5, 1.5, 0.3, 0.3}}, 0.0, tracks);
    PeopleBins::collect(vision::RgbImage(512, 512), {astronautBox()}, 0.0, tracks);
    EXPECT_TRUE(tracks.empty());
}

TEST(Collect, StoredPrintsOfAnotherLengthNeverMatch) {
    std::vector<FaceTrack> tracks{track(print({1, 0, 0}), {0.0})};
    PeopleBins::collect(astronaut(), {astronautBox()}, 1.0, tracks);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].times, (std::vector<double>{0.0}));
}

TEST(Cluster, SameFaceOnTwoRollsIsOnePersonButFacesSeenTogetherStayApart) {
    ShootSession shoot;
    shoot.clips.push_back(clipWith({track(print({1, 0}), {1.0})}));
    shoot.clips.push_back(clipWith({track(print({1, 0}), {4.0}), track(print({1, 0}), {4.0, 5.0})}));
    VideoClip unindexed;
    shoot.clips.push_back(unindexed);
    PeopleBins::cluster(shoot);
    ASSERT_TRUE(shoot.people);
    ASSERT_EQ(shoot.people->size(), 2u);
    const auto& roll1 = *shoot.clips[0].faceTracks;
    const auto& roll2 = *shoot.clips[1].faceTracks;
    EXPECT_EQ(roll1[0].person, roll2[0].person);
    EXPECT_NE(roll2[0].person, roll2[1].person);
    EXPECT_FALSE(shoot.clips[2].faceTracks);

    // A second run changes nothing.
    const ShootSession before = shoot;
    PeopleBins::cluster(shoot);
    EXPECT_EQ(shoot, before);
}

TEST(Cluster, ThresholdIsStrictAndAnEmptyShootGetsAnEmptyList) {
    ASSERT_EQ(PeopleBins::printDistance(print({0}), print({0.42f})), 0.42f);
    ShootSession shoot;
    shoot.clips.push_back(clipWith({track(print({0}), {1.0}), track(print({0.42f}), {2.0}),
                                    track(print({0.8f}), {3.0})}));
    PeopleBins::cluster(shoot);
    const auto& t = *shoot.clips[0].faceTracks;
    EXPECT_NE(t[0].person, t[1].person);  // exactly 0.42: a new person
    EXPECT_EQ(t[1].person, t[2].person);  // 0.38 from the second track's print
    EXPECT_EQ(shoot.people->size(), 2u);

    ShootSession empty;
    PeopleBins::cluster(empty);
    ASSERT_TRUE(empty.people);
    EXPECT_TRUE(empty.people->empty());
}

TEST(Cluster, APersonKeepsAtMostEightReferencePrints) {
    // Person P has eight tracks at 0; a ninth (at 0.3) is assigned but adds no print, so a track at
    // 0.6 (0.3 from the ninth, 0.6 from the eight) starts a new person.
    const Uuid p = Uuid::random();
    std::vector<FaceTrack> tracks;
    for (int i = 0; i < 8; ++i) tracks.push_back(track(print({0}), {double(i)}, p));
    tracks.push_back(track(print({0.3f}), {20.0}));
    ShootSession shoot;
    shoot.people = std::vector<ShootPerson>{{p, std::string("Host")}};
    shoot.clips.push_back(clipWith(tracks));
    shoot.clips.push_back(clipWith({track(print({0.6f}), {1.0})}));
    PeopleBins::cluster(shoot);
    EXPECT_EQ((*shoot.clips[0].faceTracks)[8].person, p);
    EXPECT_NE((*shoot.clips[1].faceTracks)[0].person, p);
    EXPECT_EQ(shoot.people->size(), 2u);
    EXPECT_EQ((*shoot.people)[0].name, "Host");
}

TEST(Rename, TrimsNamesAndMergesNamesEqualButForCaseAndAccents) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    ShootSession shoot;
    shoot.people = std::vector<ShootPerson>{{a, std::string("Zoë")}, {b, std::nullopt}, {c, std::string("ZOE")}};
    shoot.clips.push_back(clipWith({track(print({0}), {1.0}, b), track(print({1}), {1.0}, a)}));
    shoot.clips.push_back(clipWith({track(print({0}), {2.0}, b)}));

    PeopleBins::rename(b, "  Host \n", shoot);
    EXPECT_EQ((*shoot.people)[1].name, "Host");
    PeopleBins::rename(b, " \t ", shoot);
    EXPECT_FALSE((*shoot.people)[1].name);

    // "zoe" matches both Zoë and ZOE: the earlier one survives, unchanged, and takes every track of b,
    // whatever the same-instant rule would say.
    PeopleBins::rename(b, "zoe", shoot);
    ASSERT_EQ(shoot.people->size(), 2u);
    EXPECT_EQ((*shoot.people)[0].id, a);
    EXPECT_EQ((*shoot.people)[0].name, "Zoë");
    EXPECT_EQ((*shoot.clips[0].faceTracks)[0].person, a);
    EXPECT_EQ((*shoot.clips[1].faceTracks)[0].person, a);

    // A person never merges with itself: its name is replaced by the new text.
    PeopleBins::rename(c, "zoé", shoot);
    EXPECT_EQ(shoot.people->size(), 1u);  // merged into Zoë, the other one
    PeopleBins::rename(a, "ZOË", shoot);
    EXPECT_EQ((*shoot.people)[0].name, "ZOË");

    const ShootSession before = shoot;
    PeopleBins::rename(Uuid::random(), "Host", shoot);
    EXPECT_EQ(shoot, before);
    ShootSession noPeople;
    PeopleBins::rename(a, "Host", noPeople);
    EXPECT_FALSE(noPeople.people);
}


// Tracks of one clip, as collect() leaves them, settled against the clip's other tracks. Frames
// are looked at every second; the long track's face is at the left, moving slowly.
TEST(SettleShortTracks, ATrackJoinsALongerOneItOverlapsInTimeAndPlaceAndAGlimpseOtherwiseGoes) {
    const auto box = [](double x) { return vision::Rect{x, 0.4, 0.06, 0.1}; };
    struct Case {
        std::string name;
        std::vector<double> shortTimes;
        double shortX;
        std::size_t framesLookedAt;
        // The long track's times afterwards; the short one is gone unless `kept`.
        std::vector<double> longTimes;
        bool kept;
    };
    const std::vector<double> longTimes = {0, 1, 3, 4, 6, 7, 8};
    const std::vector<Case> cases = {
        {"between its frames, where it was", {2, 5}, 0.21, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"a frame after its last, where it was", {9}, 0.27, 10, {0, 1, 3, 4, 6, 7, 8, 9}, false},
        {"beside it, less than a face's width away", {2}, 0.25, 9, {0, 1, 2, 3, 4, 6, 7, 8}, false},
        {"elsewhere in the frame: a glimpse", {2, 5}, 0.7, 9, longTimes, false},
        {"long after its last frame", {15, 16}, 0.27, 17, longTimes, false},
        {"on the same frame as the long one: another face", {3, 4}, 0.21, 9, longTimes, false},
        {"elsewhere, in a clip of few frames", {2, 5}, 0.7, 7, longTimes, true},
        // A face whose print wavers across the line: three frames are no glimpse, but they are its own.
        {"three frames between and after its frames, where it was", {2, 5, 9}, 0.25, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"three frames elsewhere: another face", {2, 5, 9}, 0.7, 30, longTimes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FaceTrack> tracks{track(print({1, 0}), longTimes), track(print({0, 1}), c.shortTimes)};
        const FaceTrack longTrack = tracks[0], shortTrack = tracks[1];
        std::vector<PeopleBins::Sighting> sightings;
        for (double t : longTimes) sightings.push_back({0, t, box(0.2 + 0.01 * t)});
        for (double t : c.shortTimes) sightings.push_back({1, t, box(c.shortX)});
        PeopleBins::settleShortTracks(tracks, sightings, c.framesLookedAt);
        ASSERT_EQ(tracks.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(tracks[0].id, longTrack.id);
        EXPECT_EQ(tracks[0].printData, longTrack.printData);
        EXPECT_EQ(tracks[0].times, c.longTimes);
        if (c.kept) {
            EXPECT_EQ(tracks[1], shortTrack);
        }
    }
}

TEST(SettleShortTracks, TracksOfThreeFramesOrMoreAndTracksWithoutSightingsStay) {
    const vision::Rect left{0.2, 0.4, 0.06, 0.1}, right{0.7, 0.4, 0.06, 0.1};
    std::vector<FaceTrack> tracks{track(print({1, 0}), {0, 1, 2, 3, 4, 5}), track(print({0, 1}), {6, 7, 8}),
                                  track(print({0, 1}), {9})};
    std::vector<PeopleBins::Sighting> sightings;
    for (double t : tracks[0].times) sightings.push_back({0, t, left});
    for (double t : tracks[1].times) sightings.push_back({1, t, right});
    const auto before = tracks;
    PeopleBins::settleShortTracks(tracks, sightings, 20);
    EXPECT_EQ(tracks, before);
    PeopleBins::settleShortTracks(tracks, {}, 20);
    EXPECT_EQ(tracks, before);
}
