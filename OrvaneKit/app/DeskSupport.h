#pragma once

#include "platform/core/Error.h"

#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::app {

// The result of slow work, or the sentence of its failure. Work run off the UI thread must never
// let an exception escape its thread.
template <typename T>
using Outcome = std::variant<T, std::string>;

template <typename F>
auto attempt(F&& work) -> Outcome<decltype(work())> {
    try {
        return work();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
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

// " · " joins a name and its detail; lines are joined by line feeds.
inline constexpr const char* kDot = " \u00B7 ";

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace orvane::app
