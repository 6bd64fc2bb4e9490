// A damaged shoot in the window's catalog: listed as damaged, counted over the search, and opening it
// says why, naming the catalog file.
#include "ShellFixture.h"
#include "catalog/CatalogFixtures.h"
#include "platform/core/RecordJson.h"
#include "ui/FeedbackOverlays.h"
#include "ui/WindowContent.h"
#include "ui/workspaces/CatalogRows.h"
#include "ui/workspaces/CatalogView.h"

#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::RawDatabase;
using testing::Shell;

// Two shoots are saved through the catalog, then Day 2's stored JSON is overwritten by raw SQL, so
// the app meets a record that differs from the one it saved.
TEST(CatalogDamageWindow, DamagedShootIsListedCountedAndRefusedOnOpening) {
    Shell shell;
    const auto file = shell.temp / "Catalog.sqlite";
    const ShootSession sound = catalogShoot("Day 1", {catalogClip("A.mov")}, 1.7e9);
    // Day 2 starts one day (86,400 s) after Day 1; the test expects it at index 0 of
    // catalogShoots().
    ShootSession damaged = catalogShoot("Day 2", {catalogClip("B.mov")}, 1.7e9 + 86400);
    {
        ShootCatalog catalog(file);
        catalog.save(sound);
        catalog.save(damaged);
    }
    // One digit of the stored snapshot changed: it still decodes, but is not what was saved.
    damaged.clips[0].duration = 11;
    // The changed session is encoded and bound as the blob for the `?` of the statement.
    RawDatabase(file).execWithBlob("UPDATE shoots SET session_json = ? WHERE name = 'Day 2'", Json::encode(damaged));

    shell.open();
    app::OrvaneViewModel& model = shell.model();
    model.setActiveTab(app::WorkspaceTab::catalog);
    // Settling lets the tab switch build the catalog view before it is looked up.
    shell.settle();
    auto* view = dynamic_cast<CatalogView*>(shell.root().workspaceScreen());
    ASSERT_TRUE(view);
    ASSERT_EQ(model.catalogShoots().size(), 2u);
    const auto row = catalogRows::shootRow(model.catalogShoots()[0]);
    EXPECT_TRUE(row.damaged);
    EXPECT_EQ(row.title, "Day 2");
    // The damaged row's totals begin with the word DAMAGED in place of its usual figures.
    EXPECT_TRUE(row.totals.startsWith(QStringLiteral("DAMAGED")));
    EXPECT_FALSE(catalogRows::shootRow(model.catalogShoots()[1]).damaged);
    auto* note = view->findChild<QLabel*>("unreadableShoots");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    // The note counts damaged shoots: one here, hence "1 shoot".
    EXPECT_EQ(note->text(), "1 shoot could not be read; its clips may be missing from these results.");

    // Clicks the open button inside row `index`, at the rectangle CatalogView computes for it,
    // then settles the event loop.
    const auto press = [&](int index) {
        QListView* list = view->shootList();
        const QRect rect = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          CatalogView::shootButtonRect(rect, CatalogView::ShootButton::open).center());
        shell.settle();
    };
    press(0);
    ASSERT_TRUE(shell.root().banner()->shown());
    const Banner shown = *shell.root().banner()->shown();
    EXPECT_EQ(shown.source, Banner::Source::error);
    EXPECT_NE(shown.text.find("“Day 2”"), std::string::npos) << shown.text;
    EXPECT_NE(shown.text.find("“" + file.string() + "”"), std::string::npos) << shown.text;
    // The refusal leaves the session on whatever was loaded before, never on the damaged shoot.
    EXPECT_NE(model.session().id, damaged.id);

    // Opening the sound shoot afterwards shows that the refusal leaves later opens working.
    press(1);
    EXPECT_EQ(model.session().id, sound.id);
}

}  // namespace
}  // namespace orvane::ui
