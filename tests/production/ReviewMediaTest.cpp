// Review previews written through the media layer, and the moments seen in them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "platform/core/Error.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/MovieWriter.h"
#include "production/ReviewMedia.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using namespace orvane::ProductionMedia;

namespace {

// Writes a movie at 24 frames per second with the given size and rotation. When sound is asked,
// adds a mono 48 kHz pcm16 track held at 0.1. Returns the movie's path.
std::filesystem::path camera(const TempFolder& folder, const std::string& name, int width, int height, int rotation,
                             bool sound, double seconds = 1) {
    media::VideoTrackRecipe video;
    video.width = width;
    video.height = height;
    video.rotationDegrees = rotation;
    video.frameCount = std::int64_t(seconds * 24);
    media::MovieRecipe recipe;
    recipe.video = video;
    if (sound) recipe.audio.push_back(media::AudioTrackRecipe{media::AudioCodec::pcm16, 48000, 1,
                                                          std::vector<float>(std::size_t(48000 * seconds), 0.1f)});
    const auto path = folder / name;
    media::writeMovie(path, recipe);
    return path;
}

// A clip with a fresh id that points at file by name and by file URL.
VideoClip clipAt(const std::filesystem::path& file) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = file.filename().string();
    clip.sourceURL = Url::fileURL(file.string());
    return clip;
}

// Real review tools except the frame look, which finds nothing and counts its calls when given a
// counter.
ReviewTools blind(std::atomic<int>* looks = nullptr) {
    ReviewTools tools = reviewTools();
    tools.look = [looks](const media::Image&) {
        if (looks) ++*looks;
        return FrameFindings{};
    };
    return tools;
}

// Walks top-level MP4 boxes by their big-endian 32-bit size and returns the offset of the first
// box of the given type, or npos.
std::size_t boxAt(const std::string& bytes, const char* type) {
    // Top-level boxes only: size then type.
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto size = (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                          (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
        if (bytes.compare(at + 4, 4, type) == 0) return at;
        // A size below 8, such as 0 for to end of file or 1 for a 64-bit size, stops the walk.
        if (size < 8) break;
        at += size;
    }
    return std::string::npos;
}

TEST(ReviewMedia, PreviewFitsUprightWithSoundAndIndexInFront) {
    TempFolder folder;
    // Expected sizes fit within 640x480: 1920x1080 becomes 640x360, rotated 90 degrees it stands
    // as 1080x1920 and becomes 270x480, and 320x240 already fits and stays.
    const struct {
        const char* name;
        int width, height, rotation;
        bool sound;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"wide.mov", 1920, 1080, 0, true, 640, 360},
        {"portrait.mov", 1920, 1080, 90, false, 270, 480},
        {"small.mov", 320, 240, 0, false, 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoClip clip = clipAt(camera(folder, c.name, c.width, c.height, c.rotation, c.sound));
        const auto out = folder / (std::string("previews of ") + c.name);
        ReviewTools tools = blind();
        const auto real = tools.transcode;
        // Wraps the real transcoder to check that its output has mode 0600 and sits directly in
        // the preview folder, where it is staged.
        tools.transcode = [&](const std::filesystem::path& s, const std::filesystem::path& d, const std::function<bool()>& k) {
            real(s, d, k);
            struct stat st {};
            ASSERT_EQ(::stat(d.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(d.parent_path(), out);
        };
        prepare(clip, out, {}, tools);
        // Named by the clip id plus .mp4, and the only file left in out.
        const auto preview = out / (clip.id.text() + ".mp4");
        EXPECT_EQ(previewURL(clip.id, out), preview);
        ASSERT_TRUE(std::filesystem::exists(preview));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
        const auto info = media::probeMedia(preview);
        ASSERT_EQ(info.videoTracks.size(), 1u);
        EXPECT_EQ(info.videoTracks[0].fourCC, media::fourCC("avc1"));
        EXPECT_EQ(info.videoTracks[0].naturalWidth, c.expectedWidth);
        EXPECT_EQ(info.videoTracks[0].naturalHeight, c.expectedHeight);
        ASSERT_EQ(info.audioTracks.size(), c.sound ? 1u : 0u);
        if (c.sound) {
            EXPECT_EQ(info.audioTracks[0].fourCC, media::fourCC("mp4a"));
        }
        const auto bytes = readText(preview);
        // The moov index must come before the media data.
        ASSERT_NE(boxAt(bytes, "moov"), std::string::npos);
        EXPECT_LT(boxAt(bytes, "moov"), boxAt(bytes, "mdat"));
    }
}

TEST(ReviewMedia, SampleTimes) {
    std::vector<double> sixty;
    // Every 2 s up to 58 for 60 s; 900 s gives 180 samples every 5 s up to 895; 1.5 s gives only
    // 0; zero gives none.
    for (int t = 0; t <= 58; t += 2) sixty.push_back(t);
    EXPECT_EQ(sampleTimes(60), sixty);
    const auto long_ = sampleTimes(900);
    ASSERT_EQ(long_.size(), 180u);
    EXPECT_EQ(long_[1], 5);
    EXPECT_EQ(long_.back(), 895);
    EXPECT_EQ(sampleTimes(1.5), std::vector<double>{0});
    EXPECT_TRUE(sampleTimes(0).empty());
}

TEST(ReviewMedia, FaceTurnsAreRemembered) {
    TempFolder folder;
    // A 6 s movie gives three moments, at 0, 2 and 4 s.
    const VideoClip clip = clipAt(camera(folder, "turn.mov", 64, 36, 0, false, 6));
    using Yaws = std::vector<std::optional<double>>;
    // Yaws per look call. A face adds "person face", a yaw such as -0.5 adds the profile label,
    // and a turn from the remembered yaw adds the look-back label. A faceless frame forgets the
    // yaw; a face without yaw keeps it.
    const struct {
        const char* name;
        std::vector<Yaws> frames;
        std::vector<std::vector<std::string>> labels;
    } cases[] = {
        {"turn", {{0.1}, {-0.5}, {}},
         {{"person face"}, {"person face", "looking sideways profile", "turns head looks back"}, {}}},
        {"a faceless frame forgets", {{0.1}, {}, {-0.5}}, {{"person face"}, {}, {"person face", "looking sideways profile"}}},
        {"a face without yaw keeps it", {{0.1}, {std::nullopt}, {-0.5}},
         {{"person face"}, {"person face"}, {"person face", "looking sideways profile", "turns head looks back"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t call = 0;
        ReviewTools tools = reviewTools();
        tools.look = [&](const media::Image& frame) {
            // Frames given to look are at most 448 pixels on their longer side.
            EXPECT_LE(std::max(frame.width, frame.height), 448);
            FrameFindings found;
            found.faceYaws = c.frames.at(call++);
            // Every frame also reports scenes and text: sky_blue survives as "sky blue" first,
            // night at 0.1 is dropped, and A004 comes last.
            found.scenes = {{"sky_blue", 0.9}, {"night", 0.1}};
            found.text = {"A004"};
            return found;
        };
        const auto moments = prepare(clip, folder / "p", {}, tools);
        ASSERT_EQ(moments.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            auto expected = std::vector<std::string>{"sky blue"};
            expected.insert(expected.end(), c.labels[i].begin(), c.labels[i].end());
            expected.push_back("A004");
            EXPECT_EQ(moments[i].labels, expected);
            // Moments fall at the sample times 0, 2 and 4 s.
            EXPECT_NEAR(moments[i].second, 2.0 * double(i), 0.05);
        }
    }
}

TEST(ReviewMedia, StoredMomentsAndExistingPreviewsAreReused) {
    TempFolder folder;
    VideoClip clip = clipAt(camera(folder, "a.mov", 64, 36, 0, false, 3));
    std::atomic<int> looks = 0;
    // A 3 s movie is looked at twice, at 0 and 2 s.
    const auto first = prepare(clip, folder / "p", {}, blind(&looks));
    EXPECT_EQ(looks, 2);
    clip.shotMoments = first;
    // With stored moments and the preview already in place, prepare returns the moments without
    // looking again and without the source, and playback points at the preview.
    std::filesystem::remove(folder / "a.mov");  // offline now: the preview is enough
    EXPECT_EQ(prepare(clip, folder / "p", {}, blind(&looks)), first);
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(playback(clip, folder / "p"), previewURL(clip.id, folder / "p"));
}

TEST(ReviewMedia, OfflineCancelledAndFailedLeaveNoTemporary) {
    TempFolder folder;
    const auto out = folder / "p";
    VideoClip offline = clipAt(folder / "gone.mov");
    try {
        prepare(offline, out, {}, blind());
        ADD_FAILURE();
    } catch (const Error& e) {
        // An offline clip with no preview raises an Error naming the file, and playback has
        // nothing to offer.
        EXPECT_STREQ(e.what(), "Reconnect or relink gone.mov to generate a preview.");
    }
    EXPECT_FALSE(playback(offline, out));

    const VideoClip clip = clipAt(camera(folder, "b.mov", 64, 36, 0, true, 2));
    // Before any preview exists, playback falls back to the source file.
    EXPECT_EQ(playback(clip, out), folder / "b.mov");
    // A cancel check that answers true at once makes prepare throw Cancelled.
    EXPECT_THROW(prepare(clip, out, [] { return true; }, blind()), Cancelled);
    ReviewTools broken = blind();
    // Writes half a file and then fails: the Error must pass through and the half file must be
    // removed, leaving out empty.
    broken.transcode = [](const std::filesystem::path&, const std::filesystem::path& d, const std::function<bool()>&) {
        writeText(d, "half");
        throw Error("Orvane.Media", 3, "Encoder gave up.");
    };
    EXPECT_THROW(prepare(clip, out, {}, broken), Error);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 0);
}

TEST(ReviewMedia, PreviewPlacedMeanwhileSurvives) {
    TempFolder folder;
    const auto out = folder / "p";
    VideoClip clip = clipAt(camera(folder, "c.mov", 64, 36, 0, false, 2));
    clip.shotMoments = std::vector{ShotMoment{0, {"kept"}}};
    ReviewTools tools = blind();
    const auto real = tools.transcode;
    // Another preparation places the preview while this one transcodes. The placed file is kept,
    // not overwritten, the stored moments return unchanged and no staging file remains.
    tools.transcode = [&](const std::filesystem::path& s, const std::filesystem::path& d, const std::function<bool()>& k) {
        real(s, d, k);
        writeText(previewURL(clip.id, out), "placed by another preparation");
    };
    EXPECT_EQ(prepare(clip, out, {}, tools), *clip.shotMoments);
    EXPECT_EQ(readText(previewURL(clip.id, out)), "placed by another preparation");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

}  // namespace
