#pragma once

#include "ShellFixture.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <optional>

namespace orvane::ui::testing {

// Settles the window, deletes the widgets a rebuild left for later, and settles what that set off.
inline void settleDeletes(Shell& shell) {
    shell.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell.settle();
}

// The shell showing one workspace, whose screen is a `View`, over `shoot`.
template <class View>
struct Workspace {
    Shell shell;
    ShootSession shoot;

    // Opens the window on `shoot`, selects `selected` when given, and shows `tab`.
    void show(app::WorkspaceTab tab, std::optional<Uuid> selected = std::nullopt) {
        shell.open();
        shell.model().setSession(shoot);
        if (selected) shell.model().setSelectedClipID(*selected);
        shell.model().setActiveTab(tab);
        settleDeletes(shell);
    }
    View& view() {
        auto* view = dynamic_cast<View*>(shell.root().workspaceScreen());
        EXPECT_NE(view, nullptr);
        return *view;
    }
    orvane::testing::FakePlayer& player() { return *shell.players.back(); }
};

}  // namespace orvane::ui::testing
