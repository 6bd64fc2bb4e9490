#include "analysis/CameraSlateReader.h"

#include "analysis/SlateImage.h"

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

bool isLabel(const std::string& text) {
    const std::string upper = Unicode::uppercased(text);
    return std::find(labelWords.begin(), labelWords.end(), upper) != labelWords.end();
}

// What a board writes as a scene, take or roll: one word of letters, digits and ". / _ -" with at
// least one digit in it. A label's neighbour that is no such word (a name, a heading) is no value.
bool looksLikeValue(const std::string& text) {
    static const auto pattern = Regex::make(R"(^[A-Z0-9][A-Z0-9./_-]{0,15}$)");
    const std::string upper = Unicode::uppercased(text);
    return pattern && pattern->matches(upper) && std::any_of(upper.begin(), upper.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words near a label that may hold its value, nearest first: below it (where most boards write
// it; lower by less than four label heights, at least 0.12 of the picture, and within a label width,
// at least 0.07, to either side), above it (boards that write the label under its value) or beside it
// on its right. Nearness is the gap between the boxes, in pixels. Other labels never qualify: where
// labels stand in a column, the next box is tried.
std::vector<std::size_t> valueCandidates(const std::vector<Pair>& words, const vision::TextBox& l, int width, int height) {
    const double reachDown = std::max(4 * l.height, 0.12);
    const double reachAcross = std::max(l.width, 0.07);
    const double reachRight = std::max(5 * l.height, 0.15);
    std::vector<std::pair<double, std::size_t>> found;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& c = words[i].box;
        if (c == l || isLabel(words[i].text)) continue;
        const double down = l.midY() - c.midY();
        const double across = c.midX() - l.midX();
        std::optional<double> gap;
        if (down > 0 && down < reachDown && std::fabs(across) < reachAcross)
            gap = std::max(0.0, l.y - (c.y + c.height)) * height;
        else if (down < 0 && c.y - (l.y + l.height) < reachDown && std::fabs(across) < reachAcross)
            gap = std::max(0.0, c.y - (l.y + l.height)) * height;
        else if (c.x > l.x + l.width / 2 && std::fabs(down) < std::max(l.height, c.height) / 2 && c.x - (l.x + l.width) < reachRight)
            gap = std::max(0.0, c.x - (l.x + l.width)) * width;
        if (gap) found.emplace_back(*gap, i);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// A crop of the picture, from normalised bounds (origin at the lower left), read as one line:
// scaled by `scale`, and holding only `characters` when they are given.
std::optional<std::string> readCrop(const media::Image& image, double left, double right, double bottom, double top,
                                    double scale = 1, const std::string& characters = {}) {
    const int x0 = static_cast<int>(std::clamp(left, 0.0, 1.0) * image.width);
    const int x1 = static_cast<int>(std::clamp(right, 0.0, 1.0) * image.width);
    // Rows count from the top.
    const int y0 = static_cast<int>(std::clamp(1.0 - top, 0.0, 1.0) * image.height);
    const int y1 = static_cast<int>(std::clamp(1.0 - bottom, 0.0, 1.0) * image.height);
    if (x1 - x0 < 8 || y1 - y0 < 8) return std::nullopt;
    const media::Image crop = SlateImage::cropped(image, x0, y0, x1, y1, scale);
    const auto found = vision::recognizeLine(
        {.pixels = crop.rgba.data(), .width = crop.width, .height = crop.height, .bytesPerPixel = 4, .bytesPerRow = crop.width * 4},
        characters);
    if (!found) return std::nullopt;
    return onesAmongDigitsInText(found->text);
}

// A value word is read again alone, from its own box with a margin (half its height above and below,
// a quarter to the sides, where the next cell may begin), scaled to the height of writing the
// recogniser reads best and restricted to the characters of a value: a value
// written large comes back from the whole picture with doubled or lower-case letters ("Co0o3" for
// C003). The first reading stands when the second gives no value.
std::optional<std::string> valueOf(const media::Image& image, const Pair& word) {
    static const std::string valueCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./_-";
    constexpr double readableHeight = 32;  // pixels
    const auto& b = word.box;
    const double heightPixels = b.height * image.height;
    const double mx = b.height / 4 * image.height / image.width, my = b.height / 2;
    const double scale = std::clamp(readableHeight / std::max(heightPixels, 1.0), 0.2, 3.0);
    auto again = readCrop(image, b.x - mx, b.x + b.width + mx, b.y - my, b.y + b.height + my, scale, valueCharacters);
    // The board's edge or a rule's end caught in the margin reads as a stroke at either end.
    if (again) {
        const auto first = again->find_first_not_of("/.-_"), last = again->find_last_not_of("/.-_");
        again = first == std::string::npos ? std::string() : again->substr(first, last - first + 1);
    }
    if (again && looksLikeValue(*again)) return again;
    if (looksLikeValue(word.text)) return word.text;
    return std::nullopt;
}

// The cell under a label that found no value of its own: where the value below is looked for, from
// the label's foot down. A board held at a slant can hide a short value (a lone take number) from the
// first reading of the whole picture; read alone, the cell gives it up.
std::optional<std::string> valueInCellBelow(const media::Image& image, const vision::TextBox& label) {
    const double reachAcross = std::max(label.width, 0.07);
    const double reachDown = std::max(4 * label.height, 0.12);
    const auto text = readCrop(image, label.midX() - reachAcross, label.midX() + reachAcross, label.midY() - 1.5 * reachDown, label.y);
    // One value: a rule, a neighbouring cell or another label read with it is no value.
    const bool usable = text && looksLikeValue(*text) && !isLabel(*text) &&
                        std::all_of(text->begin(), text->end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    if (!usable) return std::nullopt;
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

std::optional<CameraSlate> read(const media::Image& picture, double time, bool tail) {
    if (picture.empty()) return std::nullopt;
    // A board held at a slant is read upright; the rules between its cells are no writing.
    const double skew = SlateImage::skewDegrees(picture);
    const media::Image image = SlateImage::withoutRules(skew != 0 ? SlateImage::turnedBack(picture, skew) : picture);
    const auto observations = vision::recognizeText({.pixels = image.rgba.data(),
                                                     .width = image.width,
                                                     .height = image.height,
                                                     .bytesPerPixel = 4,
                                                     .bytesPerRow = image.width * 4});
    std::vector<Pair> pairs, words;
    for (const auto& o : observations) {
        pairs.push_back({onesAmongDigitsInText(o.text), o.boundingBox});
        for (const auto& w : o.words) words.push_back({onesAmongDigits(w.text), w.boundingBox});
    }
    std::vector<std::string> lines;
    for (const auto& p : pairs) lines.push_back(p.text);
    for (const auto& label : pairs) {
        if (!isLabel(label.text)) continue;
        std::optional<std::string> value;
        const auto candidates = valueCandidates(words, label.box, image.width, image.height);
        for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 3) && !value; ++i) value = valueOf(image, words[candidates[i]]);
        if (!value) value = valueInCellBelow(image, label.box);
        if (value) lines.insert(lines.begin(), label.text + " " + *value);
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
