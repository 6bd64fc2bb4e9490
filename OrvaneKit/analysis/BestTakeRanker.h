#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/TakeGroup.h"
#include "model/TakeScoreBreakdown.h"
#include "model/VideoClip.h"
#include "platform/core/Uuid.h"

// Retakes of one spoken line: which clips say the same line, how each take scores against it, the
// rank order inside each group, and the user's promotion of a take to the top. No state apart from
// the constant stop words; safe to call from many threads at once.
namespace orvane::BestTakeRanker {

// The talent's line when the analysis found one, else the whole transcript; trimmed.
std::string effectiveSpokenLine(const VideoClip& clip);

// Lower-case words of at least two characters, stop words left out; every character other than a
// letter, mark, digit, space or tab separates words. Tokens are in composed form (NFC), so that equal
// tokens compare equal whatever the form of the text they came from.
std::vector<std::string> contentTokens(std::string_view text);

// 0.55 × the Jaccard index of the two token sets + 0.45 × their longest common subsequence (of the
// first 80 tokens of each) over the longer list's length; 0 when either is empty.
double tokenSimilarity(std::span<const std::string> a, std::span<const std::string> b);

// Groups the clips that speak the same line (3 or more content tokens, similar enough within 15
// minutes or very similar at any distance, or a reset false start of the same camera), ranks each
// group's takes and writes the take fields of every clip. Returns the groups, earliest first.
std::vector<TakeGroup> rankAndGroup(std::vector<VideoClip>& clips);

// The seven parts of a take's score against the group's line, the weighted total and the rationale.
TakeScoreBreakdown scoreTake(const VideoClip& clip, std::span<const std::string> canonicalTokens);

// Puts a take first in its group: the group's order and hero change, ranks and tracks follow the new
// order, the new best take becomes bestTake with 5 stars and only the old best take steps down to keep.
void promoteTake(const Uuid& clipID, std::vector<VideoClip>& clips, std::vector<TakeGroup>& groups);

}  // namespace orvane::BestTakeRanker
