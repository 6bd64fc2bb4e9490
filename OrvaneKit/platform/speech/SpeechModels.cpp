/*
 * Finds recognition models below a root folder, one subfolder per locale. For each folder, modelIn
 * picks, in sorted entry order, an acoustic model folder (preferring one named like the folder),
 * the first ".dict" file, and a language model (preferring "<name>.lm.bin", otherwise the first
 * ".lm.bin", ".lm" or ".arpa" file without "-phone" in its name). A folder missing any of the
 * three is dropped. modelForLocale compares locales in canonical form.
 */
#include "platform/speech/SpeechModels.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace orvane::speech {

namespace fs = std::filesystem;

namespace {

// Each '_' or '-' becomes '-', with letters lower-cased before the first one and upper-cased
// after: "en_us" gives "en-US", "zh-hans-cn" gives "zh-HANS-CN".
std::string canonicalLocale(std::string_view name) {
    std::string out;
    bool region = false;
    for (char c : name) {
        if (c == '_' || c == '-') {
            out += '-';
            region = true;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        out += static_cast<char>(region ? std::toupper(u) : std::tolower(u));
    }
    return out;
}

std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A listing error ends the listing quietly with what was read; sorting makes the first-match
    // picks below repeatable.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A folder counts as an acoustic model only when it holds the regular files "mdef", "means" and
// "variances".
bool isAcousticModel(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && isFile(p / "mdef") && isFile(p / "means") && isFile(p / "variances");
}

std::optional<SpeechModel> modelIn(const fs::path& folder) {
    const std::string name = folder.filename().string();
    SpeechModel model{.locale = canonicalLocale(name)};
    const auto entries = sortedEntries(folder);

    // The folder named like its parent wins; otherwise the first qualifying entry is used.
    if (isAcousticModel(folder / name)) model.acousticModel = folder / name;
    for (const auto& e : entries)
        if (model.acousticModel.empty() && isAcousticModel(e)) model.acousticModel = e;

    for (const auto& e : entries)
        if (model.dictionary.empty() && isFile(e) && e.extension() == ".dict") model.dictionary = e;

    if (isFile(folder / (name + ".lm.bin"))) model.languageModel = folder / (name + ".lm.bin");
    for (const auto& e : entries) {
        if (!model.languageModel.empty()) break;
        const std::string file = e.filename().string();
        // The phone model decodes phonemes, not words.
        if (file.find("-phone") != std::string::npos || !isFile(e)) continue;
        if (file.ends_with(".lm.bin") || file.ends_with(".lm") || file.ends_with(".arpa")) model.languageModel = e;
    }
    if (model.acousticModel.empty() || model.dictionary.empty() || model.languageModel.empty()) return std::nullopt;
    return model;
}

}  // namespace

fs::path defaultModelRoot() { return "/usr/share/pocketsphinx/model"; }

std::vector<SpeechModel> installedModels(const fs::path& root) {
    std::vector<SpeechModel> out;
    for (const auto& e : sortedEntries(root)) {
        std::error_code ec;
        if (!fs::is_directory(e, ec)) continue;
        if (auto model = modelIn(e)) out.push_back(std::move(*model));
    }
    // Folders whose names canonicalise to one locale are all kept; modelForLocale returns the
    // first of them.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.locale < b.locale; });
    return out;
}

std::optional<SpeechModel> modelForLocale(std::string_view locale, const fs::path& root) {
    const std::string wanted = canonicalLocale(locale);
    // Each call rescans the whole root.
    for (auto& model : installedModels(root))
        if (model.locale == wanted) return std::move(model);
    return std::nullopt;
}

}  // namespace orvane::speech
