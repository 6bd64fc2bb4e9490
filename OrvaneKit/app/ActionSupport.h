#pragma once

#include "platform/core/AsciiText.h"
#include "platform/core/Error.h"
#include "platform/core/Url.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// What the actions share: slow work off the UI thread comes back as an outcome.
namespace orvane::app {

// The result of slow work: its value, or the sentence of its failure. A stop is a failure whose
// sentence says so and which is marked, so that an action can end it quietly. A failure of the
// system keeps its error number and the path it names, for what the window marks by them (a
// destination whose drive no longer answers). Work run off the UI thread must never let an
// exception escape its thread.
template <typename T>
struct Outcome {
    std::optional<T> value{};
    std::optional<std::string> error{};
    bool cancelled = false;
    std::optional<int> errnum{};
    std::optional<std::filesystem::path> path{};
};

// For work that gives nothing back but must tell a stop from a failure.
struct Done {};

template <typename F>
auto attempt(F&& work) -> Outcome<std::invoke_result_t<F&>> {
    Outcome<std::invoke_result_t<F&>> outcome;
    try {
        outcome.value.emplace(work());
    } catch (const Cancelled& stop) {
        outcome.cancelled = true;
        outcome.error = stop.what();
    } catch (const Error& error) {
        outcome.error = error.what();
        outcome.errnum = error.errnum();
        if (error.path()) outcome.path = std::filesystem::path(*error.path());
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// Work that returns nothing: an empty text is success.
template <typename F>
std::string attemptVoid(F&& work) {
    try {
        work();
        return {};
    } catch (const std::exception& error) {
        const std::string message = error.what();
        return message.empty() ? std::string("The operation failed.") : message;
    }
}

// " · " joins a name and its detail.
inline constexpr const char* kDot = " \u00B7 ";

// The lines joined by the separator, a line feed unless told otherwise.
inline std::string joinedLines(const std::vector<std::string>& lines, const char* separator = "\n") {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += separator;
        text += lines[i];
    }
    return text;
}

// The file-system path of a URL as a text (the URL's text when it names no file).
inline std::string pathText(const Url& url) { return url.path().value_or(url.text); }

// A file's extension without its dot, in lower case ("wav" for "Take 1.WAV").
inline std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return Ascii::lowercased(ext);
}

}  // namespace orvane::app
