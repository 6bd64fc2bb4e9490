/*
 * Checks roll audio and take splitting. Synthetic tones go through RollAudio for hum detection,
 * and a 1200-second WAVE is scanned by GateAudio and split by RollSplitter. Synthetic transcripts
 * then test repeated openings and spoken restarts. The resulting takes are round-tripped through
 * JSON, assembled into a shoot, exported to both timeline formats, and read back as XML.
 */
#include "analysis/GateAudio.h"
#include "analysis/RollAudio.h"
#include "analysis/RollSplitter.h"
#include "analysis/ShootWarnings.h"
#include "export/NLEProjectExporter.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "platform/media/WaveWriter.h"
#include "platform/xml/XmlDocument.h"
#include "selftest/ProductionSubSuites.h"
#include "selftest/SubSuiteHero.h"
#include "selftest/UhdExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace fs = std::filesystem;

namespace {

constexpr int kRollRate = 8000;

// `seconds` of a tone at `level` of full scale, 8 kHz, starting at phase 0, truncated toward zero.
std::vector<std::int16_t> samples(int hz, int seconds, double level) {
    // The 2π · hz · n / 8000 phase starts at 0. At level 0.1 the peak is about 3277.
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds) * kRollRate);
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = static_cast<std::int16_t>(level * 32767.0 *
                                           std::sin(2 * std::numbers::pi * static_cast<double>(hz) * static_cast<double>(n) / kRollRate));
    return out;
}

// A fresh roll fed block by block with the hum test, its partial last window measured without it.
RollAudio fed(std::initializer_list<std::vector<std::int16_t>> blocks) {
    RollAudio audio;
    for (const auto& block : blocks) audio.consume(block, true);
    audio.flush();
    return audio;
}

// Mono 16-bit PCM WAVE at 8 kHz, written one second at a time: silence, 215 Hz at seconds 1 to 3,
// 60 Hz at seconds 1186 to 1189, 1200 seconds in all.
void writeLongRoll(const fs::path& file) {
    const std::vector<std::int16_t> silence(kRollRate, 0);
    const std::vector<std::int16_t> voice = samples(215, 1, 0.1);
    const std::vector<std::int16_t> hum = samples(60, 1, 0.1);
    // 1200 × 8000 × 2 = 19,200,000 bytes, which fits in 32 bits. The header declares the full
    // length up front so that the data can then be streamed.
    constexpr std::uint32_t dataBytes = 1200u * kRollRate * 2u;
    const std::string header = media::waveHeader({.channels = 1, .sampleRate = kRollRate}, dataBytes);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::string bytes(kRollRate * 2, '\0');
    for (int second = 0; second < 1200; ++second) {
        const bool voiced = second >= 1 && second <= 3;
        const bool humming = second >= 1186 && second <= 1189;
        const auto& block = voiced ? voice : humming ? hum : silence;
        for (std::size_t n = 0; n < block.size(); ++n) {
            // Writes each sample little-endian, low byte first, reusing one second-sized buffer.
            const auto value = static_cast<std::uint16_t>(block[n]);
            bytes[2 * n] = static_cast<char>(value & 0xFF);
            bytes[2 * n + 1] = static_cast<char>(value >> 8);
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    // The stream's failure state persists, so a write that failed partway is caught here after
    // close.
    if (!out) throw Error::failure("Cannot write " + file.filename().string() + ".");
}

// One word per piece of the text, 0.28 s apart, 0.24 s long.
std::vector<TranscriptWord> words(const std::string& text, double start, double confidence) {
    std::vector<TranscriptWord> out;
    std::istringstream pieces(text);
    std::string piece;
    while (pieces >> piece) {
        // For "here is the lens" at 1, the words start at 1, 1.28, 1.56 and 1.84, and the last one
        // ends at 2.08.
        const double at = start + 0.28 * static_cast<double>(out.size());
        out.push_back({.id = Uuid::random(), .text = piece, .start = at, .duration = 0.24, .confidence = confidence});
    }
    return out;
}

template <typename... Lists>
std::vector<TranscriptWord> joined(Lists... lists) {
    std::vector<TranscriptWord> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

// The decimal integers among the values (an optional sign, digits only).
std::vector<long long> integers(const std::vector<std::string>& values) {
    std::vector<long long> out;
    for (const std::string& value : values) {
        std::string_view text = value;
        // Removes one leading '+', which from_chars does not accept; a leading '-' it accepts.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        long long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The whole text must parse, so "+12" gives 12 while "3.5" and the empty string are
        // dropped.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) out.push_back(number);
    }
    return out;
}

void humChecks(const CheckFunction& check) {
    for (const int hz : {50, 60}) {
        // Four seconds of 50 or 60 Hz from sample 0 should report that frequency at second 0.
        const RollAudio audio = fed({samples(hz, 4, 0.1)});
        check("Persistent " + std::to_string(hz) + " Hz tone raises a mic-hum warning",
              audio.hum && audio.hum->hz == hz && audio.hum->second == 0.0);
    }
    check("An isolated mains-frequency sound and an off-frequency tone stay unflagged",
          !fed({samples(50, 1, 0.1), samples(233, 3, 0.1)}).hum);
    check("Frame-rate warnings distinguish 24 from 23.976 and tolerate display rounding",
          ShootWarnings::rate(24, 23.976) && !ShootWarnings::rate(23.98, 24000.0 / 1001.0) && !ShootWarnings::rate(0, 24));
}

}  // namespace

void rollSuite(Reporter& reporter, const fs::path& root, const ShootSession& demoShoot, const std::optional<VideoClip>& handedOver) {
    const CheckFunction check = reporter.adapter();
    const VideoClip hero = subSuiteHero(demoShoot, handedOver);
    humChecks(check);

    const fs::path longRoll = root / "Long microphone roll.wav";
    writeLongRoll(longRoll);
    const RollAudio scan = GateAudio::scan(longRoll);
    VideoClip roll = hero;
    roll.duration = 1200;
    roll.fps = 24;
    roll.audio.words.clear();
    // With the words cleared, the takes come only from the scan, which heard voice at seconds 1 to
    // 3 and sound again from 1186.
    const auto longTakes = RollSplitter::detect(roll, scan);
    check("Full-stream scan retains takes and finds recorder hum in minute twenty",
          longTakes.size() == 2 && longTakes[1].start > 1185 && scan.hum && scan.hum->hz == 60 && scan.hum->second >= 1185);

    // The first phrase ends at 2.08, and the same words start again at 2.9, after a gap.
    roll.audio.words = joined(words("here is the lens", 1, 0.9), words("here is the lens", 2.9, 0.9));
    const auto repeated = RollSplitter::detect(roll, RollAudio{});
    check("A repeated opening after a breath splits without a spoken reset",
          repeated.size() == 2 && repeated[0].group == repeated[1].group);

    // The first delivery has confidence 0.6, "go again" comes in between, and the full delivery
    // follows. The check expects the two deliveries in one group with the second one preferred,
    // the late phrase in its own group, and no take containing "again".
    roll.audio.words = joined(words("we built this lens", 1, 0.6), words("go again", 2.25, 0.9),
                              words("we built this lens today", 2.95, 0.9), words("the shutter opens quietly", 1186, 0.9));
    const auto takes = RollSplitter::detect(roll, RollAudio{});
    const bool three = takes.size() == 3;
    check("Spoken restart splits successive deliveries and keeps separate material in order",
          three && takes[0].group == takes[1].group && takes[1].preferred && takes[2].group != takes[0].group &&
              std::ranges::none_of(takes, [](const RollTake& t) { return t.text.find("again") != std::string::npos; }));
    // The later steps index and export these takes, so the suite stops here without three.
    if (!three) throw Error::failure("Missing roll take segments.");

    // Gate alerts are cleared, so the two warnings counted below come from the stored hum and the
    // measured 24 fps, compared against 25.
    roll.videoGateAlerts.reset();
    roll.audioGateAlerts.reset();
    roll.rollTakes = takes;
    roll.mainsHum = scan.hum;
    roll.measuredFPS = 24;
    const VideoClip decoded = Json::decode<VideoClip>(Json::encode(roll));
    check("Saved shoot data retains source ranges and measured warnings",
          decoded.rollTakes == takes && ShootWarnings::items({decoded}, 25).size() == 2);

    const ShootSession split = RollSplitter::assembly(roll, takes);
    const auto result = NLEProjectExporter::exportProject(split, NLETarget::all, root, uhdExport(24));
    std::set<std::string> sources;
    // A single source URL shows that both passages are cut from the one roll.
    for (const VideoClip& clip : split.clips) sources.insert(clip.playbackURL().text);
    check("One source roll produces two timeline passages with a stacked alternate",
          result.sequenceClipCount == 2 && result.stackedAlternateCount == 1 &&
              sources == std::set<std::string>{roll.playbackURL().text});

    // Both project files are needed; an export that lists fewer fails the check instead of reading past the end.
    bool layered = false;
    if (result.writtenURLs.size() >= 2) {
        const auto read = [](const Url& url) { return XmlDocument::parse(FileSystem::readContents(fs::path(url.path().value_or("")))); };
        const XmlDocument fcpxml = read(result.writtenURLs[0]);
        const XmlDocument xmeml = read(result.writtenURLs[1]);
        const auto alternates = fcpxml.select("//spine/asset-clip/asset-clip[@lane='1' and @enabled='0']");
        const auto ins = integers(xmeml.select("//sequence/media/video/track[1]/clipitem/in"));
        const auto upper = xmeml.select("//sequence/media/video/track[2]/clipitem");
        // 1185 s × 24 fps = 28440, so the second in-point must lie in the late material, past
        // second 1185.
        layered = alternates.size() == 1 && ins.size() == 2 && ins[1] > 28440 && upper.size() == 1;
    }
    check("Both timeline formats place alternates on upper lanes and preserve late source in-points", layered);
}

}  // namespace orvane::selftest
