#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/AssemblyPlan.h"
#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "model/ShootSession.h"
#include "platform/core/Url.h"

namespace orvane::NLEProjectExporter {

// What one export wrote.
struct NLEExportResult {
    std::vector<Url> writtenURLs{};
    std::optional<Url> primaryOpenURL{};
    // Positions on track 1.
    std::int64_t sequenceClipCount = 0;
    std::int64_t stackedAlternateCount = 0;
    // Exported clips per bin; bins without clips have no entry.
    std::map<ShotBin, std::int64_t> binCounts{};
};

// The start timecode of a readable media file as the media layer finds it: its timecode track's
// label, "00:00:00:00" when it has none or it cannot be read, nothing when the file cannot be opened
// or holds no video (the clip then keeps its stored start).
using SourceTimecodeProbe = std::function<std::optional<std::string>(const std::string& path)>;

// The probe of the media layer: the file's first timecode track.
std::optional<std::string> mediaTimecode(const std::string& path);

// Writes the target's project files for the shoot into `folder` and says what was written. The
// options and the shoot are checked before anything is created, so a refusal leaves nothing behind.
NLEExportResult exportProject(const ShootSession& session, NLETarget target, const std::filesystem::path& folder,
                              const NLEExportOptions& options, const SourceTimecodeProbe& probe = mediaTimecode);

// The base of every project file name: the shoot name with / : \ * ? " < > | and characters no
// file name should hold taken out, and no leading dots; "Orvane_Shoot" when nothing is left.
std::string sanitized(std::string_view name);

// Where an editor is installed for each application identifier on this system.
using EditorTable = std::map<std::string, std::string, std::less<>>;
EditorTable installedEditors();

// The program of the first installed editor that opens the target's projects; nothing when none is
// installed (the caller then shows the project in the file manager).
std::optional<std::string> installedEditor(NLETarget target, const EditorTable& editors = installedEditors());

// Whether an editor of the target's projects runs on this system at all, installed or not.
bool editorRunsHere(NLETarget target, const EditorTable& editors = installedEditors());

}  // namespace orvane::NLEProjectExporter
