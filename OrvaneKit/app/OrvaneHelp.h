#pragma once

#include "app/Ports.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::app {

// The resources installed beside the executable ("../share/orvane"), else those of the build tree.
std::filesystem::path resourceFolder(const std::filesystem::path& executable,
                                     const std::filesystem::path& buildTreeResources);
std::filesystem::path resourceFolder();

// The help page, "Orvane-Help.html", when it is present.
std::optional<std::filesystem::path> helpDocument(const std::filesystem::path& executable,
                                                  const std::filesystem::path& buildTreeResources);
std::optional<std::filesystem::path> helpDocument();

// Shows a one-button alert: its message and informative text.
using HelpAlert = std::function<void(const std::string& message, const std::string& informative)>;
inline constexpr const char* helpAlertMessage = "Orvane Help could not open.";
inline constexpr const char* helpAlertAdvice =
    "Check that Orvane is completely installed and that a default application for HTML files is set.";

// Opens the help page with the desktop's default application for HTML; when the page is missing or
// the desktop refuses, the alert says so instead.
void openHelp(Desktop& desktop, const HelpAlert& alert, const std::optional<std::filesystem::path>& document);
void openHelp(Desktop& desktop, const HelpAlert& alert);

}  // namespace orvane::app
