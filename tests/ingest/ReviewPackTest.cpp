/*
 * Tests ReviewPack, which turns a shoot's exported MP4 dailies into one offline HTML review page
 * and reads back the JSON file of selects that page exports. page() and items() find dailies by
 * clip id beside the page, and pageText() renders the page from the listed items and the shoot id.
 * apply() returns a copy of the shoot with ratings and director notes merged in. The last test
 * loads a written page in headless Chromium with a script acting as the reviewer, then feeds what
 * the page exported back through apply().
 */
#include <gtest/gtest.h>

#include "ingest/IngestFixtures.h"
#include "ingest/ReviewPack.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Fixed shoot id shared by the tests, so pageText can match the stored Review.html.
const Uuid kShoot = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// Every clip starts at three stars, which items() carries into the listing as stars.
VideoClip clip(const std::string& name, double duration = 10, double fps = 25) {
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = name;
    c.duration = duration;
    c.fps = fps;
    c.starRating = 3;
    return c;
}

std::string text(const fs::path& path) {
    const auto bytes = testing::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Compares with a stored page under the test data folder, so a change to the page template or its
// encoding needs that file changed too. The names with markup and non-ASCII letters check that
// listed names never reach the page raw.
TEST(ReviewPage, IsTheFixedPageWithTheListAsBase64) {
    const std::vector<ReviewPack::Item> listed = {
        {*Uuid::parse("00000000-0000-4000-8000-000000000001"), "A001C002 & \"co\" <b>.mov", "00000000-0000-4000-8000-000000000001.mp4", 4},
        {*Uuid::parse("00000000-0000-4000-8000-000000000002"), "Scène 2 · Take 1", "00000000-0000-4000-8000-000000000002.mp4", 0},
    };
    const std::string page = ReviewPack::pageText(listed, kShoot);
    EXPECT_EQ(page, text(fs::path(ORVANE_TEST_DATA_DIR) / "ingest" / "Review.html"));
    EXPECT_EQ(page.find("<b>"), std::string::npos) << "names never reach the page as markup";
    EXPECT_EQ(page.find("http"), std::string::npos) << "the page names no network address";
    EXPECT_NE(page.find("<video controls playsinline>"), std::string::npos);
}

TEST(ReviewPage, ListsOnlyReadableMp4DailiesInShootOrder) {
    TempFolder folder;
    ShootSession shoot;
    shoot.id = kShoot;
    shoot.clips = {clip("C1.mov"), clip("C2.mov"), clip("C3.mov")};
    // Only a .mov exists for clip 1; page() throws the message below and writes no Review.html.
    std::ofstream(folder / (shoot.clips[0].id.text() + ".mov")) << "prores";
    EXPECT_EQ(testing::thrownError([&] { ReviewPack::page(shoot, folder.path()); }).message(),
              "No playable dailies were exported.");
    EXPECT_FALSE(fs::exists(folder / "Review.html"));

    std::ofstream(folder / (shoot.clips[2].id.text() + ".mp4")) << "hevc";
    std::ofstream(folder / (shoot.clips[1].id.text() + ".mp4")) << "hevc";
    // A directory named like clip 1's daily; items() must skip it because it is not a regular
    // file.
    fs::create_directory(folder / (shoot.clips[0].id.text() + ".mp4"));  // not a file
    // A stale page, to show page() overwrites it.
    testing::writeFile(folder / "Review.html", std::string("older page"));
    ReviewPack::page(shoot, folder.path());
    const auto listed = ReviewPack::items(shoot, folder.path());
    ASSERT_EQ(listed.size(), 2u);
    // Shoot order, not file creation order: clip 3's file was written first.
    EXPECT_EQ(listed[0].id, shoot.clips[1].id);
    EXPECT_EQ(listed[0].file, shoot.clips[1].id.text() + ".mp4");
    EXPECT_EQ(listed[0].stars, 3);
    EXPECT_EQ(listed[1].id, shoot.clips[2].id);
    EXPECT_EQ(text(folder / "Review.html"), ReviewPack::pageText(listed, kShoot));
}

std::string edit(const Uuid& id, const Uuid& clip, std::int64_t stars, double second, const std::string& note) {
    return R"({"id":")" + id.text() + R"(","clip":")" + clip.text() + R"(","stars":)" + std::to_string(stars) +
           R"(,"second":)" + std::to_string(second) + R"(,"note":")" + note + R"("})";
}

// Wraps the edits in the shape apply() reads: the shoot id and an edits array joined by commas.
std::string feedback(const Uuid& shoot, const std::vector<std::string>& edits) {
    std::string out = R"({"shoot":")" + shoot.text() + R"(","edits":[)";
    for (std::size_t i = 0; i < edits.size(); ++i) out += (i ? "," : "") + edits[i];
    return out + "]}";
}

// Lower-cases byte by byte; the unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(ReviewFeedback, AppliesRatingsAndNotesOnce) {
    ShootSession shoot;
    shoot.id = kShoot;
    shoot.clips = {clip("C1.mov"), clip("C2.mov")};
    const Uuid earlier = Uuid::random();
    // An existing note whose id one of the edits below reuses.
    shoot.clips[1].directorNotes = std::vector<DirectorNote>{{earlier, 1, "kept", false}};
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // Lower-case ids, as the page makes them.
    const std::string file = lower(feedback(shoot.id, {
        edit(a, shoot.clips[0].id, 5, 120, "use this"),
        edit(b, shoot.clips[0].id, 4, 2.5, "or this"),
        edit(earlier, shoot.clips[1].id, 1, 0, "already here"),
        edit(c, shoot.clips[1].id, 2, 3, ""),
    }));
    const ShootSession once = ReviewPack::apply(file, shoot);
    EXPECT_EQ(shoot.clips[0].directorNotes, std::nullopt) << "the caller's shoot is not changed";

    const auto& first = once.clips[0];
    EXPECT_EQ(first.starRating, 4) << "the last edit for a clip sets its rating";
    ASSERT_TRUE(first.directorNotes);
    ASSERT_EQ(first.directorNotes->size(), 2u);
    EXPECT_EQ((*first.directorNotes)[0].id, a);
    // The edit asked for second 120 of a 10 s clip at 25 fps; it is expected pulled back to 10 -
    // 1/25 = 9.96.
    EXPECT_NEAR((*first.directorNotes)[0].second, 9.96, 1e-12) << "on the last frame of a 10 s clip at 25 fps";
    // The five-star edit is expected circled and the four-star edit not.
    EXPECT_TRUE((*first.directorNotes)[0].circled);
    EXPECT_EQ((*first.directorNotes)[0].text, "use this");
    EXPECT_EQ((*first.directorNotes)[1].second, 2.5);
    EXPECT_FALSE((*first.directorNotes)[1].circled);
    const auto& second = once.clips[1];
    ASSERT_EQ(second.directorNotes->size(), 2u) << "an edit with an existing note's id is skipped";
    EXPECT_EQ((*second.directorNotes)[0].text, "kept");
    // Clip 2 takes its 2 stars from its last edit, c, while its decision stays as it was.
    EXPECT_EQ(second.starRating, 2);
    EXPECT_EQ(second.decision, shoot.clips[1].decision);

    // Comparing with once checks that notes already present by id are not added twice.
    EXPECT_EQ(ReviewPack::apply(file, once), once) << "importing the same file again changes nothing";
}

// Each bad edit is paired with a good one, and the whole import must throw rather than apply the
// good edit. Stars must lie in 0 to 5, seconds must not be negative, notes may hold at most 4000
// characters, and the clip must be in the shoot.
TEST(ReviewFeedback, OneBadEditRefusesTheWholeFile) {
    ShootSession shoot;
    shoot.id = kShoot;
    shoot.clips = {clip("C1.mov")};
    const Uuid id = shoot.clips[0].id;
    const std::string good = edit(Uuid::random(), id, 3, 1, "fine");
    std::string combining;
    // Each repeat is "e" plus two escaped bytes, three bytes in all. The note counts 4000
    // characters but many more code points and bytes.
    for (int i = 0; i < 4000; ++i) combining += "e\xCC\x81";  // 4000 characters of two code points each
    const struct {
        const char* name;
        std::string bad;
        const char* message;
    } cases[] = {
        {"stars 6", edit(Uuid::random(), id, 6, 1, ""), "Invalid review entry."},
        {"stars -1", edit(Uuid::random(), id, -1, 1, ""), "Invalid review entry."},
        {"second -1", edit(Uuid::random(), id, 3, -1, ""), "Invalid review entry."},
        {"4001 characters", edit(Uuid::random(), id, 3, 1, std::string(4001, 'x')), "Invalid review entry."},
        {"4001 combined characters", edit(Uuid::random(), id, 3, 1, combining + "x"), "Invalid review entry."},
        {"unknown clip", edit(Uuid::random(), Uuid::random(), 3, 1, ""), "Invalid review entry."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::thrownError([&] { ReviewPack::apply(feedback(kShoot, {good, c.bad}), shoot); }).message(),
                  c.message);
    }
    // The same 4000 characters pass, so the limit counts characters, not code points or bytes.
    EXPECT_NO_THROW(ReviewPack::apply(feedback(kShoot, {edit(Uuid::random(), id, 3, 1, combining)}), shoot))
        << "4000 characters are fine however they are encoded";
    EXPECT_EQ(testing::thrownError([&] { ReviewPack::apply(feedback(Uuid::random(), {good}), shoot); }).message(),
              "These selects belong to a different shoot.");
    // A file with no edits array throws.
    EXPECT_THROW(ReviewPack::apply(R"({"shoot":")" + kShoot.text() + R"("})", shoot), Error);
    // Ids that are not UUIDs throw.
    EXPECT_THROW(ReviewPack::apply(feedback(kShoot, {R"({"id":"x","clip":"y","stars":1,"second":0,"note":""})"}), shoot),
                 Error);

    ShootSession empty;
    empty.id = kShoot;
    // No edits on a shoot with no clips returns the shoot unchanged.
    EXPECT_EQ(ReviewPack::apply(feedback(kShoot, {}), empty), empty);
}

// Headless Chromium with every network request sent nowhere.
std::string renderedPage(const fs::path& page) {
    TempFolder profile;
    int status = 0;
    std::string dom = testing::runProgram(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--proxy-server=127.0.0.1:9",
         "--host-resolver-rules=MAP * ~NOTFOUND", "--user-data-dir=" + profile.path().string(),
         "--virtual-time-budget=1500", "--dump-dom", "file://" + page.string()},
        &status);
    EXPECT_EQ(status, 0);
    return dom;
}

TEST(ReviewPage, InABrowserNamesStayTextAndExportedSelectsImport) {
    TempFolder folder;
    ShootSession shoot;
    shoot.id = Uuid::random();
    // The clip name is an img tag whose onerror would set the title. The page must show it as
    // option text, so the DOM should hold no img and the title should stay as the page sets it.
    shoot.clips = {clip("<img src=x onerror=\"document.title='ran'\">.mov", 4, 24)};
    std::ofstream(folder / (shoot.clips[0].id.text() + ".mp4")) << "not really a movie";
    ReviewPack::page(shoot, folder.path());

    // The page as written, plus a probe that plays the reviewer: save a select, then export.
    std::string probe = text(folder / "Review.html");
    // Turns anchor clicks into no-ops so no download starts, and replaces createObjectURL with a
    // function that copies the blob's text into #exported. It then sets rating 5 and a note and
    // clicks save and download. After 500 ms it writes the image count, the title and the status
    // into #facts.
    const std::string reviewer =
        "<pre id=\"facts\"></pre><pre id=\"exported\"></pre><script>"
        "HTMLAnchorElement.prototype.click=function(){};"
        "URL.createObjectURL=b=>{b.text().then(t=>{document.getElementById(\"exported\").textContent=t;});return \"blob:x\";};"
        "document.getElementById(\"rating\").value=\"5\";document.getElementById(\"note\").value=\"Hero take\";"
        "document.getElementById(\"save\").click();document.getElementById(\"download\").click();"
        "setTimeout(()=>{document.getElementById(\"facts\").textContent=\"images=\"+document.querySelectorAll(\"img\").length"
        "+\" title=\"+document.title+\" status=\"+document.getElementById(\"status\").textContent;},500);"
        "</script>";
    // Inserted just before the closing html tag, so the probe runs after the page's own elements
    // exist.
    probe.insert(probe.rfind("</html>"), reviewer);
    testing::writeFile(folder / "probe.html", probe);

    const std::string dom = renderedPage(folder / "probe.html");
    EXPECT_NE(dom.find("images=0 title=Orvane review status=1 selects ready to export"), std::string::npos) << dom;
    EXPECT_NE(dom.find(">&lt;img src=x onerror=\"document.title='ran'\"&gt;.mov</option>"), std::string::npos) << dom;

    // Cuts out the text between the exported pre's opening tag and the next </pre>: the file the
    // page would have downloaded.
    const auto start = dom.find("<pre id=\"exported\">");
    ASSERT_NE(start, std::string::npos);
    const auto body = start + std::string("<pre id=\"exported\">").size();
    const std::string exported = dom.substr(body, dom.find("</pre>", body) - body);
    // The exported file must import as one circled note with its text and a five-star rating.
    const ShootSession reviewed = ReviewPack::apply(exported, shoot);
    ASSERT_TRUE(reviewed.clips[0].directorNotes) << exported;
    ASSERT_EQ(reviewed.clips[0].directorNotes->size(), 1u);
    EXPECT_EQ((*reviewed.clips[0].directorNotes)[0].text, "Hero take");
    EXPECT_TRUE((*reviewed.clips[0].directorNotes)[0].circled);
    EXPECT_EQ(reviewed.clips[0].starRating, 5);
}

}  // namespace
}  // namespace orvane
