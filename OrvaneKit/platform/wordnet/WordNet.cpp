/*
 * Words are looked up in WordNet's plain-text files for the four parts of speech. open loads each
 * index file whole, records where its lemma lines start, keeps the matching data file open for
 * positioned reads and loads the optional exception list. senses turns a word into candidate base
 * forms and finds their synset offsets by binary search over the sorted index, while neighbours
 * reads a synset's data line for its pointers. distance compares the two words' sense sets
 * directly and then through one pointer step. After open nothing is modified, and pread shares no
 * file position between callers.
 */
#include "platform/wordnet/WordNet.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace orvane {

namespace {

// The order fixes the part numbers used in Sense: part p reads index.<partNames[p]>,
// data.<partNames[p]> and <partNames[p]>.exc.
constexpr std::array<const char*, 4> partNames{"noun", "verb", "adj", "adv"};

// Detachment rules of WordNet's own base-form finder, per part of speech: (ending, replacement).
const std::vector<std::pair<std::string_view, std::string_view>> suffixRules[4] = {
    {{"s", ""}, {"ses", "s"}, {"xes", "x"}, {"zes", "z"}, {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}},
    {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}},
    {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
    {},
};

// Maps a data line's part-of-speech letter to a part number; satellite adjectives ('s') share the
// adjective part, and any other letter gives -1, which neighbours drops.
int partOfSymbol(char c) {
    switch (c) {
        case 'n': return 0;
        case 'v': return 1;
        case 'a':
        case 's': return 2;
        case 'r': return 3;
        default: return -1;
    }
}

// Nothing when the file cannot be opened; otherwise the whole file becomes one string.
std::optional<std::string> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace

// lineStarts holds offsets into index, so index must not change once open has filled both.
struct WordNet::Part {
    std::string index;
    std::vector<std::uint32_t> lineStarts;  // lemma lines only, in file (sorted) order
    int dataFile = -1;
    std::unordered_map<std::string, std::vector<std::string>> exceptions;

    ~Part() {
        if (dataFile >= 0) ::close(dataFile);
    }

    // A lemma ends at the first space of its line; the view spans to the end of the text but is
    // cut there.
    std::string_view lemmaAt(std::size_t i) const {
        const std::string_view line(index.data() + lineStarts[i], index.size() - lineStarts[i]);
        return line.substr(0, line.find(' '));
    }

    // The synset offsets of a lemma: the last fields of its index line.
    std::vector<std::uint32_t> offsets(std::string_view lemma) const {
        // The comparator reads the lemma at each start, so the search relies on the index listing
        // lemmas in byte order; a failed search and a near miss both give no offsets.
        const auto it = std::lower_bound(lineStarts.begin(), lineStarts.end(), lemma, [&](std::uint32_t start, std::string_view key) {
            const std::string_view line(index.data() + start, index.size() - start);
            return line.substr(0, line.find(' ')) < key;
        });
        if (it == lineStarts.end() || lemmaAt(static_cast<std::size_t>(it - lineStarts.begin())) != lemma) return {};
        const std::size_t end = index.find('\n', *it);
        std::istringstream fields(index.substr(*it, end == std::string::npos ? std::string::npos : end - *it));
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt synset_offset...
        if (words.size() < 4) return {};
        const std::size_t synsets = std::strtoul(words[2].c_str(), nullptr, 10);
        // synset_cnt is also the number of trailing offset fields; a count of zero, or one above
        // the field count, gives no offsets instead of reading outside words.
        if (synsets == 0 || synsets > words.size()) return {};
        std::vector<std::uint32_t> list;
        for (std::size_t i = words.size() - synsets; i < words.size(); ++i)
            list.push_back(static_cast<std::uint32_t>(std::strtoul(words[i].c_str(), nullptr, 10)));
        return list;
    }

    // Reads from the offset up to the next newline in 4096-byte pieces without moving a file
    // position; it stops early at end of file, on a read error, or once the line passes 1 MiB.
    std::string dataLine(std::uint32_t offset) const {
        std::string line;
        char buffer[4096];
        for (off_t at = offset;;) {
            const ssize_t got = ::pread(dataFile, buffer, sizeof buffer, at);
            // An interrupted read is retried from the same place.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return line;
            const std::string_view chunk(buffer, static_cast<std::size_t>(got));
            const std::size_t newline = chunk.find('\n');
            line.append(chunk.substr(0, newline));
            if (newline != std::string_view::npos || line.size() > (1u << 20)) return line;
            at += got;
        }
    }
};

WordNet::WordNet() = default;
WordNet::~WordNet() = default;

std::unique_ptr<WordNet> WordNet::open(const std::filesystem::path& folder) {
    std::unique_ptr<WordNet> net(new WordNet());
    // Any missing index or data file makes the whole open fail; the exception file alone is
    // optional and, when absent, leaves that part's map empty.
    for (std::size_t p = 0; p < partNames.size(); ++p) {
        auto part = std::make_unique<Part>();
        auto index = readAll(folder / (std::string("index.") + partNames[p]));
        if (!index) return nullptr;
        part->index = std::move(*index);
        // Only lines that are neither empty nor start with a space are recorded, so the search
        // sees lemma lines alone.
        for (std::size_t at = 0; at < part->index.size();) {
            const std::size_t end = part->index.find('\n', at);
            // The licence text at the top is indented by two spaces.
            if (part->index[at] != ' ' && part->index[at] != '\n') part->lineStarts.push_back(static_cast<std::uint32_t>(at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        part->dataFile = ::open((folder / (std::string("data.") + partNames[p])).c_str(), O_RDONLY | O_CLOEXEC);
        if (part->dataFile < 0) return nullptr;
        if (auto exceptions = readAll(folder / (std::string(partNames[p]) + ".exc"))) {
            std::istringstream lines(*exceptions);
            std::string line;
            // Each exception line is an inflected form followed by one or more base forms; an
            // inflected form listed twice collects the bases of both lines.
            while (std::getline(lines, line)) {
                std::istringstream fields(line);
                std::string inflected, base;
                fields >> inflected;
                while (fields >> base) part->exceptions[inflected].push_back(base);
            }
        }
        net->parts_[p] = std::move(part);
    }
    return net;
}

std::vector<WordNet::Sense> WordNet::senses(std::string_view word) const {
    std::vector<Sense> list;
    if (word.empty()) return list;
    // For each part the candidates are the word itself, its listed exceptions and each suffix
    // rule's stem: for "boxes" as a noun, the "s" rule gives "boxe" and the "xes" rule gives
    // "box", and only forms present in the index yield senses.
    for (int p = 0; p < 4; ++p) {
        const Part& part = *parts_[static_cast<std::size_t>(p)];
        std::vector<std::string> forms{std::string(word)};
        if (const auto it = part.exceptions.find(std::string(word)); it != part.exceptions.end())
            forms.insert(forms.end(), it->second.begin(), it->second.end());
        // The length test keeps each stem non-empty, so a word that is only the ending is never
        // stripped to nothing.
        for (const auto& [ending, replacement] : suffixRules[p])
            if (word.size() > ending.size() && word.ends_with(ending))
                forms.push_back(std::string(word.substr(0, word.size() - ending.size())) + std::string(replacement));
        for (const std::string& form : forms)
            for (const std::uint32_t offset : part.offsets(form))
                if (std::find(list.begin(), list.end(), Sense{p, offset}) == list.end()) list.push_back({p, offset});
    }
    return list;
}

std::vector<WordNet::Sense> WordNet::neighbours(Sense sense) const {
    const std::string line = parts_[static_cast<std::size_t>(sense.first)]->dataLine(sense.second);
    std::istringstream fields(line);
    std::string offset, lexFile, type, countText;
    // A data line begins with the offset, lexicographer file, synset type and a word count written
    // in hexadecimal; each word is followed by its lex id, hence the 2 * words fields skipped.
    fields >> offset >> lexFile >> type >> countText;
    const unsigned long words = std::strtoul(countText.c_str(), nullptr, 16);
    std::string skip;
    for (unsigned long i = 0; i < words * 2 && fields >> skip;) ++i;
    std::string pointerCount;
    fields >> pointerCount;
    const unsigned long pointers = std::strtoul(pointerCount.c_str(), nullptr, 10);
    std::vector<Sense> list;
    for (unsigned long i = 0; i < pointers; ++i) {
        std::string symbol, target, pos, sourceTarget;
        // A line cut short ends the list at the last complete pointer.
        if (!(fields >> symbol >> target >> pos >> sourceTarget)) break;
        // Only hypernym, instance hypernym, hyponym, instance hyponym and similar-to pointers
        // count; the source/target field is read and ignored.
        if (symbol != "@" && symbol != "@i" && symbol != "~" && symbol != "~i" && symbol != "&") continue;
        const int p = pos.empty() ? -1 : partOfSymbol(pos[0]);
        if (p >= 0) list.push_back({p, static_cast<std::uint32_t>(std::strtoul(target.c_str(), nullptr, 10))});
    }
    return list;
}

bool WordNet::knows(std::string_view word) const { return !senses(word).empty(); }

std::optional<double> WordNet::distance(std::string_view a, std::string_view b) const {
    const std::vector<Sense> first = senses(a);
    const std::vector<Sense> second = senses(b);
    if (first.empty() || second.empty()) return std::nullopt;
    // The identity test comes after both lookups, so the same unknown word given twice still
    // yields nothing.
    if (a == b) return 0.0;
    // A shared sense means synonyms; only when none is shared are the first word's neighbours
    // read, at one data line per sense.
    for (const Sense& s : first)
        if (std::find(second.begin(), second.end(), s) != second.end()) return 0.25;
    for (const Sense& s : first)
        for (const Sense& n : neighbours(s))
            if (std::find(second.begin(), second.end(), n) != second.end()) return 0.4;
    return 1.0;
}

}  // namespace orvane
