#pragma once

#include "app/OrvaneTheme.h"
#include "app/OrvaneViewModel.h"
#include "app/WorkspaceTypes.h"
#include "offload/MountedVolume.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the main window shows, worked out from the controller and the volumes without any widget,
// so that every rule can be checked as a table.
namespace orvane::ui {

// A colour of the palette, or the toolkit's secondary text colour or orange.
struct Tint {
    enum class Kind { palette, secondary, orange };
    Kind kind = Kind::palette;
    app::Colour colour{};

    static Tint of(app::Colour c) { return {Kind::palette, c}; }
    static Tint secondary() { return {Kind::secondary, {}}; }
    static Tint orange() { return {Kind::orange, {}}; }
    bool operator==(const Tint&) const = default;
};

struct Badge {
    std::string text;
    Tint tint;
    bool operator==(const Badge&) const = default;
};

// The small live label beside a workspace in the sidebar; nothing when its condition is false.
std::optional<Badge> badge(app::WorkspaceTab tab, const app::OrvaneViewModel& model);

struct VolumeRow {
    std::string symbol;
    Tint iconTint;
    bool showsCardCapsule = false;
    std::optional<std::string> brandLine;
    // From 0 to 1.
    double barValue = 0;
    Tint barTint;
    std::string sizes;
    bool operator==(const VolumeRow&) const = default;
};

bool isFixedInternalDisk(const MountedVolume& volume) noexcept;
VolumeRow volumeRow(const MountedVolume& volume);

enum class VolumeAction { queueAsCard, setPrimary, setBackup, analyzeInPlace, reveal, eject };
// The context menu's items in order; a separator stands before "Show in File Manager".
std::vector<VolumeAction> volumeMenu(const MountedVolume& volume);
std::string title(VolumeAction action);

struct VerificationTag {
    std::string text;
    std::string symbol;
    Tint tint;
    bool operator==(const VerificationTag&) const = default;
};

struct HeaderButton {
    enum class Kind { pdfReport, nleTimeline, demo };
    Kind kind;
    std::string text;
    std::string symbol;
    bool prominent = false;
    Tint tint;
    bool enabled = true;
    bool operator==(const HeaderButton&) const = default;
};

struct HeaderContent {
    std::string title;
    std::optional<VerificationTag> tag;
    std::string summary;
    std::vector<HeaderButton> buttons;
    bool operator==(const HeaderContent&) const = default;
};

HeaderContent headerContent(const app::OrvaneViewModel& model);

// The one banner shown at the bottom of the detail pane: the error before the status.
struct Banner {
    enum class Source { error, status };
    Source source;
    std::string text;
    Tint tint;
    std::string symbol;
    bool operator==(const Banner&) const = default;
};
std::optional<Banner> banner(const app::OrvaneViewModel& model);

// What the launch arguments ask for: an in-place analysis of the folder after the first "--open",
// else the demo shoot when "--demo" is there.
struct LaunchRequest {
    enum class Kind { analyzeFolder, demo };
    Kind kind;
    std::filesystem::path folder;
    std::string name;
    bool operator==(const LaunchRequest&) const = default;
};
std::optional<LaunchRequest> launchRequest(const std::vector<std::string>& arguments);

}  // namespace orvane::ui
