#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ShootWarnings.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"

namespace orvane::DITReportGenerator {

inline constexpr std::string_view errorDomain = "Orvane.PDF";
inline constexpr int contextError = 1;

// The warning lines of a shoot's clips against a project frame rate (0: no frame-rate lines).
using ShootWarningLines = std::function<std::vector<std::string>(const std::vector<VideoClip>&, double)>;

struct WriteParams {
    const ShootSession& session;
    std::filesystem::path destination;
    std::optional<double> projectFPS{};
    ShootWarningLines shootWarnings = ShootWarnings::items;
};

// Draws the shoot's report as a landscape US Letter PDF at `destination`, making missing parent
// folders. The file appears whole or not at all: it is written under a hidden name beside it and
// renamed into place, so an older report survives a failure. Returns the destination.
// Throws orvane::Error: file-system errors with errno and path; "Orvane.PDF" 1 when no PDF
// could be drawn.
std::filesystem::path writePDF(const WriteParams& params);

// The report's file name for a shoot: spaces become "_", the name is cleaned to one path
// component, then "_DIT_Report.pdf" follows ("Day 2 Unit B" -> "Day_2_Unit_B_DIT_Report.pdf").
std::string reportFileName(std::string_view shootName);

// The report's path inside the reports folder; always a direct child of `reportsFolder`.
std::filesystem::path reportPath(const std::filesystem::path& reportsFolder, std::string_view shootName);

}  // namespace orvane::DITReportGenerator
