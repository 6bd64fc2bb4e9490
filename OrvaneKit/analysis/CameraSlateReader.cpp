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

// Recognition now and then reads a zero as the letter O ("AOO1"), and the dotted or slashed zero of a
// monospaced font as a Q ("FQ53"): an O that stands among the digits of a roll or scene number is a
// zero, and so is a Q followed by a digit unless it begins the value (boards leave O and Q out of
// their letters).
std::string zerosAmongDigits(std::string value) {
    auto digitLike = [&](std::size_t i) {
        const auto digitOrO = [&](std::size_t k) { return k < value.size() && ((value[k] >= '0' && value[k] <= '9') || value[k] == 'O'); };
        return digitOrO(i) || (value[i] == 'Q' && i > 0 && digitOrO(i + 1));
    };
    for (std::size_t i = 0; i < value.size();) {
        if (!digitLike(i)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool digit = false;
        for (; end < value.size() && digitLike(end); ++end) digit = digit || (value[end] >= '0' && value[end] <= '9');
        if (digit)
            for (std::size_t k = i; k < end; ++k)
                if (value[k] == 'O' || value[k] == 'Q') value[k] = '0';
        i = end;
    }
    return value;
}

// ... a one as a lower-case L ("1l"), and the bold serif eight as an ampersand ("1&"): in a word that
// is otherwise digits, they are a one and an eight (alone, either may be a speck of the sticks).
// Done before upper-casing, where an l still differs from an L.
std::string onesAmongDigits(std::string word) {
    const bool digitsAndLookalikes =
        std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == 'l' || c == '&'; });
    const bool anyDigit = std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitsAndLookalikes && anyDigit) {
        std::replace(word.begin(), word.end(), 'l', '1');
        std::replace(word.begin(), word.end(), '&', '8');
    }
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

// The words near a label that may hold its value: first those beside it on its right, on its own
// line (a monospaced board spaces "SCENE  31" so widely that the two come back as boxes of their
// own, and the row below then stands closer than the value does); then those below it (where most
// boards write it; lower by less than four label heights, at least 0.12 of the picture, and within a
// label width, at least 0.07, to either side) or above it (boards that write the label under its
// value), nearest first. Nearness is the gap between the boxes, in pixels. Other labels never
// qualify: where labels stand in a column, the next box is tried.
std::vector<std::size_t> valueCandidates(const std::vector<Pair>& words, const vision::TextBox& l, int width, int height) {
    const double reachDown = std::max(4 * l.height, 0.12);
    const double reachAcross = std::max(l.width, 0.07);
    const double reachRight = std::max(5 * l.height, 0.15);
    // Pixels of gap, plus this for a word off the label's line.
    const double offLine = 1e6;
    std::vector<std::pair<double, std::size_t>> found;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& c = words[i].box;
        if (c == l || isLabel(words[i].text)) continue;
        const double down = l.midY() - c.midY();
        const double across = c.midX() - l.midX();
        std::optional<double> gap;
        if (c.x > l.x + l.width / 2 && std::fabs(down) < std::max(l.height, c.height) / 2 && c.x - (l.x + l.width) < reachRight)
            gap = std::max(0.0, c.x - (l.x + l.width)) * width;
        else if (down > 0 && down < reachDown && std::fabs(across) < reachAcross)
            gap = offLine + std::max(0.0, l.y - (c.y + c.height)) * height;
        else if (down < 0 && c.y - (l.y + l.height) < reachDown && std::fabs(across) < reachAcross)
            gap = offLine + std::max(0.0, c.y - (l.y + l.height)) * height;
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
                                    double scale = 1, const std::string& characters = {}, bool oneCharacter = false,
                                    double margin = 0) {
    const int x0 = static_cast<int>(std::clamp(left, 0.0, 1.0) * image.width);
    const int x1 = static_cast<int>(std::clamp(right, 0.0, 1.0) * image.width);
    // Rows count from the top.
    const int y0 = static_cast<int>(std::clamp(1.0 - top, 0.0, 1.0) * image.height);
    const int y1 = static_cast<int>(std::clamp(1.0 - bottom, 0.0, 1.0) * image.height);
    if (x1 - x0 < 8 || y1 - y0 < 8) return std::nullopt;
    // With a margin (normalised, above and below), ink wholly within it is another box's.
    const int marginRows = static_cast<int>(margin * image.height * scale);
    const media::Image crop = SlateImage::padded(SlateImage::cropped(image, x0, y0, x1, y1, scale), marginRows,
                                                 static_cast<int>(std::lround((y1 - y0) * scale)) - marginRows);
    const auto found = vision::recognizeLine(
        {.pixels = crop.rgba.data(), .width = crop.width, .height = crop.height, .bytesPerPixel = 4, .bytesPerRow = crop.width * 4},
        characters, oneCharacter);
    if (!found) return std::nullopt;
    return onesAmongDigitsInText(found->text);
}

// A value word read alone, from its own box with a margin (half its height above and below, a
// quarter to the sides, where the next cell may begin), scaled so that its writing is `pixels` high
// and restricted to the characters of a value. Nothing unless it reads as a value.
std::optional<std::string> valueReadAlone(const media::Image& image, const vision::TextBox& b, double pixels) {
    static const std::string valueCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./_-";
    const double mx = b.height / 4 * image.height / image.width, my = b.height / 2;
    const double scale = std::clamp(pixels / std::max(b.height * image.height, 1.0), 0.2, 3.0);
    // A box no wider than high holds one character: a lone take number.
    const bool oneCharacter = b.width * image.width <= b.height * image.height;
    auto again = readCrop(image, b.x - mx, b.x + b.width + mx, b.y - my, b.y + b.height + my, scale, valueCharacters, oneCharacter, my);
    if (!again) return std::nullopt;
    // The board's edge or a rule's end caught in the margin reads as a stroke at either end.
    const auto first = again->find_first_not_of("/.-_"), last = again->find_last_not_of("/.-_");
    again = first == std::string::npos ? std::string() : again->substr(first, last - first + 1);
    if (!looksLikeValue(*again)) return std::nullopt;
    return again;
}

// A value word is read again alone at the height of writing the recogniser reads best: a value
// written large comes back from the whole picture with doubled or lower-case letters ("Co0o3" for
// C003). Where the two readings differ, a third at a smaller height decides; without a majority the
// shorter of the two read alone stands (the recogniser repeats a letter of wide writing far more
// often than it drops one: "BOoOo9", "BO009", "BOO9" for B009), and the first when the second gives
// no value.
std::optional<std::string> valueOf(const media::Image& image, const Pair& word) {
    const auto same = [](const std::string& a, const std::string& b) {
        return zerosAmongDigits(Unicode::uppercased(a)) == zerosAmongDigits(Unicode::uppercased(b));
    };
    const std::optional<std::string> first = looksLikeValue(word.text) ? std::optional(word.text) : std::nullopt;
    const auto second = valueReadAlone(image, word.box, 32);
    if (!second) return first;
    if (!first || same(*first, *second)) return second;
    const auto third = valueReadAlone(image, word.box, 22);
    if (third && same(*third, *first)) return first;
    if (third && third->size() < second->size()) return third;
    return second;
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

namespace {

// Every field that the lines give, however few.
CameraSlate fieldsOf(std::span<const std::string> lines, double time, bool tail) {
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
    return slate;
}

int fieldCount(const CameraSlate& slate) { return !slate.scene.empty() + !slate.take.empty() + !slate.roll.empty(); }

// The lines recognised in a picture, with a line "label value" in front for each label whose value
// stands apart from it.
std::vector<std::string> recognisedLines(const media::Image& picture) {
    if (picture.empty()) return {};
    // A board held at a slant is read upright; the rules between its cells are no writing.
    const media::Image ink = SlateImage::lettering(picture);
    const double skew = SlateImage::skewDegrees(ink);
    const media::Image image = SlateImage::withoutRules(skew != 0 ? SlateImage::turnedBack(ink, skew) : ink);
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
    // Every label word is paired, whether it stands in a box of its own or at the head of a line
    // with its value: a value read again alone corrects the doubled or dropped letters of a value
    // read large within its line.
    std::vector<std::string> paired;
    std::vector<vision::TextBox> unpaired;
    for (const auto& label : words) {
        if (!isLabel(label.text)) continue;
        std::optional<std::string> value;
        const auto candidates = valueCandidates(words, label.box, image.width, image.height);
        for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 3) && !value; ++i) value = valueOf(image, words[candidates[i]]);
        if (!value) value = valueInCellBelow(image, label.box);
        if (value) paired.insert(paired.begin(), label.text + " " + *value);
        else unpaired.push_back(label.box);
    }
    // A label alone in its box whose value was not found is left out: the text that follows it is
    // that of the next box, another field's value ("TAKE" over an empty cell, then "A012").
    std::vector<std::string> lines = paired;
    for (const auto& p : pairs)
        if (!isLabel(p.text) || std::find(unpaired.begin(), unpaired.end(), p.box) == unpaired.end()) lines.push_back(p.text);
    return lines;
}

// The readings of one field over several frames: the value read most often, the earliest of equals.
struct Votes {
    std::vector<std::pair<std::string, int>> values{};
    void add(const std::string& value) {
        if (value.empty()) return;
        const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == value; });
        if (it != values.end()) ++it->second;
        else values.emplace_back(value, 1);
    }
    std::string best() const {
        const std::pair<std::string, int>* top = nullptr;
        for (const auto& v : values)
            if (!top || v.second > top->second) top = &v;
        return top ? top->first : std::string();
    }
};

}  // namespace

std::optional<CameraSlate> parse(std::span<const std::string> lines, double time, bool tail) {
    auto slate = fieldsOf(lines, time, tail);
    if (fieldCount(slate) < 2) return std::nullopt;
    return slate;
}

std::optional<CameraSlate> read(const media::Image& picture, double time, bool tail) {
    return parse(recognisedLines(picture), time, tail);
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

    // The first frame that reads as a slate gives its time and head or tail; while a field is still
    // missing, the later frames of the same head or tail are read too (a hand or a slant can hide a
    // lone take number on one frame and not on the next), and each field is the value read most
    // often.
    std::optional<CameraSlate> first;
    double firstRequested = 0;
    Votes scenes, takes, rolls;
    for (double t : sampleTimes(duration)) {
        if (isCancelled && isCancelled()) return std::nullopt;
        const bool tail = t >= headSeconds && t > duration / 2;
        if (first && tail != first->tail) break;
        std::optional<media::Image> frame;
        try {
            frame = frames->frameNear(t, 1 / fps, width, height);
        } catch (const std::exception&) {
            continue;
        }
        if (!frame) continue;
        // The frame shown at t: the nearest one on the clip's frame grid.
        const double shown = std::round(t * fps) / fps;
        const CameraSlate fields = fieldsOf(recognisedLines(*frame), shown, tail);
        if (!first) {
            if (fieldCount(fields) < 2) continue;
            first = fields;
            firstRequested = t;
        }
        first->mos = first->mos || fields.mos;
        scenes.add(fields.scene), takes.add(fields.take), rolls.add(fields.roll);
        if (!scenes.values.empty() && !takes.values.empty() && !rolls.values.empty()) break;
    }
    if (!first) return std::nullopt;
    first->scene = scenes.best(), first->take = takes.best(), first->roll = rolls.best();
    if (!first->mos) first->clap = clapNear(file, *frames, firstRequested, duration, fps, isCancelled);
    return first;
}

}  // namespace orvane::CameraSlateReader
