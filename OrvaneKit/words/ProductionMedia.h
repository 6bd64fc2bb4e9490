#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/ShotMoment.h"
#include "model/VideoClip.h"
#include "platform/wordnet/WordNet.h"

// Where a line is spoken in a clip, and how well a description matches what a clip shows, over the
// folded words of platform/core/Words.h. Pure, apart from the word neighbourhoods loaded once.
namespace orvane::ProductionMedia {

// Words left out of picture descriptions ("show me the lake" asks for lake).
const std::unordered_set<std::string>& stop();

// Groups of words that count as near-synonyms, in their fixed order.
const std::vector<std::vector<std::string>>& equivalents();

// The shared word neighbourhoods (WordNet), loaded on first use; null when not installed.
const WordNet* embedding();

// Where the words of `line` are first spoken in the clip's transcript, before any crew remark, as
// (start, end) seconds within the clip.
std::optional<std::pair<double, double>> phrase(std::string_view line, const VideoClip& clip);

// The clip moment whose labels best match the description, with its score 0 to 1; nothing below
// 0.48. The neighbourhoods are the shared ones unless given (null: none).
std::optional<std::pair<ShotMoment, double>> match(std::string_view description, const VideoClip& clip);
std::optional<std::pair<ShotMoment, double>> match(std::string_view description, const VideoClip& clip,
                                                   const WordNet* neighbourhoods);

}  // namespace orvane::ProductionMedia
