/*
 * Tests the visual analysis pass on short movies written at test time. Each test paints every
 * pixel of a clip with a painter function, writes it into a temporary folder, runs analyze on it
 * and checks the quality flags, samples, report scores, thumbnail and filmstrip files and face
 * tracks it returns. The face tests paste a scaled astronaut picture into the frame and check that
 * one track follows it. One of them also checks that PeopleBins::scan of the same file finds a
 * print close to that track's print. The remaining tests cover undecodable or missing files, face
 * scans that find nothing or are cancelled, and visionFrameResult called directly with hand-built
 * face observations and scene labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "analysis/PeopleBins.h"
#include "analysis/VisualAnalyzerClip.h"
#include "analysis/VisualAnalyzerVision.h"
#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "platform/vision/ImageCodec.h"
#include "support/AstronautImage.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::VisualAnalyzer;
using orvane::testing::astronaut;
using orvane::testing::TempFolder;

namespace {

using Painter = std::function<void(std::int64_t frame, int x, int y, std::uint8_t* rgba)>;

// A small H.264 clip at 24 fps whose every pixel `paint` sets.
std::filesystem::path movie(const TempFolder& folder, const std::string& name, double seconds, int width, int height,
                            const Painter& paint) {
    // The frame count is seconds × 24, truncated, so the 1.2 s "short" case gets 28 frames. A key
    // frame comes every 12 frames.
    media::VideoTrackRecipe video;
    video.width = width;
    video.height = height;
    video.frameCount = static_cast<std::int64_t>(seconds * 24);
    video.keyFrameInterval = 12;
    // The `[=]` capture copies the painter into the recipe's callback, which runs once per frame
    // index and visits every pixel of that frame.
    video.draw = [=](std::int64_t index, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) paint(index, x, y, frame.pixel(x, y));
    };
    media::MovieRecipe recipe;
    recipe.video = video;
    // Each movie is named after its case, so the cases in one loop write separate files into the
    // shared folder.
    const auto path = folder / (name + ".mp4");
    media::writeMovie(path, recipe);
    return path;
}

// Only the first three channels are written, so the fourth byte stays as the frame had it. Levels
// outside 0–255 are clamped rather than wrapped.
void grey(std::uint8_t* p, int level) {
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(level, 0, 255));
}

// 8-pixel squares alternating between two levels: sharp after encoding.
Painter blocks(int low, int high) {
    // (x / 8 + y / 8) % 2 gives a checkerboard. The square in column 1, row 0 is `high`, and the
    // square in column 1, row 1 is `low`.
    return [=](std::int64_t, int x, int y, std::uint8_t* p) { grey(p, ((x / 8 + y / 8) % 2) ? high : low); };
}

// The duration is taken only from the argument, not from the file, and samples are capped at 45.
// Passing false for `vision` skips face and scene detection, so those fields keep their neutral
// values.
AnalysisOutput run(const TempFolder& folder, const std::filesystem::path& clip, double seconds, bool vision = true) {
    VideoTechnicalMetadata metadata;
    metadata.duration = seconds;
    return analyze({.file = clip,
                    .metadata = metadata,
                    .thumbnailsDirectory = folder / "Thumbnails",
                    .clipID = Uuid::random(),
                    .maxSamples = 45,
                    .runVision = vision});
}

// The flags are joined with ", " in the order analyze returned them, so each expected string also
// pins that order, as in "Pocket / Floor Shot, Out of Focus".
std::string flagText(const std::vector<QualityFlag>& flags) {
    std::string s;
    for (auto f : flags) s += (s.empty() ? "" : ", ") + std::string(rawValue(f));
    return s;
}

}  // namespace

TEST(VisualAnalysis, FlagsOfGeneratedClips) {
    TempFolder folder;
    // A fixed seed makes the noise, and so the "shaky" flags, the same on every run. The buffer
    // holds 200 frames of a 64 × 64 grid of cells.
    std::mt19937 rng(3);
    std::vector<std::uint8_t> noise(64 * 64 * 200);
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng());
    const struct {
        const char* name;
        double seconds;
        Painter paint;
        std::string flags;
    } cases[] = {
        {"sharp", 3, blocks(40, 200), ""},
        {"blurred", 3, [](std::int64_t, int x, int, std::uint8_t* p) { grey(p, 60 + x / 3); }, "Out of Focus"},
        {"overexposed", 3, blocks(235, 255), "Blown Exposure"},
        // Dark for the first five of nine samples: under, but not dark enough for a pocket shot.
        {"underexposed", 4, [](std::int64_t f, int x, int y, std::uint8_t* p) {
             // At 24 fps frame 53 starts at about 2.21 s, so the dark checkerboard (0/30) covers
             // the first half of the clip and the brighter one (40/200) the rest.
             grey(p, ((x / 8 + y / 8) % 2) ? (f < 53 ? 30 : 200) : (f < 53 ? 0 : 40));
         }, "Underexposed"},
        {"pocket", 3, [](std::int64_t, int, int, std::uint8_t* p) { grey(p, 0); }, "Pocket / Floor Shot, Out of Focus"},
        // A new random pattern every frame: sharp, and moving far between samples.
        {"shaky", 3, [&noise](std::int64_t f, int x, int y, std::uint8_t* p) {
             // Each 8 × 8 pixel cell reads one noise byte, and each frame moves a whole 64 × 64
             // grid further into the buffer, so neighbouring frames share no pattern. The modulo
             // wraps after 200 frames.
             grey(p, noise[static_cast<std::size_t>((f * 64 * 64 + (y / 8) * 64 + x / 8) % noise.size())]);
         }, "Shaky / Unstable"},
        {"short", 1.2, blocks(40, 200), "Accidental Trigger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Vision is off here, so the face and scene values below are the neutral ones every case
        // shares.
        const auto out = run(folder, movie(folder, c.name, c.seconds, 320, 180, c.paint), c.seconds, false);
        EXPECT_EQ(flagText(out.visualFlags), c.flags);
        EXPECT_FALSE(out.samples.empty());
        EXPECT_FALSE(out.faceTracks);
        EXPECT_EQ(out.report.eyeLineStabilityScore, 50);
        EXPECT_EQ(out.report.facialEnergyScore, 50);
        EXPECT_EQ(out.report.eyesOpenScore, 100);
        EXPECT_TRUE(out.report.sceneLabels.empty());
        // The report's pocket flag must agree with the "Pocket" entry in the flag list.
        EXPECT_EQ(out.report.isPocketOrFloorShot, c.flags.find("Pocket") != std::string::npos);
        for (const auto& s : out.samples) {
            EXPECT_EQ(s.faceCount, 0);
            // None of these clips has an audio track, and every sample is expected to carry −40 dB
            // RMS and −20 dB peak.
            EXPECT_EQ(s.eyeLineScore, 0.5);
            EXPECT_EQ(s.audioRMSdB, -40);
            EXPECT_EQ(s.audioPeakdB, -20);
        }
    }
}

TEST(VisualAnalysis, ReportSamplesFilmstripAndCleanRangeOfASharpClip) {
    TempFolder folder;
    const auto out = run(folder, movie(folder, "sharp", 3, 320, 180, blocks(40, 200)), 3, false);
    // 3 s: seven instants from 0.15 s to 2.85 s, all of them filmstrip indices; five images are written.
    ASSERT_EQ(out.samples.size(), 7u);
    EXPECT_DOUBLE_EQ(out.samples.front().second, 0.15);
    EXPECT_DOUBLE_EQ(out.samples.back().second, 2.85);
    // The first sample has no earlier frame to compare with, so its motion is 0.
    EXPECT_EQ(out.samples.front().motion, 0);
    ASSERT_EQ(out.filmstripPaths.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        // Filmstrip files are numbered from 0 in order.
        EXPECT_TRUE(out.filmstripPaths[k].ends_with("-strip-" + std::to_string(k) + ".jpg"));
        const auto strip = vision::readImageFile(out.filmstripPaths[k]);
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->width, 320);  // decoded at its own size: within 640 × 360 already
    }
    ASSERT_TRUE(out.thumbnailPath);
    EXPECT_TRUE(out.thumbnailPath->ends_with("-thumb.jpg"));
    EXPECT_GT(out.report.meanSharpness, 40);
    EXPECT_NEAR(out.report.meanLuma, 0.47, 0.05);
    EXPECT_GT(out.report.technicalScore, 60);
    // A sharp, steady clip keeps its whole length, 0 to 3 s, as the clean range.
    EXPECT_EQ(out.cleanIn, 0);
    EXPECT_EQ(out.cleanOut, 3);
}

TEST(VisualAnalysis, ThumbnailIsTheSharpestStillFrame) {
    TempFolder folder;
    // Soft red for the first half, sharp blue blocks after: the thumbnail is blue.
    const auto clip = movie(folder, "mixed", 4, 320, 180, [](std::int64_t f, int x, int y, std::uint8_t* p) {
        // Frames below 48 are the first 2 s at 24 fps. They are red (200) with a soft blue ramp of
        // 40 + x / 8, which reaches at most 79.
        if (f < 48) {
            p[0] = 200, p[1] = 60, p[2] = static_cast<std::uint8_t>(40 + x / 8);
        } else {
            p[0] = 30, p[1] = 60, p[2] = ((x / 8 + y / 8) % 2) ? 250 : 90;
        }
    });
    const auto out = run(folder, clip, 4, false);
    ASSERT_TRUE(out.thumbnailPath);
    const auto thumb = vision::readImageFile(*out.thumbnailPath);
    ASSERT_TRUE(thumb);
    const auto* p = thumb->pixel(thumb->width / 2, thumb->height / 2);
    // At the centre only the blue second half has blue above red. The red half never does, since
    // its blue stays at 79 or below against red 200.
    EXPECT_GT(p[2], p[0]);
}

TEST(VisualAnalysis, FaceClipGivesOneTrackWithPortraitAndFaceReport) {
    TempFolder folder;
    // The astronaut at 360 × 360 in the middle of a 640 × 360 frame: the face is about 62 pixels wide.
    const auto square = astronaut().scaled(360, 360);
    const auto clip = movie(folder, "face", 2.8, 640, 360, [&square](std::int64_t, int x, int y, std::uint8_t* p) {
        // The offset of 140 places the 360-wide square on columns 140 to 499, centred in the
        // 640-wide frame. Everything outside it is flat grey 30.
        const int sx = x - 140;
        if (sx < 0 || sx >= 360) return grey(p, 30);
        std::copy_n(square.pixel(sx, y), 3, p);
    });
    const auto out = run(folder, clip, 2.8);
    // A 2.8 s clip gives six sample instants.
    ASSERT_EQ(out.samples.size(), 6u);
    for (const auto& s : out.samples) EXPECT_EQ(s.faceCount, 1);
    EXPECT_DOUBLE_EQ(out.report.faceFrameRatio, 1.0);
    EXPECT_NEAR(out.report.meanFaceHeightRatio, 62 / 360.0, 0.04);
    EXPECT_GT(out.report.eyeLineStabilityScore, 60);
    EXPECT_GT(out.report.eyesOpenScore, 50);
    EXPECT_EQ(out.visualFlags, std::vector<QualityFlag>{});

    ASSERT_TRUE(out.faceTracks);
    ASSERT_EQ(out.faceTracks->size(), 1u);
    const FaceTrack& track = out.faceTracks->front();
    ASSERT_EQ(track.times.size(), 6u);
    // Observations a second apart (and every one between) join the one track, at the decoded
    // frames' own times: 0.65 s and 1.65 s fall on the 24 fps frames at 16/24 and 40/24 s.
    EXPECT_NEAR(track.times[1], 16 / 24.0, 1e-3);
    EXPECT_NEAR(track.times[3] - track.times[1], 1.0, 1e-3);
    ASSERT_TRUE(track.portrait);
    EXPECT_TRUE(vision::decodeJpeg(*track.portrait));
    ASSERT_TRUE(out.thumbnailPath);

    // Indexing the same movie later finds the same face.
    VideoClip indexed;
    // The same file is reached through a file URL on a separate VideoClip.
    indexed.fileName = "face.mp4";
    indexed.sourceURL = Url::fileURL(clip.string());
    const auto scanned = PeopleBins::scan(indexed);
    ASSERT_EQ(scanned.size(), 1u);
    // The print from the independent scan must fall within the same-face distance of the track's
    // print.
    EXPECT_LT(PeopleBins::printDistance(scanned[0].printData, track.printData), PeopleBins::kSameFaceDistance);
}

TEST(VisualAnalysis, ASmallFaceInA1080pClipIsFoundAndFollowed) {
    TempFolder folder;
    // The astronaut at 500 × 500 drifting over a busy 1080p background: the face is about 86 pixels
    // high, 8 % of the frame.
    const auto square = astronaut().scaled(500, 500);
    media::VideoTrackRecipe video;
    video.width = 1920;
    video.height = 1080;
    video.frameCount = 5 * 24;
    video.keyFrameInterval = 24;
    video.draw = [&square](std::int64_t index, media::Image& frame) {
        // The square moves 6 pixels right and 1 down per frame. Over 120 frames its left edge goes
        // from 300 to 1014 and its right edge to 1514, so it stays whole inside the 1920 × 1080
        // frame.
        const int left = 300 + static_cast<int>(index) * 6, top = 200 + static_cast<int>(index);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint8_t* p = frame.pixel(x, y);
                const int sx = x - left, sy = y - top;
                if (sx >= 0 && sx < square.width && sy >= 0 && sy < square.height) {
                    std::copy_n(square.pixel(sx, sy), 3, p);
                } else {
                    // The background is an XOR pattern of 6-pixel cells that shifts with the frame
                    // index. The uint8 cast wraps the value modulo 256, which keeps it busy rather
                    // than smooth.
                    const auto v = static_cast<std::uint8_t>(((x / 6) ^ (y / 6)) * 5 + index);
                    p[0] = v, p[1] = static_cast<std::uint8_t>(v / 2), p[2] = 90;
                }
            }
    };
    const auto clip = folder / "small.mp4";
    // The recipe has no audio tracks and an empty third member.
    media::writeMovie(clip, media::MovieRecipe{video, {}, {}});
    const auto out = run(folder, clip, 5);
    // A 5 s clip gives 11 samples.
    ASSERT_EQ(out.samples.size(), 11u);
    int withFace = 0;
    for (const auto& s : out.samples) withFace += s.faceCount == 1;
    EXPECT_GE(withFace, 9);
    EXPECT_NEAR(out.report.meanFaceHeightRatio, 0.08, 0.02);
    ASSERT_TRUE(out.faceTracks);
    ASSERT_EQ(out.faceTracks->size(), 1u);
    // Every sample with one face must join the single track, so the track's length equals the
    // count of such samples.
    EXPECT_EQ(out.faceTracks->front().times.size(), static_cast<std::size_t>(withFace));
}

// The astronaut mirrored, her face 7 % of a 720p frame from hairline to chin (about 22 pixels of the
// analysis frame), drifting across the middle of a textured stage: the compressed face checks only
// faintly on most frames, and is kept there by the colour of its skin; her patch is not taken for
// a second face.
TEST(VisualAnalysis, ASevenPercentFaceInA720pClipIsFoundInMostFramesAsOneTrack) {
    TempFolder folder;
    // Her face spans about 105 of the picture's 512 pixels from hairline to chin, centred near (222, 127).
    const double scale = 0.07 * 720 / 105;
    const int side = static_cast<int>(std::lround(512 * scale));
    auto portrait = astronaut().scaled(side, side);
    // The untouched copy is the source for mirroring, so reading and writing never touch the same
    // image.
    const auto shot = portrait;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) std::copy_n(shot.pixel(side - 1 - x, y), 3, portrait.pixel(x, y));
    // After mirroring, the face centre at x 222 lands at 246 − 222 × 0.48 ≈ 139.4 within the
    // portrait.
    const double centreX = side - 222 * scale;
    media::VideoTrackRecipe video;
    video.width = 1280;
    video.height = 720;
    video.rateNumerator = 25;
    // 125 frames at a rate numerator of 25.
    video.frameCount = 5 * 25;
    video.draw = [&](std::int64_t index, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint8_t* p = frame.pixel(x, y);
                // The checker cells are about 33 pixels wide (x × 3 / 2 / 50), with levels 60 or
                // 85 plus a 0–12 ripple from (x × 5 + y × 11) % 13. Green is 10 higher and blue 20
                // lower, and blue never drops below 40.
                const auto g = static_cast<std::uint8_t>(60 + ((x * 3 / 2 / 50 + y * 3 / 2 / 50) % 2) * 25 + (x * 5 + y * 11) % 13);
                p[0] = g, p[1] = static_cast<std::uint8_t>(g + 10), p[2] = static_cast<std::uint8_t>(g - 20);
            }
        // The face centre drifts 1.33 pixels per frame and passes x 640 at frame 60.
        const double faceX = 640 + 1.33 * (static_cast<double>(index) - 60);
        // The top is fixed so the face centre sits at row 0.45 × 720 = 324, which gives top =
        // lround(324 − 60.96) = 263.
        const int left = static_cast<int>(std::lround(faceX - centreX)), top = static_cast<int>(std::lround(0.45 * 720 - 127 * scale));
        // Both loops are clipped to the frame, so a portrait partly outside it is drawn only where
        // it overlaps.
        for (int y = std::max(0, top); y < std::min(frame.height, top + side); ++y)
            for (int x = std::max(0, left); x < std::min(frame.width, left + side); ++x)
                std::copy_n(portrait.pixel(x - left, y - top), 3, frame.pixel(x, y));
    };
    const auto clip = folder / "far.mov";
    media::writeMovie(clip, media::MovieRecipe{video, {}, {}});
    const auto out = run(folder, clip, 5);
    ASSERT_EQ(out.samples.size(), 11u);
    int withFace = 0;
    for (const auto& s : out.samples) withFace += s.faceCount == 1;
    EXPECT_GE(withFace, 8);
    ASSERT_TRUE(out.faceTracks);
    EXPECT_EQ(out.faceTracks->size(), 1u);
}

TEST(VisualAnalysis, UndecodableFileGivesTheUnavailableResult) {
    TempFolder folder;
    const auto text = folder / "notes.mov";
    // One path holds plain text and the other is never created; both must give the same result.
    std::ofstream(text) << "not a movie";
    for (const auto& path : {text, folder / "missing.mov"}) {
        SCOPED_TRACE(path.string());
        const auto out = run(folder, path, 0.05);
        EXPECT_EQ(out.visualFlags, std::vector<QualityFlag>{QualityFlag::visualAnalysisUnavailable});
        EXPECT_TRUE(out.samples.empty());
        EXPECT_EQ(out.cleanIn, 0);
        EXPECT_EQ(out.cleanOut, 0.1);
        EXPECT_FALSE(out.thumbnailPath);
        EXPECT_TRUE(out.filmstripPaths.empty());
        EXPECT_FALSE(out.faceTracks);
        // Every report field must equal its default value.
        EXPECT_EQ(out.report, VisualQualityReport{});
    }
}

TEST(ScanFaces, FailsWithTheClipsNameWhenNothingDecodes) {
    TempFolder folder;
    VideoClip clip;
    clip.fileName = "notes.mov";
    std::ofstream(folder / "notes.mov") << "not a movie";
    clip.sourceURL = Url::fileURL((folder / "notes.mov").string());
    EXPECT_THROW(PeopleBins::scan(clip), Error);

    // Frames without faces: an empty list. A cancelled scan throws Cancelled.
    const auto plain = movie(folder, "plain", 1, 160, 90, blocks(40, 200));
    clip.fileName = "plain.mp4";
    clip.sourceURL = Url::fileURL(plain.string());
    EXPECT_TRUE(PeopleBins::scan(clip).empty());
    // A cancellation callback that returns true straight away makes scan throw Cancelled rather
    // than return a list.
    EXPECT_THROW(PeopleBins::scan(clip, [] { return true; }), Cancelled);
}

TEST(InspectVision, PrimaryFaceEyesMouthAndLabels) {
    // The height sets both the box height and the yaw. The eye points rise 0.01 for every 0.1 they
    // move across.
    auto face = [](double height, std::size_t eyePoints) {
        vision::FaceObservation f;
        f.boundingBox = {0.1, 0.2, 0.2, height};
        std::vector<vision::Point> eye;
        for (std::size_t i = 0; i < eyePoints; ++i) eye.push_back({0.1 * i, 0.6 + 0.01 * i});
        f.leftEye = eye;
        f.rightEye = eye;
        f.yaw = height;
        return f;
    };
    // Equal heights: the first is the primary face. Three-point eyes count as aspect 0.25.
    const auto r = visionFrameResult({face(0.3, 3), face(0.3, 6), face(0.1, 6)}, {}, false);
    EXPECT_EQ(r.faceCount, 3);
    EXPECT_EQ(r.boxes.size(), 3u);
    EXPECT_DOUBLE_EQ(r.primaryFaceHeightRatio, 0.3);
    // The primary face's three-point eyes count as aspect 0.25, which maps to (0.25 − 0.12) / 0.22
    // ≈ 0.591.
    EXPECT_NEAR(r.eyesOpenRatio, (0.25 - 0.12) / 0.22, 1e-12);
    ASSERT_TRUE(r.eyeCenter);
    // The three eye points have a mean x of 0.1. Scaled by the box width 0.2 and offset by the box
    // x 0.1, that gives 0.12.
    EXPECT_NEAR(r.eyeCenter->x, 0.1 + 0.1 * 0.2, 1e-12);
    EXPECT_FALSE(r.mouthOpenness);
    EXPECT_FALSE(r.faceQuality);

    std::vector<vision::SceneLabel> labels{{"sky", 0.9f},      {"golden_hour", 0.28f}, {"a", 0.2799f}, {"b", 0.5f},
                                           {"c", 0.5f},        {"d", 0.5f},            {"e", 0.5f},    {"f", 0.5f}};
    const auto scene = visionFrameResult({}, labels, true);
    // 0.28 is kept and 0.2799 is dropped. Of the six labels that pass, "f" is left out, so at most
    // six are kept, in input order.
    ASSERT_EQ(scene.sceneLabels.size(), 6u);
    // The underscore becomes a space.
    EXPECT_EQ(scene.sceneLabels[1].first, "golden hour");
    EXPECT_EQ(scene.sceneLabels[5].first, "e");
    EXPECT_EQ(scene.faceCount, 0);
    EXPECT_EQ(scene.eyesOpenRatio, 1.0);
    // With the flag false, no scene labels are returned at all.
    EXPECT_TRUE(visionFrameResult({}, labels, false).sceneLabels.empty());

    vision::FaceObservation rated = face(0.2, 6);
    rated.captureQuality = 0.4;
    // The rated face is the taller one and so the primary, and its capture quality comes through
    // as faceQuality.
    const auto q = visionFrameResult({rated, face(0.1, 6)}, {}, false);
    ASSERT_TRUE(q.faceQuality);
    EXPECT_NEAR(*q.faceQuality, 0.4, 1e-6);
}
