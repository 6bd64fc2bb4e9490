/*
 * Turns view-model state and volume details into plain display values. These cover tab badges,
 * volume row looks and menus, the header text and buttons, the message banner, and a launch
 * request read from command-line arguments. Each function only reads its inputs and returns a
 * value; none of them changes the model.
 */
#include "ui/WindowContent.h"

#include "analysis/ShootWarnings.h"
#include "model/TimecodeFormatter.h"
#include "platform/core/CharacterClasses.h"

#include <algorithm>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using app::WorkspaceTab;

// A tab with nothing to count gets no badge. For example, the cull tab with 120 clips, of which 18
// are garbage, shows "102/120". The offload tab shows the number of queued cards.
std::optional<Badge> badge(WorkspaceTab tab, const app::OrvaneViewModel& model) {
    const ShootSession& shoot = model.session();
    switch (tab) {
        case WorkspaceTab::offload:
            if (model.queuedCardURLs().empty()) return std::nullopt;
            return Badge{std::to_string(model.queuedCardURLs().size()), Tint::of(Theme::accentAmber)};
        case WorkspaceTab::cull: {
            if (shoot.clips.empty()) return std::nullopt;
            // Counted in place: a 2,000-clip shoot is not copied on every change.
            const auto kept = std::count_if(shoot.clips.begin(), shoot.clips.end(),
                                            [](const VideoClip& c) { return !c.isGarbage(); });
            return Badge{std::to_string(kept) + "/" + std::to_string(shoot.clips.size()), Tint::of(Theme::accentCyan)};
        }
        case WorkspaceTab::takeRanker:
            if (shoot.takeGroups.empty()) return std::nullopt;
            return Badge{std::to_string(shoot.takeGroups.size()) + " lines", Tint::of(Theme::accentEmerald)};
        case WorkspaceTab::nleExport:
            if (shoot.clips.empty()) return std::nullopt;
            return Badge{"READY", Tint::of(Theme::accentEmerald)};
        // The production tab never carries a badge.
        case WorkspaceTab::production: return std::nullopt;
        case WorkspaceTab::catalog:
            if (model.catalogShoots().empty()) return std::nullopt;
            return Badge{std::to_string(model.catalogShoots().size()), Tint::secondary()};
    }
    // This is reached only for a `WorkspaceTab` value outside the cases listed above.
    return std::nullopt;
}

// Such disks, like disk images, are shown muted and lose the primary, backup and eject menu items.
bool isFixedInternalDisk(const MountedVolume& volume) noexcept { return volume.isInternal && !volume.isRemovable; }

VolumeRow volumeRow(const MountedVolume& volume) {
    VolumeRow row;
    // A camera brand hint overrides the drive kind. The row gets the amber card icon, the card
    // capsule and the brand line.
    if (volume.cameraBrandHint) {
        row.symbol = "sdcard.fill";
        row.iconTint = Tint::of(Theme::accentAmber);
        row.showsCardCapsule = true;
        row.brandLine = *volume.cameraBrandHint;
    } else {
        // Root is checked before removable, so a removable root volume still shows the
        // internal-drive symbol.
        row.symbol = volume.isRoot ? "internaldrive.fill" : volume.isRemovable ? "sdcard" : "externaldrive.fill";
        row.iconTint = isFixedInternalDisk(volume) || volume.isDiskImage ? Tint::secondary()
                                                                        : Tint::of(Theme::accentCyan);
    }
    row.barTint = Tint::of(Theme::accentCyan);
    // A zero total leaves `barValue` at its default and avoids dividing by zero. As an example,
    // 500 GB total with 40 GB free gives a fraction of 0.92, which is above 0.9, so the bar turns
    // rose. The clamp keeps the fraction within 0 to 1 even when the free bytes exceed the total.
    if (volume.totalBytes >= 1) {
        const double total = static_cast<double>(volume.totalBytes);
        const double fraction = std::clamp((total - static_cast<double>(volume.freeBytes)) / total, 0.0, 1.0);
        row.barValue = fraction;
        if (fraction > 0.9) row.barTint = Tint::of(Theme::accentRose);
    }
    // The size line is built even when the total is zero.
    row.sizes = TimecodeFormatter::bytes(volume.freeBytes) + " free of " + TimecodeFormatter::bytes(volume.totalBytes);
    return row;
}

// The menu items always come in this order: queue, then primary and backup, then analyze, reveal,
// and eject. For example, a writable removable card gets all six items. A read-only one loses
// primary and backup. A fixed internal disk or a disk image gets only queue, analyze and reveal.
std::vector<VolumeAction> volumeMenu(const MountedVolume& volume) {
    const bool fixedOrImage = isFixedInternalDisk(volume) || volume.isDiskImage;
    std::vector<VolumeAction> items{VolumeAction::queueAsCard};
    if (!fixedOrImage && !volume.isReadOnly) {
        items.push_back(VolumeAction::setPrimary);
        items.push_back(VolumeAction::setBackup);
    }
    items.push_back(VolumeAction::analyzeInPlace);
    items.push_back(VolumeAction::reveal);
    if (!fixedOrImage) items.push_back(VolumeAction::eject);
    return items;
}

std::string title(VolumeAction action) {
    switch (action) {
        case VolumeAction::queueAsCard: return "Queue as Camera Card";
        case VolumeAction::setPrimary: return "Set as Primary SSD";
        case VolumeAction::setBackup: return "Set as Backup Mirror SSD";
        case VolumeAction::analyzeInPlace: return "Analyze Folder In-Place";
        case VolumeAction::reveal: return "Show in File Manager";
        case VolumeAction::eject: return "Eject Volume";
    }
    // This is reached only for a `VolumeAction` value outside the cases listed above.
    return {};
}

namespace {

// The tag appears only once copies are verified, no pipeline or background operation is running,
// and either no job is displayed or the displayed job is this shoot. It switches to the warning
// form when the recorder reported warnings or when the clips yield any shoot warnings at the
// export sequence frame rate.
std::optional<VerificationTag> verificationTag(const app::OrvaneViewModel& model) {
    const ShootSession& shoot = model.session();
    if (!shoot.safeToFormatVerified || model.isRunningPipeline() || model.backgroundOperation()) return std::nullopt;
    if (model.displayedJobID() && *model.displayedJobID() != shoot.id) return std::nullopt;
    const bool warned = (shoot.recorderWarnings && !shoot.recorderWarnings->empty()) ||
                        !ShootWarnings::items(shoot.clips, model.nleOptions().sequenceFPS).empty();
    if (warned)
        return VerificationTag{"COPIES VERIFIED · REVIEW MEDIA WARNINGS", "exclamationmark.triangle.fill", Tint::orange()};
    return VerificationTag{"COPIES VERIFIED · xxHash64×2", "checkmark.shield.fill", Tint::of(Theme::accentEmerald)};
}

}  // namespace

HeaderContent headerContent(const app::OrvaneViewModel& model) {
    const ShootSession& shoot = model.session();
    HeaderContent content;
    // An empty shoot gets the demo header, whose button is enabled only while no pipeline is
    // running. Otherwise, the header summarises the loaded shoot.
    if (shoot.clips.empty()) {
        content.title = "ORVANE · DIT ENGINE";
        content.summary = "Zero-extra-wait xxHash64 offloading + on-device frame & speech analysis + Best-Take Ranker";
        content.buttons.push_back({HeaderButton::Kind::demo, "Run Demo Cinema Shoot", "sparkles.tv.fill", true,
                                   Tint::of(Theme::accentAmber), !model.isRunningPipeline()});
    } else {
        content.title = Unicode::uppercased(shoot.name);
        const auto garbage = std::count_if(shoot.clips.begin(), shoot.clips.end(),
                                           [](const VideoClip& c) { return c.isGarbage(); });
        // Kept is computed as the clip total minus the garbage count, in a signed type. For
        // example, 120 clips with 18 flagged give "120 clips · 102 kept · 18 garbage
        // auto-flagged".
        const auto kept = static_cast<std::ptrdiff_t>(shoot.clips.size()) - garbage;
        content.summary = std::to_string(shoot.clips.size()) + " clips · " + std::to_string(kept) + " kept · " +
                          std::to_string(garbage) + " garbage auto-flagged · " +
                          std::to_string(shoot.takeGroups.size()) + " Best-Take groups · " +
                          TimecodeFormatter::shortDuration(shoot.timeSavedByCulling()) + " dead roll trimmed";
        content.buttons.push_back({HeaderButton::Kind::pdfReport, "PDF DIT Report", "doc.richtext", false,
                                   Tint::secondary(), true});
        content.buttons.push_back({HeaderButton::Kind::nleTimeline, "Instant NLE Timeline", "timeline.selection", true,
                                   Tint::of(Theme::accentEmerald), true});
    }
    // The verification tag is attached in both branches and may be empty.
    content.tag = verificationTag(model);
    return content;
}

std::optional<Banner> banner(const app::OrvaneViewModel& model) {
    // An error takes priority over any status banner.
    if (model.errorMessage())
        return Banner{Banner::Source::error, *model.errorMessage(), Tint::of(Theme::accentRose),
                      "exclamationmark.triangle.fill"};
    if (model.statusBanner()) {
        // A cancelled run or a finding that something is missing is no success.
        if (model.statusNotice() == model.statusBanner())
            return Banner{Banner::Source::status, *model.statusBanner(), Tint::of(Theme::accentCyan), "info.circle"};
        return Banner{Banner::Source::status, *model.statusBanner(), Tint::of(Theme::accentEmerald),
                      "checkmark.seal.fill"};
    }
    return std::nullopt;
}

// Only the first "--open" is considered, and it takes the next argument as the folder. It wins
// over "--demo". An "--open" given as the last argument is ignored, and the "--demo" check runs
// instead.
std::optional<LaunchRequest> launchRequest(const std::vector<std::string>& arguments) {
    const auto open = std::find(arguments.begin(), arguments.end(), "--open");
    if (open != arguments.end() && open + 1 != arguments.end()) {
        const std::filesystem::path folder(*(open + 1));
        std::string name = folder.filename().string();
        // "A001/" names the folder A001, as its URL's last component would.
        if (name.empty()) name = folder.parent_path().filename().string();
        return LaunchRequest{LaunchRequest::Kind::analyzeFolder, folder, name};
    }
    if (std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end())
        return LaunchRequest{LaunchRequest::Kind::demo, {}, {}};
    return std::nullopt;
}

}  // namespace orvane::ui
