#pragma once

// Accuracy bench, sound sync part: generated cards with three retakes of one line. Camera A's clock
// was never jammed (its timecode is its own, far from the recorder's), so it syncs by waveform;
// camera B rolls with every take on a jammed clock and syncs by timecode. The recorder makes one
// Broadcast WAV file per take. Two shoots: every take recorded, and take 2's recording lost. Each is
// run through the ingest (cards copied and analysed, matched while they land) and then synced on
// the desk as a whole shoot. A match is right when it names the take's own recording within 50 ms
// of where the clip starts in it.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ingest/IngestFixtures.h"
#include "ingest/IngestPipeline.h"
#include "ingest/SoundSync.h"
#include "platform/media/AudioReader.h"

namespace accuracy_retakes {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int rate = orvane::testing::kFixtureRate;

inline std::vector<float> hiss(std::size_t count, double dBFS, std::uint32_t seed) {
    std::vector<float> out(count);
    const double amplitude = std::pow(10.0, dBFS / 20) * std::sqrt(3.0);
    for (auto& v : out) {
        seed = seed * 22695477u + 1u;
        v = static_cast<float>((static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * amplitude);
    }
    return out;
}

// The line said at `wordsPerMinute`, as one take's pace differs from the next.
inline std::vector<float> said(const fs::path& scratch, const std::string& line, const std::string& voice, int wordsPerMinute) {
    const auto wav = scratch / "retake.wav";
    if (!bench::run({"espeak-ng", "-v", voice, "-s", std::to_string(wordsPerMinute), "-w", wav.string(), line})) return {};
    auto samples = media::decodeAudio(wav, {.sampleRate = rate, .channels = 1});
    fs::remove(wav);
    return samples;
}

struct Take {
    double recorderSeconds = 0;
    double cameraA = 0;  // where camera A starts in the take's recording
    double cameraB = 0;
    double cameraSeconds = 0;
    std::vector<float> line;
};

// What a microphone hears of take `take` from `from` seconds into the recording, for `seconds`.
inline std::vector<float> heard(const Take& take, double from, double seconds, double gain, double roomDB, std::uint32_t seed) {
    auto out = hiss(static_cast<std::size_t>(seconds * rate), roomDB, seed);
    auto place = [&](const std::vector<float>& sound, double at, double level) {
        const auto shift = static_cast<long long>(std::llround((at - from) * rate));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const long long j = shift + static_cast<long long>(i);
            if (j >= 0 && j < static_cast<long long>(out.size())) out[static_cast<std::size_t>(j)] += static_cast<float>(level * sound[i]);
        }
    };
    // The slate's clap a second after camera A rolls, the line a second later.
    const auto clap = hiss(static_cast<std::size_t>(0.02 * rate), -8, 777);
    place(clap, take.cameraA + 1.0, gain);
    place(take.line, take.cameraA + 2.0, gain);
    return out;
}

struct Tally {
    std::size_t clips = 0, approved = 0, approvedRight = 0, approvedWrong = 0, ownMatched = 0, ownApproved = 0, unmatched = 0;
    void print(const char* path) const {
        std::printf("    %-22s approved %zu: right %zu, WRONG %zu; clips matched to their own recording %zu of %zu (approved %zu), no match %zu\n",
                    path, approved, approvedRight, approvedWrong, ownMatched, clips, ownApproved, unmatched);
    }
};

struct Truth {
    std::string recorder;  // file name; empty when the take's recording was lost
    double offset = 0;
};

inline Tally tally(const ShootSession& shoot, const std::vector<SyncMatch>& matches, const std::map<std::string, Truth>& truth,
                   bool verbose, const char* path) {
    Tally t;
    for (const auto& clip : shoot.clips) {
        const auto it = truth.find(clip.cardName + "/" + clip.fileName);
        if (it == truth.end()) continue;
        ++t.clips;
        const SyncMatch* match = nullptr;
        for (const auto& m : matches)
            if (m.clipID == clip.id) match = &m;
        if (!match) {
            ++t.unmatched;
            if (verbose) std::printf("      %-8s %s/%s: no match\n", path, clip.cardName.c_str(), clip.fileName.c_str());
            continue;
        }
        const std::string name = fs::path(match->recorder.path().value_or("")).filename().string();
        const bool right = !it->second.recorder.empty() && name == it->second.recorder &&
                           std::fabs(match->offset - it->second.offset) <= 0.05;
        t.approved += match->approved ? 1 : 0;
        t.approvedRight += match->approved && right ? 1 : 0;
        t.approvedWrong += match->approved && !right ? 1 : 0;
        t.ownMatched += right ? 1 : 0;
        t.ownApproved += right && match->approved ? 1 : 0;
        if (verbose || (match->approved && !right))
            std::printf("      %-8s %s/%s: %s at %.2f s (%s), score %.2f, %s; truth %s at %.2f s\n", path, clip.cardName.c_str(),
                        clip.fileName.c_str(), name.c_str(), match->offset, std::string(match->method.rawValue()).c_str(),
                        match->score, match->approved ? "approved" : "for review",
                        it->second.recorder.empty() ? "(lost)" : it->second.recorder.c_str(), it->second.offset);
    }
    return t;
}

inline bool shoot(const fs::path& scratch, const std::string& name, const std::string& line, const std::string& voice,
                  bool loseTakeTwo, bool verbose, Tally& ingestTotal, Tally& deskTotal) {
    const fs::path root = scratch / name;
    const fs::path cardA = root / "cards" / "A001", cardB = root / "cards" / "B001", sound = root / "cards" / "SOUND";
    std::map<std::string, Truth> truth;
    const int paces[] = {150, 146, 162};
    for (int k = 0; k < 3; ++k) {
        Take take;
        take.line = said(scratch, line, voice, paces[k]);
        if (take.line.empty()) {
            std::printf("espeak-ng failed\n");
            return false;
        }
        take.cameraA = 2.0 + 0.7 * k;
        take.cameraB = take.cameraA + 0.45;
        take.cameraSeconds = 3.5 + static_cast<double>(take.line.size()) / rate;
        take.recorderSeconds = take.cameraA + take.cameraSeconds + 2.5;
        const std::string clip = "C00" + std::to_string(k + 1) + ".mov";
        const std::string wav = "T0" + std::to_string(k + 1) + ".WAV";
        // Camera A's own clock: minutes of day unrelated to the recorder's.
        char tcA[32], tcB[32];
        std::snprintf(tcA, sizeof tcA, "09:%02d:00:00", 10 + 3 * k);
        const double recorderStart = 14 * 3600 + 5 * 60 + 90 * k;
        const double startB = recorderStart + take.cameraB;
        const int frames = static_cast<int>(std::llround(startB * 24));
        std::snprintf(tcB, sizeof tcB, "%02d:%02d:%02d:%02d", frames / 24 / 3600, frames / 24 / 60 % 60, frames / 24 % 60, frames % 24);
        testing::writeMovie(cardA / clip, {.seconds = take.cameraSeconds, .timecode = std::string(tcA),
                                           .sound = heard(take, take.cameraA, take.cameraSeconds, 0.35, -50, 11 + k),
                                           .soundCodec = media::AudioCodec::pcm16,
                                           .created = "2026-05-0" + std::to_string(k + 1) + "T10:00:00Z"});
        testing::writeMovie(cardB / clip, {.seconds = take.cameraSeconds, .timecode = std::string(tcB),
                                           .sound = heard(take, take.cameraB, take.cameraSeconds, 0.25, -48, 21 + k),
                                           .soundCodec = media::AudioCodec::pcm16,
                                           .created = "2026-05-0" + std::to_string(k + 1) + "T10:00:00Z"});
        const bool lost = loseTakeTwo && k == 1;
        if (!lost) testing::writeBroadcastWav(sound / wav, heard(take, 0, take.recorderSeconds, 0.9, -62, 31 + k), recorderStart);
        truth["A001/" + clip] = {lost ? "" : wav, take.cameraA};
        truth["B001/" + clip] = {lost ? "" : wav, take.cameraB};
    }

    IngestPipeline::OffloadRequest request;
    request.cardRoots = {cardA, cardB, sound};
    request.shootName = name;
    request.primaryDestination = root / "primary";
    request.settings.writeASCMHL = false;
    request.thumbnailsDirectory = root / "Thumbnails";
    fs::create_directories(request.primaryDestination);
    const ShootSession landed = IngestPipeline::runOffloadAndAnalyze(request);
    const auto desk = ProductionSync::align(landed.clips, landed.recorderFiles.value_or(std::vector<Url>{}));

    std::printf("  %s: 3 takes x 2 cameras, %s\n", name.c_str(), loseTakeTwo ? "take 2's recording lost" : "a recording per take");
    const Tally atIngest = tally(landed, landed.syncMatches.value_or(std::vector<SyncMatch>{}), truth, verbose, "ingest");
    const Tally atDesk = tally(landed, desk, truth, verbose, "desk");
    atIngest.print("end of the ingest run:");
    atDesk.print("desk, whole shoot:");
    for (auto [total, one] : {std::pair<Tally*, const Tally*>{&ingestTotal, &atIngest}, std::pair<Tally*, const Tally*>{&deskTotal, &atDesk}}) {
        total->clips += one->clips, total->approved += one->approved, total->approvedRight += one->approvedRight;
        total->approvedWrong += one->approvedWrong, total->ownMatched += one->ownMatched;
        total->ownApproved += one->ownApproved, total->unmatched += one->unmatched;
    }
    fs::remove_all(root);
    return true;
}

inline bool retakeSync(const fs::path& scratch, bool verbose) {
    std::printf("sound sync of retakes: camera A by waveform (clock never jammed), camera B by timecode\n");
    Tally ingest, desk;
    if (!shoot(scratch, "Station", "I waited for you at the station for three hours.", "en-gb-x-rp", false, verbose, ingest, desk))
        return false;
    if (!shoot(scratch, "Piano", "We will have to sell the piano to pay the rent.", "en-us+f3", true, verbose, ingest, desk))
        return false;
    std::printf("  both shoots:\n");
    ingest.print("end of the ingest run:");
    desk.print("desk, whole shoot:");
    return true;
}

}  // namespace accuracy_retakes
