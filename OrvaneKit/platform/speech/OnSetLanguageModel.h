#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane::speech {

// A small bigram language model, as ARPA text, of what is said around a take on set: slate calls
// with their numbers, camera and sound calls, and the crew's praise and reset remarks. Words for
// which `known` is false are left out, phrase by phrase.
std::string onSetLanguageModel(const std::function<bool(std::string_view word)>& known);

// A grammar, as JSGF text, of one to three of the same calls and remarks said in a row, without
// their numbers ("cut, that was great"); phrases with a word for which `known` is false are left
// out. Empty when none is left.
std::string callGrammar(const std::function<bool(std::string_view word)>& known);

}  // namespace orvane::speech
