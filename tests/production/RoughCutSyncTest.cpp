// Second angles of the rough cut: recorder matches, embedded timecode, waveforms.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "production/RoughCut.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// A 25 fps clip, 60 s by default, whose source path lies under /nonexistent. Its timecode and
// sound must therefore come from FakeMedia or from a written file.
VideoClip clipNamed(const std::string& name, double duration = 60) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = name;
    clip.sourceURL = Url::fileURL("/nonexistent/" + name);
    clip.fps = 25;
    clip.duration = duration;
    return clip;
}

// Stand-in media: timecode seconds and envelopes by file name.
struct FakeMedia {
    std::map<std::string, double> starts;
    std::map<std::string, std::vector<float>> curves;
    int envelopeReads = 0;
    RoughCut::Media media() {
        // Takes the text after the last '/'. With no '/', rfind returns npos and npos + 1 wraps to
        // 0, so the whole text is used.
        auto name = [](const Url& url) { return url.text.substr(url.text.rfind('/') + 1); };
        return {
            .timecode = [this, name](const Url& url) -> std::optional<std::pair<double, std::string>> {
                const auto it = starts.find(name(url));
                if (it == starts.end()) return std::nullopt;
                return std::pair{it->second, std::string("--")};
            },
            .envelope = [this, name](const Url& url) {
                ++envelopeReads;
                const auto it = curves.find(name(url));
                if (it == curves.end()) throw Error("Orvane.Media", 2, "No sound.");
                return it->second;
            },
        };
    }
};

SyncMatch match(const Uuid& clip, const char* recorder, double offset, bool approved = true) {
    SyncMatch m;
    m.clipID = clip;
    m.recorder = Url::fileURL(std::string("/sound/") + recorder);
    m.offset = offset;
    m.approved = approved;
    return m;
}

// Values depend only on the seed and run from 0.00 to 9.99 in 0.01 steps; different seeds give
// unrelated curves.
std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<float> out(count);
    for (auto& v : out) v = float(random() % 1000) / 100.0f;
    return out;
}

// The offsets follow from the numbers. The same recorder at 10 and 12.5 gives 2.5. Timecodes of
// 100 and 103 give 3. Starts of 86390 and 5 give 86400 − 86390 + 5 = 15 across midnight. A
// recorder offset of 61 lies past the 60 s clip, so no angle results, even though the timecodes
// match.
TEST(RoughCutSync, Methods) {
    const VideoClip p = clipNamed("P.mov");
    const VideoClip s = clipNamed("S.mov");
    const auto curve = noise(3000, 7);
    // The secondary curve starts 150 values into the primary's, which the waveform cases expect as
    // an offset of 1.5 s.
    const std::vector<float> later(curve.begin() + 150, curve.end());

    const struct {
        const char* name;
        std::vector<SyncMatch> matches;
        std::map<std::string, double> starts;
        std::map<std::string, std::vector<float>> curves;
        std::optional<double> offset;
    } cases[] = {
        {"recorder match", {match(p.id, "R1", 10.0), match(s.id, "R1", 12.5)}, {}, {}, 2.5},
        {"unapproved match ignored, timecode", {match(p.id, "R1", 10.0), match(s.id, "R1", 12.5, false)},
         {{"P.mov", 100}, {"S.mov", 103}}, {}, 3.0},
        {"other recorder: timecode", {match(p.id, "R1", 10.0), match(s.id, "R2", 12.5)},
         {{"P.mov", 100}, {"S.mov", 104}}, {}, 4.0},
        {"only the first match of the primary", {match(p.id, "R1", 10.0), match(p.id, "R2", 0), match(s.id, "R2", 1)},
         {}, {}, std::nullopt},
        {"recorder offset beyond the end does not fall back", {match(p.id, "R1", 0), match(s.id, "R1", 61)},
         {{"P.mov", 100}, {"S.mov", 100}}, {}, std::nullopt},
        {"across midnight", {}, {{"P.mov", 86390}, {"S.mov", 5}}, {}, 15.0},
        {"timecode without overlap falls to the waveform", {}, {{"P.mov", 0}, {"S.mov", 500}},
         {{"P.mov", curve}, {"S.mov", later}}, 1.5},
        {"clear waveform", {}, {}, {{"P.mov", curve}, {"S.mov", later}}, 1.5},
        {"unclear waveform", {}, {}, {{"P.mov", curve}, {"S.mov", noise(2000, 8)}}, std::nullopt},
        {"no sound", {}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShootSession shoot;
        shoot.syncMatches = c.matches;
        FakeMedia fake{c.starts, c.curves};
        // The primary p is also in the candidate list, yet the expected angles hold only s, so a
        // clip is not its own angle.
        const auto angles = RoughCut::synchronized({p}, {s, p}, shoot, {}, fake.media());
        if (!c.offset) {
            EXPECT_TRUE(angles.empty());
            continue;
        }
        ASSERT_EQ(angles.size(), 1u);
        ASSERT_EQ(angles.at(p.id).size(), 1u);
        EXPECT_EQ(angles.at(p.id)[0].clip.id, s.id);
        EXPECT_NEAR(angles.at(p.id)[0].offset, *c.offset, 1e-6);
    }
}

TEST(RoughCutSync, EnvelopesOnceAndCancellation) {
    const VideoClip p1 = clipNamed("P1.mov");
    const VideoClip p2 = clipNamed("P2.mov");
    const VideoClip s = clipNamed("S.mov");
    FakeMedia fake;
    fake.curves = {{"P1.mov", noise(500, 1)}};
    ShootSession shoot;
    // Only P1 has a curve, so nothing can match. S fails once and is not read again for P2.
    EXPECT_TRUE(RoughCut::synchronized({p1, p2}, {s}, shoot, {}, fake.media()).empty());
    EXPECT_EQ(fake.envelopeReads, 3);  // P1, S (fails, kept empty), P2
    EXPECT_THROW(RoughCut::synchronized({p1}, {s}, shoot, [] { return true; }, fake.media()), Cancelled);
}

TEST(RoughCutSync, RealTimecodeTracks) {
    TempFolder folder;
    std::vector<VideoClip> clips;
    for (const char* name : {"A.mov", "B.mov"}) {
        media::VideoTrackRecipe video;
        video.frameCount = 25;
        video.rateNumerator = 25;
        video.timecode = "10:00:00:00";
        media::MovieRecipe recipe;
        recipe.video = video;
        media::writeMovie(folder / name, recipe);
        VideoClip clip = clipNamed(name, 1);
        clip.sourceURL = Url::fileURL((folder / name).string());
        clips.push_back(clip);
    }
    // No Media is passed here, so the real files are read. Both carry 10:00:00:00, giving an
    // offset of 0.
    const auto angles = RoughCut::synchronized({clips[0]}, {clips[1]}, ShootSession{});
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_EQ(angles.at(clips[0].id).at(0).offset, 0.0);
}

// Two recordings of the same sound, the second started 1.5 s later, with no timecode: the
// media layer's envelopes line them up.
TEST(RoughCutSync, RealWaveformPair) {
    TempFolder folder;
    constexpr int rate = 48000;
    std::mt19937 random(23);
    // Ten seconds at 48 kHz, built in 2400-sample blocks (50 ms). Each block has a random level
    // times random samples in [−1, 1], so the loudness envelope has distinct steps to align.
    std::vector<float> sound(static_cast<std::size_t>(rate) * 10);
    for (std::size_t i = 0; i < sound.size(); i += rate / 20) {
        const float level = float(random() % 1000) / 1200.0f;  // a new loudness every 50 ms
        for (std::size_t j = i; j < std::min(sound.size(), i + rate / 20); ++j)
            sound[j] = level * (float(random() % 2001) / 1000.0f - 1.0f);
    }
    // Samples 72000 to 360000 give the stretch from 1.5 s to 7.5 s. The expected offset is 1.5 s,
    // allowed within 0.011.
    std::vector<float> later(sound.begin() + rate * 3 / 2, sound.begin() + rate * 15 / 2);
    std::vector<VideoClip> clips;
    for (const auto& [name, samples] : {std::pair{"P.mov", &sound}, std::pair{"S.mov", &later}}) {
        media::MovieRecipe recipe;
        recipe.audio.push_back({media::AudioCodec::pcm16, rate, 1, *samples});
        media::writeMovie(folder / name, recipe);
        VideoClip clip = clipNamed(name, double(samples->size()) / rate);
        clip.sourceURL = Url::fileURL((folder / name).string());
        clips.push_back(clip);
    }
    const auto angles = RoughCut::synchronized({clips[0]}, {clips[1]}, ShootSession{});
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_NEAR(angles.at(clips[0].id).at(0).offset, 1.5, 0.011);

    // Unrelated sound: no angle.
    std::vector<float> other(later.size());
    // Fresh random samples at full level share no envelope with sound, so no offset should be
    // found.
    for (auto& v : other) v = float(random() % 2001) / 1000.0f - 1.0f;
    media::MovieRecipe recipe;
    recipe.audio.push_back({media::AudioCodec::pcm16, rate, 1, other});
    media::writeMovie(folder / "O.mov", recipe);
    clips[1].sourceURL = Url::fileURL((folder / "O.mov").string());
    EXPECT_TRUE(RoughCut::synchronized({clips[0]}, {clips[1]}, ShootSession{}).empty());
}

}  // namespace
