/*
 * Builds and selects 3D colour tables for showing log footage. Built-in tables are raw float
 * files, loaded once from a folder set by setLooksFolder or found beside the program. Custom
 * tables are parsed from .cube text through tokenLines, readFloat and readInteger. detect gathers
 * words from a movie's tags, its video stream's colour names and sidecar files, and profile maps
 * them to a built-in name. selected picks a clip's custom table, else its named built-in one, and
 * cubeText writes a table back as .cube text.
 */
#include "dailies/ViewingLook.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <unistd.h>

#include "platform/core/CharacterClasses.h"
#include "platform/core/Error.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "platform/media/ColorCube.h"
#include "platform/media/MediaInfo.h"

namespace orvane {

namespace {

// Every built-in table is 33 entries per side, and loadLooks skips a file of any other length.
constexpr std::size_t builtInSize = 33 * 33 * 33 * 16;  // 574,992 bytes
// Upper bound on the .cube input accepted by cube.
constexpr std::size_t cubeLimit = 47'999'999;
// Caps each sidecar read made by detect.
constexpr std::size_t sidecarLimit = 2'000'000;

// Guards chosenFolder, which setLooksFolder writes and bundled reads during its one-time
// initialisation. A folder set after that first use has no effect.
std::mutex folderLock;
std::optional<std::filesystem::path> chosenFolder;

std::filesystem::path programFolder() {
    std::error_code error;
    // On Linux /proc/self/exe links to the running program. If the link cannot be read, the
    // current directory stands in, or an empty path if that fails too.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : self.parent_path();
}

// "Looks" beside the program, else installed in "../share/orvane", else the build tree's tables.
std::filesystem::path defaultLooksFolder() {
    const std::filesystem::path program = programFolder();
    for (const std::filesystem::path& folder : {program / "Looks", program.parent_path() / "share" / "orvane" / "Looks"}) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return ORVANE_BUILD_LOOKS_DIR;
}

// Covers line feed through carriage return, plus U+0085, U+2028 and U+2029. A CRLF pair ends a
// line and then an empty one, which endLine drops.
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The text split at newline characters, then each line cut at "#" and split at Unicode white space.
std::vector<std::vector<std::string>> tokenLines(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> tokens;
    std::string token;
    bool comment = false;
    const auto endToken = [&] {
        if (!token.empty()) tokens.push_back(std::move(token));
        token.clear();
    };
    const auto endLine = [&] {
        endToken();
        if (!tokens.empty()) lines.push_back(std::move(tokens));
        tokens.clear();
        comment = false;
    };
    // Example: "LUT_3D_SIZE 2 # note\r\n\n0 0 1" gives [["LUT_3D_SIZE","2"],["0","0","1"]]. A line
    // with no tokens is never kept, so cube can read tokens.front() on every line.
    Utf8::forEachScalar(text, [&](char32_t c) {
        if (isNewline(c)) endLine();
        else if (comment) {
        } else if (c == U'#') {
            endToken();
            comment = true;
        } else if (Unicode::isWhitespaceOrNewline(c)) endToken();
        else Utf8::append(token, c);
        return true;
    });
    endLine();
    return lines;
}

// A token as a 32-bit float the way a C-locale strtof reads it, whole token only: signs, decimals,
// exponents, hexadecimal, "inf" and "nan"; out of range gives infinity or zero.
std::optional<float> readFloat(const std::string& token) {
    // One C locale is made once for the process, so "0.5" reads the same whatever locale the
    // program sets. If the locale cannot be made, every token is refused.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    if (token.empty() || !c) return std::nullopt;
    char* end = nullptr;
    const float value = strtof_l(token.c_str(), &end, c);
    // Example: "1.5" reads as 1.5, but "1.5x" stops at the "x" and is refused.
    if (end != token.c_str() + token.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(std::string_view token) {
    // One leading plus is allowed and a second one is refused. from_chars itself takes a minus, so
    // "-3" reads as -3 and is left to the caller's range check.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty() || token.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

// Tokens that do not read as floats are skipped silently, so callers compare the result's length
// with the count they need.
std::vector<float> numbers(const std::vector<std::string>& tokens, std::size_t from) {
    std::vector<float> out;
    for (std::size_t i = from; i < tokens.size(); ++i)
        if (const auto v = readFloat(tokens[i])) out.push_back(*v);
    return out;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string joined(const std::vector<std::pair<std::string, std::string>>& tags) {
    std::string out;
    for (const auto& [key, value] : tags) {
        if (!out.empty()) out += ' ';
        out += key + " " + value;
    }
    return out;
}

}  // namespace

const std::vector<std::string>& ViewingLook::profiles() {
    static const std::vector<std::string> names{
        "Apple Log",       "CanonLog2 CinemaGamut D55", "CanonLog3 CinemaGamut D55", "S-Log3 S-Gamut3.Cine",
        "S-Log3 S-Gamut3", "V-Log V-Gamut",             "Log3G10 REDWideGamutRGB",   "BMDFilm WideGamut Gen5"};
    return names;
}

void ViewingLook::setLooksFolder(std::filesystem::path folder) {
    std::lock_guard lock(folderLock);
    chosenFolder = std::move(folder);
}

std::map<std::string, ViewingLook> ViewingLook::loadLooks(const std::filesystem::path& folder) {
    std::map<std::string, ViewingLook> looks;
    for (const std::string& name : profiles()) {
        try {
            // readSmallContents is given the exact expected size. A result of any other length
            // leaves the look out, as does a thrown Error.
            const std::optional<std::string> bytes = FileSystem::readSmallContents(folder / (name + ".lut"), builtInSize);
            if (!bytes || bytes->size() != builtInSize) continue;
            looks.emplace(name, ViewingLook{33, Bytes(bytes->begin(), bytes->end())});
        } catch (const Error&) {
            // A missing or unreadable table leaves its look out.
        }
    }
    return looks;
}

const std::map<std::string, ViewingLook>& ViewingLook::bundled() {
    // Built once, on the first call, by the language's thread-safe static initialisation; the
    // folder is read under folderLock.
    static const std::map<std::string, ViewingLook> looks = [] {
        std::filesystem::path folder;
        {
            std::lock_guard lock(folderLock);
            folder = chosenFolder ? *chosenFolder : defaultLooksFolder();
        }
        return loadLooks(folder);
    }();
    return looks;
}

ViewingLook ViewingLook::cube(std::span<const std::uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (data.size() > cubeLimit || !Utf8::isValid(text)) throw Error::failure("Choose a UTF-8 3D .cube LUT.");
    std::int64_t size = 0;
    std::vector<float> values;
    std::size_t capacity = 0;
    for (const std::vector<std::string>& tokens : tokenLines(text)) {
        // Unknown keywords fall through to the row check below and fail there.
        const std::string& keyword = tokens.front();
        if (keyword == "TITLE") continue;
        if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            const float expected = keyword == "DOMAIN_MIN" ? 0.0f : 1.0f;
            const std::vector<float> domain = numbers(tokens, 1);
            // Only the default domain is accepted: 0 0 0 for DOMAIN_MIN and 1 1 1 for DOMAIN_MAX.
            if (domain.size() != 3 || domain[0] != expected || domain[1] != expected || domain[2] != expected)
                throw Error::failure("This LUT requires a nonstandard input domain.");
            continue;
        }
        if (keyword == "LUT_3D_SIZE") {
            // Example: "LUT_3D_SIZE 2" sets size 2 and a capacity of 2·2·2·4 = 32 floats, that is
            // eight rows with an alpha added to each. A second size line, a size outside 2 to 128
            // or an extra token is refused.
            const std::optional<std::int64_t> n = tokens.size() == 2 ? readInteger(tokens[1]) : std::nullopt;
            if (!n || *n < 2 || *n > 128 || size != 0) throw Error::failure("Invalid 3D LUT size.");
            size = *n;
            capacity = static_cast<std::size_t>(size * size * size * 4);
            values.reserve(capacity);
            continue;
        }
        // A row before any LUT_3D_SIZE line is refused.
        if (size == 0) throw Error::failure("Invalid 3D LUT row.");
        const std::vector<float> row = numbers(tokens, 0);
        const bool finite = row.size() == 3 && std::isfinite(row[0]) && std::isfinite(row[1]) && std::isfinite(row[2]);
        // tokens.size() is checked as well because numbers drops unreadable tokens. values.size()
        // >= capacity refuses any row past size³.
        if (tokens.size() != 3 || !finite || values.size() >= capacity) throw Error::failure("Invalid 3D LUT row.");
        values.insert(values.end(), {row[0], row[1], row[2], 1.0f});
    }
    // Fewer rows than size³ leave values short of capacity and fail here.
    if (size == 0 || values.size() != capacity) throw Error::failure("Incomplete 3D LUT.");
    Bytes bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return ViewingLook{size, std::move(bytes)};
}

std::optional<std::string> ViewingLook::profile(std::string_view text) {
    // Lowercases the text and keeps only letters and digits. So "S-Log3 / S-Gamut3.Cine" becomes
    // "slog3sgamut3cine", and words from separate texts run together.
    std::string n;
    Utf8::forEachScalar(Unicode::lowercased(text), [&](char32_t c) {
        if (Unicode::isLetterOrNumber(c)) Utf8::append(n, c);
        return true;
    });
    // Apple Log is refused when "applelog2" appears anywhere in the text.
    if (contains(n, "applelog") && !contains(n, "applelog2")) return "Apple Log";
    if (contains(n, "canonlog2") || contains(n, "clog2")) return "CanonLog2 CinemaGamut D55";
    if (contains(n, "canonlog3") || contains(n, "clog3")) return "CanonLog3 CinemaGamut D55";
    // S-Gamut3.Cine is tested before plain S-Gamut3 because "sgamut3" is also a substring of
    // "sgamut3cine". Swapping the two tests would never return the Cine name.
    if (contains(n, "slog3") && contains(n, "sgamut3cine")) return "S-Log3 S-Gamut3.Cine";
    if (contains(n, "slog3") && contains(n, "sgamut3")) return "S-Log3 S-Gamut3";
    if (contains(n, "vlog")) return "V-Log V-Gamut";
    if (contains(n, "log3g10")) return "Log3G10 REDWideGamutRGB";
    // Blackmagic film needs one of three spellings and also "gen5".
    if ((contains(n, "bmdfilm") || contains(n, "blackmagicfilm") || contains(n, "blackmagicdesignfilm")) && contains(n, "gen5"))
        return "BMDFilm WideGamut Gen5";
    return std::nullopt;
}

std::optional<std::string> ViewingLook::detect(const Url& movie, const std::optional<Url>& sourceSidecars) {
    std::vector<std::string> texts;
    const std::optional<std::string> moviePath = movie.path();
    if (moviePath) {
        try {
            // Container tags become one text. The first video track's tags and its transfer,
            // primaries and matrix names become another, joined as "key value" pairs.
            const media::MediaInfo info = media::probeMedia(*moviePath);
            if (!info.tags.empty()) texts.push_back(joined(info.tags));
            if (!info.videoTracks.empty()) {
                const media::VideoTrackInfo& video = info.videoTracks.front();
                std::string description = joined(video.tags);
                for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"transfer", video.colorTransfer},
                                                 {"primaries", video.colorPrimaries},
                                                 {"matrix", video.colorMatrix}})
                    if (!value.empty()) description += std::string(description.empty() ? "" : " ") + key + " " + value;
                texts.push_back(description);
            }
        } catch (const Error&) {
            // A movie that does not open contributes no words; its sidecars still may.
        }
    }
    // Sidecars are looked for beside sourceSidecars when it is given, else beside the movie.
    // replace_extension turns "A001.mov" into "A001.XML", "A001.xml" and so on.
    const std::optional<std::string> basePath = sourceSidecars ? sourceSidecars->path() : moviePath;
    if (basePath) {
        const std::filesystem::path base(*basePath);
        for (const char* extension : {"XML", "xml", "RMD", "rmd", "sidecar"}) {
            std::filesystem::path candidate = base;
            candidate.replace_extension(extension);
            try {
                // Only a plain file: a pipe or a device under a sidecar's name would never end.
                std::error_code error;
                if (!std::filesystem::is_regular_file(candidate, error)) continue;
                const std::optional<std::string> content = FileSystem::readSmallContents(candidate, sidecarLimit);
                // A sidecar that is not valid UTF-8 is skipped.
                if (content && Utf8::isValid(*content)) texts.push_back(*content);
            } catch (const Error&) {
            }
        }
    }
    std::string all;
    for (const std::string& t : texts) {
        if (!all.empty()) all += ' ';
        all += t;
    }
    // All texts are joined with spaces and matched at once, so a log word in one text and a gamut
    // word in another can match together.
    return profile(all);
}

std::optional<ViewingLook> ViewingLook::selected(const VideoClip& clip) {
    // A disabled look wins over everything. A custom table is parsed again on each call, and one
    // that fails to parse gives no look rather than falling back to the clip's colour profile.
    if (clip.lookDisabled.value_or(false)) return std::nullopt;
    if (clip.customLook) {
        try {
            return cube(*clip.customLook);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    if (clip.colorProfile) {
        const auto& looks = bundled();
        // A colour profile with no loaded built-in table gives no look.
        if (const auto found = looks.find(*clip.colorProfile); found != looks.end()) return found->second;
    }
    return std::nullopt;
}

void ViewingLook::apply(media::Image& picture) const {
    // The bytes are copied into float storage because applyColorCube takes a float table.
    // dimension is narrowed to int, which holds both 33 and the 2 to 128 that cube allows.
    std::vector<float> table(rgba.size() / sizeof(float));
    std::memcpy(table.data(), rgba.data(), table.size() * sizeof(float));
    media::applyColorCube(picture, static_cast<int>(dimension), table);
}

std::string ViewingLook::cubeText() const {
    std::string out = "LUT_3D_SIZE " + std::to_string(dimension) + "\n";
    // Each entry is 16 bytes. Only its first three floats are written, and alpha is dropped.
    const std::size_t entries = rgba.size() / 16;
    out.reserve(entries * 30);
    char buffer[32];
    for (std::size_t i = 0; i < entries; ++i) {
        for (int k = 0; k < 3; ++k) {
            float v = 0;
            std::memcpy(&v, rgba.data() + i * 16 + static_cast<std::size_t>(k) * 4, sizeof v);
            // to_chars with no format gives the shortest text that reads back as the same float.
            // On failure nothing is appended for that value.
            const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
            out.append(buffer, error == std::errc() ? end : buffer);
            out += k == 2 ? '\n' : ' ';
        }
    }
    return out;
}

}  // namespace orvane
