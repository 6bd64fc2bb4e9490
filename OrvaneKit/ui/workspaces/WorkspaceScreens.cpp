/*
 * Builds the widget for one workspace tab: six tabs get their own views, wired with the model, the
 * volume monitor or the screen services each needs, and any other tab gets a plain page showing
 * the tab's name. Each call makes a new widget parented to `parent`, so Qt's parent tree owns it.
 */
#include "ui/workspaces/WorkspaceScreens.h"

#include "ui/QtTheme.h"
#include "ui/desk/ProductionDeskView.h"
#include "ui/windows/GateFramePlayer.h"
#include "ui/windows/GateReviewView.h"
#include "ui/windows/RoughCutView.h"
#include "ui/workspaces/CatalogView.h"
#include "ui/workspaces/NLEExportView.h"
#include "ui/workspaces/OffloadView.h"
#include "ui/workspaces/CullView.h"
#include "ui/workspaces/RankerView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvane::ui {

QWidget* makeWorkspaceScreen(app::WorkspaceTab tab, app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent,
                             const ScreenServices& services) {
    if (tab == app::WorkspaceTab::offload) {
        auto* view = new OffloadView(model, volumes, parent);
        // Without a player factory the offload view is given no gate review sheet; with one, the
        // sheet's player comes from that factory and the environment's player looks folder.
        if (services.makePlayer)
            view->setGateReviewFactory(GateReviewView::sheet(
                previewInspectionPlayer(services.makePlayer, model.environment().playerLooksFolder())));
        return view;
    }
    if (tab == app::WorkspaceTab::cull) return new CullView(model, services.actions, services.makePlayer, parent);
    if (tab == app::WorkspaceTab::takeRanker) return new RankerView(model, services.actions, services.makePlayer, parent);
    if (tab == app::WorkspaceTab::nleExport) {
        auto* view = new NLEExportView(model, parent);
        view->setRoughCutFactory(RoughCutView::sheet());
        return view;
    }
    if (tab == app::WorkspaceTab::catalog) return new CatalogView(model, parent);
    if (tab == app::WorkspaceTab::production) return new ProductionDeskView(model, services.makePlayer, parent);
    // Each workspace is a titled page until its own screen is built.
    auto* page = new QWidget(parent);
    // The page carries the tab's enum value as an int property, so placeholder pages of different
    // tabs differ by more than their title.
    page->setObjectName("workspaceScreen");
    page->setProperty("workspace", static_cast<int>(tab));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    auto* title = new QLabel(page);
    title->setObjectName("workspaceTitle");
    // Plain text keeps the tab's name from being read as rich text markup.
    title->setTextFormat(Qt::PlainText);
    title->setText(qText(std::string(app::text(tab))));
    title->setFont(systemFont(20, QFont::DemiBold));
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

}  // namespace orvane::ui
