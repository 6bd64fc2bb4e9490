#pragma once

#include "platform/core/FileUrl.h"
#include "platform/core/Error.h"
#include "platform/core/Url.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// What the offload actions share: slow work off the UI thread comes back as an outcome.
namespace orvane::app::detail {

// The result of slow work: a value, the message of an error, or a stop.
template <typename T>
struct Outcome {
    std::optional<T> value{};
    std::optional<std::string> error{};
    bool cancelled = false;
};

// For work that gives nothing back.
struct Done {};

template <typename T>
Outcome<T> attempt(const std::function<T()>& work) {
    Outcome<T> outcome;
    try {
        outcome.value.emplace(work());
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// The file-system path of a URL as a text (the URL's text when it names no file).
inline std::string pathText(const Url& url) { return url.path().value_or(url.text); }

}  // namespace orvane::app::detail
