#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A regular expression in ICU's syntax (the one of the platform's text services): \b is the
// boundary between a word character (letter, mark, digit, connector) and any other.
class Regex {
public:
    // Nothing when the pattern does not compile.
    static std::optional<Regex> make(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // The first match anywhere in the text: the whole match, then each capture group ("" for one that
    // took no part). Nothing when there is no match.
    std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;
    bool matches(std::string_view text) const { return firstMatch(text).has_value(); }

private:
    struct Impl;
    explicit Regex(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
