#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ui/workspaces/CatalogView.h"

#include <QDialog>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::Shell;

// The window showing the catalog over one saved shoot whose media is not connected.
struct CatalogWindow {
    Shell shell;
    ShootSession shoot = catalogShoot("Day 2", {catalogClip("A001_C003.mov"), catalogClip("A001_C004.mov")});

    CatalogWindow() {
        shell.open();
        shell.catalog->save(shoot);
    }
    CatalogView& showCatalog() {
        shell.model().setActiveTab(WorkspaceTab::catalog);
        testing::settleDeletes(shell);
        auto* view = dynamic_cast<CatalogView*>(shell.root().workspaceScreen());
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // Presses and releases the mouse on the button `rect` works out in row 0 of `list`.
    void click(QListView* list, const std::function<QRect(const QRect&)>& rect) {
        const QRect row = list->visualRect(list->model()->index(0, 0));
        ASSERT_TRUE(row.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect(row).center());
        testing::settleDeletes(shell);
    }
};

// Each of these is pressed in a list of the catalog screen and switches workspace from inside the
// list's own mouse handler.
TEST(WorkspaceSwitch, OpeningAShootFromTheCatalogLeavesTheListItsEvent) {
    CatalogWindow window;
    app::OrvaneViewModel& model = window.shell.model();
    for (int i = 0; i < 20; ++i) {
        CatalogView& view = window.showCatalog();
        ASSERT_EQ(model.catalogShoots().size(), 1u);
        window.click(view.shootList(), [](const QRect& row) {
            return CatalogView::shootButtonRect(row, CatalogView::ShootButton::open);
        });
        EXPECT_EQ(model.session().id, window.shoot.id);
        EXPECT_EQ(model.activeTab(), WorkspaceTab::cull);
        EXPECT_EQ(window.shell.root().workspaceScreen()->objectName(), "cullView");
    }
    for (int i = 0; i < 20; ++i) {
        CatalogView& view = window.showCatalog();
        ASSERT_FALSE(model.catalogHits().empty());
        window.click(view.hitList(), [](const QRect& row) { return CatalogView::hitButtonRect(row, "Open Shoot"); });
        EXPECT_EQ(model.activeTab(), WorkspaceTab::cull);
        EXPECT_EQ(window.shell.root().workspaceScreen()->objectName(), "cullView");
    }
}

TEST(WorkspaceSwitch, PeopleInThisShootKeepsTheCatalogOnScreenWithItsWindow) {
    CatalogWindow window;
    app::OrvaneViewModel& model = window.shell.model();
    for (int i = 0; i < 20; ++i) {
        CatalogView& view = window.showCatalog();
        const int builds = window.shell.root().screenBuilds();
        window.click(view.shootList(), [](const QRect& row) {
            return CatalogView::shootButtonRect(row, CatalogView::ShootButton::people);
        });
        EXPECT_EQ(model.session().id, window.shoot.id);
        EXPECT_EQ(model.activeTab(), WorkspaceTab::catalog);
        // The screen on show is the one that opened the People window, not a fresh one without it.
        EXPECT_EQ(window.shell.root().workspaceScreen(), &view);
        EXPECT_EQ(window.shell.root().screenBuilds(), builds);
        ASSERT_NE(view.peopleSheet(), nullptr);
        view.peopleSheet()->reject();
        testing::settleDeletes(window.shell);
        // Leaves for another workspace so the next round builds the catalog screen again.
        model.setActiveTab(WorkspaceTab::offload);
        testing::settleDeletes(window.shell);
    }
}

}  // namespace
}  // namespace orvane::ui
