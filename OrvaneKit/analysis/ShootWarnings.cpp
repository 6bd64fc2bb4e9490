/*
 * Builds the shoot's warning lines from what the clips already store, and refreshes that stored
 * data. items drops clips still awaiting analysis, starts with the cross-camera format lines from
 * cameraFormats, then appends each clip's rate, hum, audio issue and gate alert lines.
 * inspectSource writes the measured size and rate, the picture and sound alerts, the hum and the
 * audio issue that items later reads. recorderItems scans external recorder files directly and
 * stores nothing.
 */
#include "analysis/ShootWarnings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "analysis/GateAudio.h"
#include "analysis/GateVideo.h"
#include "analysis/VideoMetadataReader.h"
#include "platform/core/LocaleNumber.h"

namespace orvane::ShootWarnings {

namespace {

// This separator sits between the parts of every warning line.
const std::string dot = " \u00B7 ";

std::string fixed3(double value) {
    char text[400];
    // 400 characters hold any finite double in fixed notation with three decimals. A failed
    // conversion gives an empty string.
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return done.ec == std::errc() ? std::string(text, done.ptr) : std::string();
}

std::string cameraKey(const VideoClip& clip) {
    // A camera is its card, plus its label when the label differs from the card.
    return clip.cameraLabel == clip.cardName ? clip.cardName : clip.cardName + " / " + clip.cameraLabel;
}

std::string formatKey(const VideoClip& clip) {
    std::int64_t rateKey = 0;
    if (clip.measuredFPS) {
        // The rate is kept in hundredths, so 23.976 fps gives a key like 1920x1080@2398, and a
        // clip with no measured rate gets @0.
        const double scaled = std::round(*clip.measuredFPS * 100.0);
        // Out-of-range rates do not become undefined integers.
        if (std::isfinite(scaled) && std::fabs(scaled) < 9e15) rateKey = static_cast<std::int64_t>(scaled);
    }
    return std::to_string(clip.width) + "x" + std::to_string(clip.height) + "@" + std::to_string(rateKey);
}

bool measured(const VideoClip& clip) { return clip.measuredFPS.has_value() || clip.hasMeasuredSize.value_or(false); }

std::string lastComponent(const Url& url) {
    // The file name comes from the URL's path when it has one, else from the text after the last
    // slash, else from the whole text.
    if (const auto path = url.path()) return std::filesystem::path(*path).filename().string();
    const auto slash = url.text.find_last_of('/');
    return slash == std::string::npos ? url.text : url.text.substr(slash + 1);
}

}  // namespace

std::vector<std::string> cameraFormats(const std::vector<VideoClip>& clips) {
    std::map<std::string, std::vector<const VideoClip*>> cameras;
    for (const VideoClip& clip : clips)
        if (measured(clip)) cameras[cameraKey(clip)].push_back(&clip);
    // With fewer than two measured cameras there is nothing to compare.
    if (cameras.size() < 2) return {};

    // The reference camera is the first key in map order, which is the smallest string.
    const auto& [referenceCamera, referenceClips] = *cameras.begin();
    std::map<std::string, int> formats;
    for (const VideoClip* clip : referenceClips) ++formats[formatKey(*clip)];
    std::string referenceFormat;
    int most = 0;
    // The reference format is the most common one; on a tie the smallest key wins because of the
    // strict comparison.
    for (const auto& [key, count] : formats)
        if (count > most) referenceFormat = key, most = count;
    const VideoClip* reference = nullptr;
    // The reference clip is the first with that format. It always exists, because the format came
    // from these same clips.
    for (const VideoClip* clip : referenceClips)
        if (formatKey(*clip) == referenceFormat) {
            reference = clip;
            break;
        }

    std::vector<const VideoClip*> others;
    for (const VideoClip& clip : clips)
        if (measured(clip) && cameraKey(clip) != referenceCamera) others.push_back(&clip);
    // Lines are ordered by file name, with equal names keeping input order.
    std::stable_sort(others.begin(), others.end(), [](const VideoClip* a, const VideoClip* b) { return a->fileName < b->fileName; });

    std::vector<std::string> lines;
    for (const VideoClip* clip : others) {
        std::vector<std::string> chunks;
        // rate() serves as the mismatch test, with the reference rate as its target, so its
        // tolerance scales with the reference rate.
        if (clip->measuredFPS && reference->measuredFPS && rate(*clip->measuredFPS, *reference->measuredFPS))
            chunks.push_back(fixed3(*clip->measuredFPS) + " vs " + fixed3(*reference->measuredFPS) + " fps");
        if (clip->hasMeasuredSize.value_or(false) && reference->hasMeasuredSize.value_or(false) &&
            (clip->width != reference->width || clip->height != reference->height))
            chunks.push_back(std::to_string(clip->width) + "\u00D7" + std::to_string(clip->height) + " vs " +
                             std::to_string(reference->width) + "\u00D7" + std::to_string(reference->height));
        if (chunks.empty()) continue;
        std::string line = clip->fileName + dot + cameraKey(*clip) + " vs " + referenceCamera;
        for (const std::string& chunk : chunks) line += dot + chunk;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> items(const std::vector<VideoClip>& clips, double target) {
    std::vector<VideoClip> ready;
    for (const VideoClip& clip : clips)
        if (!clip.analysisPending.value_or(false)) ready.push_back(clip);
    std::vector<std::string> lines = cameraFormats(ready);
    for (const VideoClip& clip : ready) {
        const std::string prefix = clip.fileName + dot;
        // A missing rate becomes 0, which rate() always rejects.
        if (const auto line = rate(clip.measuredFPS.value_or(0), target)) lines.push_back(prefix + *line);
        if (!clip.audioGateAlerts && clip.mainsHum) lines.push_back(prefix + describe(*clip.mainsHum));
        if (clip.rollAudioIssue) lines.push_back(prefix + *clip.rollAudioIssue);
        if (clip.videoGateAlerts)
            for (const GateAlert& alert : *clip.videoGateAlerts) lines.push_back(prefix + alert.label());
        if (clip.audioGateAlerts)
            for (const GateAlert& alert : *clip.audioGateAlerts) lines.push_back(prefix + alert.label());
    }
    return lines;
}

std::optional<std::string> rate(double recorded, double target) {
    if (!(std::isfinite(recorded) && recorded > 0 && std::isfinite(target) && target > 0)) return std::nullopt;
    // The tolerance is the larger of 0.006 and 0.015% of the target. At 24 fps, 0.006 applies, so
    // 23.976 (0.024 off) is reported; at 60 fps the tolerance is 0.009.
    const double tolerance = std::max(0.006, target * 0.00015);
    if (!(std::fabs(recorded - target) > tolerance)) return std::nullopt;
    return localizedDecimal(recorded, 0, 3) + " fps recorded" + dot + "project " + localizedDecimal(target, 0, 3) + " fps";
}

std::string describe(const HumFinding& hum) {
    // The hum frequency is printed as a whole number.
    return "Possible " + std::to_string(hum.hz) + " Hz mic hum at " + localizedDecimal(hum.second, 0, 1) + "s";
}

std::vector<std::string> recorderItems(const std::vector<Url>& urls) {
    std::vector<std::string> lines;
    for (const Url& url : urls) {
        const std::string name = lastComponent(url);
        // Any exception from one file adds a single incomplete line, and the remaining files are
        // still scanned.
        try {
            const RollAudio roll = GateAudio::scan(url);
            for (const GateAlert& alert : roll.gateAlerts) lines.push_back(name + dot + alert.label());
        } catch (const std::exception&) {
            lines.push_back(name + " \u00B7 Audio check incomplete");
        }
    }
    return lines;
}

void inspectSource(VideoClip& clip, const Url& url) {
    const VideoTechnicalMetadata probe = VideoMetadataReader::inspect(url, clip.cardName);
    clip.hasMeasuredSize = probe.hasMeasuredSize;
    // The stored size is replaced only when the probe measured one, whereas the rate below is
    // always overwritten, even with none.
    if (probe.hasMeasuredSize) {
        clip.width = probe.width;
        clip.height = probe.height;
    }
    clip.measuredFPS = probe.measuredFPS;
    // Without a measured rate the picture check is passed 0. Its exceptions are not caught here.
    clip.videoGateAlerts = GateVideo::scan(url, probe.measuredFPS.value_or(0));
    // Only the sound results and the audio issue change here; the clip's roll takes are left as
    // they were.
    try {
        RollAudio roll = GateAudio::scan(url);
        clip.audioGateAlerts = std::move(roll.gateAlerts);
        clip.mainsHum = roll.hum;
        clip.rollAudioIssue.reset();
    } catch (const std::exception& e) {
        clip.audioGateAlerts.reset();
        clip.mainsHum.reset();
        clip.rollAudioIssue = std::string("Audio scan incomplete \u00B7 ") + e.what();
    }
}

}  // namespace orvane::ShootWarnings
