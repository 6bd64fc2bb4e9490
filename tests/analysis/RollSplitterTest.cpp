/*
 * Exercises RollSplitter on synthetic rolls. detect turns a clip's transcript words and a
 * RollAudio loudness track into RollTake ranges, each with text, a group and exactly one preferred
 * take. assembly turns two or more takes into a ShootSession of ranked clips and passages, and
 * inspect reads a sound file into the clip's roll fields. say lays words end to end and roll wraps
 * them in a clip of a given length. Most cases drive detect either with an empty RollAudio, so
 * only the words decide, or with no words, so only the levels decide.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/RollSplitter.h"
#include "platform/media/MovieWriter.h"
#include "platform/core/Error.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Words spoken one after another from `start`, each `each` seconds long.
void say(std::vector<TranscriptWord>& words, double start, const std::string& text, double each = 0.3, double gap = 0.05) {
    // Words are cut at each single space, so two adjacent spaces would yield an empty word, and an
    // empty text adds no words.
    std::size_t from = 0;
    double t = start;
    while (from < text.size()) {
        const std::size_t space = text.find(' ', from);
        const std::string word = text.substr(from, space == std::string::npos ? std::string::npos : space - from);
        words.push_back(TranscriptWord{.id = Uuid::random(), .text = word, .start = t, .duration = each, .confidence = 0.9, .isFillerOrStumble = false});
        // Each word advances the clock by its length plus the gap. From 1.0 with the defaults,
        // "here is the new lens" starts its words at 1.0, 1.35, 1.7, 2.05 and 2.4, and the last
        // ends at 2.7.
        t += each + gap;
        // Past the last space, jumping to the end of the text stops the loop after the final word.
        from = space == std::string::npos ? text.size() : space + 1;
    }
}

VideoClip roll(double duration, std::vector<TranscriptWord> words) {
    VideoClip clip;
    clip.fileName = "A001.mov";
    clip.duration = duration;
    // Only the file name, duration and words are set; everything else keeps VideoClip's defaults.
    clip.audio.words = std::move(words);
    return clip;
}

// Used only to print the take texts when an assertion fails.
std::vector<std::string> texts(const std::vector<RollTake>& takes) {
    std::vector<std::string> out;
    for (const RollTake& t : takes) out.push_back(t.text);
    return out;
}

}  // namespace

TEST(TakesInARoll, RestartCuesSplitDeliveriesOfOneLine) {
    std::vector<TranscriptWord> words;
    // Each five-word delivery lasts 1.7 s, and the cues "let's go again" and "go again" sit in the
    // gaps between the three deliveries.
    say(words, 1.0, "here is the new lens");
    say(words, 3.6, "let's go again");
    say(words, 5.0, "here is the new lens");
    say(words, 7.6, "go again");
    say(words, 9.0, "here is the new lens");
    const auto takes = RollSplitter::detect(roll(12, words), RollAudio{});
    ASSERT_EQ(takes.size(), 3u) << ::testing::PrintToString(texts(takes));
    int preferred = 0;
    for (const RollTake& t : takes) {
        EXPECT_EQ(t.text, "here is the new lens");
        EXPECT_EQ(t.group, 0);
        // A bool adds as 0 or 1, so the sum counts the preferred takes.
        preferred += t.preferred;
    }
    EXPECT_EQ(preferred, 1);
    EXPECT_TRUE(takes[0].preferred);  // equal scores: the earliest
    // The first word starts at 1.0, so the take is expected to open a tenth of a second earlier.
    EXPECT_NEAR(takes[0].start, 0.9, 1e-9);
    // Detection again: the same takes but for their identities.
    auto again = RollSplitter::detect(roll(12, words), RollAudio{});
    ASSERT_EQ(again.size(), 3u);
    // Each detection draws fresh random ids; copying the id across lets the rest of the take be
    // compared field by field.
    EXPECT_NE(again[0].id, takes[0].id);
    again[0].id = takes[0].id;
    EXPECT_EQ(again[0], takes[0]);
}

TEST(TakesInARoll, RepeatedOpeningAfterABreathSplits) {
    // The first line's four words end at 1.46 s. Starting the repeat at 2.9 leaves a 1.44 s pause
    // and gives two takes; starting it at 1.6 leaves only 0.14 s and gives one take.
    for (const auto& [second, expected] : {std::pair{2.9, 2u}, std::pair{1.6, 1u}}) {
        std::vector<TranscriptWord> words;
        say(words, 1.0, "here is the lens", 0.1, 0.02);
        say(words, second, "here is the lens and it is sharp", 0.1, 0.02);
        const auto takes = RollSplitter::detect(roll(6, words), RollAudio{});
        EXPECT_EQ(takes.size(), expected) << second << ::testing::PrintToString(texts(takes));
    }
}

TEST(TakesInARoll, SeparateMaterialKeepsItsOrderAndGroups) {
    std::vector<TranscriptWord> words;
    say(words, 1.0, "the river runs cold in winter");
    say(words, 6.0, "our bakery opens at six every morning");
    say(words, 11.0, "the river runs cold in the winter");
    // The third line differs from the first by one word yet joins its group, while the bakery line
    // between them gets a group of its own, and the takes stay in time order.
    const auto takes = RollSplitter::detect(roll(15, words), RollAudio{});
    ASSERT_EQ(takes.size(), 3u);
    EXPECT_EQ(takes[0].group, 0);
    EXPECT_EQ(takes[1].group, 1);
    EXPECT_EQ(takes[2].group, 0);
}

TEST(TakesInARoll, SilenceWithinADeliveryAndShortRuns) {
    // Loudness alone: voiced tenths with an unvoiced stretch of 18 (kept) or 19 (split).
    for (const auto& [silence, expected] : {std::pair{18, 1u}, std::pair{19, 2u}}) {
        RollAudio audio;
        // There is one level per tenth of a second over the 20 s roll, with -70 standing for
        // silence and -20 for voice.
        audio.levels.assign(200, -70.0f);
        for (int i = 10; i < 30; ++i) audio.levels[static_cast<std::size_t>(i)] = -20;
        // The second voiced run of 30 tenths starts after the gap, so 1.8 s of silence keeps one
        // take and 1.9 s splits it into two.
        for (int i = 30 + silence; i < 60 + silence; ++i) audio.levels[static_cast<std::size_t>(i)] = -20;
        EXPECT_EQ(RollSplitter::detect(roll(20, {}), audio).size(), expected) << silence;
    }
    // A 0.5 s run needs two words.
    std::vector<TranscriptWord> one;
    say(one, 2.0, "yes", 0.4);
    // A single 0.4 s word gives no take at all.
    EXPECT_TRUE(RollSplitter::detect(roll(5, one), RollAudio{}).empty());
    std::vector<TranscriptWord> two;
    // Two 0.2 s words with no gap also span 0.4 s, yet they count as a take.
    say(two, 2.0, "yes sir", 0.2, 0.0);
    EXPECT_EQ(RollSplitter::detect(roll(5, two), RollAudio{}).size(), 1u);
    // A roll of zero duration yields nothing, even with the same words.
    EXPECT_TRUE(RollSplitter::detect(roll(0, two), RollAudio{}).empty());
}

TEST(TakesInARoll, LongRollLastMinuteEndsAtTheDuration) {
    RollAudio audio;
    audio.levels.assign(12000, -80.0f);
    // The voiced stretch covers tenths 11950 to 11999, that is from 1195.0 s to the roll's end at
    // 1200 s; the take is expected to start 0.1 s before the voice.
    for (std::size_t i = 11950; i < 12000; ++i) audio.levels[i] = -20;
    const auto takes = RollSplitter::detect(roll(1200, {}), audio);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_NEAR(takes[0].start, 1194.9, 1e-6);
    EXPECT_DOUBLE_EQ(takes[0].end, 1200.0);
}

// Every word of the roll inside a take's range is in its text: the last word ending exactly at the
// take's end, or running past it as the roll stops; a word that starts only after the roll's end
// was not recorded in it.
TEST(TakesInARoll, EveryWordInsideTheTakeIsKept) {
    struct Case {
        const char* what;
        double duration;
        std::string text;
    };
    const std::vector<Case> cases{
        {"ends exactly at the take's end", 2.7, "so every frame feels alive."},
        {"crosses the take's end", 2.55, "so every frame feels alive."},
        {"starts at the roll's end", 2.4, "so every frame feels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TranscriptWord> words;
        // The last word, "alive.", from 2.4 s to 2.7 s.
        say(words, 1.0, "so every frame feels alive.", 0.3, 0.05);
        // Guards the case table: its durations 2.7, 2.55 and 2.4 are the last word's end, a point
        // inside that word and its start.
        ASSERT_DOUBLE_EQ(words.back().start + words.back().duration, 2.7);
        const auto takes = RollSplitter::detect(roll(c.duration, words), RollAudio{});
        ASSERT_EQ(takes.size(), 1u) << ::testing::PrintToString(texts(takes));
        EXPECT_EQ(takes[0].text, c.text);
        // In every case the take's end is held to the roll's duration.
        EXPECT_DOUBLE_EQ(takes[0].end, c.duration);
    }
}

TEST(TakesInARoll, SlowCueIsNoCue) {
    std::vector<TranscriptWord> words;
    say(words, 1.0, "here is the new lens");
    // "go" runs from 3.2 to 4.4 s and "again" from 5.2 to 6.4 s; spoken this slowly, the words are
    // expected to remain in some take's text.
    say(words, 3.2, "go again", 1.2, 0.8);  // spans 3.2 s
    say(words, 7.0, "here is the new lens");
    const auto takes = RollSplitter::detect(roll(10, words), RollAudio{});
    const bool spoken = std::any_of(takes.begin(), takes.end(), [](const RollTake& t) { return t.text.find("go again") != std::string::npos; });
    EXPECT_TRUE(spoken) << ::testing::PrintToString(texts(takes));
}

TEST(SplitTakesShoot, AssemblesPassagesHeroFirst) {
    VideoClip source = roll(30, {});
    source.audio.crewComments = {CrewComment{.id = Uuid::random(), .timestamp = 3, .text = "nice", .sentiment = CrewReactionSentiment::positive, .scoreDelta = 1},
                                 CrewComment{.id = Uuid::random(), .timestamp = 25, .text = "later", .sentiment = CrewReactionSentiment::direction, .scoreDelta = 0}};
    // The fields are given by position: id, start, end, text, group, a score and the preferred
    // flag.
    const std::vector<RollTake> takes = {
        RollTake{Uuid::random(), 1, 6, "line one", 0, 10, false},
        RollTake{Uuid::random(), 8, 12, "line two", 1, 9, true},
        RollTake{Uuid::random(), 14, 20, "line one again", 0, 12, false},
    };
    const ShootSession shoot = RollSplitter::assembly(source, takes);
    EXPECT_EQ(shoot.name, "A001.mov \u2013 Split Takes");
    ASSERT_EQ(shoot.clips.size(), 3u);
    ASSERT_EQ(shoot.takeGroups.size(), 2u);
    EXPECT_EQ(shoot.takeGroups[0].label, "Passage 1");
    EXPECT_EQ(shoot.takeGroups[1].label, "Passage 2");
    // Passage 1: no preferred take, the higher score (take 3) leads.
    const VideoClip& hero = shoot.clips[0];
    const VideoClip& alternate = shoot.clips[1];
    // Take numbers count from one in roll order, so the third take is Take 3 even though it leads
    // its passage.
    EXPECT_EQ(hero.id, takes[2].id);
    EXPECT_EQ(hero.fileName, "A001.mov \u00B7 Take 3");
    EXPECT_EQ(hero.takeNumber, 3);
    EXPECT_EQ(hero.takeRank, 1);
    EXPECT_EQ(hero.assignedTrack, 1);
    EXPECT_EQ(hero.cleanOut, 20);
    EXPECT_EQ(alternate.takeRank, 2);
    EXPECT_EQ(alternate.assignedTrack, 2);
    // The alternate keeps its own range of 1 to 6 s, because its 5 s are already under the hero's
    // 6 s.
    EXPECT_EQ(alternate.cleanIn, 1);
    EXPECT_EQ(alternate.cleanOut, 6);  // shorter than the hero already
    EXPECT_EQ(alternate.decision, CullDecision::keep);
    // The crew comment at 3 s falls inside take 1's range of 1 to 6 s and goes with that clip; the
    // comment at 25 s lies in no take.
    ASSERT_EQ(alternate.audio.crewComments.size(), 1u);
    EXPECT_TRUE(hero.audio.crewComments.empty());
    EXPECT_EQ(shoot.takeGroups[0].clipIDs, (std::vector<Uuid>{takes[2].id, takes[0].id}));
    EXPECT_EQ(shoot.takeGroups[0].heroClipID, takes[2].id);
    // The passage's line is taken from its hero, not from its earliest take.
    EXPECT_EQ(shoot.takeGroups[0].canonicalLine, "line one again");
    EXPECT_EQ(shoot.takeGroups[0].averageDuration, 6);
    EXPECT_EQ(shoot.clips[2].takeGroupID, shoot.takeGroups[1].id);

    // A hero shorter than its alternate cuts the alternate's clean out.
    std::vector<RollTake> cut = takes;
    cut[2].preferred = true;
    cut[2].end = 16;
    // With take 3 preferred and cut to 14 to 16 s, the hero lasts 2 s, so the alternate's clean
    // out becomes its start of 1 plus 2.
    EXPECT_EQ(RollSplitter::assembly(source, cut).clips[1].cleanOut, 3);
}

TEST(SplitTakesShoot, RefusesTooFewTakesAndRangesOutsideTheRoll) {
    const VideoClip source = roll(10, {});
    const RollTake inside{Uuid::random(), 1, 4, "", 0, 1, true};
    try {
        // A single take is refused before any range is checked.
        RollSplitter::assembly(source, {inside});
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "At least two detected takes are needed for a split timeline.");
        EXPECT_EQ(e.domain(), "Orvane.Offload");
    }
    try {
        // The second take ends at 11 s, past the end of the 10 s roll.
        RollSplitter::assembly(source, {inside, RollTake{Uuid::random(), 5, 11, "", 1, 1, true}});
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "A take range is outside the source roll.");
    }
}

TEST(RollInspection, UnreadableSoundBecomesTheIssueAndSilenceGivesNoTakes) {
    TempFolder folder;
    VideoClip clip = roll(3, {});
    // Seeded so that the failed scan can be seen to clear it.
    clip.mainsHum = HumFinding{50, 1};
    // Only a header-like prefix is written, so the file holds no decodable audio.
    writeFile(folder / "broken.wav", std::string("RIFF....WAVEjunk"));
    RollSplitter::inspect(clip, folder / "broken.wav");
    EXPECT_FALSE(clip.rollTakes);
    EXPECT_FALSE(clip.mainsHum);
    EXPECT_FALSE(clip.audioGateAlerts);
    ASSERT_TRUE(clip.rollAudioIssue);
    // rfind from position 0 checks that the issue message starts with this prefix.
    EXPECT_EQ(clip.rollAudioIssue->rfind("Audio scan incomplete \u00B7 ", 0), 0u);

    const auto silent = folder / "silent.wav";
    // Writes 48000 zero-valued samples at 8000 Hz over two channels.
    media::writeMovie(silent, media::MovieRecipe{std::nullopt, {media::AudioTrackRecipe{media::AudioCodec::pcm16, 8000, 2, std::vector<float>(48000, 0.0f)}}, {}});
    // The same clip is reused, so this inspection must also clear the issue left by the first one.
    RollSplitter::inspect(clip, silent);
    ASSERT_TRUE(clip.rollTakes);
    EXPECT_TRUE(clip.rollTakes->empty());
    EXPECT_FALSE(clip.rollAudioIssue);
    ASSERT_TRUE(clip.audioGateAlerts);
}
