/*
 * Turns a clip's transcript into an analysis: word timings, stumble and long-pause counts, at most
 * one crew comment, and the talent's line with its speaking rate and a vocal confidence score.
 * analyzeTranscript runs its steps in order over one vector of words. It builds evenly spread
 * words when only bare text is given, marks fillers and repeats, and looks for a gap where a crew
 * remark may begin. It then matches the praise table and then the reset table against that tail
 * and against the whole text, and measures the talent's words before any cut. When the words give
 * no usable span, confidence comes from the per-second audio levels instead.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"
#include "platform/core/CharacterClasses.h"
#include "platform/core/Graphemes.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"
#include "platform/core/Uuid.h"
#include "platform/core/Words.h"

namespace orvane::AudioAndSpeechAnalyzer {

namespace {

constexpr std::array<std::string_view, 12> fillerTokens = {"um", "umm", "uh", "uhh", "er", "err",
                                                           "ah", "ahh", "hmm", "hm", "erm", "like"};

// A table row: `phrase` is searched for by plain substring in normalised text, not on word bounds,
// and `delta` becomes the comment's scoreDelta.
struct CrewPhrase {
    std::string_view phrase;
    double delta;
};

// Order matters: the first row that matches wins.
constexpr std::array<CrewPhrase, 20> crewPraisePhrases = {{
    {"ooh that one was great", 18}, {"that one was great", 16}, {"that was great", 14}, {"that's the one", 16},
    {"thats the one", 16},          {"nailed it", 15},          {"print it", 16},       {"loved that", 14},
    {"love it", 13},                {"money", 13},              {"keeper", 14},         {"we got it", 14},
    {"moving on", 12},              {"check the gate", 15},     {"perfect", 12},        {"brilliant", 12},
    {"awesome", 11},                {"golden", 13},             {"ooh", 9},             {"yes", 7},
}};

// Negative deltas; as with praise, the loop stops at the first matching row, so "let's go again"
// is taken before the shorter "go again" it contains.
constexpr std::array<CrewPhrase, 17> crewResetPhrases = {{
    {"let's go again", -14}, {"lets go again", -14}, {"go again", -12},   {"one more", -9},
    {"from the top", -12},   {"start over", -14},    {"let me redo", -14}, {"redo that", -14},
    {"sorry", -10},          {"my bad", -12},        {"hold for sound", -15}, {"hold for plane", -15},
    {"airplane", -12},       {"plane", -10},         {"truck", -10},       {"buzz", -10},
    {"reset", -10},
}};

// A word as compared: lower case, punctuation and white space trimmed from both ends.
std::string wordToken(std::string_view text) {
    return Unicode::trimmedPunctuationAndWhitespace(Unicode::lowercased(text));
}

// Compares the already trimmed, lower-cased token, so "Um," counts as "um".
bool isFiller(std::string_view token) {
    return std::find(fillerTokens.begin(), fillerTokens.end(), token) != fillerTokens.end();
}

// Lower case; everything but letters, marks, digits, spaces, tabs and the straight apostrophe
// becomes a space; runs of spaces fold to one, none at either end.
std::string normalizeForPhraseMatch(std::string_view text) {
    const std::string lower = Unicode::lowercased(text);
    std::string out;
    bool pendingSpace = false;
    std::size_t offset = 0;
    while (offset < lower.size()) {
        const auto scalar = Utf8::next(lower, offset);
        // A scalar that does not decode is treated as a space.
        const char32_t c = scalar.value_or(U' ');
        const bool kept = c == U'\'' || Unicode::isLetterMarkOrNumber(c);
        if (!kept) {
            // Spaces, tabs and everything replaced by a space separate the chunks.
            pendingSpace = true;
            continue;
        }
        // No space is written before the first kept character, and a pending space at the end is
        // dropped: "  Print it!! " gives "print it".
        if (pendingSpace && !out.empty()) out += ' ';
        pendingSpace = false;
        Utf8::append(out, c);
    }
    return out;
}

std::string joinedTexts(std::span<const TranscriptWord> words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i].text;
    }
    return out;
}

// The first letter of every space-separated word upper-case, the rest lower-case; the phrases are ASCII.
std::string capitalized(std::string_view phrase) {
    // Only ASCII case is changed: "that's the one" gives "That's The One", because the apostrophe
    // does not start a word.
    std::string out(phrase);
    bool startOfWord = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            startOfWord = true;
            continue;
        }
        c = static_cast<char>(startOfWord ? std::toupper(u) : std::tolower(u));
        startOfWord = false;
    }
    return out;
}

// Finds the first run of consecutive words whose trimmed tokens equal the phrase's words in order,
// and returns the first word's start. For example, words "Nailed" and "it!" match "nailed it".
std::optional<double> findPhraseTimestamp(std::string_view phrase, std::span<const TranscriptWord> words) {
    const std::vector<std::string> tokens = Words::spaced(phrase);
    if (tokens.empty() || words.size() < tokens.size()) return std::nullopt;
    for (std::size_t s = 0; s + tokens.size() <= words.size(); ++s) {
        bool all = true;
        for (std::size_t j = 0; j < tokens.size() && all; ++j) all = tokens[j] == wordToken(words[s + j].text);
        if (all) return words[s].start;
    }
    return std::nullopt;
}

// Uses only the seconds at or above the speech threshold, and gives 50 when there are none. Level
// maps a mean of -36..-14 dB onto 0..1, and steadiness reaches 0 at a 14 dB spread. A mean of -25
// dB with sigma 7 gives (0.55*0.5+0.45*0.5)*100 = 50, and the result is clamped to 15..92.
double confidenceFromLevels(std::span<const PerSecondAudio> perSecond, double threshold) {
    std::vector<double> levels;
    for (const auto& s : perSecond)
        if (s.rmsDB >= threshold) levels.push_back(s.rmsDB);
    if (levels.empty()) return 50;
    double mean = 0;
    for (double v : levels) mean += v;
    mean /= static_cast<double>(levels.size());
    double variance = 0;
    for (double v : levels) variance += (v - mean) * (v - mean);
    const double sigma = std::sqrt(variance / static_cast<double>(levels.size()));
    const double level = std::min(std::max((mean + 36) / 22, 0.0), 1.0);
    const double steadiness = std::max(1 - sigma / 14, 0.0);
    return std::max(std::min((0.55 * level + 0.45 * steadiness) * 100, 92.0), 15.0);
}

}  // namespace

TranscriptAnalysis analyzeTranscript(const TranscriptInput& input) {
    TranscriptAnalysis result;
    const double d = input.duration;

    // A. Words from a bare transcript, spread evenly over the clip.
    std::vector<TranscriptWord> words(input.words.begin(), input.words.end());
    // Words are built only when no timed words came in and the transcript is not blank.
    if (words.empty() && !Unicode::trimmedWhitespace(input.transcript).empty()) {
        const auto tokens = Words::spaced(input.transcript);
        const double n = static_cast<double>(std::max<std::size_t>(tokens.size(), 1));
        // The words are spread over 85% of the clip, at least 1 s. With d=10 and 5 tokens: step
        // 1.7, lead 0.3, length 1.445, so the starts are 0.3, 2.0, 3.7, 5.4 and 7.1. The 0.255 s
        // gaps then make neither a long pause nor a split.
        const double step = std::max(0.85 * d, 1.0) / n;
        const double lead = std::min(0.05 * d, 0.3);
        const double length = std::max(0.85 * step, 0.12);
        for (std::size_t i = 0; i < tokens.size(); ++i)
            words.push_back({.id = Uuid::random(),
                             .text = tokens[i],
                             .start = step * static_cast<double>(i) + lead,
                             .duration = length,
                             .confidence = 0.88,
                             .isFillerOrStumble = false});
    }

    // B. Fillers, repeated words and long pauses.
    std::string previousToken;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto& word = words[i];
        const std::string token = wordToken(word.text);
        // A repeat needs more than one grapheme, so "a a" is not a stumble. A word that is both a
        // filler and a repeat is counted once.
        const bool repeat = !token.empty() && token == previousToken && Unicode::graphemeCount(token) > 1;
        if (isFiller(token) || repeat) {
            word.isFillerOrStumble = true;
            ++result.stumbleCount;
        }
        if (i > 0) {
            // The gap is measured from the previous word's end. Gaps of 3 s or more are not
            // counted as pauses.
            const double gap = word.start - (words[i - 1].start + words[i - 1].duration);
            if (gap >= 0.65 && gap < 3.0) ++result.longPauseCount;
        }
        // A word of punctuation alone neither repeats nor breaks a repeat.
        if (!token.empty()) previousToken = token;
    }

    // C. The full transcript.
    result.fullTranscript = input.transcript.empty() ? joinedTexts(words) : std::string(input.transcript);
    const std::string fullText = normalizeForPhraseMatch(result.fullTranscript);

    // D. A crew remark after the last clear gap in the second half of the words.
    const std::size_t n = words.size();
    std::optional<std::size_t> split;
    if (n >= 4) {
        // The search runs from the last word down to n/2 and takes the latest gap of at least 0.45
        // s. Since n >= 4, k stays at 2 or more, so k-1 is valid; with n=6 it tries k=5, 4 and 3.
        for (std::size_t k = n - 1; k >= n / 2; --k) {
            const double gap = words[k].start - (words[k - 1].start + words[k - 1].duration);
            if (gap >= 0.45) {
                split = k;
                break;
            }
        }
    }
    // Without a split the whole transcript serves as the tail, and the default time is 2 s before
    // the end.
    const std::string crewText =
        split ? joinedTexts(std::span(words).subspan(*split)) : result.fullTranscript;
    const double defaultTime = split ? words[*split].start : std::max(d - 2, 0.0);
    const std::string tailText = normalizeForPhraseMatch(crewText);

    // E. At most one crew comment: praise first, then a reset.
    std::size_t talentCount = n;
    // talentCount stays at all words unless a remark is taken from the tail after a split.
    auto comment = [&](double time, std::string text, CrewReactionSentiment sentiment, double delta) {
        result.crewComments.push_back(
            {.id = Uuid::random(), .timestamp = time, .text = std::move(text), .sentiment = sentiment, .scoreDelta = delta});
    };
    bool found = false;
    for (const auto& row : crewPraisePhrases) {
        if (tailText.find(row.phrase) != std::string::npos) {
            // Each row is checked against the tail before the full text, and a tail match uses the
            // default time. After a split the comment text is the tail's words as spoken.
            comment(defaultTime, split ? crewText : capitalized(row.phrase), CrewReactionSentiment::positive, row.delta);
            if (split) talentCount = *split;
            found = true;
            break;
        }
        // Outside the tail, only phrases worth 13 or more count; "yes" or "perfect" elsewhere in
        // the line is ignored.
        if (row.delta >= 13 && fullText.find(row.phrase) != std::string::npos) {
            comment(findPhraseTimestamp(row.phrase, words).value_or(defaultTime), capitalized(row.phrase) + "!",
                    CrewReactionSentiment::positive, row.delta);
            found = true;
            break;
        }
    }
    for (std::size_t r = 0; !found && r < crewResetPhrases.size(); ++r) {
        const auto& row = crewResetPhrases[r];
        const bool inTail = tailText.find(row.phrase) != std::string::npos;
        if (!inTail && fullText.find(row.phrase) == std::string::npos) continue;
        // Without a split the tail is the whole text, so inTail can be true while the talent's
        // words stay whole.
        const bool fromTail = split && inTail;
        comment(findPhraseTimestamp(row.phrase, words).value_or(defaultTime),
                fromTail ? crewText : capitalized(row.phrase), CrewReactionSentiment::negative, row.delta);
        if (fromTail) talentCount = *split;
        found = true;
    }

    // H. The talent's line, its timing, rate and confidence.
    const std::span<const TranscriptWord> talent = std::span(words).first(talentCount);
    result.talentLine = Unicode::trimmedWhitespace(joinedTexts(talent));
    bool measuredFromWords = false;
    if (!talent.empty()) {
        const double s = talent.front().start;
        const double e = talent.back().start + talent.back().duration;
        result.talentSpeechStart = s;
        result.talentSpeechEnd = e;
        // Start and end are set for any talent words, but rate and score need a span over 0.3 s.
        // For example, 20 words over 8 s gives 150 wpm, with no pace penalty.
        if (e > s + 0.3) {
            const double rate = static_cast<double>(talent.size()) / (e - s) * 60;
            double meanConfidence = 0;
            for (const auto& w : talent) meanConfidence += w.confidence;
            meanConfidence /= static_cast<double>(talent.size());
            double pacePenalty = 0;
            // A rate of 75 gives 9 points, and 265 gives 21, capped at 18.
            if (rate < 95) pacePenalty = std::min((95 - rate) * 0.45, 22.0);
            else if (rate > 205) pacePenalty = std::min((rate - 205) * 0.35, 18.0);
            // Pauses and stumbles are counted over all words, the crew's included. A mean
            // confidence of 0.9 with one stumble gives 82.8 + 8 - 9.5 = 81.3 before clamping to
            // 5..100.
            const double score = meanConfidence * 92 + 8 - pacePenalty -
                                 (7.5 * static_cast<double>(result.longPauseCount) +
                                  9.5 * static_cast<double>(result.stumbleCount));
            result.speakingRateWPM = rate;
            result.vocalConfidenceScore = std::max(std::min(score, 100.0), 5.0);
            measuredFromWords = true;
        }
    }
    if (!measuredFromWords) {
        result.speakingRateWPM = 0;
        result.vocalConfidenceScore = confidenceFromLevels(input.perSecondAudio, input.speechThreshold);
    }
    // The returned words carry the filler and stumble flags, and the built timings when the input
    // had none.
    result.annotatedWords = std::move(words);
    return result;
}

}  // namespace orvane::AudioAndSpeechAnalyzer
