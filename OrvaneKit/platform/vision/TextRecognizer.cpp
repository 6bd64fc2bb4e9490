#include "platform/vision/TextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>

// From the OpenMP runtime the engine runs on (declared here so that no OpenMP compile flags are needed).
extern "C" void omp_set_max_active_levels(int levels);

namespace orvane::vision {

namespace {

std::unique_ptr<tesseract::TessBaseAPI> startEngine() {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The word lists would "correct" slate codes into dictionary words; they load only at start-up.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "load_punc_dawg",
                                      "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg"};
    std::vector<std::string> values(names.size(), "0");
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) return nullptr;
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
        const auto level = tesseract::RIL_TEXTLINE;
        const double w = image.width, h = image.height;
        if (it) do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(level));
                std::string line = trimmedLine(text.get());
                int left = 0, top = 0, right = 0, bottom = 0;
                if (line.empty() || !it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
                out.push_back({.text = std::move(line),
                               .confidence = std::clamp(it->Confidence(level) / 100.0, 0.0, 1.0),
                               .boundingBox = {.x = left / w,
                                               .y = 1.0 - bottom / h,
                                               .width = (right - left) / w,
                                               .height = (bottom - top) / h}});
            } while (it->Next(level));
    }
    pool().giveBack(std::move(api));
    return out;
}

}  // namespace orvane::vision
