/*
 * Builds one view-model over a temporary catalog, in-memory settings, a shared Qt dispatcher and
 * scripted prompter, desktop and desk engines, so a screen can be tested without a window or
 * shell. `make()` binds `engines` into the environment at the moment it runs, and the widget
 * helpers settle the Qt event loop before reading visibility, so they are meant to be called after
 * the screen is built and shown.
 */
#pragma once

#include "app/OrvaneViewModel.h"
#include "catalog/CatalogFixtures.h"
#include "catalog/ShootCatalog.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/ScriptedEngines.h"
#include "support/ScriptedPorts.h"
#include "support/TempFolder.h"
#include "ui/ChildWidgets.h"
#include "ui/QtUiDispatcher.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvane::ui::testing {

// A controller for one screen: a temporary catalog, in-memory settings and scripted ports.
// `engines` may be changed before `make`.
struct Screen {
    orvane::testing::TempFolder temp;
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    MemorySettingsStore settings;
    std::shared_ptr<QtUiDispatcher> dispatcher = std::make_shared<QtUiDispatcher>();
    orvane::testing::ScriptedPrompter prompter;
    orvane::testing::ScriptedDesktop desktop;
    orvane::testing::ScriptedDeskEngines engines;
    std::unique_ptr<app::OrvaneViewModel> model;

    app::OrvaneViewModel& make() {
        app::Environment environment{catalog, settings, *dispatcher, temp / "Support"};
        environment.prompter = &prompter;
        environment.desktop = &desktop;
        // The engines are bound here, at `make()` time.
        environment.desk = engines.bind();
        // Calling `make()` again replaces the model and destroys the previous one, so references
        // taken from an earlier call dangle.
        model = std::make_unique<app::OrvaneViewModel>(environment);
        return *model;
    }

    static void settle() {
        // A fixed four passes, not "until idle": events posted while handling earlier events also
        // get their turn, up to that depth.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
};

// The shown children of a name, in creation order.
template <typename T = QWidget>
std::vector<T*> shown(const QWidget& root, const char* name) {
    // Settled first so that pending show and hide events are applied before visibility is read.
    Screen::settle();
    std::vector<T*> out;
    for (T* w : childrenOf<T>(root, name))
        if (w->isVisibleTo(&root)) out.push_back(w);
    return out;
}

template <typename T = QWidget>
T* child(const QWidget& root, const char* name) {
    T* w = childOf<T>(root, name);
    // A missing child is a non-fatal failure naming it, and nullptr is still returned, so callers
    // must check before dereferencing.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace orvane::ui::testing
