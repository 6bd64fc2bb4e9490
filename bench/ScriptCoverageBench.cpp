// Coverage of a whole board: 1,000 script lines (every fifth a shot row) against 2,000 analysed
// clips with 150-word transcripts and 20 shot moments each, beside one plain pass of the word
// tokenizer over the same transcripts and labels; then some lines again one by one, whose results
// must equal the board's.
//
//   ScriptCoverageBench [lines compared]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "production/ScriptCoverage.h"
#include "words/ProductionMedia.h"
#include "platform/core/Words.h"

using namespace orvane;

namespace {

const std::vector<std::string> kVocabulary = {
    "we",    "leave", "at",     "dawn",  "the",    "river", "is",    "cold",  "tonight", "bring", "coffee", "and",
    "rope",  "she",   "never",  "saw",   "mirror", "again", "train", "late",  "station", "rain",  "door",   "open",
    "quiet", "lamp",  "street", "north", "window", "glass", "bread", "knife", "letter",  "field", "horse",  "storm"};
const std::vector<std::string> kLabels = {"sky",   "outdoor", "sunset", "night", "person face", "looking sideways profile",
                                          "lake",  "forest",  "car",    "road",  "kitchen",     "A004"};

}  // namespace

int main(int argc, char** argv) {
    // Line by line is slow (every clip's words split again for every line, and the neighbourhoods
    // asked again for every shot row): only n lines spread over the board are compared, of both
    // kinds, n = 10 unless given.
    const std::size_t checked = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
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
    auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
    auto minMedian = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return std::pair{times.front(), times[times.size() / 2]};
    };
    // Five alternating runs of each: the machine is shared, so minimum and median are printed.
    std::vector<double> wordsTimes;
    std::vector<double> coverTimes;
    std::size_t tokens = 0;
    std::vector<ProductionMedia::Coverage> board;
    for (int run = 0; run < 5; ++run) {
        const auto wordsStart = Clock::now();
        tokens = 0;
        for (const auto& clip : clips) {
            tokens += Words::folded(clip.audio.transcript).size();
            for (const auto& moment : *clip.shotMoments)
                for (const auto& label : moment.labels) tokens += Words::folded(label).size();
        }
        wordsTimes.push_back(seconds(wordsStart));

        // The board prepares each clip's words once; line by line splits them again for every line.
        const auto coverStart = Clock::now();
        board.clear();
        board.reserve(lines.size());
        {
            ProductionMedia::CoverageBoard prepared(clips);
            for (const auto& line : lines) board.push_back(prepared.coverage(line));
        }
        coverTimes.push_back(seconds(coverStart));
    }
    const auto [wordsMin, wordsMedian] = minMedian(wordsTimes);
    const auto [coverMin, coverMedian] = minMedian(coverTimes);
    std::printf("words pass over transcripts and labels: min %.3f s, median %.3f s (%zu tokens)\n", wordsMin, wordsMedian, tokens);
    std::printf("coverage of 1000 lines against 2000 clips, one board: min %.3f s, median %.3f s\n", coverMin, coverMedian);
    std::printf("ratio: %.1f x the words pass by minimum, %.1f x by median (goal: at most 5 x)\n", coverMin / wordsMin,
                coverMedian / wordsMedian);
    std::fflush(stdout);

    const auto singleStart = Clock::now();
    std::size_t covered = 0;
    std::size_t differing = 0;
    std::size_t compared = 0;
    for (std::size_t k = 0; k < std::min(checked, lines.size()); ++k, ++compared) {
        const std::size_t i = k * (lines.size() / std::min(checked, lines.size())) + k % 5;
        const auto single = ProductionMedia::coverage(lines[i], clips);
        covered += single.status == "Covered";
        const bool same = single.status == board[i].status && single.reason == board[i].reason &&
                          single.second == board[i].second && single.candidates == board[i].candidates &&
                          single.clip.has_value() == board[i].clip.has_value() && (!single.clip || single.clip->id == board[i].clip->id);
        differing += !same;
    }
    const double singleSeconds = seconds(singleStart);

    std::printf("%zu of the lines line by line: %.3f s (%zu covered); lines whose results differ: %zu\n", compared, singleSeconds,
                covered, differing);
    return differing == 0 ? 0 : 1;
}
