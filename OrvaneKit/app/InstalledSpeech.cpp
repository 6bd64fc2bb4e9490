/*
 * Reports each installed recognition model's locale, read from a model folder that falls back to
 * the default root when given an empty path.
 */
#include "app/InstalledSpeech.h"

#include "platform/speech/SpeechModels.h"

namespace orvane::app {

InstalledSpeech::InstalledSpeech(std::filesystem::path modelRoot)
    : modelRoot_(modelRoot.empty() ? speech::defaultModelRoot() : std::move(modelRoot)) {}

std::vector<std::string> InstalledSpeech::onDeviceLocales() const {
    std::vector<std::string> locales;
    // One entry per listed model, in listing order; duplicates are not removed.
    for (const auto& model : speech::installedModels(modelRoot_)) locales.push_back(model.locale);
    return locales;
}

}  // namespace orvane::app
