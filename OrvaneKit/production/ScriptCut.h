#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "model/NLEExportOptions.h"
#include "model/ScriptLine.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"

// Screenplays in, script-ordered cuts out.
namespace orvane::ScriptCut {

// Rows of pasted or imported text as script lines. Plain: one line per non-empty row, each a shot
// when `shots`. Fountain: headings become beats, cues open dialogue, paragraphs join into one line.
std::vector<ScriptLine> lines(std::string_view text, bool shots, bool fountain);

// Writes the covered lines, each trimmed to where its take speaks it, end to end as one FCPXML
// document at `destination` (replaced whole or not at all). Throws orvane::Error when no line is
// covered, or the file system's error.
void exportCut(const ShootSession& board, const std::vector<VideoClip>& clips, const NLEExportOptions& options,
               const std::filesystem::path& destination);

}  // namespace orvane::ScriptCut
