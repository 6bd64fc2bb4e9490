/*
 * Builds the phrases said around a take on set (the fixed calls, plus six slate patterns for each
 * number from one to twenty) and keeps only those whose every word passes `known`. The kept
 * phrases become either ARPA bigram text or a JSGF grammar. onSetLanguageModel wraps each phrase
 * in "<s>" and "</s>", counts unigrams and bigrams, and writes discounted bigram probabilities
 * with unigram back-off weights. callGrammar uses the calls alone, as one alternation that may
 * repeat up to three times.
 */
#include "platform/speech/OnSetLanguageModel.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orvane::speech {

namespace {

// Words within a phrase are single-space separated; callGrammar copies each phrase verbatim into
// the grammar.
constexpr std::string_view calls[] = {
    "rolling", "roll sound", "sound speed", "camera speed", "speed", "rolling speed", "mark it", "marker",
    "second marker", "soft sticks", "tail slate", "action", "background action", "cut", "reset", "back to one",
    "going again", "check the gate", "print it", "moving on", "that's a wrap", "that was great",
    "that one was great", "ooh that one was great", "that's the one", "nailed it", "loved that", "love it",
    "money", "keeper", "we got it", "perfect", "brilliant", "awesome", "golden", "yes", "let's go again",
    "go again", "one more", "from the top", "start over", "let me redo", "redo that", "sorry", "my bad",
    "hold for sound", "hold for plane", "airplane", "plane", "truck", "buzz",
};

constexpr std::string_view numbers[] = {
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
};

// Stream extraction splits on any run of whitespace, so no empty words come out.
std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<std::vector<std::string>> sentences() {
    std::vector<std::vector<std::string>> out;
    for (auto c : calls) out.push_back(splitWords(c));
    for (auto n : numbers) {
        const std::string num(n);
        // The same number fills both slots, so "scene three take three" is produced but never
        // "scene three take four".
        for (const std::string& s : {"take " + num, "take " + num + " marker", "scene " + num, "roll " + num,
                                     "scene " + num + " take " + num, "scene " + num + " take " + num + " mark it"})
            out.push_back(splitWords(s));
    }
    return out;
}

}  // namespace

std::string onSetLanguageModel(const std::function<bool(std::string_view)>& known) {
    // Absolute discounting with a back-off to unigrams: enough for a model that is only mixed in.
    constexpr double discount = 0.5;
    std::map<std::string, double> unigrams;
    std::map<std::pair<std::string, std::string>, double> bigrams;
    for (const auto& words : sentences()) {
        bool usable = true;
        // One word failing `known` drops the whole phrase; the short-circuit means `known` is not
        // asked about the words after it.
        for (const auto& w : words) usable = usable && known(w);
        if (!usable) continue;
        std::vector<std::string> seq{"<s>"};
        seq.insert(seq.end(), words.begin(), words.end());
        seq.push_back("</s>");
        for (const auto& w : seq) unigrams[w] += 1;
        for (std::size_t i = 1; i < seq.size(); ++i) bigrams[{seq[i - 1], seq[i]}] += 1;
    }
    double total = 0;
    // The total counts every token, the "<s>" and "</s>" markers included.
    for (const auto& [w, c] : unigrams) total += c;
    std::map<std::string, double> historyCount;
    std::map<std::string, std::set<std::string>> followers;
    // historyCount is the bigram mass leaving each word and followers its distinct next words;
    // "</s>" never starts a bigram, so it gets a back-off of 0.
    for (const auto& [pair, c] : bigrams) {
        historyCount[pair.first] += c;
        followers[pair.first].insert(pair.second);
    }

    std::string arpa = fmt::format("\\data\\\nngram 1={}\nngram 2={}\n\n\\1-grams:\n", unigrams.size(), bigrams.size());
    for (const auto& [w, c] : unigrams) {
        // The sentence start is never predicted.
        const double logProb = w == "<s>" ? -99.0 : std::log10(c / total);
        double backoff = 0;
        if (auto f = followers.find(w); f != followers.end()) {
            // With every phrase kept, "take" is followed by each of the 20 numbers 4 times, giving
            // 0.5 * 20 / 80 = 0.125 of its mass left for back-off.
            const double leftOver = discount * static_cast<double>(f->second.size()) / historyCount[w];
            double seen = 0;
            for (const auto& next : f->second) seen += unigrams[next] / total;
            // The left-over mass is spread over the unigrams not seen after the word, scaled by
            // their share; the 1e-6 floor keeps the division finite when the followers hold nearly
            // all unigram mass.
            backoff = std::log10(leftOver / std::max(1.0 - seen, 1e-6));
        }
        arpa += fmt::format("{:.4f} {} {:.4f}\n", logProb, w, backoff);
    }
    arpa += "\n\\2-grams:\n";
    // Every count is at least 1, so c - 0.5 stays positive; "take three" counted 4 times gives
    // log10(3.5 / 80).
    for (const auto& [pair, c] : bigrams)
        arpa += fmt::format("{:.4f} {} {}\n", std::log10((c - discount) / historyCount[pair.first]), pair.first,
                            pair.second);
    arpa += "\n\\end\\\n";
    return arpa;
}

std::string callGrammar(const std::function<bool(std::string_view word)>& known) {
    std::string alternatives;
    for (auto c : calls) {
        const auto words = splitWords(c);
        bool usable = true;
        for (const auto& w : words) usable = usable && known(w);
        if (!usable) continue;
        if (!alternatives.empty()) alternatives += " | ";
        alternatives += c;
    }
    if (alternatives.empty()) return {};
    // The public rule takes one call and up to two more, so two or three calls said in a row match
    // as one utterance.
    return fmt::format("#JSGF V1.0;\ngrammar calls;\n<call> = {};\npublic <calls> = <call> [<call>] [<call>];\n",
                       alternatives);
}

}  // namespace orvane::speech
