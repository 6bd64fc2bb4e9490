// The script-ordered cut: covered lines laid end to end as one FCPXML line.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/core/Error.h"
#include "platform/xml/XmlDocument.h"
#include "production/ProductionData.h"
#include "production/ScriptCut.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

using orvane::testing::kData;

// Builds a 1920x1080, 25 fps, 12 s take and turns `said` into one transcript word per
// space-separated piece. The words start 0.5 s apart from `start`. For example, "we leave at dawn"
// from 2.5 gives words at 2.5, 3.0, 3.5 and 4.0.
VideoClip take(const std::string& name, const std::string& said, double start) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = name;
    clip.sourceURL = Url::fileURL("/nonexistent/card/" + name);
    clip.width = 1920;
    clip.height = 1080;
    clip.fps = 25;
    clip.duration = 12;
    clip.cleanIn = 1;
    clip.cleanOut = 1;
    clip.audio.hasAudioTrack = true;
    double t = start;
    std::size_t begin = 0;
    // An empty `said` adds no words. After the last word, begin becomes size + 1, which ends the
    // loop. Two spaces in a row would add an empty word.
    while (begin < said.size()) {
        std::size_t end = said.find(' ', begin);
        if (end == std::string::npos) end = said.size();
        clip.audio.words.push_back(TranscriptWord{Uuid::random(), said.substr(begin, end - begin), t, 0.4, 0.9, false});
        t += 0.5;
        begin = end + 1;
    }
    clip.audio.transcript = said;
    return clip;
}

// Each row gets a fresh id. The beat is absent unless one is given.
ScriptLine row(const std::string& text, std::optional<std::string> beat = {}) {
    ScriptLine line;
    line.id = Uuid::random();
    line.text = text;
    line.beat = std::move(beat);
    return line;
}

// The first row should be placed through take a, whose words say the same thing. The second row is
// said by no take. The third row is confirmed on take b, which has no words, so it can only count
// through approvedClip.
TEST(ScriptCutExport, GoldenTwoOfThreeLines) {
    TempFolder folder;
    // The quotes, ampersand and angle brackets in the file name, like those in the board name and
    // beat below, must appear escaped exactly as the golden file pins them.
    VideoClip a = take("Take \"1\" & <2>.mov", "we leave at dawn", 2.5);
    a.startTimecode = "01:00:00:00";
    // With no words and no audio track, b cannot cover a row by what it says; only the third row's
    // approvedClip points at it.
    VideoClip b = take("B002.mov", "", 0);
    b.audio.hasAudioTrack = false;
    b.fps = 23.976;
    ShootSession board;
    board.name = "Night & Day";
    // The control character in the text is part of what the golden output pins.
    ScriptLine third = row("A lens turns.\x01", "INT. LAB");
    third.approvedClip = b.id;
    board.scriptLines = std::vector<ScriptLine>{row("We leave at dawn.", "EXT. <ROAD>"), row("Never said."), third};
    NLEExportOptions options;
    options.sequenceFPS = 23.976;
    options.sequenceWidth = 1920;
    options.sequenceHeight = 1080;
    const auto out = folder / "Script Cut.fcpxml";
    // The export succeeds even though both takes point at a nonexistent folder.
    ScriptCut::exportCut(board, {a, b}, options, out);
    std::string text = readText(out);
    // Clip ids are fresh each run.
    for (const auto& [id, stable] : {std::pair{a.id.text(), "A"}, std::pair{b.id.text(), "B"}}) {
        for (auto at = text.find(id); at != std::string::npos; at = text.find(id)) text.replace(at, id.size(), stable);
    }
    // The output is compared with the golden file byte for byte, after the ids are made stable.
    EXPECT_EQ(text, readText(kData + "ScriptCut.fcpxml"));
    // The whole document is written without a single newline.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The DTD check runs only when fcpxmlDTD() returns a path; otherwise it is skipped.
    if (const auto dtd = fcpxmlDTD(); !dtd.empty()) {
        EXPECT_EQ(xmllintDTDStatus(out, dtd), 0);
    }
}

// An export that places no line must throw this error and create no file, both when the board has
// no script at all and when its only row is never said.
TEST(ScriptCutExport, NothingCoveredWritesNothing) {
    TempFolder folder;
    const auto out = folder / "Script Cut.fcpxml";
    ShootSession board;
    VideoClip quiet = take("A.mov", "hello", 0);
    // The first case has scriptLines absent. The second has one row that the take's single word
    // "hello" does not cover.
    for (const auto& lines : {std::optional<std::vector<ScriptLine>>{}, std::optional{std::vector{row("Never said.")}}}) {
        board.scriptLines = lines;
        try {
            ScriptCut::exportCut(board, {quiet}, NLEExportOptions{}, out);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), "Orvane.Offload");
            EXPECT_EQ(e.code(), 8);
            EXPECT_EQ(std::string(e.what()), "Confirm a take for at least one script line first.");
        }
        // The failed export must not leave even an empty file behind.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The default options give frames of 1001/24000 s. A placed line lasts from clean in to clean out,
// rounded to whole frames. For example, 10 × 1001/24000 s comes out as "10010/24000s", and 0.01 s
// still comes out as one frame.
TEST(ScriptCutExport, FrameCounts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double cleanIn, cleanOut, duration;
        const char* spine;  // expected spine, or "" for no line placed
    } cases[] = {
        {"ten exact frames", 0, 10 * 1001.0 / 24000.0, 12, "duration=\"10010/24000s\""},
        {"one exact frame", 0, 1001.0 / 24000.0, 12, "duration=\"1001/24000s\""},
        {"under one frame still one", 0, 0.01, 12, "duration=\"1001/24000s\""},
        {"clean out before clean in runs to the end", 2, 1, 2 + 24 * 1001.0 / 24000.0, "duration=\"24024/24000s\""},
        {"not-a-number clean out", 0, nan, 12, ""},
        {"infinite duration", 0, 1, inf, ""},
        {"not-a-number clean in", nan, 1, 12, ""},
    };
    // In the reversed case, clean out 1 lies before clean in 2, so the line runs from 2 to the
    // duration, 24 frames later: "24024/24000s". A NaN clean in or clean out, or an infinite
    // duration, makes the export throw instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        VideoClip clip = take("A.mov", "", 0);
        clip.cleanIn = c.cleanIn;
        clip.cleanOut = c.cleanOut;
        clip.duration = c.duration;
        ScriptLine line = row("Anything");
        line.approvedClip = clip.id;
        ShootSession board;
        board.scriptLines = std::vector{line};
        const auto out = folder / "cut.fcpxml";
        // An empty spine string marks a case that must throw, so there is no file to read.
        if (std::string(c.spine).empty()) {
            EXPECT_THROW(ScriptCut::exportCut(board, {clip}, NLEExportOptions{}, out), Error);
            continue;
        }
        ScriptCut::exportCut(board, {clip}, NLEExportOptions{}, out);
        const auto text = readText(out);
        // The row's text becomes the clip name, and the first and only clip sits at offset 0 on
        // asset r0.
        EXPECT_NE(text.find("<asset-clip ref=\"r0\" name=\"Anything\" offset=\"0s\""), std::string::npos) << text;
        EXPECT_NE(text.find(c.spine), std::string::npos) << text;
    }
}

}  // namespace

// The dailies suite's screenplay: its dialogue row, confirmed on a take that says something else,
// exports under its scene heading.
TEST(ScriptCutExport, ConfirmedParaphraseUnderItsBeat) {
    TempFolder folder;
    // The arguments are shots false and Fountain on. The first row comes out as the dialogue line
    // under the scene heading, as ScriptText.SuiteScreenplayGivesDialogueAndShot pins.
    const auto rows = ScriptCut::lines(
        "Title: Test\n\n# Opening\n\nINT. LAB - DAY\n\nTOVE\nThis line was paraphrased.\n\nA lens turns.", false, true);
    ASSERT_FALSE(rows.empty());
    VideoClip clip = take("A001.mov", "this was a paraphrase", 1);
    ScriptLine line = rows.front();
    // The take says "this was a paraphrase", which differs from the row, so only the confirmation
    // places it.
    line.approvedClip = clip.id;
    ShootSession board;
    board.scriptLines = std::vector{line};
    NLEExportOptions options;
    options.sequenceFPS = 23.976;
    const auto out = folder / "Script.fcpxml";
    ScriptCut::exportCut(board, {clip}, options, out);
    // The check is that the spine clip's name contains the heading; the full format of the name is
    // left unchecked.
    const auto names = XmlDocument::parse(readText(out)).select("//spine/asset-clip/@name");
    ASSERT_FALSE(names.empty());
    EXPECT_NE(names.front().find("INT. LAB - DAY"), std::string::npos) << names.front();
}
