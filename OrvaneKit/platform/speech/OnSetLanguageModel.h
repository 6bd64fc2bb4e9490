#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane::speech {

// A small bigram language model, as ARPA text, of what is said around a take on set: slate calls
// with their numbers, camera and sound calls, and the crew's praise and reset remarks. Words for
// which `known` is false are left out, phrase by phrase.
std::string onSetLanguageModel(const std::function<bool(std::string_view word)>& known);

}  // namespace orvane::speech
