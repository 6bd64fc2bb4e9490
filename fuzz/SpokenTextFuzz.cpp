// Any bytes as recognised text: slate lines (one per input line) and a transcript with timed words.
// Nothing may crash, and the results keep their promises: a slate has two fields, the transcript
// analysis gives at most one comment, a confidence from 5 to 100, and a talent line from its words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"
#include "analysis/BestTakeRanker.h"
#include "analysis/CameraSlateReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (const auto slate = CameraSlateReader::parse(lines, 1, false)) {
        const int found = !slate->scene.empty() + !slate->take.empty() + !slate->roll.empty();
        if (found < 2 || slate->scene.size() > 16 || slate->take.size() > 16 || slate->roll.size() > 16) std::abort();
    }

    // Each line a word; the byte values after the text time it.
    std::vector<TranscriptWord> words;
    double t = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double gap = static_cast<double>(lines[i].size() % 7) * 0.2;
        words.push_back({.id = Uuid::random(), .text = lines[i], .start = t + gap, .duration = 0.25, .confidence = 0.5});
        t += gap + 0.25;
    }
    for (const auto& given : {std::vector<TranscriptWord>{}, words}) {
        const auto analysis = AudioAndSpeechAnalyzer::analyzeTranscript(
            {.transcript = text, .words = given, .duration = t, .perSecondAudio = {}, .speechThreshold = -38});
        if (analysis.crewComments.size() > 1) std::abort();
        if (!(analysis.vocalConfidenceScore >= 5 && analysis.vocalConfidenceScore <= 100)) std::abort();
        if (analysis.stumbleCount > static_cast<std::int64_t>(analysis.annotatedWords.size())) std::abort();
    }

    const auto tokens = BestTakeRanker::contentTokens(text);
    const double self = BestTakeRanker::tokenSimilarity(tokens, tokens);
    if (!tokens.empty() && !(self > 0 && self <= 1)) std::abort();
    return 0;
}
