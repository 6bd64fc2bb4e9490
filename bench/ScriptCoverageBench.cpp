// Coverage of a whole board: 1,000 script lines (every fifth a shot row) against 2,000 analysed
// clips with 150-word transcripts and 20 shot moments each, beside one plain pass of the word
// tokenizer over the same transcripts and labels.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "production/ScriptCoverage.h"
#include "words/ProductionMedia.h"

using namespace orvane;

namespace {

const std::vector<std::string> kVocabulary = {
    "we",    "leave", "at",     "dawn",  "the",    "river", "is",    "cold",  "tonight", "bring", "coffee", "and",
    "rope",  "she",   "never",  "saw",   "mirror", "again", "train", "late",  "station", "rain",  "door",   "open",
    "quiet", "lamp",  "street", "north", "window", "glass", "bread", "knife", "letter",  "field", "horse",  "storm"};
const std::vector<std::string> kLabels = {"sky",   "outdoor", "sunset", "night", "person face", "looking sideways profile",
                                          "lake",  "forest",  "car",    "road",  "kitchen",     "A004"};

}  // namespace

int main() {
    std::mt19937 random(19);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };

    std::vector<VideoClip> clips(2000);
    for (auto& clip : clips) {
        clip.id = Uuid::random();
        clip.fileName = "A001_C" + std::to_string(&clip - clips.data()) + ".mov";
        clip.duration = 90;
        clip.fps = 25;
        clip.cleanOut = 90;
        std::string transcript;
        for (int w = 0; w < 150; ++w) {
            const std::string word = pick(kVocabulary);
            clip.audio.words.push_back(TranscriptWord{Uuid::random(), word, 0.5 * w, 0.4, 0.9, false});
            transcript += (w ? " " : "") + word;
        }
        clip.audio.transcript = transcript;
        std::vector<ShotMoment> moments;
        for (int m = 0; m < 20; ++m) moments.push_back(ShotMoment{4.0 * m, {pick(kLabels), pick(kLabels)}});
        clip.shotMoments = moments;
    }
    std::vector<ScriptLine> lines(1000);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].id = Uuid::random();
        lines[i].shot = i % 5 == 0;
        const int count = lines[i].shot ? 3 : 6;
        for (int w = 0; w < count; ++w) lines[i].text += (w ? " " : "") + (lines[i].shot ? pick(kLabels) : pick(kVocabulary));
    }

    using Clock = std::chrono::steady_clock;
    const auto wordsStart = Clock::now();
    std::size_t tokens = 0;
    for (const auto& clip : clips) {
        tokens += ProductionMedia::words(clip.audio.transcript).size();
        for (const auto& moment : *clip.shotMoments)
            for (const auto& label : moment.labels) tokens += ProductionMedia::words(label).size();
    }
    const double wordsSeconds = std::chrono::duration<double>(Clock::now() - wordsStart).count();

    const auto coverStart = Clock::now();
    std::size_t covered = 0;
    for (const auto& line : lines) covered += ProductionMedia::coverage(line, clips).status == "Covered";
    const double coverSeconds = std::chrono::duration<double>(Clock::now() - coverStart).count();

    std::printf("words pass over transcripts and labels: %.3f s (%zu tokens)\n", wordsSeconds, tokens);
    std::printf("coverage of 1000 lines against 2000 clips: %.3f s (%zu covered)\n", coverSeconds, covered);
    std::printf("ratio: %.1f x the words pass (goal: at most 5 x)\n", coverSeconds / wordsSeconds);
    return 0;
}
