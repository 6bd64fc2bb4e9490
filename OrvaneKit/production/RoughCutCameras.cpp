/*
 * Decides which clips the rough cut may use and ranks the shoot's cameras. Each usable clip adds
 * to its camera name's weight: 3 when it bears speech and 1 more when it is an interview. The
 * names are then ordered A cameras first, heavier weight next and text last, so the front name can
 * serve as the default primary camera.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/Lowercase.h"
#include "production/RoughCut.h"
#include "words/ProductionMedia.h"
#include "platform/core/Words.h"

namespace orvane::RoughCut {

bool isUsable(const VideoClip& clip) {
    return !clip.analysisPending.value_or(false) && !clip.isGarbage() && clip.fps > 0 && std::isfinite(clip.fps) &&
           clip.duration > 0 && std::isfinite(clip.duration);
}

std::string cameraName(const VideoClip& clip) {
    if (clip.cameraLabel == clip.cardName) return clip.cardName;
    return clip.cardName + " / " + clip.cameraLabel;
}

bool bearsSpeech(const VideoClip& clip) {
    return !clip.audio.words.empty() || !clip.audio.talentLineTranscript.empty() || clip.bin == ShotBin::interviews ||
           clip.audio.speechRatio > 0.2;
}

namespace {

// A name counts as an A camera when its first folded word is "a", any folded word is "acam", or
// its lowercased text contains "cam a"; "A Cam" and "Cam A" both qualify.
bool isCameraA(const std::string& name) {
    const auto words = Words::folded(name);
    if (!words.empty() && words.front() == "a") return true;
    if (std::find(words.begin(), words.end(), "acam") != words.end()) return true;
    return Unicode::lowercased(name).find("cam a") != std::string::npos;
}

}  // namespace

std::vector<std::string> cameras(const ShootSession& shoot) {
    std::map<std::string, int> weight;
    for (const VideoClip& clip : shoot.clips) {
        if (!isUsable(clip)) continue;
        // Taking the reference creates the entry at zero, so a usable clip without speech still
        // lists its camera.
        int& w = weight[cameraName(clip)];
        if (bearsSpeech(clip)) w += 3;
        if (clip.bin == ShotBin::interviews) w += 1;
    }
    struct Camera {
        std::string name;
        bool a;
        int weight;
    };
    std::vector<Camera> all;
    for (const auto& [name, w] : weight) all.push_back({name, isCameraA(name), w});
    std::sort(all.begin(), all.end(), [](const Camera& x, const Camera& y) {
        if (x.a != y.a) return x.a;
        if (x.weight != y.weight) return x.weight > y.weight;
        return x.name < y.name;
    });
    std::vector<std::string> names;
    for (auto& c : all) names.push_back(std::move(c.name));
    return names;
}

}  // namespace orvane::RoughCut
