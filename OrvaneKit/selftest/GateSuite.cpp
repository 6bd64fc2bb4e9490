/*
 * Builds small sound and picture fixtures in `folder` and checks the gate analysers against them.
 * soundChecks writes 8 kHz 16-bit tones, scans them, and hands the quiet-lav alerts and polarity
 * lines back. gateSuite then compares camera formats, encodes a clean and a faulty movie, and
 * feeds a flicker pattern straight to a meter. It also damages a movie's payload. Last, it writes
 * a DIT report for a one-clip shoot and round-trips that clip through JSON.
 */
#include "selftest/GateSuite.h"

#include "analysis/GateAudio.h"
#include "analysis/GateVideo.h"
#include "analysis/ShootWarnings.h"
#include "delivery/DITReportGenerator.h"
#include "model/ShootSession.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "platform/media/AudioReader.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/MovieWriter.h"
#include "platform/pdf/PdfText.h"
#include "selftest/FixtureMovies.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 8000;
constexpr double kTwoPi = 2 * std::numbers::pi;

Url urlOf(const fs::path& file) { return Url::fileURL(file.string()); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A sample as the recorder writes it: clamped, scaled by 32767, truncated toward zero.
std::int16_t pcm(double v) { return static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0); }

// The writer scales by 32768 and rounds, so an integer sample passes through exactly.
float carried(std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; }

// A sound-only movie with one track of the given channel count, samples interleaved.
void writeSound(const fs::path& file, int channels, const std::vector<std::int16_t>& interleaved) {
    media::AudioTrackRecipe track{.codec = media::AudioCodec::pcm16, .sampleRate = kRate, .channels = channels};
    track.samples.reserve(interleaved.size());
    for (const std::int16_t s : interleaved) track.samples.push_back(carried(s));
    media::writeMovie(file, {.audio = {std::move(track)}});
}

// Four seconds of two channels, the waveforms running on across the one-second buffers.
void writeStereo(const fs::path& file, const std::function<double(double)>& left, const std::function<double(double)>& right) {
    // 4 s × 8000 × 2 channels = 64 000 samples. Sample n of second s is at t = s + n/8000, so
    // second 2, sample 4000 is at 2.5 s.
    std::vector<std::int16_t> samples;
    samples.reserve(4 * kRate * 2);
    for (int s = 0; s < 4; ++s)
        for (int n = 0; n < kRate; ++n) {
            const double t = s + static_cast<double>(n) / kRate;
            samples.push_back(pcm(left(t)));
            samples.push_back(pcm(right(t)));
        }
    writeSound(file, 2, samples);
}

double tone(double amplitude, double hz, double t) { return amplitude * std::sin(kTwoPi * hz * t); }

void writeMic(const fs::path& file, double amplitude) {
    // One second of a 240 Hz tone in raw sample units, with no clamping. 8000 samples hold exactly
    // 240 cycles, so repeating the second four times stays continuous.
    std::vector<std::int16_t> second(kRate);
    for (int n = 0; n < kRate; ++n)
        second[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(amplitude * std::sin(kTwoPi * 240 * n / kRate));
    std::vector<std::int16_t> samples;
    for (int s = 0; s < 4; ++s) samples.insert(samples.end(), second.begin(), second.end());
    writeSound(file, 1, samples);
}

// Two mono microphone files carried as the two sound tracks of one movie without picture.
void writeDualMono(const fs::path& folder) {
    media::MovieRecipe movie;
    // Amplitudes 5000 and 150 differ by 20·log10(5000/150) ≈ 30.5 dB, the imbalance the dual-mono
    // check expects.
    for (const auto& [index, amplitude] : {std::pair{0, 5000.0}, std::pair{1, 150.0}}) {
        const fs::path mic = folder / ("Mic " + std::to_string(index) + ".caf");
        writeMic(mic, amplitude);
        if (media::probeMedia(mic).audioTracks.empty()) throw Error::failure("Missing dual mono fixture track.");
        // Each mic file is decoded back at 8 kHz mono and padded or cut to exactly 32 000 samples,
        // so both tracks last four seconds.
        std::vector<float> samples = media::decodeAudio(mic, {.sampleRate = kRate, .channels = 1, .length = 4.0});
        samples.resize(4 * kRate);
        movie.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = kRate, .channels = 1, .samples = std::move(samples)});
    }
    media::writeMovie(folder / "Dual mono.mov", movie);
    if (media::probeMedia(folder / "Dual mono.mov").audioTracks.size() != 2)
        throw Error::failure("Cannot encode dual mono fixture.");
}

bool soundChecks(const fs::path& folder, const CheckFunction& check, std::vector<GateAlert>& quietLav,
                 std::vector<std::string>& polarityLines) {
    const fs::path lav = folder / "Quiet lav.wav";
    // The right channel at 0.0001 becomes samples of at most ±3 (0.0001 × 32767 ≈ 3.3, truncated),
    // 60 dB under the left's 0.1.
    writeStereo(lav, [](double t) { return tone(0.1, 230, t); }, [](double t) { return tone(0.0001, 230, t); });
    quietLav = GateAudio::scan(lav).gateAlerts;
    check("Per-channel inspection identifies the quiet right lav and retains its timestamp",
          quietLav.size() == 1 && contains(quietLav[0].title, "quiet channel") && contains(quietLav[0].detail, "Ch 2") &&
              quietLav[0].second == 0.0);

    const fs::path polarity = folder / "Opposite polarity.wav";
    const auto mains = [](double t) { return tone(0.1, 60, t) + tone(0.07, 120, t) + tone(0.04, 180, t); };
    // The right channel is the exact negative of the left, so a mono sum cancels; two lines, one
    // per channel, must each name 60 Hz and the file.
    writeStereo(polarity, mains, [&](double t) { return -mains(t); });
    polarityLines = ShootWarnings::recorderItems({urlOf(polarity)});
    check("Recorder FFT finds 60 Hz hum on both channels even when a mono mix cancels",
          polarityLines.size() == 2 && std::ranges::all_of(polarityLines, [](const std::string& line) {
              return contains(line, "60 Hz") && contains(line, "Opposite polarity.wav");
          }));

    const fs::path rumble = folder / "Rumble.wav";
    // Only the right channel carries the four low tones of 24, 44, 68 and 92 Hz; the left's 220 Hz
    // tone must raise nothing.
    writeStereo(rumble, [](double t) { return tone(0.12, 220, t); },
                [](double t) { return tone(0.05, 24, t) + tone(0.05, 44, t) + tone(0.05, 68, t) + tone(0.05, 92, t); });
    const auto rumbleAlerts = GateAudio::scan(rumble).gateAlerts;
    check("Sustained broadband low-frequency energy isolates the affected channel",
          rumbleAlerts.size() == 1 && contains(rumbleAlerts[0].title, "rumble") && contains(rumbleAlerts[0].detail, "Ch 2"));

    writeDualMono(folder);
    const auto dual = GateAudio::scan(folder / "Dual mono.mov").gateAlerts;
    check("Two separate mono tracks expose a 30 dB mic imbalance above the silence threshold",
          dual.size() == 1 && contains(dual[0].detail, "Track 2, Ch 1"));

    const fs::path clean = folder / "Clean stereo.wav";
    // Equal levels and tones of 250 and 161 Hz must give no alert of any kind.
    writeStereo(clean, [](double t) { return tone(0.13, 250, t); }, [](double t) { return tone(0.13, 161, t); });
    check("Balanced stereo with ordinary tones produces no channel or rumble warnings",
          GateAudio::scan(clean).gateAlerts.empty());
    return true;
}

VideoClip cameraCopy(const VideoClip& clip, std::string card, double fps, std::int64_t width, std::int64_t height) {
    VideoClip copy = clip;
    copy.cardName = std::move(card);
    copy.measuredFPS = fps;
    copy.hasMeasuredSize = true;
    copy.width = width;
    copy.height = height;
    return copy;
}

// True when any alert has exactly this title and its timestamp, possibly absent, passes `at`.
bool titled(const std::vector<GateAlert>& alerts, std::string_view title, const std::function<bool(std::optional<double>)>& at) {
    return std::ranges::any_of(alerts, [&](const GateAlert& a) { return a.title == title && at(a.second); });
}

}  // namespace

void writeDamagedPayload(const fs::path& source, const fs::path& target) {
    std::string bytes = FileSystem::readContents(source);
    const std::size_t at = bytes.find("mdat");
    // The four bytes before "mdat" hold the atom size big-endian, so a match before offset 4 has
    // no size to read.
    if (at == std::string::npos || at < 4) throw Error::failure("Missing media atom.");
    const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])); };
    const std::uint64_t size = (byte(at - 4) << 24) | (byte(at - 3) << 16) | (byte(at - 2) << 8) | byte(at - 1);
    // A size below the header's 8 bytes (1 announces a 64-bit size) ends the atom before its payload.
    const std::uint64_t end = std::min<std::uint64_t>(at - 4 + size, bytes.size());
    // Example: "mdat" at offset 40 with size 1000 spans 36 to 1036. Bytes 44 to 1035 become 0xFF,
    // while the header and the rest of the file stay intact.
    const std::uint64_t payload = at + 4;
    if (size < 8 || end <= payload) throw Error::failure("Empty media payload.");
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(payload), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\xFF');
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A failed open or write shows only here, in the stream's state after closing.
    if (!out) throw Error::failure("Cannot write " + target.filename().string() + ".");
}

void gateSuite(const VideoClip& clip, const fs::path& folder, const CheckFunction& check) {
    std::vector<GateAlert> quietLav;
    std::vector<std::string> polarityLines;
    soundChecks(folder, check, quietLav, polarityLines);

    VideoClip aCam = cameraCopy(clip, "A-Cam", 23.976, 3840, 2160);
    VideoClip bCam = cameraCopy(clip, "B-Cam", 29.97, 1920, 1080);
    // A fresh id makes B-Cam a distinct clip, while A-Cam keeps the original id. The pair goes in
    // B first, and one line must name both cameras, rates and sizes.
    bCam.id = Uuid::random();
    const auto formats = ShootWarnings::cameraFormats({bCam, aCam});
    check("Camera comparison reports both cameras, measured frame rates, and dimensions",
          formats.size() == 1 && std::ranges::all_of(std::array<std::string_view, 6>{"A-Cam", "B-Cam", "29.970", "23.976",
                                                                                      "1920\u00D71080", "3840\u00D72160"},
                                                     [&](std::string_view part) { return contains(formats[0], part); }));
    // B-Cam now matches A-Cam in size and rate, so no format line is expected.
    bCam.width = 3840;
    bCam.height = 2160;
    bCam.measuredFPS = 23.976;
    check("Matched camera formats produce no cross-camera alert", ShootWarnings::cameraFormats({aCam, bCam}).empty());

    const fs::path stripes = folder / "Static stripes.mov";
    gateMovie(stripes, false);
    check("Clean encoded cadence and static stripes do not trigger visual alerts", GateVideo::scan(stripes, 24).empty());

    const fs::path faults = folder / "Gate faults.mov";
    gateMovie(faults, true);
    // The faulty movie skips frame 18 (18/24 = 0.75 s) and darkens the top from frame 54 (54/24 =
    // 2.25 s). The checks look for the first within 0.05 s and the second from 2 s on.
    const std::vector<GateAlert> pictureAlerts = GateVideo::scan(faults, 24);
    check("Decoded movie identifies a single missing frame from presentation timestamps",
          titled(pictureAlerts, "Frame timing gap", [](auto s) { return s && std::abs(*s - 0.75) < 0.05; }));
    check("Decoded movie identifies traveling bands and an overhead intrusion independently",
          std::ranges::any_of(pictureAlerts, [](const GateAlert& a) { return contains(a.title, "banding"); }) &&
              titled(pictureAlerts, "Check Top Edge", [](auto s) { return s && *s >= 2.0; }));

    GateVideoMeter meter;
    // Eighteen frames at 24 per second alternate the whole grid between 115 and 145, a full cycle
    // every two frames, fed to the meter with no movie.
    for (int i = 0; i < 18; ++i) {
        const std::vector<std::uint8_t> grid(GateVideoMeter::gridSize, i % 2 == 0 ? 115 : 145);
        meter.frame(grid, i / 24.0, 24);
    }
    check("Uniform periodic flashes generate a separate lighting flicker alert",
          titled(meter.alerts, "Possible LED flicker", [](auto) { return true; }));

    const fs::path badGop = folder / "Bad GOP.mov";
    // The clean stripes movie is the source, so the overwritten media payload is the only
    // difference.
    writeDamagedPayload(stripes, badGop);
    check("Valid movie container with damaged H.264 payload reports a picture decode issue",
          titled(GateVideo::scan(badGop, 24), "Picture decode issue", [](auto) { return true; }));

    // The report clip: the A-Cam copy carrying the findings; its flags and decision are the reference.
    const auto referenceFlags = aCam.flags;
    const auto referenceDecision = aCam.decision;
    // The flags and decision captured above come from before the alerts were attached, and the
    // JSON round trip is compared against them.
    aCam.videoGateAlerts = pictureAlerts;
    aCam.audioGateAlerts = quietLav;
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = "Gate report";
    shoot.createdAt = Date::now();
    shoot.recorderWarnings = polarityLines;
    shoot.clips = {aCam};
    const fs::path report = folder / "Gate check.pdf";
    (void)DITReportGenerator::writePDF({.session = shoot, .destination = report, .projectFPS = 25.0});
    const std::string text = Pdf::text(report).value_or("");
    check("DIT report carries camera timestamps and channel-specific recorder alerts",
          contains(text, "Check Top Edge") && contains(text, "Ch 2") && contains(text, "Opposite polarity.wav"));

    // Each list against its own source, absence kept: findings that moved lists, or none at all, fail.
    const VideoClip decoded = Json::decode<VideoClip>(Json::encode(aCam));
    check("Gate advisories and timestamps survive catalog encoding without rejecting a take",
          !pictureAlerts.empty() && !quietLav.empty() && decoded.videoGateAlerts == std::optional(pictureAlerts) &&
              decoded.audioGateAlerts == std::optional(quietLav) && decoded.flags == referenceFlags &&
              decoded.decision == referenceDecision);
}

}  // namespace orvane::selftest
