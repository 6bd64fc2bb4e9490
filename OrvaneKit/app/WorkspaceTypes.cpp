/*
 * Gives each workspace tab its display title and symbol name, and each desk page its title, and
 * turns a title back into its case. The reverse lookups walk the all-cases arrays from the header
 * and compare each title. So a title maps back only while the titles stay distinct and its case is
 * listed in that array.
 */
#include "app/WorkspaceTypes.h"

namespace orvane::app {

std::string_view text(WorkspaceTab tab) noexcept {
    switch (tab) {
        case WorkspaceTab::offload: return "Offload & Ingest";
        case WorkspaceTab::cull: return "Zero-Garbage Cull";
        case WorkspaceTab::takeRanker: return "Best-Take Ranker";
        case WorkspaceTab::nleExport: return "Instant NLE";
        case WorkspaceTab::production: return "Production Desk";
        case WorkspaceTab::catalog: return "Offline Catalog";
    }
    // Reached only by a value outside the listed cases, such as one cast from an integer.
    return {};
}

std::string_view symbol(WorkspaceTab tab) noexcept {
    switch (tab) {
        case WorkspaceTab::offload: return "externaldrive.badge.checkmark";
        case WorkspaceTab::cull: return "film.stack";
        case WorkspaceTab::takeRanker: return "waveform.badge.magnifyingglass";
        case WorkspaceTab::nleExport: return "timeline.selection";
        case WorkspaceTab::production: return "film.stack";
        case WorkspaceTab::catalog: return "magnifyingglass.circle.fill";
    }
    return {};
}

// A tab left out of allWorkspaceTabs would still have a title, but could never be found from it.
std::optional<WorkspaceTab> workspaceTab(std::string_view value) noexcept {
    for (const auto tab : allWorkspaceTabs)
        if (text(tab) == value) return tab;
    return std::nullopt;
}

std::string_view text(DeskPage page) noexcept {
    switch (page) {
        case DeskPage::coverage: return "Can We Wrap?";
        case DeskPage::compare: return "Compare Takes";
        case DeskPage::search: return "Find a Shot";
        case DeskPage::review: return "Director Review";
        case DeskPage::sync: return "Sound Sync";
        case DeskPage::dailies: return "Dailies";
        case DeskPage::split: return "Take Splitter";
    }
    return {};
}

std::optional<DeskPage> deskPage(std::string_view value) noexcept {
    for (const auto page : allDeskPages)
        if (text(page) == value) return page;
    return std::nullopt;
}

}  // namespace orvane::app
