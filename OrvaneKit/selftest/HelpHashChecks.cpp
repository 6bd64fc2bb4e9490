/*
 * Runs three small groups of checks on one reporter: whether the packaged offline help page can be
 * read, whether XXHash64 matches two fixed test vectors and gives the same digest when fed in
 * uneven pieces, and whether transcript analysis separates a crew reaction from the talent's line.
 * helpHashAndCrewCommentChecks is the only entry point and calls the three groups in that order,
 * each recording its own checks on the shared reporter.
 */
#include "analysis/AudioAndSpeechAnalyzer.h"
#include "app/OrvaneHelp.h"
#include "model/TranscriptWord.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "selftest/Bytes.h"
#include "selftest/SelfTestGroups.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {

// True only when a help document path exists, its contents are valid UTF-8 and they contain the
// expected title element; no path, or a read that throws, yields false, so the check fails instead
// of throwing.
bool helpIsReadable() {
    const auto page = app::helpDocument();
    if (!page) return false;
    try {
        const std::string text = FileSystem::readContents(*page);
        return Utf8::isValid(text) && text.find("<title>Orvane Help</title>") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}


void hashChecks(Reporter& reporter) {
    // Both known digests use seed 0 and are compared as lower-case 16-digit hex strings.
    const std::string empty = XXHash64::hash({}, 0);
    reporter.check("XXHash64 empty vector", empty == "ef46db3751d8e999", "got " + empty);
    const std::string abc = XXHash64::hash(bytesOf("abc"), 0);
    reporter.check("XXHash64 'abc' vector", abc == "44bc2cf5ad770999", "got " + abc);

    // Pieces of 19, 47 and 34 bytes: none a multiple of the 32-byte stripe.
    std::vector<std::uint8_t> buffer(100);
    // Bytes 0 to 99, so each piece holds different content.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i);
    XXHash64 state(0);
    // 19 + 47 + 34 = 100: the pieces start at offsets 0, 19 and 66 and cover the buffer exactly.
    state.update(buffer.data(), 19);
    state.update(buffer.data() + 19, 47);
    state.update(buffer.data() + 66, 34);
    char streamed[17];
    // Formats finalize()'s 64-bit value the way hash() returns it, zero-padded to 16 hex digits
    // plus the terminator, so the two strings compare directly.
    std::snprintf(streamed, sizeof streamed, "%016llx", static_cast<unsigned long long>(state.finalize()));
    reporter.check("XXHash64 streaming chunk invariance", streamed == XXHash64::hash(buffer, 0));
}

// The talent's words end at 1.4 s ("lens" starts at 1.2 s and lasts 0.2 s), and the crew's words
// begin at 2.3 s. The analyser must then put the praise into crewComments, keep "great" out of
// talentLine, and end talent speech before 2.0 s.
void crewCommentChecks(Reporter& reporter) {
    struct Spoken {
        const char* text;
        double start, duration, confidence;
    };
    // The talent's line ends at 1.4 s; the crew reacts after a 0.9 s pause.
    const Spoken spoken[] = {{"We", 0.5, 0.15, 0.95},    {"engineered", 0.7, 0.25, 0.96}, {"this", 1.0, 0.15, 0.94},
                             {"lens", 1.2, 0.2, 0.95},   {"Ooh", 2.3, 0.2, 0.91},         {"that", 2.55, 0.15, 0.92},
                             {"one", 2.75, 0.15, 0.92},  {"was", 2.95, 0.15, 0.93},       {"great!", 3.15, 0.25, 0.94}};
    std::vector<TranscriptWord> words;
    for (const Spoken& s : spoken)
        words.push_back({.id = Uuid::random(), .text = s.text, .start = s.start, .duration = s.duration,
                         .confidence = s.confidence, .isFillerOrStumble = false});
    // Only the words and their timings are supplied; the per-second audio series is left empty.
    const auto analysis = AudioAndSpeechAnalyzer::analyzeTranscript(
        {.transcript = "We engineered this lens Ooh that one was great!", .words = words, .duration = 4.0,
         .perSecondAudio = {}, .speechThreshold = -38.0});

    reporter.check("Crew praise detected", !analysis.crewComments.empty() &&
                                               analysis.crewComments[0].sentiment == CrewReactionSentiment::positive &&
                                               analysis.crewComments[0].scoreDelta >= 14.0);
    reporter.check("Crew comment stripped from talent line",
                   Ascii::lowercased(analysis.talentLine).find("great") == std::string::npos);
    reporter.check("Talent speech end precedes crew comment",
                   analysis.talentSpeechEnd && *analysis.talentSpeechEnd < 2.0);
}

}  // namespace

void helpHashAndCrewCommentChecks(Reporter& reporter) {
    reporter.check("Offline Help menu document is packaged and readable", helpIsReadable());
    hashChecks(reporter);
    crewCommentChecks(reporter);
}

}  // namespace orvane::selftest
