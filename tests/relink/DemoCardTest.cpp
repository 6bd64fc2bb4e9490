/*
 * Tests DemoShootGenerator::createDemoCard, which writes a demo camera card: twelve movies,
 * slate-cue sidecars for the six takes, and a camera profile. A suite fixture writes one voiced
 * card before the suite runs and deletes the folder afterwards. The check functions read that card
 * back: audio decoded at 48 kHz mono, mean luma per frame, the decoded cues and file modification
 * times. Further tests write their own cards to show that existing files are never replaced, that
 * takes fall back to tones without a synthesiser, that a voice producing nothing fails the card,
 * and that a cancel leaves no half-written movie.
 */
#include "ingest/DemoShootGenerator.h"
#include "platform/core/Error.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ingest/DemoMedia.h"
#include "ingest/SidecarCue.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/media/AudioReader.h"
#include "platform/media/LumaFrameReader.h"
#include "support/TempFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// One expected movie: path from the card root, duration in seconds, and whether a slate cue sits
// beside it.
struct Movie {
    std::string relPath;
    double duration;
    bool cue;
};
// The expected card in the order its modification dates rise; the checks pick movies by index in
// this list.
const std::vector<Movie> movies = {
    {"PRIVATE/M4ROOT/CLIP/C0001_TAKE1.MOV", 6.5, true},
    {"PRIVATE/M4ROOT/CLIP/C0002_TAKE2.MOV", 5.0, true},
    {"PRIVATE/M4ROOT/CLIP/C0003_TAKE3_CLIPPED.MOV", 5.0, true},
    {"PRIVATE/M4ROOT/CLIP/C0004_TAKE4_HERO.MOV", 6.2, true},
    {"PRIVATE/M4ROOT/CLIP/C0005_TAKE5_FALSE_START.MOV", 4.5, true},
    {"PRIVATE/M4ROOT/CLIP/C0006_TAKE6_ALT.MOV", 5.0, true},
    {"PRIVATE/M4ROOT/CLIP/C0007_OUT_OF_FOCUS.MOV", 3.0, false},
    {"PRIVATE/M4ROOT/CLIP/C0008_BLOWN_EXPOSURE.MOV", 3.0, false},
    {"PRIVATE/M4ROOT/CLIP/C0009_POCKET_FLOOR.MOV", 3.0, false},
    {"DCIM/100MEDIA/DJI_0010_AERIAL.MOV", 3.5, false},
    {"PRIVATE/M4ROOT/CLIP/C0011_GOLDEN_HOUR.MOV", 3.5, false},
    {"PRIVATE/M4ROOT/CLIP/C0012_WIDE_ESTABLISHING.MOV", 4.0, false},
};

std::string cueName(const std::string& relPath) {
    fs::path p(relPath);
    // replace_extension adds the dot, so "C0001_TAKE1.MOV" becomes "C0001_TAKE1.slate.json".
    p.replace_extension("slate.json");
    return p.string();
}

std::vector<std::int16_t> samplesOf(const fs::path& movie) {
    media::AudioReader reader(movie, {.sampleRate = 48000, .channels = 1});
    std::vector<std::int16_t> all, block;
    while (reader.read(block)) all.insert(all.end(), block.begin(), block.end());
    return all;
}

// Mean brightness (8-bit video-range luma) of every frame.
std::vector<double> frameBrightness(const fs::path& movie) {
    media::LumaFrameReader reader(movie);
    reader.start();
    std::vector<double> means;
    media::LumaFrame frame;
    while (reader.next(frame)) {
        double sum = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) sum += frame.data[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.bytesPerRow) + static_cast<std::size_t>(x)];
        // Sum divided by the visible pixel count gives each frame's mean.
        means.push_back(sum / (frame.width * frame.height));
    }
    return means;
}

IngestPipeline::SidecarCue cueOf(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = testing::readFile(file);
    const auto cue = IngestPipeline::SidecarCue::decode(std::string(bytes.begin(), bytes.end()));
    // A cue that does not decode throws, failing the calling test.
    if (!cue) throw std::runtime_error("no cue in " + file.string());
    return *cue;
}

double modified(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return -1;
    // Modification time in seconds with its nanosecond part; -1 when stat fails.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// One card with voices, written once for the suite.
class DemoCard : public ::testing::Test {
public:
    // Runs once before the suite's tests; before is taken just ahead of writing so the date check
    // can compare against it.
    static void SetUpTestSuite() {
        folder = new TempFolder();
        before = Date::now().unixSeconds();
        DemoShootGenerator::createDemoCard(root());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static fs::path root() { return folder->path() / "CARD_A001"; }
    // Static, because the suite setup and the check functions are static or free.
    static TempFolder* folder;
    static double before;
};
TempFolder* DemoCard::folder = nullptr;
double DemoCard::before = 0;

void checkLaysOutASonyCardWithADroneFolder() {
    // The card must hold exactly the profile, every movie and a cue for each movie with one; both
    // lists are sorted so the traversal order does not matter.
    std::vector<std::string> expected = {"PRIVATE/M4ROOT/MEDIAPRO.XML"};
    for (const Movie& m : movies) {
        expected.push_back(m.relPath);
        if (m.cue) expected.push_back(cueName(m.relPath));
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(DemoCard::root()))
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), DemoCard::root()).string());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    const auto profile = testing::readFile(DemoCard::root() / "PRIVATE/M4ROOT/MEDIAPRO.XML");
    EXPECT_EQ(std::string(profile.begin(), profile.end()),
              R"(<MediaProfile version="1.0"><Camera>Sony FX6</Camera></MediaProfile>)");
}

void checkCuesCarryTheScriptedTimingAndScores() {
    const auto take1 = cueOf(DemoCard::root() / cueName(movies[0].relPath));
    ASSERT_TRUE(take1.words);
    ASSERT_EQ(take1.words->size(), 20u);
    EXPECT_EQ((*take1.words)[9].text, "uh");
    // Words start every 0.21 s from 0.8 s, and a 0.9 s pause comes before word 9, "uh": word 8 at
    // 0.8 + 1.68 = 2.48 s, word 9 at 0.8 + 1.89 + 0.9 = 3.59 s.
    EXPECT_NEAR((*take1.words)[8].start, 0.8 + 0.21 * 8, 1e-9);
    EXPECT_NEAR((*take1.words)[9].start, 0.8 + 0.21 * 9 + 0.9, 1e-9);
    EXPECT_EQ(take1.vocalConfidenceOverride, 62);
    EXPECT_EQ(take1.hasInterviewFace, true);

    struct Tail {
        std::size_t movie;
        std::size_t talent;
        double talentStart;
        double gap;
        std::string firstCrewWord;
    };
    // Movie 3's talent speaks 17 words from 0.6 s, then the crew's "Ooh," follows after a 0.75 s
    // gap; movie 4 has 5 talent words from 0.5 s and a 0.65 s gap before "sorry". Crew words then
    // start every 0.22 s, and the last lasts 0.18 s at confidence 0.9.
    for (const Tail& t : {Tail{3, 17, 0.6, 0.75, "Ooh,"}, Tail{4, 5, 0.5, 0.65, "sorry"}}) {
        SCOPED_TRACE(movies[t.movie].relPath);
        const auto cue = cueOf(DemoCard::root() / cueName(movies[t.movie].relPath));
        ASSERT_TRUE(cue.words && cue.words->size() > t.talent);
        const auto& w = *cue.words;
        const TranscriptWord& lastTalent = w[t.talent - 1];
        EXPECT_NEAR(lastTalent.start, t.talentStart + 0.21 * static_cast<double>(t.talent - 1), 1e-9);
        EXPECT_EQ(w[t.talent].text, t.firstCrewWord);
        // The gap runs from the end of the last talent word, not from its start.
        EXPECT_NEAR(w[t.talent].start - lastTalent.end(), t.gap, 1e-9);
        for (std::size_t j = t.talent + 1; j < w.size(); ++j) EXPECT_NEAR(w[j].start - w[j - 1].start, 0.22, 1e-9);
        EXPECT_EQ(w.back().duration, 0.18);
        EXPECT_EQ(w.back().confidence, 0.9);
    }
    EXPECT_EQ(cueOf(DemoCard::root() / cueName(movies[3].relPath)).transcript,
              "We engineered this cinema lens from a single billet of optical glass so every frame feels alive. Ooh, that "
              "one was great!");
}

void checkMoviesHaveWholeFramesAndSamples() {
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.relPath);
        // Frame count is floor(duration × 24); the 1e-9 keeps a product that is exactly whole in
        // decimal from flooring one short. For example 6.2 s gives 148.8, so 148 frames, checked
        // explicitly below.
        const auto frames = static_cast<std::size_t>(std::floor(m.duration * 24 + 1e-9));
        EXPECT_EQ(frameBrightness(DemoCard::root() / m.relPath).size(), frames);
        EXPECT_EQ(samplesOf(DemoCard::root() / m.relPath).size(), static_cast<std::size_t>(std::floor(m.duration * 48000 + 1e-9)));
    }
    EXPECT_EQ(frameBrightness(DemoCard::root() / movies[3].relPath).size(), 148u);
}

void checkDarkOpeningsOnlyWhereTheTakesHaveThem() {
    struct Opening {
        std::size_t movie;
        std::size_t darkFrames;  // 0: the first frame is already lit
    };
    // Takes 1 and 4 open on 12 dark frames and the wide establishing shot on 14; the others are
    // lit from frame 0.
    for (const Opening& o : {Opening{0, 12}, Opening{1, 0}, Opening{2, 0}, Opening{3, 12}, Opening{4, 0}, Opening{5, 0},
                             Opening{11, 14}}) {
        SCOPED_TRACE(movies[o.movie].relPath);
        const std::vector<double> luma = frameBrightness(DemoCard::root() / movies[o.movie].relPath);
        ASSERT_GT(luma.size(), o.darkFrames + 1);
        // Dark means a mean luma under 24; the first lit frame must exceed 40.
        for (std::size_t i = 0; i < o.darkFrames; ++i) EXPECT_LT(luma[i], 24) << "frame " << i;
        EXPECT_GT(luma[o.darkFrames], 40) << "frame " << o.darkFrames;
    }
}

void checkClippedBurstAndQuietAmbience() {
    const std::vector<std::int16_t> clipped = samplesOf(DemoCard::root() / movies[2].relPath);
    // 5.0 s at 48 kHz is 240000 samples.
    ASSERT_EQ(clipped.size(), 240000u);
    bool sawTop = false, sawBottom = false;
    // Samples 57600 to 115200, that is 1.2 s to 2.4 s, must all sit at full scale, with both signs
    // present.
    for (std::size_t n = 57600; n <= 115200; ++n) {
        ASSERT_EQ(std::abs(clipped[n]), 32767) << "sample " << n;
        sawTop |= clipped[n] == 32767;
        sawBottom |= clipped[n] == -32767;
    }
    EXPECT_TRUE(sawTop && sawBottom);
    // The six non-take movies must peak above 900 and below 0.03 × 32767, about 983, so only a
    // narrow band passes.
    for (std::size_t i = 6; i < 12; ++i) {
        SCOPED_TRACE(movies[i].relPath);
        const std::vector<std::int16_t> s = samplesOf(DemoCard::root() / movies[i].relPath);
        int peak = 0;
        for (std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 900);
        EXPECT_LT(peak, 0.03 * 32767);
    }
}

void checkEveryVoicedWordSoundsInsideItsSpanWithSilenceBetween() {
    // The voiced takes checked here are takes 1, 2, 4 and 5; the clipped take is left out.
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(movies[i].relPath);
        const std::vector<std::int16_t> s = samplesOf(DemoCard::root() / movies[i].relPath);
        const auto cue = cueOf(DemoCard::root() / cueName(movies[i].relPath));
        std::vector<bool> inside(s.size(), false);
        for (const TranscriptWord& w : *cue.words) {
            // Word spans are rounded to whole samples at 48 kHz.
            const auto start = static_cast<std::size_t>(std::llround(w.start * 48000));
            const auto end = start + static_cast<std::size_t>(std::llround(w.duration * 48000));
            // Each take holds its whole line: no word is cut off by the end of the movie.
            ASSERT_LE(end, s.size()) << w.text << " runs past the end of the movie";
            int peak = 0;
            for (std::size_t n = start; n < end; ++n) {
                inside[n] = true;
                peak = std::max(peak, std::abs(static_cast<int>(s[n])));
            }
            // The first and last samples of each span must be non-zero, so a word's sound fills
            // its whole span.
            EXPECT_NE(s[start], 0) << w.text;
            EXPECT_NE(s[end - 1], 0) << w.text;
            EXPECT_EQ(peak, 16422) << w.text;  // −6 dBFS
        }
        std::size_t loudOutside = 0;
        // Any non-zero sample outside every word span counts as a failure, so the gaps must be
        // exact silence.
        for (std::size_t n = 0; n < s.size(); ++n)
            if (!inside[n] && s[n] != 0) ++loudOutside;
        EXPECT_EQ(loudOutside, 0u);
    }
}

void checkDatesRiseBy28SecondsFromTenMinutesBefore() {
    std::vector<double> dates;
    for (const Movie& m : movies) dates.push_back(modified(DemoCard::root() / m.relPath));
    // The first movie is dated 600 s before the suite started, within 1.5 s; each later one
    // exactly 28 s after the one before.
    EXPECT_NEAR(dates[0], DemoCard::before - 600, 1.5);
    for (std::size_t i = 1; i < dates.size(); ++i) EXPECT_EQ(dates[i] - dates[i - 1], 28) << movies[i].relPath;
}

// Each test writes the card once in its own process, so the checks are gathered in two.
TEST_F(DemoCard, FilesCuesAndDates) {
    checkLaysOutASonyCardWithADroneFolder();
    checkCuesCarryTheScriptedTimingAndScores();
    checkDatesRiseBy28SecondsFromTenMinutesBefore();
}

TEST_F(DemoCard, PicturesAndSound) {
    checkMoviesHaveWholeFramesAndSamples();
    checkDarkOpeningsOnlyWhereTheTakesHaveThem();
    checkClippedBurstAndQuietAmbience();
    checkEveryVoicedWordSoundsInsideItsSpanWithSilenceBetween();
}

TEST(DemoCardWithoutVoices, ReplacesNoFileAndFallsBackToTheTones) {
    TempFolder folder;
    const fs::path root = folder / "card";
    std::atomic<int> asked = 0;
    // A voice that counts its calls and returns no sound.
    const DemoShootGenerator::Options silent{.speak = [&](const std::string&, Voice::Speaker) -> std::optional<Voice::Sound> {
        ++asked;
        return std::nullopt;
    }};
    // A file already at any of the card's names is the user's: the card is refused before anything
    // is written, with the file's name.
    for (const fs::path& taken : {root / movies[5].relPath, root / cueName(movies[0].relPath),
                                 root / "PRIVATE/M4ROOT/MEDIAPRO.XML"}) {
        SCOPED_TRACE(taken);
        testing::writeFile(taken, std::string("the user's file"));
        const Error refused = testing::thrownError([&] { DemoShootGenerator::createDemoCard(root, silent); });
        EXPECT_NE(refused.message().find(taken.string()), std::string::npos) << refused.message();
        const auto kept = testing::readFile(taken);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's file");
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u);
        EXPECT_EQ(asked, 0);
        fs::remove_all(root);
    }
    // Without a synthesiser the takes keep their tones.
    DemoShootGenerator::createDemoCard(root, {.speak = {}});
    const auto profile = testing::readFile(root / "PRIVATE/M4ROOT/MEDIAPRO.XML");
    EXPECT_EQ(std::string(profile.begin(), profile.end()),
              R"(<MediaProfile version="1.0"><Camera>Sony FX6</Camera></MediaProfile>)");
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.relPath);
        // Every movie must still be written with real content, over 10000 bytes.
        EXPECT_GT(fs::file_size(root / m.relPath), 10000u);
    }
    // The written tones are the formulas' values, truncated to 16 bits.
    for (std::size_t i : {1u, 2u, 7u}) {
        SCOPED_TRACE(movies[i].relPath);
        const auto style = i == 1 ? DemoMedia::AudioStyle::cleanDialogue
                           : i == 2 ? DemoMedia::AudioStyle::clippedDialogue
                                    : DemoMedia::AudioStyle::quietAmbient;
        const std::vector<std::int16_t> s = samplesOf(root / movies[i].relPath);
        std::size_t differing = 0;
        for (std::size_t n = 0; n < s.size(); ++n) {
            const double v = DemoMedia::toneValue(style, static_cast<double>(n) / 48000);
            // Each sample's expected value is trunc(v × 32767) clamped to ±32767, with v taken at
            // time n / 48000; not one sample may differ.
            const auto expected = static_cast<int>(std::clamp(std::trunc(v * 32767), -32767.0, 32767.0));
            if (s[n] != expected) ++differing;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(DemoCardWithoutVoices, AVoiceThatSaysNothingFailsTheCardBeforeAnyMovie) {
    TempFolder folder;
    std::atomic<int> asked = 0;
    try {
        DemoShootGenerator::createDemoCard(folder / "card",
                                           {.speak = [&](const std::string&, Voice::Speaker) -> std::optional<Voice::Sound> {
                                               ++asked;
                                               return std::nullopt;
                                           }});
        ADD_FAILURE() << "a silent card was written";
    } catch (const Error& error) {
        // The thrown Error must carry exactly this message.
        EXPECT_EQ(error.message(), "The demo takes could not be voiced. Install espeak-ng and try again.");
    }
    // The voice must have been asked at least once before the card failed.
    EXPECT_GT(asked, 0);
    for (const Movie& m : movies) EXPECT_FALSE(fs::exists(folder / "card" / m.relPath)) << m.relPath;
}

TEST(DemoCardCancelled, StopsWithCancelledAndLeavesNoHalfMovie) {
    TempFolder folder;
    int polls = 0;
    // The cancel check reports true from its 31st poll onward; no synthesiser is used.
    const DemoShootGenerator::Options options{.isCancelled = [&] { return ++polls > 30; }, .speak = {}};
    EXPECT_THROW(DemoShootGenerator::createDemoCard(folder / "card", options), Cancelled);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "card"))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the camera profile may remain; no movie or cue is left half-written.
    EXPECT_EQ(names, (std::vector<std::string>{"MEDIAPRO.XML"}));
}

}  // namespace
}  // namespace orvane
