// Which take covers a script line, and why not when none does.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "production/ScriptCoverage.h"

using namespace orvane;
using namespace orvane::ProductionMedia;

namespace {

// Splits text at single spaces and starts a word every 0.5 s from start, each 0.4 s long. "we
// leave at dawn" thus spans 2.0 to 3.9 by default, inside the clean window 1 to 20. Empty text
// adds no words.
VideoClip speaking(const std::string& text, double start = 2.0, double score = 50) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = "A001_" + std::to_string(start) + ".mov";
    clip.duration = 30;
    clip.cleanIn = 1;
    clip.cleanOut = 20;
    clip.audio.hasAudioTrack = true;
    clip.audio.transcript = text;
    double t = start;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(' ', begin);
        if (end == std::string::npos) end = text.size();
        clip.audio.words.push_back(TranscriptWord{Uuid::random(), text.substr(begin, end - begin), t, 0.4, 0.9, false});
        t += 0.5;
        begin = end + 1;
    }
    clip.takeScore = TakeScoreBreakdown{};
    clip.takeScore->totalScore = score;
    return clip;
}

// A clip that says the words but with no timings, so only the text can match.
VideoClip untimed(const std::string& text) {
    // The words exist only as transcript text, and speechStart 4.5 is the second the partial case
    // expects.
    VideoClip clip = speaking("");
    clip.audio.transcript = text;
    clip.audio.speechStart = 4.5;
    return clip;
}

ScriptLine dialogue(const std::string& text) {
    ScriptLine line;
    line.id = Uuid::random();
    line.text = text;
    return line;
}

// Clipping at 2.6 falls within the line's words (2.0 to 3.9) and is reported at that second.
// Clipping at 25 lies outside and does not count. For untimed text, 3 of 4 words count as a
// partial match, but 3 of 5 do not, and a two-word line never does.
TEST(Coverage, DialogueCases) {
    const std::string said = "we leave at dawn";
    VideoClip clean = speaking(said);
    VideoClip clipped = speaking(said);
    clipped.audio.clippedTimestamps = {2.6};
    VideoClip clippedElsewhere = speaking(said);
    clippedElsewhere.flags = {QualityFlag::clippedAudio};
    clippedElsewhere.audio.clippedTimestamps = {25.0};
    VideoClip rejected = speaking(said);
    rejected.decision = CullDecision::reject;
    VideoClip garbage = speaking(said);
    garbage.bin = ShotBin::garbage;
    garbage.flags = {QualityFlag::shaky};
    VideoClip trigger = speaking(said);
    trigger.flags = {QualityFlag::shaky, QualityFlag::accidentalShort};
    VideoClip shaky = speaking(said);
    shaky.flags = {QualityFlag::shaky};
    VideoClip pending = speaking(said);
    pending.analysisPending = true;
    VideoClip silent = speaking("nothing like it");

    const struct {
        const char* name;
        std::string line;
        VideoClip clip;
        const char* status;
        const char* reason;
        double second;
    } cases[] = {
        {"complete line", said, clean, "Covered", "Complete line", 2.0},
        {"clipping inside the line", said, clipped, "Needs review", "Audio clips during this line", 2.6},
        {"clipping elsewhere does not count", said, clippedElsewhere, "Covered", "Complete line", 2.0},
        {"rejected without flags", said, rejected, "Needs review", "Take rejected", 2.0},
        {"garbage bin names its first issue", said, garbage, "Needs review", "Shaky / Unstable", 2.0},
        {"unmarked with a garbage flag", said, trigger, "Needs review", "Shaky / Unstable", 2.0},
        {"a harmless flag still needs review", said, shaky, "Needs review", "Shaky / Unstable", 2.0},
        {"pending analysis is never a candidate", said, pending, "No match yet", "", 0},
        {"unrelated take", said, silent, "No match yet", "", 0},
        {"3 of 4 words untimed is partial", "one two three four", untimed("one two three"), "Needs review",
         "Partial or untimed dialogue match", 4.5},
        {"3 of 5 words is not enough", "one two three four five", untimed("one two three"), "No match yet", "", 0},
        {"two words are never partial", "one two", untimed("one two"), "No match yet", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = coverage(dialogue(c.line), {c.clip});
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.reason, c.reason);
        EXPECT_DOUBLE_EQ(got.second, c.second);
        // A clip is attached exactly when the status is anything but "No match yet".
        EXPECT_EQ(got.clip.has_value(), std::string(c.status) != "No match yet");
    }
}

TEST(Coverage, EditorChoiceAndDecisions) {
    VideoClip quiet = speaking("nothing said here");
    ScriptLine line = dialogue("we leave at dawn");
    // The approved clip says none of the line's words, yet it is still Covered; its second is 1.0,
    // which is its cleanIn.
    line.approvedClip = quiet.id;
    auto got = coverage(line, {speaking("other"), quiet});
    EXPECT_EQ(got.status, "Covered");
    EXPECT_EQ(got.reason, "Editor-selected take");
    EXPECT_EQ(got.second, 1.0);
    EXPECT_EQ(got.candidates, std::vector<Uuid>{quiet.id});

    // An approved id that names none of the given clips is ignored, and the words alone decide.
    line.approvedClip = Uuid::random();  // names no clip here: ignored
    EXPECT_EQ(coverage(line, {quiet}).status, "No match yet");

    line.approvedClip.reset();
    line.decision = "Covered";
    EXPECT_EQ(coverage(line, {quiet}).status, "Covered");

    // Sent for pickup after every usable take was seen; a new clean take reopens it.
    VideoClip seen = speaking("we leave at dawn");
    // Pickup holds while every matching clip is among the reviewed ids; an unreviewed clean take
    // turns the line back to Covered.
    line.decision = "Pickup";
    line.reviewedClipIDs = std::vector<Uuid>{seen.id};
    EXPECT_EQ(coverage(line, {seen}).status, "Pickup");
    VideoClip fresh = speaking("we leave at dawn", 3.0);
    got = coverage(line, {seen, fresh});
    EXPECT_EQ(got.status, "Covered");
}

TEST(Coverage, RankingByScoreWithNotANumberLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string said = "we leave at dawn";
    VideoClip low = speaking(said, 1.0, 40);
    VideoClip high = speaking(said, 2.0, 90);
    VideoClip odd = speaking(said, 3.0, nan);
    VideoClip tie = speaking(said, 4.0, 90);
    VideoClip flagged = speaking(said, 5.0, 99);
    flagged.flags = {QualityFlag::underexposed};
    // Scores rank high to low, and the tie at 90 keeps input order (high before tie). NaN scores
    // follow the numbers in input order, and the flagged clip comes last despite its 99.
    const auto got = coverage(dialogue(said), {odd, low, flagged, high, tie, odd});
    EXPECT_EQ(got.candidates, (std::vector<Uuid>{high.id, tie.id, low.id, odd.id, odd.id, flagged.id}));
    EXPECT_EQ(got.clip->id, high.id);

    // Many not-a-number scores among numbers keep a consistent order (no undefined sort).
    std::vector<VideoClip> many;
    // Scores are i, with NaN wherever i % 3 == 0. The best number is 62, which leads, and 63 is
    // the last NaN in input order, so it ends the list.
    for (int i = 0; i < 64; ++i) many.push_back(speaking(said, 1.0, i % 3 == 0 ? nan : i));
    const auto ranked = coverage(dialogue(said), many);
    ASSERT_EQ(ranked.candidates.size(), many.size());
    EXPECT_EQ(ranked.candidates.front(), many[62].id);
    EXPECT_EQ(ranked.candidates.back(), many[63].id);
}

ScriptLine shotRow(const std::string& text) {
    ScriptLine line = dialogue(text);
    line.shot = true;
    return line;
}

// A B-roll clip with no words whose only searchable content is its shot moments, plus the name and
// camera label set here.
VideoClip pictured(std::vector<ShotMoment> moments) {
    VideoClip clip = speaking("");
    clip.fileName = "B001_C007.mov";
    clip.cameraLabel = "Unit K";
    clip.bin = ShotBin::bRoll;
    clip.shotMoments = std::move(moments);
    return clip;
}

// ASSERT_EQ on presence returns before the id comparison, so a missing clip is never dereferenced.
void expectSame(const Coverage& board, const Coverage& single) {
    EXPECT_EQ(board.status, single.status);
    EXPECT_EQ(board.reason, single.reason);
    EXPECT_EQ(board.second, single.second);
    EXPECT_EQ(board.candidates, single.candidates);
    ASSERT_EQ(board.clip.has_value(), single.clip.has_value());
    if (board.clip) {
        EXPECT_EQ(board.clip->id, single.clip->id);
    }
}

// A board prepares its clips' words once and must answer every line as `coverage` does.
TEST(Coverage, BoardAnswersAsLineByLine) {
    VideoClip remark = speaking("we leave at dawn, then we leave again");
    remark.audio.crewComments = {CrewComment{Uuid::random(), 3.9, "cut", CrewReactionSentiment::direction, 0}};
    VideoClip pending = speaking("we leave at dawn");
    pending.analysisPending = true;
    // Its words start at 40 s, past the 30 s duration, so it matches only in part.
    VideoClip lateStart = speaking("we leave at dawn", 40.0);  // starts after the clip ends
    VideoClip plain = pictured({});
    // With no moments, this clip can match only through its scene label, at its cleanIn of 3.5.
    plain.shotMoments.reset();
    plain.cleanIn = 3.5;
    plain.visual.sceneLabels = {"Golden Sunset"};
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("w" + std::to_string(i));
    const std::vector<VideoClip> clips = {
        speaking("We leave at DAWN."), remark, pending, lateStart, untimed("one two three"), speaking("Café résumé"),
        pictured({{1.0, {"water"}}, {5.0, {"lake", "boat"}}}), pictured({{2.0, {"couch"}}, {3.0, {"couch"}}}),
        pictured({{0, twelve}}), plain, speaking("we leave at dawn", 2.0, std::numeric_limits<double>::quiet_NaN())};

    std::string query;
    for (int i = 0; i < 25; ++i) query += "w" + std::to_string(i) + " ";
    const std::vector<ScriptLine> lines = {
        dialogue("we leave at dawn"), dialogue("then we leave again"), dialogue("one two three four"),
        dialogue("cafe resume"), dialogue("words nobody says"), dialogue(""), shotRow("show me the lake boat"),
        shotRow("sofa"), shotRow(query), shotRow("sunset"), shotRow("show me the"), shotRow("broll unit"),
        dialogue("we leave at dawn")};
    CoverageBoard board(clips);
    for (const ScriptLine& line : lines) {
        SCOPED_TRACE(line.text);
        expectSame(board.coverage(line), coverage(line, clips));
    }
    // Not every answer is empty: the table reaches each kind of match.
    EXPECT_EQ(board.coverage(lines[0]).candidates.size(), 4u);  // the late start only in part
    EXPECT_EQ(board.coverage(lines[6]).second, 5.0);
    // The couch clip has moments at 2.0 and 3.0, and the expected second is the first of them.
    EXPECT_EQ(board.coverage(lines[7]).second, 2.0);
    // Only the clip with twelve labels w0 to w11 is expected to match the 25-word query.
    EXPECT_EQ(board.coverage(lines[8]).candidates.size(), 1u);
    EXPECT_EQ(board.coverage(lines[9]).second, 3.5);
}

}  // namespace
