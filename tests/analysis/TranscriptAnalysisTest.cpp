#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"

using namespace orvane;
using namespace orvane::AudioAndSpeechAnalyzer;

namespace {

struct Spoken {
    std::string text;
    double gapBefore = 0.25;  // seconds of silence before the word
};

// Words of 0.25 s each, every one after the gap given before it; confidence 0.9. Quarter seconds
// keep the times exact, so that a gap on a boundary is measured as written.
std::vector<TranscriptWord> timed(const std::vector<Spoken>& spoken) {
    std::vector<TranscriptWord> words;
    double t = 0;
    for (const auto& s : spoken) {
        if (!words.empty()) t += s.gapBefore;
        words.push_back({.id = Uuid::random(), .text = s.text, .start = t, .duration = 0.25, .confidence = 0.9});
        t += 0.25;
    }
    return words;
}

std::vector<TranscriptWord> timed(const std::string& line) {
    std::vector<Spoken> spoken;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        spoken.push_back({line.substr(start, end - start)});
        start = end + 1;
    }
    return timed(spoken);
}

TranscriptAnalysis run(const std::vector<TranscriptWord>& words, std::string_view transcript = "", double duration = 10) {
    return analyzeTranscript({.transcript = transcript, .words = words, .duration = duration});
}

}  // namespace

TEST(TranscriptAnalysis, CrewTailAfterAClearGapIsSplitOff) {
    const auto words = timed({{"We"}, {"engineered"}, {"this"}, {"lens"}, {"Ooh", 0.9}, {"that"}, {"one"}, {"was"}, {"great!"}});
    const std::string transcript = "We engineered this lens Ooh that one was great!";
    const auto split = run(words, transcript, 4);
    ASSERT_EQ(split.crewComments.size(), 1u);
    EXPECT_EQ(split.crewComments[0].text, "Ooh that one was great!");
    EXPECT_EQ(split.crewComments[0].timestamp, words[4].start);
    EXPECT_EQ(split.crewComments[0].scoreDelta, 18);
    EXPECT_EQ(split.crewComments[0].sentiment, CrewReactionSentiment::positive);
    EXPECT_EQ(split.talentLine, "We engineered this lens");
    EXPECT_EQ(split.talentSpeechEnd, words[3].end());
    EXPECT_EQ(split.fullTranscript, transcript);

    // The same words without the gap: no split, the bare phrase at the clip's end minus two seconds.
    const auto whole = run(timed(transcript), transcript, 4);
    ASSERT_EQ(whole.crewComments.size(), 1u);
    EXPECT_EQ(whole.crewComments[0].text, "Ooh That One Was Great");
    EXPECT_EQ(whole.crewComments[0].timestamp, 2.0);
    EXPECT_EQ(whole.talentLine, transcript);
}

TEST(TranscriptAnalysis, SplitNeedsFourWordsAndAGapInTheSecondHalf) {
    // Three words never split, whatever the gaps.
    const auto three = run(timed({{"keep"}, {"rolling", 1.0}, {"perfect", 1.0}}));
    EXPECT_EQ(three.talentLine, "keep rolling perfect");
    ASSERT_EQ(three.crewComments.size(), 1u);
    EXPECT_EQ(three.crewComments[0].text, "Perfect");
    EXPECT_EQ(three.crewComments[0].timestamp, 8.0);

    // A gap in the first half is no split: "perfect" is found in the whole text.
    const auto early = run(timed({{"perfect"}, {"we", 1.0}, {"ride"}, {"at"}, {"dawn"}, {"together"}}));
    EXPECT_EQ(early.talentLine, "perfect we ride at dawn together");
    ASSERT_EQ(early.crewComments.size(), 1u);
    EXPECT_EQ(early.crewComments[0].text, "Perfect");

    // 0.44 s is not a gap, 0.45 s is.
    const auto almost = run(timed({{"we"}, {"ride"}, {"at"}, {"dawn"}, {"keeper", 0.44}}));
    EXPECT_EQ(almost.talentLine, "we ride at dawn keeper");
    const auto gap = run(timed({{"we"}, {"ride"}, {"at"}, {"dawn"}, {"keeper", 0.45}}));
    EXPECT_EQ(gap.talentLine, "we ride at dawn");
    ASSERT_EQ(gap.crewComments.size(), 1u);
    EXPECT_EQ(gap.crewComments[0].text, "keeper");
    EXPECT_EQ(gap.crewComments[0].scoreDelta, 14);
}

TEST(TranscriptAnalysis, PraiseAndResetPhrases) {
    struct Case {
        const char* name;
        std::vector<Spoken> words;
        std::string text;
        double delta;
        std::string talentLine;
    };
    const std::vector<Case> cases = {
        // A strong praise phrase before a tail that holds none: found in the whole text, at its words.
        {"strong praise before the tail",
         {{"nailed"}, {"it"}, {"we"}, {"ride"}, {"at"}, {"dawn", 0.1}, {"rolling", 0.8}, {"on"}},
         "Nailed It!", 15, "nailed it we ride at dawn rolling on"},
        // Without a split, praise wins over a reset anywhere in the text.
        {"praise before reset", {{"perfect"}, {"go"}, {"again"}}, "Perfect", 12, "perfect go again"},
        // With a split, a weak praise phrase counts only in the tail: the reset in the tail wins.
        {"reset in the tail",
         {{"perfect"}, {"is"}, {"what"}, {"we"}, {"said"}, {"go", 0.6}, {"again"}},
         "go again", -12, "perfect is what we said"},
        // A reset outside the tail gives its capitalised phrase and keeps every word for the talent.
        {"reset outside the tail",
         {{"sorry"}, {"we"}, {"ride"}, {"at"}, {"dawn"}, {"rolling", 0.8}, {"on"}},
         "Sorry", -10, "sorry we ride at dawn rolling on"},
        // Substring matching: "yes" inside "yesterday", "plane" inside "airplane" (the earlier row wins).
        {"substring praise", {{"yesterday"}, {"was"}, {"fine"}}, "Yes", 7, "yesterday was fine"},
        {"earlier row wins", {{"an"}, {"airplane"}, {"passed"}}, "Airplane", -12, "an airplane passed"},
        // Apostrophes stay: "that's the one" matches, a typographic apostrophe does not.
        {"apostrophe", {{"That's"}, {"the"}, {"one!"}}, "That's The One", 16, "That's the one!"},
        {"typographic apostrophe", {{"That\u2019s"}, {"the"}, {"one"}}, "", 0, "That\u2019s the one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = timed(c.words);
        const auto result = run(words);
        EXPECT_EQ(result.talentLine, c.talentLine);
        if (c.text.empty()) {
            EXPECT_TRUE(result.crewComments.empty());
            continue;
        }
        ASSERT_EQ(result.crewComments.size(), 1u);
        EXPECT_EQ(result.crewComments[0].text, c.text);
        EXPECT_EQ(result.crewComments[0].scoreDelta, c.delta);
        EXPECT_EQ(result.crewComments[0].sentiment,
                  c.delta > 0 ? CrewReactionSentiment::positive : CrewReactionSentiment::negative);
    }
    // The strong praise is timed at its first word.
    const auto strong = run(timed(cases[0].words));
    EXPECT_EQ(strong.crewComments[0].timestamp, strong.annotatedWords[0].start);
}

TEST(TranscriptAnalysis, FillersStumblesAndPauses) {
    struct Case {
        std::vector<Spoken> words;
        std::vector<bool> marked;
        int longPauses;
    };
    const std::vector<Case> cases = {
        {{{"um"}, {"um"}}, {true, true}, 0},
        {{{"the"}, {"the"}}, {false, true}, 0},
        {{{"I"}, {"I"}}, {false, false}, 0},
        {{{"go,"}, {"go"}}, {false, true}, 0},
        // A word of punctuation alone neither repeats nor breaks a repeat.
        {{{"go"}, {"--"}, {"Go!"}}, {false, false, true}, 0},
        {{{"Like"}, {"this"}}, {true, false}, 0},
        {{{"a"}, {"b", 0.64}}, {false, false}, 0},
        {{{"a"}, {"b", 0.65}}, {false, false}, 1},
        {{{"a"}, {"b", 2.99}}, {false, false}, 1},
        {{{"a"}, {"b", 3.0}}, {false, false}, 0},
    };
    for (const auto& c : cases) {
        const auto result = run(timed(c.words));
        std::string trace;
        for (const auto& w : c.words) trace += w.text + " ";
        SCOPED_TRACE(trace);
        ASSERT_EQ(result.annotatedWords.size(), c.marked.size());
        int marked = 0;
        for (std::size_t i = 0; i < c.marked.size(); ++i) {
            EXPECT_EQ(result.annotatedWords[i].isFillerOrStumble, c.marked[i]) << i;
            marked += c.marked[i];
        }
        EXPECT_EQ(result.stumbleCount, marked);
        EXPECT_EQ(result.longPauseCount, c.longPauses);
    }
}

TEST(TranscriptAnalysis, BareTranscriptIsSpreadOverTheClip) {
    const auto result = run({}, "hello world", 10);
    ASSERT_EQ(result.annotatedWords.size(), 2u);
    EXPECT_DOUBLE_EQ(result.annotatedWords[0].start, 0.3);
    EXPECT_DOUBLE_EQ(result.annotatedWords[1].start, 4.55);
    for (const auto& w : result.annotatedWords) {
        EXPECT_DOUBLE_EQ(w.duration, 3.6125);
        EXPECT_EQ(w.confidence, 0.88);
    }
    EXPECT_EQ(result.fullTranscript, "hello world");
    EXPECT_EQ(result.talentLine, "hello world");

    // Given words are used as they are, and a missing transcript is their texts joined.
    const auto words = timed("take it slow");
    const auto given = run(words, "");
    EXPECT_EQ(given.fullTranscript, "take it slow");
    EXPECT_EQ(given.annotatedWords, words);
}

TEST(TranscriptAnalysis, ConfidenceFromWordsOrFromLevels) {
    // m words spread so that the rate is exactly what is asked: start 0, end m / rate minutes.
    auto atRate = [](int m, double wpm) {
        std::vector<TranscriptWord> words;
        const double span = m / wpm * 60;
        for (int i = 0; i < m; ++i)
            words.push_back({.id = Uuid::random(), .text = "word" + std::to_string(i), .start = span * i / m,
                             .duration = span / m, .confidence = 0.9});
        return words;
    };
    const auto steady = run(atRate(10, 150));
    EXPECT_NEAR(steady.speakingRateWPM, 150, 1e-9);
    EXPECT_NEAR(steady.vocalConfidenceScore, 90.8, 1e-9);
    EXPECT_NEAR(run(atRate(10, 60)).vocalConfidenceScore, 90.8 - 15.75, 1e-9);
    EXPECT_NEAR(run(atRate(10, 300)).vocalConfidenceScore, 90.8 - 18, 1e-9);

    // One word of 0.2 s: bounds set, no rate, confidence from the levels.
    const std::vector<TranscriptWord> one = {{.id = Uuid::random(), .text = "yes", .start = 1, .duration = 0.2, .confidence = 1}};
    const std::vector<PerSecondAudio> levels = {{.second = 0, .rmsDB = -20}, {.second = 1, .rmsDB = -20}, {.second = 2, .rmsDB = -70}};
    const auto single = analyzeTranscript({.transcript = "", .words = one, .duration = 3, .perSecondAudio = levels,
                                           .speechThreshold = -38});
    EXPECT_EQ(single.talentSpeechStart, 1.0);
    EXPECT_EQ(single.talentSpeechEnd, 1.2);
    EXPECT_EQ(single.speakingRateWPM, 0);
    // Level (−20 + 36) / 22, steady: (0.55 × 16/22 + 0.45) × 100.
    EXPECT_NEAR(single.vocalConfidenceScore, (0.55 * 16.0 / 22.0 + 0.45) * 100, 1e-9);

    // Nothing said: 50 without a level at the threshold, else 15 to 92.
    const auto silent = analyzeTranscript({.duration = 3, .perSecondAudio = levels, .speechThreshold = -10});
    EXPECT_EQ(silent.vocalConfidenceScore, 50);
    EXPECT_FALSE(silent.talentSpeechStart);
    EXPECT_EQ(silent.talentLine, "");
    const std::vector<PerSecondAudio> loud = {{.rmsDB = 0}, {.rmsDB = 0}};
    EXPECT_EQ(analyzeTranscript({.duration = 2, .perSecondAudio = loud, .speechThreshold = -38}).vocalConfidenceScore, 92);
    const std::vector<PerSecondAudio> erratic = {{.rmsDB = -38}, {.rmsDB = -38}, {.rmsDB = -38}, {.rmsDB = -38}, {.rmsDB = 0}};
    EXPECT_EQ(analyzeTranscript({.duration = 5, .perSecondAudio = erratic, .speechThreshold = -38}).vocalConfidenceScore, 15);

    // Pauses and stumbles of the crew tail count against the talent too; the floor is 5.
    auto stumbling = atRate(12, 150);
    for (auto& w : stumbling) w.text = "um";
    EXPECT_EQ(run(stumbling).vocalConfidenceScore, 5);
}
