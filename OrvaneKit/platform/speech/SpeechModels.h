#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::speech {

// One installed recognition model: an acoustic model folder, a pronunciation dictionary and a
// word language model, all for one locale.
struct SpeechModel {
    // "en-US": language lower-case, region upper-case.
    std::string locale{};
    std::filesystem::path acousticModel{};
    std::filesystem::path dictionary{};
    std::filesystem::path languageModel{};
};

// Where Debian's packages put the models.
std::filesystem::path defaultModelRoot();

// Every complete model below the root (one folder per locale), ordered by locale. A folder that
// lacks a part is left out; an unreadable root gives an empty list.
std::vector<SpeechModel> installedModels(const std::filesystem::path& root = defaultModelRoot());

// The installed model for a locale identifier ("en-US", "en_US" and "en-us" are one locale).
std::optional<SpeechModel> modelForLocale(std::string_view locale,
                                          const std::filesystem::path& root = defaultModelRoot());

}  // namespace orvane::speech
