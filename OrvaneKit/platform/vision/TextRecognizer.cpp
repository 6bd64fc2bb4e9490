#include "platform/vision/TextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

// From the OpenMP runtime the engine runs on (declared here so that no OpenMP compile flags are needed).
extern "C" void omp_set_max_active_levels(int levels);

namespace orvane::vision {

namespace {

// The components of a traineddata file that hold word lists for the LSTM recogniser: punctuation
// patterns, the system dictionary and number patterns.
constexpr int lstmWordListEntries[] = {18, 19, 20};

// The English model without its LSTM word lists. The recogniser's beam search would otherwise
// favour dictionary words and "correct" slate codes such as "A004"; the parameters that switch the
// lists off do not reach the LSTM's own dictionary, so the lists are left out of the model itself.
// A traineddata file is a count of entries, a table of 64-bit offsets (-1 for an absent entry)
// and the entries' bytes, all little-endian.
std::optional<std::vector<char>> modelWithoutWordLists() {
    std::vector<std::filesystem::path> candidates;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX")) candidates.emplace_back(std::filesystem::path(prefix) / "eng.traineddata");
    candidates.emplace_back("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata");
    candidates.emplace_back("/usr/share/tesseract-ocr/4.00/tessdata/eng.traineddata");
    for (const auto& path : candidates) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::int32_t count = 0;
        if (file.size() < sizeof count) return std::nullopt;
        std::memcpy(&count, file.data(), sizeof count);
        const std::size_t table = sizeof count + static_cast<std::size_t>(std::max(count, 0)) * sizeof(std::int64_t);
        if (count <= 0 || count > 1000 || file.size() < table) return std::nullopt;
        std::vector<std::int64_t> offsets(static_cast<std::size_t>(count));
        std::memcpy(offsets.data(), file.data() + sizeof count, offsets.size() * sizeof(std::int64_t));
        std::vector<char> kept(table);
        std::memcpy(kept.data(), &count, sizeof count);
        std::vector<std::int64_t> newOffsets(offsets.size(), -1);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] < 0) continue;
            std::size_t end = file.size();
            for (std::size_t j = i + 1; j < offsets.size(); ++j)
                if (offsets[j] >= 0) {
                    end = static_cast<std::size_t>(offsets[j]);
                    break;
                }
            const auto begin = static_cast<std::size_t>(offsets[i]);
            if (begin < table || begin > end || end > file.size()) return std::nullopt;
            if (std::find(std::begin(lstmWordListEntries), std::end(lstmWordListEntries), static_cast<int>(i)) !=
                std::end(lstmWordListEntries))
                continue;
            newOffsets[i] = static_cast<std::int64_t>(kept.size());
            kept.insert(kept.end(), file.begin() + static_cast<std::ptrdiff_t>(begin), file.begin() + static_cast<std::ptrdiff_t>(end));
        }
        std::memcpy(kept.data() + sizeof count, newOffsets.data(), newOffsets.size() * sizeof(std::int64_t));
        return kept;
    }
    return std::nullopt;
}

const std::optional<std::vector<char>>& englishModel() {
    static const auto model = modelWithoutWordLists();
    return model;
}

std::unique_ptr<tesseract::TessBaseAPI> startEngine() {
    const auto& model = englishModel();
    if (!model) return nullptr;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The older recogniser's word lists stay unloaded too.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "load_punc_dawg",
                                      "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg"};
    std::vector<std::string> values(names.size(), "0");
    if (api->Init(model->data(), static_cast<int>(model->size()), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                  &values, false, nullptr) != 0)
        return nullptr;
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

// Engines take a fraction of a second to start; idle ones wait here for the next picture.
class EnginePool {
public:
    std::unique_ptr<tesseract::TessBaseAPI> take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto api = std::move(idle_.back());
                idle_.pop_back();
                return api;
            }
        }
        return startEngine();
    }
    void giveBack(std::unique_ptr<tesseract::TessBaseAPI> api) {
        api->Clear();
        std::lock_guard lock(mutex_);
        if (idle_.size() < 4) idle_.push_back(std::move(api));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

EnginePool& pool() {
    static EnginePool p;
    return p;
}

std::string trimmedLine(const char* text) {
    std::string s = text ? text : "";
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

struct Word {
    std::string text;
    float confidence = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A box in pixels from the top left, normalised with its origin at the lower left.
TextBox box(int left, int top, int right, int bottom, double w, double h) {
    return {.x = left / w, .y = 1.0 - bottom / h, .width = (right - left) / w, .height = (bottom - top) / h};
}

// A gap between two words of a line wider than this many times the words' height parts two blocks:
// ordinary word spacing is about a third of it; the columns of a board (labels or values side by
// side) stand much further apart.
constexpr double kBlockGap = 1.2;

// The words of one line as blocks of text, each with its own box, in pixels from the top left.
void appendBlocks(const std::vector<Word>& line, int width, int height, std::vector<TextObservation>& out) {
    std::vector<int> heights;
    for (const auto& w : line) heights.push_back(w.bottom - w.top);
    if (heights.empty()) return;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    const double wide = kBlockGap * std::max(heights[heights.size() / 2], 1);
    const double w = width, h = height;
    for (std::size_t first = 0; first < line.size();) {
        std::size_t end = first + 1;
        while (end < line.size() && line[end].left - line[end - 1].right <= wide) ++end;
        std::string text;
        double confidence = 0;
        std::vector<TextWord> words;
        int left = line[first].left, top = line[first].top, right = line[first].right, bottom = line[first].bottom;
        for (std::size_t i = first; i < end; ++i) {
            if (i > first) text += ' ';
            text += line[i].text;
            confidence += line[i].confidence;
            words.push_back({.text = line[i].text, .boundingBox = box(line[i].left, line[i].top, line[i].right, line[i].bottom, w, h)});
            left = std::min(left, line[i].left), top = std::min(top, line[i].top);
            right = std::max(right, line[i].right), bottom = std::max(bottom, line[i].bottom);
        }
        out.push_back({.text = std::move(text),
                       .confidence = std::clamp(confidence / static_cast<double>(end - first) / 100.0, 0.0, 1.0),
                       .boundingBox = box(left, top, right, bottom, w, h),
                       .words = std::move(words)});
        first = end;
    }
}

}  // namespace

std::vector<TextObservation> recognizeText(const TextImage& image) {
    std::vector<TextObservation> out;
    const bool supported = image.bytesPerPixel == 1 || image.bytesPerPixel == 3 || image.bytesPerPixel == 4;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || !supported ||
        image.bytesPerRow < image.width * image.bytesPerPixel)
        return out;
    // The engine splits small steps across OpenMP threads that spin while they wait; on a busy machine
    // (several clips analysed at once) that turns a twentieth of a second into many seconds. One
    // thread per recognition: the callers already run in parallel.
    omp_set_max_active_levels(0);
    auto api = pool().take();
    if (!api) return out;
    api->SetImage(image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerRow);
    // Frames carry no resolution; a nominal one keeps the engine from guessing (and complaining).
    api->SetSourceResolution(300);
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        std::vector<Word> line;
        if (it) do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    appendBlocks(line, image.width, image.height, out);
                    line.clear();
                }
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                Word word{.text = trimmedLine(text.get()), .confidence = it->Confidence(tesseract::RIL_WORD)};
                if (word.text.empty() ||
                    !it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom))
                    continue;
                line.push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        appendBlocks(line, image.width, image.height, out);
    }
    pool().giveBack(std::move(api));
    return out;
}

std::optional<TextObservation> recognizeLine(const TextImage& image, const std::string& characters, bool oneCharacter) {
    const bool supported = image.bytesPerPixel == 1 || image.bytesPerPixel == 3 || image.bytesPerPixel == 4;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || !supported ||
        image.bytesPerRow < image.width * image.bytesPerPixel)
        return std::nullopt;
    omp_set_max_active_levels(0);
    auto api = pool().take();
    if (!api) return std::nullopt;
    api->SetPageSegMode(oneCharacter ? tesseract::PSM_SINGLE_CHAR : tesseract::PSM_SINGLE_LINE);
    if (!characters.empty()) api->SetVariable("tessedit_char_whitelist", characters.c_str());
    api->SetImage(image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerRow);
    api->SetSourceResolution(300);
    std::optional<TextObservation> out;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        std::vector<Word> line;
        if (it) do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                Word word{.text = trimmedLine(text.get()), .confidence = it->Confidence(tesseract::RIL_WORD)};
                if (!word.text.empty() &&
                    it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom))
                    line.push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        if (!line.empty()) {
            std::string text;
            double confidence = 0;
            std::vector<TextWord> words;
            const double w = image.width, h = image.height;
            int left = line.front().left, top = line.front().top, right = line.front().right, bottom = line.front().bottom;
            for (const auto& word : line) {
                if (!text.empty()) text += ' ';
                text += word.text;
                confidence += word.confidence;
                words.push_back({.text = word.text, .boundingBox = box(word.left, word.top, word.right, word.bottom, w, h)});
                left = std::min(left, word.left), top = std::min(top, word.top);
                right = std::max(right, word.right), bottom = std::max(bottom, word.bottom);
            }
            out = TextObservation{.text = std::move(text),
                                  .confidence = std::clamp(confidence / static_cast<double>(line.size()) / 100.0, 0.0, 1.0),
                                  .boundingBox = box(left, top, right, bottom, w, h),
                                  .words = std::move(words)};
        }
    }
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    if (!characters.empty()) api->SetVariable("tessedit_char_whitelist", "");
    pool().giveBack(std::move(api));
    return out;
}

}  // namespace orvane::vision
