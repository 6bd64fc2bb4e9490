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

constexpr std::array<std::string_view, 5> rejectedValues = {"SCENE", "ROLL", "TAKE", "CAMERA", "MOS"};

constexpr double sampleStep = 0.75;
constexpr double headSeconds = 6;
constexpr double tailSeconds = 5;
constexpr int maxFrameWidth = 1200;
constexpr int maxFrameHeight = 900;

// A keyword, an optional ":", "#", "." or "-", then a value of up to 16 letters, digits and ". / _ -".
// The keyword is a word of its own, not the start of a longer one ("SC" in "SCHMIDT" is no scene);
// a digit may follow it directly, as text recognition often drops the space ("TAKE3"); the period
// is that of an abbreviation ("SC. 4", "TK. 2").
std::optional<Regex> fieldPattern(std::string_view alternatives) {
    return Regex::make(std::string(R"(\b(?:)") + std::string(alternatives) +
                       R"()(?![A-Z])\s*[:#.\-]?\s*([A-Z0-9][A-Z0-9./_-]{0,15})\b)");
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

}  // namespace

std::string digitWord(std::string word) {
    const bool digitsAndLookalikes =
        std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == 'l' || c == '&'; });
    const bool anyDigit = std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitsAndLookalikes && anyDigit) {
        std::replace(word.begin(), word.end(), 'l', '1');
        std::replace(word.begin(), word.end(), '&', '8');
    }
    return word;
}

namespace {

std::string digitWordsInText(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        out += digitWord(text.substr(i, end - i));
        if (end < text.size()) out += ' ';
        i = end + 1;
    }
    return out;
}

struct Pair {
    std::string text;
    vision::TextBox box;
};

// The field a label names (0 scene, 1 take, 2 roll), or -1 for no label: a label word, or the
// abbreviation "SC" or "TK", with or without a stop after it ("SC.").
int labelField(const std::string& text) {
    std::string upper = Unicode::uppercased(text);
    if (!upper.empty() && upper.back() == '.') upper.pop_back();
    if (upper == "SCENE" || upper == "SC") return 0;
    if (upper == "TAKE" || upper == "TK") return 1;
    if (upper == "ROLL" || upper == "REEL") return 2;
    return -1;
}

bool isLabel(const std::string& text) { return labelField(text) >= 0; }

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
    const auto onLine = [&](const vision::TextBox& c) { return std::fabs(l.midY() - c.midY()) < std::max(l.height, c.height) / 2; };
    // A word beyond the next label on the line is that label's value ("TAKE ° ROLL A004").
    double lineEnd = l.x + l.width + reachRight;
    for (const auto& w : words)
        if (w.box != l && isLabel(w.text) && w.box.x > l.x + l.width / 2 && onLine(w.box)) lineEnd = std::min(lineEnd, w.box.x);
    // A word on another label's line, to its right, is that label's value, whatever stands below it
    // ("TAKE" whose own value was not seen over "ROLL A012").
    const auto ownedByAnother = [&](const vision::TextBox& c) {
        return std::any_of(words.begin(), words.end(), [&](const Pair& w) {
            const auto& o = w.box;
            return o != l && isLabel(w.text) && c.x > o.x + o.width / 2 && std::fabs(o.midY() - c.midY()) < std::max(o.height, c.height) / 2;
        });
    };
    std::vector<std::pair<double, std::size_t>> found;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& c = words[i].box;
        if (c == l || isLabel(words[i].text)) continue;
        const double down = l.midY() - c.midY();
        const double across = c.midX() - l.midX();
        std::optional<double> gap;
        if (c.x > l.x + l.width / 2 && onLine(c)) {
            if (c.x < lineEnd) gap = std::max(0.0, c.x - (l.x + l.width)) * width;
        } else if (ownedByAnother(c)) {
            continue;
        } else if (down > 0 && down < reachDown && std::fabs(across) < reachAcross) {
            gap = offLine + std::max(0.0, l.y - (c.y + c.height)) * height;
        } else if (down < 0 && c.y - (l.y + l.height) < reachDown && std::fabs(across) < reachAcross) {
            gap = offLine + std::max(0.0, c.y - (l.y + l.height)) * height;
        }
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
    return digitWordsInText(found->text);
}

// Characters the recogniser gives for a lone digit when it may read any character.
bool sameCharacter(char digit, char seen) {
    static constexpr std::array<std::pair<char, std::string_view>, 10> lookalikes = {{{'0', "OoQD"},
                                                                                      {'1', "lI|i]!"},
                                                                                      {'2', "Zz"},
                                                                                      {'3', ""},
                                                                                      {'4', "A"},
                                                                                      {'5', "Ss"},
                                                                                      {'6', "b"},
                                                                                      {'7', "T"},
                                                                                      {'8', "&Bg"},
                                                                                      {'9', "gq"}}};
    if (digit == seen) return true;
    for (const auto& [d, like] : lookalikes)
        if (d == digit) return like.find(seen) != std::string_view::npos;
    return false;
}

// A value word read alone, from its own box with a margin (half its height above and below, a
// quarter to the sides, where the next cell may begin), scaled so that its writing is `pixels` high
// and restricted to the characters of a value. Nothing unless it reads as a value.
// A box no wider than high holds one character: a lone take number, or a mark beside a label ("{",
// "°") that the restricted reading would turn into a digit. Such a character counts only when it is
// as tall as lettering (half the label's height at least) and reads as the same character, or one
// that looks like it, when any character may come back.
std::optional<std::string> valueReadAlone(const media::Image& image, const vision::TextBox& b, const vision::TextBox& label,
                                          double pixels) {
    static const std::string valueCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./_-";
    const double mx = b.height / 4 * image.height / image.width, my = b.height / 2;
    const double scale = std::clamp(pixels / std::max(b.height * image.height, 1.0), 0.2, 3.0);
    const bool oneCharacter = b.width * image.width <= b.height * image.height;
    if (oneCharacter && b.height < label.height / 2) return std::nullopt;
    auto again = readCrop(image, b.x - mx, b.x + b.width + mx, b.y - my, b.y + b.height + my, scale, valueCharacters, oneCharacter, my);
    if (!again) return std::nullopt;
    // The board's edge or a rule's end caught in the margin reads as a stroke at either end.
    const auto first = again->find_first_not_of("/.-_"), last = again->find_last_not_of("/.-_");
    again = first == std::string::npos ? std::string() : again->substr(first, last - first + 1);
    if (!looksLikeValue(*again)) return std::nullopt;
    if (oneCharacter && again->size() == 1) {
        const auto any = readCrop(image, b.x - mx, b.x + b.width + mx, b.y - my, b.y + b.height + my, scale, {}, true, my);
        if (!any || any->size() != 1 || !sameCharacter((*again)[0], (*any)[0])) return std::nullopt;
    }
    return again;
}

}  // namespace

bool ofItsKind(SlateField field, const std::string& value) {
    static const auto scene = Regex::make(R"(^([0-9]{1,4}[A-HJ-NPRT-Y]{0,2}|[A-Z][0-9]{1,4}[A-HJ-NPRT-Y]?)$)");
    static const auto take = Regex::make(R"(^[0-9]{1,3}[A-HJ-NPRT-Y]?$)");
    static const auto roll = Regex::make(R"(^[A-HJ-NPRT-Z]{1,2}[0-9]{1,4}([A-HJ-NPRT-Z][0-9]{1,4})?$)");
    const auto& pattern = field == SlateField::scene ? scene : field == SlateField::take ? take : roll;
    return pattern && pattern->matches(value);
}

std::optional<std::string> agreedValue(std::span<const std::optional<std::string>> looks, int needed) {
    const auto key = [](const std::string& v) { return zerosAmongDigits(Unicode::uppercased(v)); };
    int present = 0;
    for (const auto& l : looks) present += l.has_value();
    for (const auto& l : looks) {
        if (!l) continue;
        int alike = 0;
        for (const auto& other : looks) alike += other && key(*other) == key(*l);
        if (alike >= needed && 2 * alike > present) return l;
    }
    return std::nullopt;
}

namespace {

// Whether `longer` is `shorter` with one of its characters doubled ("D0060" for D060).
bool doubledForm(const std::string& shorter, const std::string& longer) {
    if (longer.size() != shorter.size() + 1) return false;
    for (std::size_t i = 0; i + 1 < longer.size(); ++i)
        if (longer[i] == longer[i + 1] && longer.compare(0, i, shorter, 0, i) == 0 && longer.compare(i + 1, std::string::npos, shorter, i) == 0)
            return true;
    return false;
}

}  // namespace

std::optional<std::string> wordValue(std::span<const std::optional<std::string>> looks, SlateField field) {
    if (looks.empty()) return std::nullopt;
    const bool aloneGaveAny = std::any_of(looks.begin() + 1, looks.end(), [](const auto& l) { return l.has_value(); });

    const auto key = [](const std::string& v) { return zerosAmongDigits(Unicode::uppercased(v)); };
    std::vector<std::optional<std::string>> kept(looks.size());
    for (std::size_t i = 0; i < looks.size(); ++i)
        if (looks[i] && ofItsKind(field, key(*looks[i]))) kept[i] = looks[i];
    const auto looksAlike = [&](const std::string& v) {
        return std::count_if(kept.begin(), kept.end(), [&](const auto& l) { return l && key(*l) == key(v); });
    };
    std::vector<std::optional<std::string>> counted = kept;
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (const auto& other : kept) {
            if (!counted[i] || !other) continue;
            const std::string mine = key(*kept[i]), theirs = key(*other);
            const bool longer = doubledForm(theirs, mine), shorter = doubledForm(mine, theirs);
            if (!longer && !shorter) continue;
            // The whole picture's reading is not outvoted by re-reads that double one of its characters.
            if (kept[0] && key(*kept[0]) == theirs) {
                if (longer) counted[i].reset();
                continue;
            }
            if (kept[0] && key(*kept[0]) == mine) {
                if (longer && looksAlike(mine) <= looksAlike(theirs)) counted[i].reset();
                continue;
            }
            if (longer ? looksAlike(mine) <= looksAlike(theirs) : looksAlike(mine) < looksAlike(theirs)) counted[i].reset();
        }

    const auto agreed = agreedValue(counted, 2);
    if (!counted[0]) return agreed;
    if (agreed && key(*agreed) == key(*counted[0])) return counted[0];
    const bool othersCounted = std::any_of(counted.begin() + 1, counted.end(), [](const auto& l) { return l.has_value(); });
    if (!othersCounted && aloneGaveAny) return counted[0];
    return std::nullopt;
}

namespace {

// A value word is kept only when the looks at it agree: the reading of the whole picture and one
// of the word alone at the height of writing the recogniser reads best. Where they differ, or one
// gives no value, it is read alone at four more heights and wordValue decides. `detect` keeps a
// value only where a second frame reads it too.
std::optional<std::string> valueOf(const media::Image& image, const Pair& word, const vision::TextBox& label, SlateField field) {
    std::array<std::optional<std::string>, 6> looks;
    if (looksLikeValue(word.text)) looks[0] = word.text;
    // Read alone, a word may come back corrected, never turned into a value: a word of letters seen in
    // the whole picture ("DIRECTOR") is no value however its crop reads, and what was seen as part of
    // a word ("AO") is not the stroke that its crop may read as "1"; "(C103" may be C103.
    const bool digits = std::any_of(word.text.begin(), word.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto letters = std::count_if(word.text.begin(), word.text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    if (!looks[0] && !digits && letters >= 3) return std::nullopt;
    const auto alone = [&](double pixels) {
        auto v = valueReadAlone(image, word.box, label, pixels);
        if (!looks[0] && !digits && v && std::ssize(*v) < letters) v.reset();
        return v;
    };
    looks[1] = alone(32);
    if (!looks[0] && !looks[1]) return std::nullopt;
    if (auto agreed = agreedValue(std::span(looks).first(2), 2)) return agreed;
    std::size_t next = 2;
    for (const double pixels : {22.0, 26.0, 40.0, 48.0}) looks[next++] = alone(pixels);
    return wordValue(looks, field);
}

// The cell under a label that found no value of its own: where the value below is looked for, from
// the label's foot down. A board held at a slant can hide a short value (a lone take number) from the
// first reading of the whole picture; read alone, the cell gives it up. Read twice, at its size and
// at two thirds of it, and kept only when both readings agree.
std::optional<std::string> valueInCellBelow(const media::Image& image, const vision::TextBox& label) {
    const double reachAcross = std::max(label.width, 0.07);
    const double reachDown = std::max(4 * label.height, 0.12);
    const auto look = [&](double scale) -> std::optional<std::string> {
        const auto text = readCrop(image, label.midX() - reachAcross, label.midX() + reachAcross, label.midY() - 1.5 * reachDown,
                                   label.y, scale);
        // One value: a rule, a neighbouring cell or another label read with it is no value.
        const bool usable = text && looksLikeValue(*text) && !isLabel(*text) &&
                            std::all_of(text->begin(), text->end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
        if (!usable) return std::nullopt;
        return text;
    };
    const auto first = look(1);
    if (!first) return std::nullopt;
    return agreedValue(std::array{first, look(2.0 / 3)}, 2);
}

// The line to the right of a label that found no value of its own: where a one-character value
// beside it ("TAKE 1") stands, which the reading of the whole picture drops as a speck. Its first
// word, read at two heights of writing and kept only when both agree.
std::optional<std::string> valueBeside(const media::Image& image, const vision::TextBox& label) {
    const double reach = std::max(5 * label.height, 0.15);
    const double left = label.x + label.width + label.height * image.height / image.width / 4;
    const auto look = [&](double pixels) -> std::optional<std::string> {
        const double scale = std::clamp(pixels / std::max(label.height * image.height, 1.0), 0.2, 3.0);
        // Ink wholly within the half label height above or below is the next line's.
        const auto text = readCrop(image, left, left + reach, label.y - 0.75 * label.height, label.y + 1.75 * label.height, scale,
                                   {}, false, label.height / 2);
        if (!text) return std::nullopt;
        const std::string word = text->substr(0, text->find(' '));
        if (!looksLikeValue(word) || isLabel(word)) return std::nullopt;
        return word;
    };
    const auto first = look(32);
    if (!first) return std::nullopt;
    return agreedValue(std::array{first, look(22)}, 2);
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
// stands apart from it, and the fields whose label was found but whose value the looks at it did
// not agree on: the text after such a label is no evidence of its value.
struct Recognised {
    std::vector<std::string> lines{};
    std::array<bool, 3> doubted{};
};

Recognised recognisedLines(const media::Image& picture) {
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
        pairs.push_back({digitWordsInText(o.text), o.boundingBox});
        for (const auto& w : o.words) words.push_back({digitWord(w.text), w.boundingBox});
    }
    // Every label word is paired, whether it stands in a box of its own or at the head of a line
    // with its value: a value read again alone corrects the doubled or dropped letters of a value
    // read large within its line.
    std::vector<std::string> paired;
    std::vector<vision::TextBox> unpaired;
    std::array<bool, 3> found{}, missed{};
    for (const auto& label : words) {
        const int f = labelField(label.text);
        if (f < 0) continue;
        std::optional<std::string> value;
        const auto candidates = valueCandidates(words, label.box, image.width, image.height);
        // The nearest word that reads as a value is the label's: when the looks at it disagree, the
        // field is in doubt, and a value further away (a date below) is not tried.
        for (std::size_t i = 0; i < std::min<std::size_t>(candidates.size(), 3) && !value; ++i) {
            value = valueOf(image, words[candidates[i]], label.box, static_cast<SlateField>(f));
            if (!value && looksLikeValue(words[candidates[i]].text)) break;
        }
        // Only where nothing was seen beside the label: a mark that was seen there and is no value
        // is no value read again either.
        const bool seenBeside = std::any_of(candidates.begin(), candidates.end(), [&](std::size_t i) {
            const auto& c = words[i].box;
            return c.x > label.box.x + label.box.width / 2 && std::fabs(label.box.midY() - c.midY()) < std::max(label.box.height, c.height) / 2;
        });
        if (!value && !seenBeside) value = valueBeside(image, label.box);
        // Likewise below it, where a word that was seen belongs to another label or is no value.
        const double reachAcross = std::max(label.box.width, 0.07), reachDown = std::max(4 * label.box.height, 0.12);
        const bool seenBelow = std::any_of(words.begin(), words.end(), [&](const Pair& w) {
            const auto& c = w.box;
            return c != label.box && c.x < label.box.midX() + reachAcross && c.x + c.width > label.box.midX() - reachAcross &&
                   c.y < label.box.y && c.y + c.height > label.box.midY() - 1.5 * reachDown;
        });
        if (!value && !seenBelow) value = valueInCellBelow(image, label.box);
        if (value) paired.insert(paired.begin(), label.text + " " + *value);
        else unpaired.push_back(label.box);
        (value ? found : missed)[static_cast<std::size_t>(f)] = true;
    }
    // A label alone in its box whose value was not found is left out: the text that follows it is
    // that of the next box, another field's value ("TAKE" over an empty cell, then "A012").
    Recognised out{.lines = paired, .doubted = {}};
    for (const auto& p : pairs)
        if (!isLabel(p.text) || std::find(unpaired.begin(), unpaired.end(), p.box) == unpaired.end()) out.lines.push_back(p.text);
    for (std::size_t f = 0; f < 3; ++f) out.doubted[f] = missed[f] && !found[f];
    return out;
}

// The fields of a picture, without those whose value was in doubt or is not of its field's kind.
CameraSlate fieldsOf(const Recognised& recognised, double time, bool tail) {
    CameraSlate slate = fieldsOf(recognised.lines, time, tail);
    std::string* values[3] = {&slate.scene, &slate.take, &slate.roll};
    for (int f = 0; f < 3; ++f)
        if (recognised.doubted[static_cast<std::size_t>(f)] || !ofItsKind(static_cast<SlateField>(f), *values[f])) values[f]->clear();
    return slate;
}

// The readings of one field over the frames of a slate, as votedValue counts them.
struct Votes {
    std::vector<std::pair<std::string, int>> values{};
    int readings = 0;
    void add(const std::string& value) {
        if (value.empty()) return;
        ++readings;
        const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == value; });
        if (it != values.end()) ++it->second;
        else values.emplace_back(value, 1);
    }
    const std::pair<std::string, int>* leader() const {
        const std::pair<std::string, int>* top = nullptr;
        for (const auto& v : values)
            if (!top || v.second > top->second) top = &v;
        return top;
    }
    bool settled() const {
        const auto* top = leader();
        return top && top->second >= 2 && 2 * top->second > readings;
    }
    std::string kept() const { return settled() ? leader()->first : std::string(); }
};

}  // namespace

std::string votedValue(std::span<const std::string> readings) {
    Votes votes;
    for (const auto& r : readings) votes.add(r);
    return votes.kept();
}

std::optional<CameraSlate> parse(std::span<const std::string> lines, double time, bool tail) {
    auto slate = fieldsOf(lines, time, tail);
    if (fieldCount(slate) < 2) return std::nullopt;
    return slate;
}

std::optional<CameraSlate> parse(std::span<const std::string> lines, std::array<bool, 3> inDoubt, double time, bool tail) {
    auto slate = fieldsOf(Recognised{.lines = {lines.begin(), lines.end()}, .doubted = inDoubt}, time, tail);
    if (fieldCount(slate) < 2) return std::nullopt;
    return slate;
}

std::optional<CameraSlate> read(const media::Image& picture, double time, bool tail) {
    const auto recognised = recognisedLines(picture);
    return parse(recognised.lines, recognised.doubted, time, tail);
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

    // The first frame that reads as a slate gives its time and head or tail; the later frames of the
    // same head or tail are read too until every field has a value read alike on most of them (a
    // hand or a slant can hide or spoil a lone take number on one frame and not on the next).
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
        if (scenes.settled() && takes.settled() && rolls.settled()) break;
    }
    if (!first) return std::nullopt;
    first->scene = scenes.kept(), first->take = takes.kept(), first->roll = rolls.kept();
    if (fieldCount(*first) < 2) return std::nullopt;
    if (!first->mos) first->clap = clapNear(file, *frames, firstRequested, duration, fps, isCancelled);
    return first;
}

}  // namespace orvane::CameraSlateReader
