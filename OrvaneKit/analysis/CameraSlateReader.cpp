#include "analysis/CameraSlateReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <string_view>

#include "platform/core/CharacterClasses.h"
#include "platform/core/Regex.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/vision/TextRecognizer.h"
#include "soundalign/ProductionSync.h"

namespace orvane::CameraSlateReader {

namespace {

constexpr std::array<std::string_view, 4> labelWords = {"SCENE", "TAKE", "ROLL", "REEL"};
constexpr std::array<std::string_view, 5> rejectedValues = {"SCENE", "ROLL", "TAKE", "CAMERA", "MOS"};

constexpr double sampleStep = 0.75;
constexpr double headSeconds = 6;
constexpr double tailSeconds = 5;
constexpr int maxFrameWidth = 1200;
constexpr int maxFrameHeight = 900;

// A keyword, an optional ":", "#" or "-", then a value of up to 16 letters, digits and ". / _ -".
// The keyword is a word of its own, not the start of a longer one ("SC" in "SCHMIDT" is no scene);
// a digit may follow it directly, as text recognition often drops the space ("TAKE3").
std::optional<Regex> fieldPattern(std::string_view alternatives) {
    return Regex::make(std::string(R"(\b(?:)") + std::string(alternatives) +
                       R"()(?![A-Z])\s*[:#\-]?\s*([A-Z0-9][A-Z0-9./_-]{0,15})\b)");
}

std::string field(const std::optional<Regex>& pattern, const std::string& text) {
    if (!pattern) return {};
    const auto match = pattern->firstMatch(text);
    if (!match || match->size() < 2) return {};
    const std::string& value = (*match)[1];
    if (std::find(rejectedValues.begin(), rejectedValues.end(), value) != rejectedValues.end()) return {};
    return value;
}

// Recognition now and then reads a zero as the letter O ("AOO1"): an O that stands among the digits
// of a roll or scene number is a zero.
std::string zerosAmongDigits(std::string value) {
    auto digitLike = [](char c) { return (c >= '0' && c <= '9') || c == 'O'; };
    for (std::size_t i = 0; i < value.size();) {
        if (!digitLike(value[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool digit = false;
        for (; end < value.size() && digitLike(value[end]); ++end) digit = digit || value[end] != 'O';
        if (digit) std::replace(value.begin() + static_cast<std::ptrdiff_t>(i), value.begin() + static_cast<std::ptrdiff_t>(end), 'O', '0');
        i = end;
    }
    return value;
}

// ... and a one as a lower-case L ("1l"): in a word that is otherwise digits, it is a one. Done before
// upper-casing, where it still differs from an L.
std::string onesAmongDigits(std::string word) {
    const bool digitsAndEls = std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == 'l'; });
    const bool anyDigit = std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitsAndEls && anyDigit) std::replace(word.begin(), word.end(), 'l', '1');
    return word;
}

std::string onesAmongDigitsInText(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        out += onesAmongDigits(text.substr(i, end - i));
        if (end < text.size()) out += ' ';
        i = end + 1;
    }
    return out;
}

struct Pair {
    std::string text;
    vision::TextBox box;
};

// A label's value stands in its own box below the label: lower by less than four label heights
// (at least 0.12 of the picture) and within a label width (at least 0.07) to either side.
std::optional<std::size_t> valueBelow(const std::vector<Pair>& pairs, std::size_t label) {
    const auto& l = pairs[label].box;
    const double reachDown = std::max(4 * l.height, 0.12);
    const double reachAcross = std::max(l.width, 0.07);
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == label) continue;
        const auto& c = pairs[i].box;
        const double down = l.midY() - c.midY();
        const double across = c.midX() - l.midX();
        if (!(down > 0 && down < reachDown && std::fabs(across) < reachAcross)) continue;
        const double distance = std::hypot(down, across);
        if (!best || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

// The cell under a label that found no value of its own: where valueBelow looks, from the label's
// foot down. A board held at a slant can hide a short value (a lone take number) from the first
// reading of the whole picture; read alone, the cell gives it up.
std::optional<std::string> valueInCellBelow(const media::Image& image, const vision::TextBox& label) {
    const double reachAcross = std::max(label.width, 0.07);
    const double reachDown = std::max(4 * label.height, 0.12);
    const double left = std::max(label.midX() - reachAcross, 0.0), right = std::min(label.midX() + reachAcross, 1.0);
    // Boxes have their origin at the lower left; rows count from the top.
    const double top = std::clamp(1.0 - label.y, 0.0, 1.0);
    const double bottom = std::clamp(1.0 - (label.midY() - 1.5 * reachDown), 0.0, 1.0);
    const int x0 = static_cast<int>(left * image.width), x1 = static_cast<int>(right * image.width);
    const int y0 = static_cast<int>(top * image.height), y1 = static_cast<int>(bottom * image.height);
    if (x1 - x0 < 8 || y1 - y0 < 8) return std::nullopt;
    const auto found = vision::recognizeLine({.pixels = image.pixel(x0, y0),
                                              .width = x1 - x0,
                                              .height = y1 - y0,
                                              .bytesPerPixel = 4,
                                              .bytesPerRow = image.width * 4});
    if (!found) return std::nullopt;
    const std::string text = onesAmongDigitsInText(found->text);
    // One value: a rule or a neighbouring cell read with it is no value.
    const bool usable = text.find(' ') == std::string::npos &&
                        std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    if (!usable || text.empty()) return std::nullopt;
    return text;
}

// Grey levels of a small RGBA picture.
std::vector<int> greyLevels(const media::Image& image) {
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        out.push_back(static_cast<int>(
            std::lround(0.299 * image.rgba[i] + 0.587 * image.rgba[i + 1] + 0.114 * image.rgba[i + 2])));
    return out;
}

std::optional<double> clapNear(const std::filesystem::path& file, media::VideoFrameReader& frames, double t, double duration, double fps,
                               const std::function<bool()>& isCancelled) {
    const double from = std::max(t - 1.5, 0.0);
    const double end = std::min(t + 2.5, duration);
    std::vector<float> envelope;
    try {
        envelope = ProductionSync::envelope(file, from, end - from, isCancelled);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (envelope.size() < 6) return std::nullopt;

    struct Rise {
        std::size_t index;
        float rise;
    };
    std::vector<Rise> rises;
    for (std::size_t i = 0; i + 3 < envelope.size(); ++i) {
        const float rise = envelope[i + 3] - envelope[i];
        if (rise > 1.1f) rises.push_back({i + 3, rise});
    }
    std::stable_sort(rises.begin(), rises.end(), [](const Rise& a, const Rise& b) { return a.rise > b.rise; });
    if (rises.size() > 4) rises.resize(4);

    for (const auto& r : rises) {
        const double frame = std::round(fps * (from + static_cast<double>(r.index) / 100));
        if (!(frame > 0 && frame / fps < duration)) continue;
        std::optional<media::Image> before, at;
        try {
            // Exact frame times: the nearest frame is the one asked for.
            before = frames.frameNear((frame - 1) / fps, 0.5 / fps, 64, 36);
            at = frames.frameNear(frame / fps, 0.5 / fps, 64, 36);
        } catch (const std::exception&) {
            continue;
        }
        if (!before || !at) continue;
        const auto a = greyLevels(*before), b = greyLevels(*at);
        if (a.size() != b.size()) continue;
        int changed = 0;
        for (std::size_t i = 0; i < a.size(); ++i) changed += std::abs(a[i] - b[i]) > 24;
        if (changed > 9) return frame / fps;
    }
    return std::nullopt;
}

}  // namespace

std::vector<double> sampleTimes(double duration) {
    std::vector<double> times;
    const double headEnd = std::min(duration, headSeconds);
    for (int i = 0; i * sampleStep < headEnd; ++i) times.push_back(i * sampleStep);
    const double tailStart = std::max(duration - tailSeconds, headSeconds);
    for (int i = 0; tailStart + i * sampleStep < duration; ++i) times.push_back(tailStart + i * sampleStep);
    return times;
}

std::optional<CameraSlate> parse(std::span<const std::string> lines, double time, bool tail) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += lines[i];
    }
    const std::string text = Unicode::uppercased(joined);
    static const auto scenePattern = fieldPattern("SCENE|SC");
    static const auto takePattern = fieldPattern("TAKE|TK");
    static const auto rollPattern = fieldPattern("ROLL|REEL");
    static const auto mosPattern = Regex::make(R"(\bMOS\b)");

    CameraSlate slate{.scene = zerosAmongDigits(field(scenePattern, text)),
                      .take = field(takePattern, text),
                      .roll = zerosAmongDigits(field(rollPattern, text)),
                      .observed = time,
                      .clap = std::nullopt,
                      .mos = mosPattern && mosPattern->matches(text),
                      .tail = tail};
    const int found = !slate.scene.empty() + !slate.take.empty() + !slate.roll.empty();
    if (found < 2) return std::nullopt;
    return slate;
}

std::optional<CameraSlate> read(const media::Image& image, double time, bool tail) {
    if (image.empty()) return std::nullopt;
    const auto observations = vision::recognizeText({.pixels = image.rgba.data(),
                                                     .width = image.width,
                                                     .height = image.height,
                                                     .bytesPerPixel = 4,
                                                     .bytesPerRow = image.width * 4});
    std::vector<Pair> pairs;
    for (const auto& o : observations) pairs.push_back({onesAmongDigitsInText(o.text), o.boundingBox});
    std::vector<std::string> lines;
    for (const auto& p : pairs) lines.push_back(p.text);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string upper = Unicode::uppercased(pairs[i].text);
        if (std::find(labelWords.begin(), labelWords.end(), upper) == labelWords.end()) continue;
        if (const auto value = valueBelow(pairs, i))
            lines.insert(lines.begin(), pairs[i].text + " " + pairs[*value].text);
        else if (const auto cell = valueInCellBelow(image, pairs[i].box))
            lines.insert(lines.begin(), pairs[i].text + " " + *cell);
    }
    return parse(lines, time, tail);
}

std::optional<CameraSlate> detect(const std::filesystem::path& file, double duration, double fps,
                                  const std::function<bool()>& isCancelled, int decoderThreads) {
    if (!std::isfinite(duration) || duration <= 0 || !std::isfinite(fps) || fps <= 0) return std::nullopt;
    if (file.empty()) return std::nullopt;
    std::optional<media::VideoFrameReader> frames;
    try {
        frames.emplace(file, decoderThreads);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const double scale = std::min({1.0, static_cast<double>(maxFrameWidth) / std::max(frames->width(), 1),
                                   static_cast<double>(maxFrameHeight) / std::max(frames->height(), 1)});
    const int width = std::max(1, static_cast<int>(std::lround(frames->width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(frames->height() * scale)));

    for (double t : sampleTimes(duration)) {
        if (isCancelled && isCancelled()) return std::nullopt;
        std::optional<media::Image> frame;
        try {
            frame = frames->frameNear(t, 1 / fps, width, height);
        } catch (const std::exception&) {
            continue;
        }
        if (!frame) continue;
        // The frame shown at t: the nearest one on the clip's frame grid.
        const double shown = std::round(t * fps) / fps;
        auto slate = read(*frame, shown, t >= headSeconds && t > duration / 2);
        if (!slate) continue;
        if (!slate->mos) slate->clap = clapNear(file, *frames, t, duration, fps, isCancelled);
        return slate;
    }
    return std::nullopt;
}

}  // namespace orvane::CameraSlateReader
