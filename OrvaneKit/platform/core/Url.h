#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A location held as its absolute URL text ("file:///Volumes/A%20Card/clip.mov"). Two URLs are equal
// when their texts are; a file's path is percent-encoded the way an absolute file URL spells it.
struct Url {
    std::string text;

    // The file URL of a path; a relative path is taken against the current folder.
    static Url fileURL(std::string_view path);
    // Any absolute URL text: a scheme, ":", then URL characters with well-formed percent escapes.
    static std::optional<Url> parse(std::string_view text);

    bool isFileURL() const noexcept;
    // The percent-decoded file-system path of a file URL, without a trailing "/" (except the root);
    // nothing for another scheme or a path that no file can have (a NUL byte, a bad escape).
    std::optional<std::string> path() const;

    friend bool operator==(const Url&, const Url&) = default;
};

namespace UrlText {
// Percent-encodes a path as the path of a file URL: letters, digits and -._~!$&'()*+,;=:@/ stay.
std::string encodePath(std::string_view path);
// Undoes percent escapes; nothing when an escape is malformed.
std::optional<std::string> decodePercent(std::string_view text);
}  // namespace UrlText

}  // namespace orvane

template <>
struct std::hash<orvane::Url> {
    std::size_t operator()(const orvane::Url& u) const noexcept { return std::hash<std::string>{}(u.text); }
};
