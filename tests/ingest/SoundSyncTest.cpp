/*
 * Tests ProductionSync, which pairs video clips with recorder WAVs. For each clip, align first
 * tries its embedded timecode against a recorder's broadcast-WAV start, and such a match decodes
 * no sound. Failing that, it decodes loudness curves and finds the offset where they line up.
 * approveOnePerStretch then withdraws approval from matches that compete for one stretch of a
 * recording on one camera. FakeMedia serves file access through the AlignMedia callbacks and
 * counts curve decodes, which is how the tests tell which method ran and how often each file was
 * decoded.
 */
#include <gtest/gtest.h>

#include <map>

#include "ingest/IngestFixtures.h"
#include "ingest/SoundSync.h"
#include "platform/core/Error.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using Timecode = VideoMetadataReader::EmbeddedTimecode;

// Files that exist only in the test's mind: readability, length, start and curve per path.
struct FakeMedia {
    // The defaults describe a readable 60 s file with no recorder start, no timecode and an empty
    // curve.
    struct File {
        bool readable = true;
        double duration = 60;
        std::optional<double> start{};
        std::optional<Timecode> timecode{};
        std::vector<float> curve{};
        bool undecodable = false;
    };
    // Keyed by the full path that add builds, which is the path the callbacks receive from the
    // URL.
    std::map<std::string, File> files;
    // Incremented on every envelope call, including one that then throws.
    int envelopes = 0;

    // Registers the file under /media/name, replacing any earlier file of that name, and returns
    // its file URL for use as a clip source or a recorder.
    Url add(const std::string& name, File file) {
        const std::string path = "/media/" + name;
        files[path] = std::move(file);
        return Url::fileURL(path);
    }
    // The callbacks capture this, so the fake must outlive every align call that uses them. Only
    // readable tolerates an unknown path; the others look it up with at, which throws for a path
    // never added.
    ProductionSync::AlignMedia media() {
        return {
            .readable = [this](const std::string& p) { return files.contains(p) && files.at(p).readable; },
            .duration = [this](const std::string& p) { return files.at(p).duration; },
            .bwfStart = [this](const std::string& p) { return files.at(p).start; },
            .timecode = [this](const std::string& p) { return files.at(p).timecode; },
            .envelope =
                [this](const std::string& p) {
                    ++envelopes;
                    const auto& f = files.at(p);
                    // The tests expect align to report this message unchanged.
                    if (f.undecodable) throw orvane::Error::failure("Incomplete audio decode.");
                    return f.curve;
                },
        };
    }
};

// Timecode at 24 fps starting at hh:mm:ss:ff.
Timecode at24(int h, int m, int s, int f) {
    // Counts frames since midnight: 01:00:00:12 is 3600 × 24 + 12 = 86412 frames, which at 1/24 s
    // a frame is 3600.5 s.
    return {.frameNumber = ((h * 60 + m) * 60 + s) * 24 + f, .frameDuration = 1.0 / 24, .framesPerSecond = 24};
}

// A 10 s clip by default, with a fresh random id so that matches can be told apart.
VideoClip clipAt(const Url& url, double duration = 10) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.sourceURL = url;
    clip.duration = duration;
    return clip;
}

// A loudness curve with a clear shape: bursts of varying height.
std::vector<float> bursts(std::size_t length, std::uint32_t seed) {
    std::vector<float> curve(length, 0.0f);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < length; ++i) {
        // A linear congruential step, so the curve depends only on the seed.
        x = x * 1664525u + 1013904223u;
        // Every third block of 20 points is silent, and the others take heights from 0 to 4.995,
        // giving the curve distinct bursts.
        curve[i] = (i / 20) % 3 == 0 ? 0.0f : static_cast<float>((x >> 16) % 1000) / 200.0f;
    }
    return curve;
}

// Pads a curve with silence before and after. The tests read a lead of 53 points as 0.53 s, so
// each point stands for 10 ms.
std::vector<float> delayed(const std::vector<float>& curve, std::size_t lead, std::size_t tail) {
    std::vector<float> out(lead, 0.0f);
    out.insert(out.end(), curve.begin(), curve.end());
    out.insert(out.end(), tail, 0.0f);
    return out;
}

TEST(SoundSync, NeedsAtLeastOneUsableRecorder) {
    FakeMedia fake;
    const Url unreadable = fake.add("gone.wav", {.readable = false});
    const Url empty = fake.add("empty.wav", {.duration = 0});
    const Url endless = fake.add("endless.wav", {.duration = std::numeric_limits<double>::infinity()});
    const Url camera = fake.add("c.mov", {.timecode = at24(1, 0, 0, 12)});
    // No recorders at all, or only unusable ones (unreadable, zero length, endless), fail with the
    // same message whether there are no clips or one clip.
    for (const auto& sounds : {std::vector<Url>{}, std::vector<Url>{unreadable, empty, endless}}) {
        for (const auto& clips : {std::vector<VideoClip>{}, std::vector<VideoClip>{clipAt(camera)}}) {
            EXPECT_EQ(testing::thrownError([&] { ProductionSync::align(clips, sounds, {}, fake.media()); }).message(),
                      "Reconnect or add a readable recorder WAV.");
        }
    }
    // A usable recorder with no clips is not an error; there is simply nothing to match.
    const Url wav = fake.add("t.wav", {.start = 3600});
    EXPECT_TRUE(ProductionSync::align({}, {wav}, {}, fake.media()).empty());
}

TEST(SoundSync, MatchesByTimecodeAcrossMidnightWithoutDecodingSound) {
    // The offset is the clip's start minus the recorder's, taken across midnight. So 3600.5 − 3600
    // = 0.5, 10 − (86390 − 86400) = 20, and 86395 − (5 + 86400) = −10 for a 20 s clip running past
    // midnight. A clip from 10 to 20 s against a recording starting at 140 s does not overlap it.
    // A clip from 50 to 60 s against one starting at 60 s does not either, so a touching end is no
    // match.
    const struct {
        const char* name;
        Timecode camera;
        double cameraDuration;
        double recorderStart;
        std::optional<double> offset;  // nothing: the timecode misses and the curves find nothing
    } cases[] = {
        {"01:00:00:12 against 3600 s", at24(1, 0, 0, 12), 10, 3600, 0.5},
        {"just after midnight, recorder before it", at24(0, 0, 10, 0), 10, 86390, 20},
        {"just before midnight, recorder after it", at24(23, 59, 55, 0), 20, 5, -10},
        {"recorder starts 2 minutes after the clip ends", at24(0, 0, 10, 0), 10, 140, std::nullopt},
        {"clip ends exactly where the recorder starts", at24(0, 0, 50, 0), 10, 60, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMedia fake;
        // Curves too short to align: only the timecode can match.
        const Url wav = fake.add("t.wav", {.duration = 60, .start = c.recorderStart});
        const Url camera = fake.add("c.mov", {.timecode = c.camera});
        const auto matches = ProductionSync::align({clipAt(camera, c.cameraDuration)}, {wav}, {}, fake.media());
        if (c.offset) {
            ASSERT_EQ(matches.size(), 1u);
            EXPECT_EQ(matches[0].method, SyncMethod::embeddedTimecode);
            EXPECT_NEAR(matches[0].offset, *c.offset, 1e-9);
            EXPECT_EQ(matches[0].score, 1);
            EXPECT_TRUE(matches[0].approved);
            EXPECT_EQ(matches[0].recorder, wav);
            EXPECT_EQ(fake.envelopes, 0) << "no sound is decoded for a timecode match";
        } else {
            EXPECT_TRUE(matches.empty());
            // Without a timecode match, the recorder's curve and the clip's curve are each decoded
            // once, and the empty curves yield nothing.
            EXPECT_EQ(fake.envelopes, 2) << "the curves decided";
        }
    }
}

// The clip runs from 3600 to 3610 s, inside both recordings, which start at 3590 and 3595 and each
// last 60 s. Only the first recorder's match comes back, at 3600 − 3590 = 10, and it stays
// unapproved.
TEST(SoundSync, TwoOverlappingRecordersLeaveTheFirstUnapproved) {
    FakeMedia fake;
    const Url first = fake.add("a.wav", {.start = 3590});
    const Url second = fake.add("b.wav", {.start = 3595});
    const Url camera = fake.add("c.mov", {.timecode = at24(1, 0, 0, 0)});
    const auto matches = ProductionSync::align({clipAt(camera)}, {first, second}, {}, fake.media());
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].recorder, first);
    EXPECT_EQ(matches[0].offset, 10);
    EXPECT_FALSE(matches[0].approved);
}

// Identical curves give a score near 1, and the 53-point lead gives 0.53 s.
TEST(SoundSync, FallsBackToTheCurvesAndDecodesEachOnce) {
    FakeMedia fake;
    const auto voice = bursts(400, 9);
    // No "bext" start: the curves must find the clip 0.53 s into the recording.
    const Url wav = fake.add("t.wav", {.curve = delayed(voice, 53, 300)});
    const Url camera = fake.add("c.mov", {.curve = voice});
    const Url other = fake.add("d.mov", {.curve = voice});
    const Url missing = fake.add("gone.mov", {.readable = false});
    // Two cameras rolling together.
    VideoClip second = clipAt(other);
    // Another card means a second camera, so both matches at the same offset stay approved.
    second.cardName = "B001";
    // The recorder is decoded once and each readable clip once, three decodes in all; the
    // unreadable clip is passed over without a decode.
    const auto matches = ProductionSync::align({clipAt(camera), clipAt(missing), second}, {wav}, {}, fake.media());
    ASSERT_EQ(matches.size(), 2u) << "the missing clip is passed over, the others still match";
    for (const auto& m : matches) {
        EXPECT_EQ(m.method, SyncMethod::waveform);
        EXPECT_NEAR(m.offset, 0.53, 1e-9);
        EXPECT_GT(m.score, 0.99);
        EXPECT_TRUE(m.approved);
    }
    EXPECT_EQ(fake.envelopes, 3) << "the recorder's curve is decoded once per call";
}

TEST(SoundSync, AnUndecodableRecorderFailsTheCall) {
    FakeMedia fake;
    const Url bad = fake.add("bad.wav", {.undecodable = true});
    const Url camera = fake.add("c.mov", {.curve = bursts(300, 3)});
    EXPECT_EQ(testing::thrownError([&] { ProductionSync::align({clipAt(camera)}, {bad}, {}, fake.media()); }).message(),
              "Incomplete audio decode.");
    // With a cancel check that answers true, the call stops with Cancelled rather than with the
    // decode failure.
    EXPECT_THROW(ProductionSync::align({clipAt(camera)}, {bad}, [] { return true; }, fake.media()), Cancelled);
}

TEST(SoundSync, RealFilesByTimecodeAndByWaveform) {
    TempFolder folder;
    const auto& line = testing::spokenLine("Bring the lantern closer");
    const auto camera = folder / "C1.mov";
    // The spoken line sits 0.1 s into the camera's sound and 0.63 s into the plain WAV. By curve,
    // the clip therefore begins 0.63 − 0.1 = 0.53 s into that recording.
    testing::writeMovie(camera, {.seconds = 2,
                                 .sound = testing::placed(line, 0.1, 2),
                                 .soundCodec = media::AudioCodec::pcm16});
    const auto timed = folder / "timed.wav";
    const auto plain = folder / "plain.wav";
    testing::writeBroadcastWav(timed, testing::placed(line, 0.6, 4), 3600.0);
    testing::writeBroadcastWav(plain, testing::placed(line, 0.63, 4), std::nullopt);

    int envelopes = 0;
    // These are the real media callbacks, with envelope wrapped to count decodes; decode keeps the
    // original callback.
    auto media = ProductionSync::alignMedia();
    const auto decode = media.envelope;
    media.envelope = [&](const std::string& p) {
        ++envelopes;
        return decode(p);
    };
    const VideoClip clip = clipAt(Url::fileURL(camera.string()), 0);
    const auto byTimecode = ProductionSync::align({clip}, {Url::fileURL(timed.string())}, {}, media);
    ASSERT_EQ(byTimecode.size(), 1u);
    EXPECT_EQ(byTimecode[0].method, SyncMethod::embeddedTimecode);
    EXPECT_NEAR(byTimecode[0].offset, 0.5, 0.0001);
    EXPECT_EQ(envelopes, 0);

    const auto byCurve = ProductionSync::align({clip}, {Url::fileURL(plain.string())}, {}, media);
    ASSERT_EQ(byCurve.size(), 1u);
    EXPECT_EQ(byCurve[0].method, SyncMethod::waveform);
    // A tolerance of 0.011 s allows about one 10 ms curve point.
    EXPECT_NEAR(byCurve[0].offset, 0.53, 0.011);
    // Both decodes belong to this second call, since the timecode call decoded nothing.
    EXPECT_EQ(envelopes, 2);
}

// Works on matches already made. Each case is a 10 s clip, and clips of one card on one recorder
// compete when their spans overlap; only the best score keeps approval.
TEST(SoundSync, OneClipOfACameraKeepsAStretchOfARecording) {
    const struct {
        const char* name;
        std::string card;
        std::string recorder;
        double offset;
        double score;
        bool approved;
        bool kept;  // still approved afterwards
        SyncMethod method = SyncMethod::waveform;
    } cases[] = {
        {"take 1, the best in its stretch", "A001", "r1", 2.0, 0.95, true, true},
        {"take 2, half a second later in the same stretch", "A001", "r1", 2.5, 0.83, true, false},
        {"take 3, later in the same recording", "A001", "r1", 30, 0.90, true, true},
        {"another camera in take 1's stretch", "B001", "r1", 2.0, 0.80, true, true},
        {"the same camera on another recording", "A001", "r2", 2.0, 0.85, true, true},
        {"a tie", "A001", "r3", 0, 0.9, true, false},
        {"its twin", "A001", "r3", 1, 0.9, true, false},
        {"a better match left unapproved by its runner-up", "A001", "r4", 0, 0.95, false, false},
        {"still outdone by it", "A001", "r4", 1, 0.85, true, false},
        {"the user's own match", "A001", "r1", 2.2, 0, true, true, SyncMethod::manual},
        {"ends where the next begins", "A001", "r5", 0, 0.9, true, true},
        {"begins where the last ends", "A001", "r5", 10, 0.8, true, true},
        {"a timecode match", "A001", "r6", 5, 1, true, true, SyncMethod::embeddedTimecode},
        {"a retake heard in its stretch", "A001", "r6", 8, 0.91, true, false},
    };
    // Take 2 at 2.5 overlaps take 1 at 2.0 and scores lower, while take 3 at 30 overlaps nothing.
    // The tie at 0.9 on r3 leaves both unapproved. On r4 the unapproved 0.95 still outranks 0.85.
    // The spans 0–10 and 10–20 on r5 only touch, so they do not compete. The timecode match of
    // score 1 outranks the retake at 8. The manual match at 2.2 stays approved and leaves take 1
    // approved.
    std::vector<VideoClip> clips;
    std::vector<SyncMatch> matches;
    for (const auto& c : cases) {
        VideoClip clip = clipAt(Url::fileURL("/media/" + std::string(c.name) + ".mov"), 10);
        clip.cardName = c.card;
        clip.cameraLabel = "Cinema Roll (" + c.card + ")";
        // The field order is clip id, recorder, offset, method, score, approved.
        matches.push_back({clip.id, Url::fileURL("/sound/" + c.recorder + ".wav"), c.offset, c.method, c.score, c.approved});
        clips.push_back(std::move(clip));
    }
    // A match of a clip the shoot does not list is left alone.
    matches.push_back({Uuid::random(), Url::fileURL("/sound/r1.wav"), 2, SyncMethod::waveform, 0.99, true});

    // Works on a copy so the originals remain for comparison; only approval may change.
    auto settled = matches;
    ProductionSync::approveOnePerStretch(settled, clips);
    ASSERT_EQ(settled.size(), matches.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(settled[i].approved, cases[i].kept);
        EXPECT_EQ(settled[i].recorder, matches[i].recorder) << "the match stays for review";
        EXPECT_EQ(settled[i].offset, matches[i].offset);
        EXPECT_EQ(settled[i].score, matches[i].score);
    }
    // The match for an unlisted clip keeps its approval. Though it scores 0.99 at offset 2 on r1,
    // it does not unseat take 1.
    EXPECT_TRUE(settled.back().approved);
}

TEST(SoundSync, RetakesOfOneLineKeepTheirOwnRecording) {
    // Three takes of one line on camera A, a fourth clip of camera B rolling with take 1. Each take
    // has its own recording; take 2's sound is most like take 1's, which the recorder heard too.
    FakeMedia fake;
    const auto line = bursts(500, 9);
    auto retake = [&](std::uint32_t seed, float mix) {
        const auto other = bursts(500, seed);
        std::vector<float> out(line.size());
        for (std::size_t i = 0; i < line.size(); ++i) out[i] = line[i] * (1 - mix) + other[i] * mix;
        return out;
    };
    // Take 2 is 75% of take 1's curve with 25% of another, so it resembles take 1 most; take 3
    // mixes 40% and 60%.
    const auto take1 = line, take2 = retake(21, 0.25f), take3 = retake(33, 0.6f);
    // Take 1 sits 200 points (2.0 s) into T01 and take 3 sits 150 points (1.5 s) into T03; no
    // recording holds take 2.
    const Url r1 = fake.add("T01.wav", {.curve = delayed(take1, 200, 300)});
    const Url r3 = fake.add("T03.wav", {.curve = delayed(take3, 150, 300)});
    auto onCamera = [&](const std::string& name, const std::vector<float>& curve, const std::string& card) {
        VideoClip clip = clipAt(fake.add(name, {.curve = curve}), 5);
        clip.cardName = card;
        clip.cameraLabel = card;
        return clip;
    };
    const std::vector<VideoClip> clips = {onCamera("A1.mov", take1, "A001"), onCamera("A2.mov", take2, "A001"),
                                          onCamera("A3.mov", take3, "A001"), onCamera("B1.mov", take1, "B001")};

    // Take 2's own recording is missing: take 1's recording must not be approved for it.
    const auto matches = ProductionSync::align(clips, {r1, r3}, {}, fake.media());
    // Take 2 matches T01 near take 1's offset but stays unapproved, because take 1 on the same
    // card claims that stretch. B1 is on another card, so it keeps approval.
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].recorder, r1);
    EXPECT_TRUE(matches[0].approved);
    EXPECT_EQ(matches[1].recorder, r1);
    EXPECT_NEAR(matches[1].offset, matches[0].offset, 0.011);
    EXPECT_FALSE(matches[1].approved) << "take 2 left for review";
    EXPECT_EQ(matches[2].recorder, r3);
    EXPECT_NEAR(matches[2].offset, 1.5, 0.011);
    EXPECT_TRUE(matches[2].approved);
    EXPECT_EQ(matches[3].recorder, r1);
    EXPECT_TRUE(matches[3].approved) << "another camera may roll with take 1";
    // Each clip aligned alone, as while a card lands, approves take 2 on take 1's recording.
    const auto alone = ProductionSync::align({clips[1]}, {r1, r3}, {}, fake.media());
    ASSERT_EQ(alone.size(), 1u);
    // Approval depends on the clips given in the same call: aligned alone, take 2 has no rival on
    // its stretch.
    EXPECT_TRUE(alone[0].approved);
}

}  // namespace
}  // namespace orvane
