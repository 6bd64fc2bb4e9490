#pragma once

#include "offload/HeldFolder.h"

#include <string>
#include <string_view>
#include <vector>

// The one judgement of a roll's ASC MHL history that the run and the finish share: the run
// continues a history only where the finish will take the result for the roll's own.
namespace orvane::OffloadEngine {

// The chain file of a roll's history, below the roll.
inline constexpr std::string_view rollChainPath = "ascmhl/ascmhl_chain.xml";

// Whether the roll's history can be continued and proven: its "ascmhl" folder (no link), a chain
// that reads, and each manifest it lists there (no link), matching its C4 ID. All of it is read
// through the held roll. Throws orvane::Error when the roll does not answer (an I/O error): that
// says nothing about the history.
bool soundHistory(const HeldFolder& roll);

// Whether a run adds its generation to the roll's history, given the card's files (relative paths,
// as its inventory lists them): a card without a history gets one; a chain the card brought is
// continued only when the history the roll holds of it, as it came, is sound; manifests without a
// chain never are. A history not continued stays in the roll as it came, copies like any other.
// Throws as soundHistory does.
bool continuesHistory(const HeldFolder& roll, const std::vector<std::string>& cardPaths);

}  // namespace orvane::OffloadEngine
