#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// English word neighbourhoods from WordNet's data files, read directly: the stand-in for a word
// embedding. Words are lower-case single words; inflected forms are taken back to their base form.
// Read-only after opening; safe to share between threads.
class WordNet {
public:
    // Where Debian's wordnet-base puts the files.
    static constexpr const char* defaultFolder = "/usr/share/wordnet";

    // Nothing when the folder lacks the index and data files.
    static std::unique_ptr<WordNet> open(const std::filesystem::path& folder = defaultFolder);
    ~WordNet();
    WordNet(const WordNet&) = delete;
    WordNet& operator=(const WordNet&) = delete;

    // Some base form of the word is a WordNet lemma.
    bool knows(std::string_view word) const;

    // A distance in the manner of a word embedding's cosine distance: 0 for the same word, 0.25 for
    // synonyms (a shared sense), 0.4 for words one hypernym, hyponym or similar-to link apart, 1
    // otherwise. Nothing when either word is unknown.
    std::optional<double> distance(std::string_view a, std::string_view b) const;

private:
    struct Part;  // one part of speech: its index text, line starts, data file and exceptions
    WordNet();
    using Sense = std::pair<int, std::uint32_t>;  // part-of-speech number, synset offset in its data file
    std::vector<Sense> senses(std::string_view word) const;
    std::vector<Sense> neighbours(Sense sense) const;

    std::array<std::unique_ptr<Part>, 4> parts_;  // no initialiser: clang would need Part complete here
};

}  // namespace orvane
