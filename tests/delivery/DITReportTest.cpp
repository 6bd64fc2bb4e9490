/*
 * Tests DITReportGenerator by writing PDF reports for fixture shoots and reading them back as
 * positioned words. It covers where each text lands, page breaks, wrapping, number formatting
 * under a foreign locale, embedded fonts, rendered colours, rejected thumbnails, failure on a full
 * disk and report file names. Positions are PDF points on a 792 × 612 page with the origin at the
 * bottom left; poppler's word boxes count from the top, and baseline converts them. Rendering
 * tests run pdftoppm at 72 dpi, so one pixel is one point and the pixel row is 612 minus the PDF
 * y.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <set>

#include <gtest/gtest.h>

#include "delivery/DITReportGenerator.h"
#include "delivery/DeliveryFixtures.h"
#include "delivery/PdfReadBack.h"
#include "platform/core/Graphemes.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::PdfPage;
using testing::readPdf;

// The baseline of a word in PDF coordinates: poppler's box ends at the font's descent below it
// (DejaVu Sans: 0.236 em).
double baseline(const testing::PdfWord& word) { return 612 - (word.bottom - 0.236 * word.fontSize); }

// Looks up the word near x and fails unless its baseline is within one point of y. The ASSERT only
// leaves this helper, so the calling test carries on.
void expectWordAt(const PdfPage& page, const std::string& word, double x, double y) {
    SCOPED_TRACE(word);
    const auto found = page.wordAt(word, x);
    ASSERT_TRUE(found) << "no \"" << word << "\" at x " << x;
    EXPECT_NEAR(baseline(*found), y, 1.0);
}

// Writes a report whose shoot-warning callback ignores the clips and frame rate and returns the
// given lines, then reads the PDF back. warnings is captured by copy, so the callback owns its
// lines.
std::vector<PdfPage> writeAndRead(const ShootSession& shoot, const fs::path& destination,
                                  std::vector<std::string> warnings = {}, std::optional<double> fps = std::nullopt) {
    DITReportGenerator::writePDF({.session = shoot,
                                  .destination = destination,
                                  .projectFPS = fps,
                                  .shootWarnings = [warnings](const std::vector<VideoClip>&, double) { return warnings; }});
    return readPdf(destination);
}

// Single-word gate lines named Gateline1, Gateline2 and so on, so each line can be found as one
// word.
std::vector<std::string> lines(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("Gateline" + std::to_string(i + 1));
    return out;
}

TEST(DITReport, FirstPagePlacesEveryTextAtItsPosition) {
    testing::TempFolder folder;
    ShootSession shoot = testing::reportShoot(2);
    shoot.safeToFormatVerified = true;
    shoot.primaryDestinationName = "RAID";
    shoot.backupDestinationName = "Shuttle";
    shoot.mhlWrittenPaths = {"/a.mhl", "/b.mhl"};
    shoot.recorderWarnings = std::vector<std::string>{"Recorderline"};
    shoot.takeGroups = {TakeGroup{}};
    shoot.totalBytesOffloaded = 3'000'000'000;
    shoot.peakThroughputMBps = 812.9;
    double seenTarget = -1;
    DITReportGenerator::writePDF({.session = shoot,
                                  .destination = folder / "r.pdf",
                                  .projectFPS = 25,
                                  .shootWarnings = [&](const std::vector<VideoClip>& clips, double target) {
                                      // The callback receives the shoot's clips and the project
                                      // frame rate as its target. It is recorded here to check
                                      // that 25 is passed through.
                                      seenTarget = target;
                                      EXPECT_EQ(clips.size(), 2u);
                                      return std::vector<std::string>{"Warningline"};
                                  }});
    EXPECT_EQ(seenTarget, 25);
    const auto pages = readPdf(folder / "r.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& p = pages[0];
    expectWordAt(p, "ORVANE", 36, 584);
    expectWordAt(p, "Day", 36, 564);
    expectWordAt(p, "VERIFIED", 507, 574);
    EXPECT_TRUE(p.contains("VERIFIED COPIES \u00B7 DUAL xxHash64"));
    expectWordAt(p, "Page", 720, 16);
    for (int i = 0; i < 4; ++i) {
        static const char* titles[] = {"CLIPS", "DATA", "BEST-TAKE", "TIME"};
        // The four summary cards start at x 36 and repeat every 182 points. Their titles sit 8
        // points in, at 44, 226, 408 and 590.
        expectWordAt(p, titles[i], 36 + 182 * i + 8, 506);
    }
    expectWordAt(p, "2", 44, 491);
    EXPECT_TRUE(p.contains("2 total (2 kept \u00B7 0 flagged)"));
    // 3,000,000,000 bytes is shown as 3 GB. A peak of 812.9 is shown as 812, cut rather than
    // rounded.
    EXPECT_TRUE(p.contains("3 GB \u00B7 Peak 812 MB/s"));
    EXPECT_TRUE(p.contains("1 lines ranked on Track 1"));
    expectWordAt(p, "Primary", 36, 462);
    // Two MHL paths are counted as 2 receipt files.
    EXPECT_TRUE(p.contains("Primary SSD: RAID   |   Backup SSD: Shuttle   |   ASC MHL: 2 receipt files"));
    expectWordAt(p, "Check", 36, 442);
    expectWordAt(p, "Warningline", 36, 427);
    // Gate lines step down by 14 points: Warningline at 427, Recorderline at 413.
    expectWordAt(p, "Recorderline", 36, 413);
    // Two gate lines leave y at 399: the table header band sits below it.
    const double y = 399;
    expectWordAt(p, "THUMB", 42, y - 12);
    expectWordAt(p, "CLIP", 110, y - 12);
    expectWordAt(p, "BIN", 271, y - 12);
    expectWordAt(p, "CLEAN", 386, y - 12);
    expectWordAt(p, "xxHash64", 484, y - 12);
    expectWordAt(p, "AI", 594, y - 12);
    // t is the top of the first row, and each text in a row sits a fixed offset below it. Rows are
    // 48 points tall, so the second clip's name sits at t - 48 - 14.
    const double t = y - 22;
    expectWordAt(p, "A001C100.mov", 110, t - 14);
    expectWordAt(p, "Camera", 110, t - 27);
    expectWordAt(p, "TC", 110, t - 38);
    expectWordAt(p, "Interviews", 271, t - 15);
    expectWordAt(p, "Kept", 271, t - 28);
    expectWordAt(p, "1.5s", 386, t - 16);
    expectWordAt(p, "Trimmed", 386, t - 29);
    expectWordAt(p, "0123456789abcdef", 484, t - 16);
    expectWordAt(p, "Unverified", 484, t - 29);
    expectWordAt(p, "A001C101.mov", 110, t - 48 - 14);
    EXPECT_TRUE(p.contains("Camera A \u00B7 ProRes 4K 25p"));
    EXPECT_TRUE(p.contains("TC 10:00:00:00 \u00B7 2 MB"));
    EXPECT_TRUE(p.contains("1.5s \u2192 7.0s"));
}

// The drives are shown as the folders the copies went to: the system volume's name "/" says nothing.
TEST(DITReport, DrivesAreShownAsTheirFolders) {
    testing::TempFolder folder;
    ShootSession shoot = testing::reportShoot(0);
    // A destination named / is expected to be shown by its path. A named backup shows its path
    // with the name in brackets.
    shoot.primaryDestinationName = "/";
    shoot.primaryDestinationPath = "/home/dit/Shoots/Day_1";
    shoot.backupDestinationName = "Shuttle";
    shoot.backupDestinationPath = "/media/dit/4C1A-22/Day_1";
    auto pages = writeAndRead(shoot, folder / "r.pdf");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].contains("Primary SSD: /home/dit/Shoots/Day_1   |   Backup SSD: /media/dit/4C1A-22/Day_1 (Shuttle)"
                                  "   |   ASC MHL: Not written"))
        << pages[0].text;

    // Folders too long for the line lose their leading folders, never the manifests' count.
    const std::string deep = "/media/dit/Shuttle/" + std::string(120, 'x') + "/Productions/Day_1";
    // These paths are about 150 characters each. The line is expected to keep the last folders
    // behind an ellipsis and still end with the manifest count.
    shoot.primaryDestinationPath = "/home/dit/" + std::string(120, 'y') + "/Shoots/Day_1";
    shoot.backupDestinationPath = deep;
    pages = writeAndRead(shoot, folder / "long.pdf");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].contains("Primary SSD: \u2026/Shoots/Day_1   |   Backup SSD: \u2026/Productions/Day_1   |   ASC MHL: Not written"))
        << pages[0].text;
}

TEST(DITReport, FallbacksOfAShootWithoutDestinationsOrManifests) {
    testing::TempFolder folder;
    ShootSession shoot = testing::reportShoot(0);
    // A NaN peak must not stop the report from being written.
    shoot.peakThroughputMBps = std::nan("");
    const auto pages = writeAndRead(shoot, folder / "r.pdf");
    ASSERT_EQ(pages.size(), 1u);
    // Empty destinations read as In-Place and None, and unverified format safety reads as FORMAT
    // SAFETY UNCONFIRMED.
    EXPECT_TRUE(pages[0].contains("Primary SSD: In-Place   |   Backup SSD: None   |   ASC MHL: Not written"));
    EXPECT_TRUE(pages[0].contains("0 total (0 kept \u00B7 0 flagged)"));
    EXPECT_TRUE(pages[0].contains("FORMAT SAFETY UNCONFIRMED"));
    // No gate lines: the table header sits at 442.
    expectWordAt(pages[0], "THUMB", 42, 430);
}

TEST(DITReport, PagesBreakWhereRowsAndGateLinesRunOut) {
    struct Case {
        int clips;
        int gateLines;
        std::size_t pages;
        double tableTitleOnLastPage;  // baseline of "THUMB" on the last page; 0 when only page 1 has it
    };
    // The first page holds eight rows and later pages nine, so 17 clips fit on two pages and 18
    // need three. On later pages the table title sits at 514. 26 gate lines fill page 1 and push
    // the table to page 2 at 508; a 27th gate line on page 2 lowers it 14 points, to 494.
    const Case cases[] = {
        {0, 0, 1, 0},    {8, 0, 1, 0},       {9, 0, 2, 514}, {17, 0, 2, 514},
        {18, 0, 3, 514}, {0, 26, 2, 508},    {0, 27, 2, 494},
    };
    testing::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.clips) + " clips, " + std::to_string(c.gateLines) + " gate lines");
        const auto pages = writeAndRead(testing::reportShoot(c.clips), folder / "r.pdf", lines(c.gateLines));
        ASSERT_EQ(pages.size(), c.pages);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            expectWordAt(pages[i], "ORVANE", 36, 584);
            expectWordAt(pages[i], "FORMAT", 507, 574);
            expectWordAt(pages[i], "Page", 720, 16);
            // The page number is accepted either as its own word at x 744 or inside the text Page
            // n.
            EXPECT_TRUE(pages[i].wordAt(std::to_string(i + 1), 744) || pages[i].contains("Page " + std::to_string(i + 1)));
            // The summary cards and the destinations line appear only on the first page.
            EXPECT_EQ(pages[i].contains("CLIPS ANALYZED"), i == 0);
            EXPECT_EQ(pages[i].contains("Primary SSD:"), i == 0);
        }
        if (c.tableTitleOnLastPage > 0) expectWordAt(pages.back(), "THUMB", 42, c.tableTitleOnLastPage);
        if (c.clips == 0 && c.gateLines == 0) expectWordAt(pages[0], "THUMB", 42, 430);
    }
    // The rows of the first page start at 420 and step down by 48; the ninth opens page 2 at 504.
    const auto pages = writeAndRead(testing::reportShoot(9), folder / "r.pdf");
    expectWordAt(pages[0], "A001C100.mov", 110, 420 - 14);
    // The eighth row is at 420 − 7 × 48 = 84.
    expectWordAt(pages[0], "A001C107.mov", 110, 84 - 14);
    expectWordAt(pages[1], "A001C108.mov", 110, 504 - 14);
    // Gate lines: 26 fit the first page (427 down to 77); the 27th goes to the next page at 520.
    const auto gate = writeAndRead(testing::reportShoot(0), folder / "r.pdf", lines(27));
    // The 26th line is at 427 − 25 × 14 = 77.
    expectWordAt(gate[0], "Gateline26", 36, 77);
    expectWordAt(gate[1], "Gateline27", 36, 520);
}

TEST(DITReport, RankTextsAndNotes) {
    testing::TempFolder folder;
    ShootSession shoot = testing::reportShoot(7);
    auto& clips = shoot.clips;
    // 87.9 at rank 2 is expected as Track V2 Alt (87%), and 91.99 at rank 1 as TRACK 1 BEST (91%);
    // both are cut to a whole percent.
    clips[0].takeRank = 2;
    clips[0].takeScore = TakeScoreBreakdown{.totalScore = 87.9, .rationale = "Clean delivery"};
    clips[1].takeRank = 1;
    clips[1].takeScore = TakeScoreBreakdown{.totalScore = 91.99};
    clips[2].takeRank = 2;  // ranked, no score
    // A rejected clip shows its flags, while its rationale and transcript are kept off the page.
    clips[3].decision = CullDecision::reject;
    clips[3].flags = {QualityFlag::outOfFocus, QualityFlag::shaky};
    clips[3].takeScore = TakeScoreBreakdown{.totalScore = 40, .rationale = "Hidden rationale"};
    clips[3].audio.talentLineTranscript = "hidden transcript";
    clips[4].audio.crewComments = {CrewComment{.timestamp = 2, .text = "lovely"}};
    clips[4].audio.talentLineTranscript = std::string(60, 'i');
    // 63 user-perceived characters, each a letter and a combining accent.
    std::string accented;
    // Each group is one grapheme of three bytes, so accented holds 189 bytes.
    for (int i = 0; i < 63; ++i) accented += "e\xCC\x81";
    clips[5].takeScore = TakeScoreBreakdown{.totalScore = 50, .rationale = accented};
    clips[6].takeScore = TakeScoreBreakdown{.totalScore = 50, .rationale = accented.substr(0, 62 * 3)};
    const auto pages = writeAndRead(shoot, folder / "r.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& p = pages[0];
    EXPECT_TRUE(p.contains("Track V2 Alt (87%)"));
    EXPECT_TRUE(p.contains("TRACK 1 BEST (91%)"));
    EXPECT_TRUE(p.contains("FLAGGED GARBAGE"));
    EXPECT_TRUE(p.contains("Out of Focus, Shaky / Unstable"));
    EXPECT_FALSE(p.contains("Hidden rationale"));
    EXPECT_FALSE(p.contains("hidden transcript"));
    // Notes wrap within their column, between words where they can: 67 characters on two lines.
    const auto notesOf = [&](double t) {
        // Collects words in the notes column (x from 593) whose baselines lie between 10 and 48
        // points below the row top t.
        std::vector<testing::PdfWord> words;
        for (const auto& w : p.words)
            if (w.left >= 593 && baseline(w) < t - 10 && baseline(w) > t - 48) words.push_back(w);
        return words;
    };
    std::string row4;
    for (const auto& w : notesOf(420 - 4 * 48)) row4 += w.text + " ";
    // The 60-character transcript is expected as its first 48 characters. Joining the words with
    // spaces hides where the line broke.
    EXPECT_EQ(row4, "Crew: \"lovely\" \u00B7 \"" + std::string(48, 'i') + "\" ");
    // A word wider than the column is broken inside; no character is lost or added.
    std::size_t graphemes = 0;
    std::set<double> lines;
    for (const auto& w : notesOf(420 - 5 * 48)) {
        graphemes += Unicode::graphemeCount(w.text);
        // Baselines are rounded so that the words on one line count as one line.
        lines.insert(std::round(baseline(w)));
    }
    EXPECT_EQ(graphemes, 63u);
    EXPECT_GE(lines.size(), 2u);
}

// Long names, long notes and many flags: every word stays inside its column, its card and the
// page, and no two words overprint each other. ORVANE_KEEP_REPORT names a file to keep the PDF in.
TEST(DITReport, EveryTextStaysInsideItsColumnAndBox) {
    testing::TempFolder folder;
    // 22 clips need at least three pages: eight on the first, nine on the next and five after
    // that.
    ShootSession shoot = testing::reportShoot(22);
    shoot.name = "Apex Optics Launch Film Second Unit Pick-Ups Day Fourteen Evening Exteriors At The Harbour";
    shoot.primaryDestinationName = "SSD_PRIMARY_NVME_WITH_A_VERY_LONG_VOLUME_LABEL_FOR_THE_FIRST_COPY";
    shoot.backupDestinationName = "SSD_BACKUP_MIRROR_WITH_A_VERY_LONG_VOLUME_LABEL_FOR_THE_SECOND_COPY";
    shoot.totalBytesOffloaded = 987'654'321'098;
    shoot.peakThroughputMBps = 1234.5;
    for (std::size_t i = 0; i < shoot.clips.size(); ++i) {
        VideoClip& clip = shoot.clips[i];
        clip.fileName = "A001C" + std::to_string(100 + i) + "_INTERVIEW_WIDE_MASTER_TAKE_EXTENDED_FINAL_VERSION.MOV";
        clip.cameraLabel = "Camera A Sony FX6 Full Frame";
        clip.codec = "Apple ProRes 422 HQ";
        clip.fps = 23.976;
        clip.duration = 900;
        clip.cleanIn = 123.4;
        clip.cleanOut = 876.5;
        clip.startTimecode = "23:59:59:23";
        clip.fileSize = 123'456'789'012;
        clip.takeRank = i % 3 == 0 ? 1 : 12;
        clip.takeScore = TakeScoreBreakdown{.totalScore = 77.7, .rationale = "Strong delivery and clean focus"};
        clip.bin = i % 2 ? ShotBin::goldenHour : ShotBin::interviews;
        clip.audio.crewComments = {CrewComment{.timestamp = 1,
                                               .text = "that was the one, lovely light on the left side of the "
                                                       "frame, keep it for the assembly"}};
        if (i % 2)
            clip.flags = {QualityFlag::outOfFocus, QualityFlag::shaky, QualityFlag::overexposed,
                          QualityFlag::clippedAudio, QualityFlag::silentRoll, QualityFlag::visualAnalysisUnavailable};
    }
    const fs::path pdf = folder / "layout.pdf";
    const auto pages = writeAndRead(shoot, pdf,
                                    {"Frame rate mismatch: A001C100_INTERVIEW_WIDE_MASTER_TAKE_EXTENDED_FINAL_VERSION.MOV "
                                     "runs at 23.98 fps while the project runs at 25 fps, so every cut needs a retime"});
    if (const char* keep = std::getenv("ORVANE_KEEP_REPORT")) fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
    ASSERT_GE(pages.size(), 3u);

    // Column x ranges of the clip table, the card boxes of the first page.
    const std::vector<std::pair<double, double>> columns = {{110, 271}, {271, 386}, {386, 484}, {484, 594}, {594, 756}};
    // Each table column must end 4 points before the next one begins. inside allows half a point
    // of slack for the measured boxes.
    const auto inside = [](const testing::PdfWord& w, double from, double to) {
        return w.left >= from - 0.5 && w.right <= to + 0.5;
    };
    for (std::size_t n = 0; n < pages.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n + 1));
        const auto& words = pages[n].words;
        for (const auto& w : words) {
            SCOPED_TRACE(w.text);
            EXPECT_TRUE(inside(w, 36, 756)) << w.left << " to " << w.right;
            EXPECT_GE(w.top, 0);
            EXPECT_LE(w.bottom, 612);
            const double y = baseline(w);
            // Table words are those below the header band (400 on page 1, 504 after), above the
            // 36-point bottom margin and right of the thumbnail column.
            const bool inTable = y < (n == 0 ? 400 : 504) && y > 36 && w.left >= 109;
            if (inTable) {
                for (const auto& [from, to] : columns)
                    if (w.left >= from - 0.5 && w.left < to) {
                        EXPECT_TRUE(inside(w, from, to - 4)) << w.left << " to " << w.right;
                    }
            }
            // Baselines 491 and 506 hold the card values and titles on page 1. The card is worked
            // out from x, and the text must stay within its 8-point insets.
            if (n == 0 && (std::abs(y - 491) < 1 || std::abs(y - 506) < 1)) {
                const int card = static_cast<int>((w.left - 36) / 182);
                const double x = 36 + 182 * card;
                EXPECT_TRUE(inside(w, x + 8, x + 166)) << w.left << " to " << w.right;
            }
        }
        // No two words share any ink area.
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                const auto& a = words[i];
                const auto& b = words[j];
                // Overlap of more than half a point on both axes counts as overprinting. Each pair
                // of words is compared once.
                const double overlapX = std::min(a.right, b.right) - std::max(a.left, b.left);
                const double overlapY = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                EXPECT_FALSE(overlapX > 0.5 && overlapY > 0.5) << a.text << " over " << b.text;
            }
    }
    // Notes are wrapped whole, never cut inside a word.
    EXPECT_TRUE(pages[0].contains("keep it for the assembly\" \u00B7 Strong delivery and clean focus"));
    EXPECT_TRUE(pages[0].contains("Out of Focus, Shaky / Unstable, Blown Exposure"));
    // Rank 1 with 77.7 is shown as 77%.
    EXPECT_TRUE(pages[0].contains("TRACK 1 BEST (77%)"));
}

TEST(DITReport, NumbersIgnoreTheUsersDecimalComma) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // Both the C locale and the C++ global locale are set, since formatting may go through either.
    // They are restored before any assertion, so a failure cannot leave the German locale set for
    // later tests.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    testing::TempFolder folder;
    ShootSession shoot = testing::reportShoot(1);
    shoot.clips[0].cleanIn = 2.25;
    shoot.clips[0].cleanOut = 10.5;
    shoot.clips[0].fps = 23.976;
    shoot.totalBytesOffloaded = 1'500'000;
    const auto pages = writeAndRead(shoot, folder / "r.pdf");
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(pages.size(), 1u);
    // 2.25 with one decimal prints as 2.2, and 23.976 fps as 23.98p. No decimal comma may appear.
    EXPECT_TRUE(pages[0].contains("2.2s \u2192 10.5s")) << pages[0].text;
    EXPECT_TRUE(pages[0].contains("23.98p"));
    EXPECT_TRUE(pages[0].contains("Trimmed 11.8s dead roll"));
    EXPECT_FALSE(pages[0].contains("10,5"));
}

TEST(DITReport, FontsAreEmbedded) {
    testing::TempFolder folder;
    writeAndRead(testing::reportShoot(2), folder / "r.pdf");
    int status = 0;
    const std::string listing = testing::runProgram({"pdffonts", (folder / "r.pdf").string()}, &status);
    ASSERT_EQ(status, 0);
    std::istringstream rows(listing);
    std::string row;
    std::set<std::string> families;
    // The first two lines of pdffonts output are the column titles and a rule.
    std::getline(rows, row);
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        if (row.empty()) continue;
        const std::string name = row.substr(0, row.find(' '));
        // The subset tag before + is dropped, leaving only the family name. When there is no +,
        // find returns npos and npos + 1 wraps to 0, so the whole name is kept.
        families.insert(name.substr(name.find('+') + 1));
        // Columns: name type encoding emb sub uni object ID.
        std::istringstream columns(row.substr(row.find(' ')));
        std::vector<std::string> words{std::istream_iterator<std::string>(columns), {}};
        ASSERT_GE(words.size(), 5u);
        // The emb column is read fifth from the end because the type column can hold more than one
        // word.
        EXPECT_EQ(words[words.size() - 5], "yes") << row;
    }
    EXPECT_EQ(families, (std::set<std::string>{"DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono"}));
}

TEST(DITReport, RenderedPagesShowBandShadingThumbnailAndPlaceholder) {
    testing::TempFolder folder;
    const fs::path red = folder / "red.jpg";
    testing::writeFile(red, testing::solidJpeg(64, 36, 255, 0, 0));
    ShootSession shoot = testing::reportShoot(10);
    shoot.clips[1].thumbnailPath = red.string();
    shoot.clips[9].thumbnailPath = red.string();
    const fs::path pdf = folder / "r.pdf";
    writeAndRead(shoot, pdf);
    int status = 0;
    testing::runProgram({"pdftoppm", "-r", "72", pdf.string(), (folder / "page").string()}, &status);
    ASSERT_EQ(status, 0);
    const auto first = testing::readPpm(folder / "page-1.ppm");
    const auto second = testing::readPpm(folder / "page-2.ppm");
    ASSERT_EQ(first.width, 792);
    ASSERT_EQ(first.height, 612);
    const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    };
    // Header band (top 66 points) on both pages.
    EXPECT_TRUE(near(first.at(400, 5), {20, 23, 28}));
    EXPECT_TRUE(near(second.at(400, 5), {20, 23, 28}));
    // Row 0 (T 420): placeholder box at x 40..102, y 381..417 in PDF points.
    EXPECT_TRUE(near(first.at(70, 612 - 400), {217, 217, 217}));
    // Row 1 (T 372): shaded, with the red thumbnail.
    EXPECT_TRUE(near(first.at(70, 612 - 352), {255, 0, 0}));
    EXPECT_TRUE(near(first.at(750, 612 - 330), {247, 249, 251}));
    // Page 2: row 8 (even) is white, row 9 (odd) is shaded; shading counts across the break.
    EXPECT_TRUE(near(second.at(750, 612 - 490), {255, 255, 255}));
    // Shading follows the row's index in the whole table, not its place on the page. Row 8,
    // opening page 2, was white at 490; row 9 is shaded here.
    EXPECT_TRUE(near(second.at(750, 612 - 440), {247, 249, 251}));
    EXPECT_TRUE(near(second.at(70, 612 - 430), {255, 0, 0}));
}

TEST(DITReport, ThumbnailsThatAreNotBoundedRegularJpegFilesBecomeTheGreyBox) {
    testing::TempFolder folder;
    const fs::path fifo = folder / "fifo.jpg";
    // Each path is one kind of thumbnail the report must refuse: a FIFO (a reader would block), a
    // sparse 64 MiB file past the size bound, a text file that is not a JPEG, a folder, a missing
    // file and an empty path. Each is expected to render as the grey placeholder.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = folder / "huge.jpg";
    testing::writeFile(huge, testing::solidJpeg(8, 8, 255, 0, 0));
    fs::resize_file(huge, 64 * 1024 * 1024);  // sparse, past the bound
    const fs::path text = folder / "text.jpg";
    testing::writeFile(text, std::string("not a picture"));
    const std::vector<std::string> paths = {fifo.string(), huge.string(), text.string(), folder.path().string(),
                                            (folder / "missing.jpg").string(), ""};
    ShootSession shoot = testing::reportShoot(static_cast<int>(paths.size()));
    for (std::size_t i = 0; i < paths.size(); ++i) shoot.clips[i].thumbnailPath = paths[i];
    const fs::path pdf = folder / "r.pdf";
    writeAndRead(shoot, pdf);
    int status = 0;
    testing::runProgram({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", pdf.string(), (folder / "page").string()}, &status);
    ASSERT_EQ(status, 0);
    const auto raster = testing::readPpm(folder / "page-1.ppm");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // 20 points below each row's top falls inside its thumbnail box. Only red and green are
        // compared.
        const int y = 612 - (420 - 48 * static_cast<int>(i) - 20);
        const auto pixel = raster.at(70, y);
        EXPECT_NEAR(pixel[0], 217, 3);
        EXPECT_NEAR(pixel[1], 217, 3);
    }
}

TEST(DITReport, AFullDiskFailsAndKeepsTheOlderReport) {
    testing::TempFolder folder;
    const fs::path pdf = folder / "Reports" / "r.pdf";
    writeAndRead(testing::reportShoot(1), pdf);
    const auto older = testing::readFile(pdf);
    {
        testing::ScopedSysCalls calls;
        // Every write through the seam fails with ENOSPC while calls is in scope. The twelve-clip
        // report is expected to throw with that errno.
        calls->write = [](int, const void*, std::size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        const Error error = testing::thrownError([&] {
            DITReportGenerator::writePDF({.session = testing::reportShoot(12), .destination = pdf, .shootWarnings = {}});
        });
        EXPECT_EQ(error.errnum(), ENOSPC);
    }
    // The earlier report must be left untouched, and the folder must hold only that file, so no
    // staging file may remain after the failure.
    EXPECT_EQ(testing::readFile(pdf), older);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(pdf.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a staging file was left behind";
}

TEST(DITReport, MakesMissingParentFolders) {
    testing::TempFolder folder;
    const fs::path pdf = folder / "a" / "b" / "r.pdf";
    // writePDF is expected to create a and a/b, then return the destination it wrote.
    EXPECT_EQ(DITReportGenerator::writePDF({.session = testing::reportShoot(1), .destination = pdf, .shootWarnings = {}}),
              pdf);
    EXPECT_TRUE(fs::is_regular_file(pdf));
}

TEST(DITReport, ReportFileNamesStayInsideTheReportsFolder) {
    // Separators and spaces become underscores, leading dots and control characters are dropped,
    // and non-ASCII letters are kept. In each case the full path stays inside the reports folder.
    const std::pair<std::string, std::string> cases[] = {
        {"Day 2 Unit B", "Day_2_Unit_B_DIT_Report.pdf"},
        {"../../x", "_.._x_DIT_Report.pdf"},
        {"a/b", "a_b_DIT_Report.pdf"},
        {".hidden", "hidden_DIT_Report.pdf"},
        {"..", "_DIT_Report.pdf"},
        {"", "_DIT_Report.pdf"},
        {"Tab\there\nnow", "Tabherenow_DIT_Report.pdf"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9_DIT_Report.pdf"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DITReportGenerator::reportFileName(name), expected);
        EXPECT_EQ(DITReportGenerator::reportPath("/r/DIT Reports", name).parent_path(), "/r/DIT Reports");
    }
    const std::string longName(400, 'x');
    // A 400-character name is cut so that the file name stays at least 60 bytes below 255.
    EXPECT_LE(DITReportGenerator::reportFileName(longName).size(), 255u - 60u);
}

}  // namespace
}  // namespace orvane
