/*
 * Checks the review page as a browser runs it: headless Chromium loads the page, lets its script
 * run and prints the resulting DOM, which the tests search as text.
 */
#include <gtest/gtest.h>

#include "delivery/DeliveryFixtures.h"
#include "delivery/ReviewRoutes.h"
#include "delivery/ReviewServerFixture.h"

namespace orvane {
namespace {

// The page after its script ran, as headless Chromium sees it.
std::string renderedPage(const std::string& url) {
    // A fresh profile folder for each run keeps one run's browser state from reaching the next;
    // the virtual time budget gives the page's script time to run before the DOM is dumped.
    testing::TempFolder profile;
    int status = 0;
    std::string dom = testing::runProgram({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                           "--no-first-run", "--disable-background-networking",
                                           "--disable-component-update", "--disable-sync",
                                           "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=1500",
                                           "--dump-dom", url},
                                          &status);
    EXPECT_EQ(status, 0);
    return dom;
}

// A name holding markup must appear only as escaped text inside its option and never as a real
// element, so names are inserted as text; the serialized DOM escapes & and < but not quotes in
// text.
TEST(ReviewPage, ListsTakeNamesAsText) {
    const DirectorReview::Item marked{Uuid::random(), "<b>x</b>", 5};
    const DirectorReview::Item plain{Uuid::random(), "A001C002 & \"co\".mov", 5};
    testing::ReviewServer server({marked, plain});
    const std::string dom = renderedPage(server.url);
    EXPECT_NE(dom.find("<option value=\"" + marked.id.text() + "\">&lt;b&gt;x&lt;/b&gt;</option>"), std::string::npos)
        << dom;
    EXPECT_NE(dom.find("<option value=\"" + plain.id.text() + "\">A001C002 &amp; \"co\".mov</option>"),
              std::string::npos);
    EXPECT_EQ(dom.find("<b>x</b>"), std::string::npos);
    // The first take is shown at once.
    EXPECT_NE(dom.find("src=\"media/" + marked.id.text() + "\""), std::string::npos);
    EXPECT_NE(dom.find("<h1>Director review</h1>"), std::string::npos);
}

// Opened from a file URL instead of from the server, the page has no take list to load and must
// show its failure message.
TEST(ReviewPage, SaysSoWhenTheTakeListCannotBeLoaded) {
    testing::TempFolder folder;
    const auto file = folder / "page.html";
    testing::writeFile(file, std::string(ReviewRoutes::page()));
    const std::string dom = renderedPage("file://" + file.string());
    EXPECT_NE(dom.find("Review session unavailable."), std::string::npos) << dom;
}

}  // namespace
}  // namespace orvane
