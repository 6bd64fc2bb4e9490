// Screenplay text as coverage-board rows: plain lists and Fountain notation.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "production/ScriptCut.h"

using namespace orvane;

namespace {

// Holds the three fields the Fountain rules decide; the defaulted == compares all three.
struct Row {
    std::string text;
    bool shot;
    std::optional<std::string> beat;
    friend bool operator==(const Row&, const Row&) = default;
};

// Runs ScriptCut::lines and reduces each row to a Row. Along the way it checks that no freshly
// parsed row already has an approved clip, a decision or reviewed clip ids.
std::vector<Row> rowsOf(const std::string& text, bool shots, bool fountain) {
    std::vector<Row> out;
    for (const auto& line : ScriptCut::lines(text, shots, fountain)) {
        EXPECT_FALSE(line.approvedClip || line.decision || line.reviewedClipIDs);
        out.push_back({line.text, line.shot, line.beat});
    }
    return out;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.text << ", " << r.shot << ", " << (r.beat ? *r.beat : "<none>") << "}";
}

// The cases show these rules. Rows up to a blank row join into one row with single spaces. A title
// page is dropped only when it starts on the first row. A heading, section or forced heading
// becomes the beat of the rows after it. A capital row before non-blank text is a cue; the
// parenthetical after it is dropped, and the speech gets shot false unless shots is true.
// Transitions, centred text, synopses and notes give no row.
TEST(ScriptText, FountainRules) {
    using B = std::optional<std::string>;
    const struct {
        const char* name;
        std::string text;
        bool shots;
        std::vector<Row> expected;
    } cases[] = {
        {"empty", "", false, {}},
        {"blank rows only", "\n  \n\t\n", false, {}},
        {"title page up to the first blank row", "Title: Night Shift\nAuthor: Me\n\nA door opens.", false,
         {{"A door opens.", true, B{}}}},
        {"title only on the first row", "A door.\nTitle: x", false, {{"A door. Title: x", true, B{}}}},
        {"heading and two action rows", "INT. KITCHEN - DAY\nSteam rises.\nA kettle sings.", false,
         {{"Steam rises. A kettle sings.", true, B{"INT. KITCHEN - DAY"}}}},
        {"cue, parenthetical and speech", "INT. GATE\n\nGUARD\n(quietly)\nStop there.\nNo further.\n\n", false,
         {{"Stop there. No further.", false, B{"INT. GATE"}}}},
        {"speech is a shot when every row is", "GUARD\nStop.", true, {{"Stop.", true, B{}}}},
        {"cue before a blank row is action", "GUARD\n\nStop.", false, {{"GUARD", true, B{}}, {"Stop.", true, B{}}}},
        {"capital action after a blank row is a cue", "Rain.\n\nTHE DOOR SLAMS.\nHe jumps.", false,
         {{"Rain.", true, B{}}, {"He jumps.", false, B{}}}},
        {"forced cue emits pending action", "Rain falls.\n@Narrator\nOnce upon a time.", false,
         {{"Rain falls.", true, B{}}, {"Once upon a time.", false, B{}}}},
        {"section beat", "## Act One ##\nDawn.", false, {{"Dawn.", true, B{"Act One"}}}},
        {"forced heading beat", ".FLASHBACK\nYouth.", false, {{"Youth.", true, B{"FLASHBACK"}}}},
        {"lower-case heading keeps its case", "int. hall\nDust.", false, {{"Dust.", true, B{"int. hall"}}}},
        {"heading of marks only gives an empty beat", "###\nDust.", false, {{"Dust.", true, B{""}}}},
        {"ellipsis is action, not a heading", "INT. HALL\n...and then\nsilence.", false,
         {{"...and then silence.", true, B{"INT. HALL"}}}},
        {"heading inside a speech ends it", "EXT. ROAD\nANNA\nWait.\nINT. CAR\nEngine.", false,
         {{"Wait.", false, B{"EXT. ROAD"}}, {"Engine.", true, B{"INT. CAR"}}}},
        {"skipped notation", "CUT TO:\n> THE END <\n= synopsis\n[[ note ]]\nA bird.", false, {{"A bird.", true, B{}}}},
        {"a note inside a speech keeps it open", "ANNA\nWait.\n[[ slower ]]\nPlease.", false,
         {{"Wait. Please.", false, B{}}}},
        {"trim spaces and tabs only", " \t ANNA\xC2\xA0\nHi.", false, {{"Hi.", false, B{}}}},
    };
    // Every case runs in Fountain mode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(c.text, c.shots, true), c.expected);
    }
}

TEST(ScriptText, LineBreaks) {
    const std::string lf = "INT. LAB - DAY\n\nTOVE\nHello there.\n\n@Ann\nGood night.\n\nA lens turns.";
    std::string crlf;
    // Builds the same screenplay with every LF replaced by CR LF.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The screenplay gives three rows: two speeches, which are not shots, and one action row.
    const auto expected = rowsOf(lf, false, true);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_FALSE(expected[0].shot);
    EXPECT_FALSE(expected[1].shot);
    // CR LF counts as one break, so the CR LF text must give exactly the same rows as the LF text.
    EXPECT_EQ(rowsOf(crlf, false, true), expected);

    // Every other separator still breaks on its own, CR and LF apart included.
    const std::vector<Row> plain = {{"a", false, {}}, {"b", false, {}}, {"c", false, {}}, {"d", false, {}},
                                    {"e", false, {}}, {"f", false, {}}};
    // In plain mode with shots false, every row gets shot false and no beat.
    EXPECT_EQ(rowsOf("a\rb\n\rc\xE2\x80\xA8" "d\xE2\x80\xA9" "e\x0C" "f", false, false), plain);
    // "\n\r" is two breaks, so a blank row follows TOVE. A cue before a blank row is action, which
    // makes both rows action rows with shot true.
    EXPECT_EQ(rowsOf("TOVE\n\rHello.", false, true), (std::vector<Row>{{"TOVE", true, {}}, {"Hello.", true, {}}}));
}

// Without Fountain, the heading and the cue stay ordinary rows. The surrounding spaces are
// trimmed, the trailing newline adds no row, and shots true marks every row as a shot.
TEST(ScriptText, PlainModeKeepsNotation) {
    const auto rows = rowsOf("INT. KITCHEN\n\nGUARD\n  Stop.  \n", true, false);
    EXPECT_EQ(rows, (std::vector<Row>{{"INT. KITCHEN", true, {}}, {"GUARD", true, {}}, {"Stop.", true, {}}}));
    const auto lines = ScriptCut::lines("a\nb", false, false);
    ASSERT_EQ(lines.size(), 2u);
    // Each row gets its own id.
    EXPECT_NE(lines[0].id, lines[1].id);
}

TEST(ScriptText, SuiteScreenplayGivesDialogueAndShot) {
    // The title page and the "# Opening" section go. The scene heading then becomes the beat of
    // both the speech and the action row after it.
    const auto rows = rowsOf("Title: Test\n\n# Opening\n\nINT. LAB - DAY\n\nTOVE\nThis line was paraphrased.\n\nA lens turns.",
                             false, true);
    EXPECT_EQ(rows, (std::vector<Row>{{"This line was paraphrased.", false, "INT. LAB - DAY"},
                                      {"A lens turns.", true, "INT. LAB - DAY"}}));
}

}  // namespace
