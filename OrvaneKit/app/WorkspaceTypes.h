#pragma once

#include "platform/core/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

enum class WorkspaceTab { offload, cull, takeRanker, nleExport, production, catalog };
inline constexpr std::array allWorkspaceTabs{WorkspaceTab::offload,   WorkspaceTab::cull,
                                             WorkspaceTab::takeRanker, WorkspaceTab::nleExport,
                                             WorkspaceTab::production, WorkspaceTab::catalog};
std::string_view text(WorkspaceTab tab) noexcept;
std::string_view symbol(WorkspaceTab tab) noexcept;
// Only an exact, case-sensitive match gives a case.
std::optional<WorkspaceTab> workspaceTab(std::string_view text) noexcept;

enum class DeskPage { coverage, compare, search, review, sync, dailies, split };
inline constexpr std::array allDeskPages{DeskPage::coverage, DeskPage::compare, DeskPage::search, DeskPage::review,
                                         DeskPage::sync,     DeskPage::dailies, DeskPage::split};
std::string_view text(DeskPage page) noexcept;
std::optional<DeskPage> deskPage(std::string_view text) noexcept;

// How the last pipeline run ended; its telemetry is drawn in the colour of the ending.
enum class RunEnding { succeeded, failed, cancelled };

// What a pipeline run does; the demo alone runs to its end whatever Stop says.
enum class RunKind { offload, inPlace, deferred, demo };

// A titled text for the report sheet; each one is new, even with the same words.
struct WorkflowReport {
    Uuid id = Uuid::random();
    std::string title;
    std::string text;

    WorkflowReport(std::string title, std::string text) : title(std::move(title)), text(std::move(text)) {}
    bool operator==(const WorkflowReport& other) const { return id == other.id; }
};

}  // namespace orvane::app
