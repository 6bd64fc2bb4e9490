#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/CameraSlateReader.h"
#include "analysis/GeneratedSlates.h"
#include "analysis/MediaFixtures.h"
#include "analysis/SlateBoards.h"
#include "analysis/SlateDrawing.h"
#include "analysis/SlateImage.h"
#include "analysis/SlateLayouts.h"
#include "analysis/StyledSlates.h"
#include "platform/media/MovieWriter.h"
#include "support/TempFolder.h"

using namespace orvane;
namespace fx = orvane::testing;

namespace {

std::optional<CameraSlate> parsed(std::vector<std::string> lines) {
    return CameraSlateReader::parse(lines, 1.5, false);
}

// "SCENE 14B   TAKE 3   ROLL A004" across a 1150 × 180 board.
media::Image boardImage(const std::string& text = "SCENE 14B   TAKE 3   ROLL A004", int bar = 0) {
    return fx::drawSlate(1150, 180, {{.text = text, .x = 30, .baseline = 115, .size = 56}}, bar);
}

}  // namespace

TEST(CameraSlate, ParsesFieldsFromRecognisedText) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::array<std::string, 3>> fields;  // scene, take, roll
        bool mos = false;
    };
    const std::vector<Case> cases = {
        {{"SCENE 12 TAKE 3 ROLL A001"}, {{"12", "3", "A001"}}},
        {{"SC: 4A TK#2"}, {{"4A", "2", ""}}},
        {{"TAKE 3"}, std::nullopt},
        {{"scene 7 take 2"}, {{"7", "2", ""}}},
        {{"SCENE 7", "TAKE 2", "REEL-B12"}, {{"7", "2", "B12"}}},
        {{"SCENE 1 TAKE 2 MOS"}, {{"1", "2", ""}}, true},
        {{"SCENE 1 TAKE 2 MOSS"}, {{"1", "2", ""}}, false},
        // The first match decides, even when its value is rejected.
        {{"SCENE TAKE ROLL 12 3 A001"}, std::nullopt},
        {{"ROLL A001 TAKE 3 SCENE 12 SCENE TAKE ROLL 12 3 A001"}, {{"12", "3", "A001"}}},
        // Sixteen characters at most, unless a separator lets the value end early.
        {{"SCENE ABCDEFGHIJKLMNOPQ TAKE 1 ROLL 2"}, {{"", "1", "2"}}},
        {{"SCENE ABCDEFGHIJKLMNOP TAKE 1"}, {{"ABCDEFGHIJKLMNOP", "1", ""}}},
        {{"SCENE 12/ABCDEFGHIJKLMNOPQRS TAKE 1"}, {{"12/", "1", ""}}},
        // Keywords are whole words: the director's name holds no scene.
        {{"DIRECTOR J. SCHMIDT SCENE 12", "TAKE 4"}, {{"12", "4", ""}}},
        {{"TKO ROUND 3 SCENE 5"}, std::nullopt},
        // Recognition often drops the space between a keyword and its number.
        {{"SCENE 14B TAKE3 ROLL A004"}, {{"14B", "3", "A004"}}},
        // ... and reads a zero among digits as the letter O, which roll and scene numbers undo.
        {{"ROLL AOO1", "SCENE 1O4"}, {{"104", "", "A001"}}},
        {{"ROLL BOX1 SCENE O TAKE 2"}, {{"O", "2", "BOX1"}}},
        // A monospaced font's dotted zero comes back as a Q, but a Q that begins a value is a letter.
        {{"ROLL FQ53 SCENE 1Q4 TAKE 2"}, {{"104", "2", "F053"}}},
        {{"ROLL Q012 SCENE 4Q TAKE 2"}, {{"4Q", "2", "Q012"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        const auto slate = parsed(c.lines);
        ASSERT_EQ(slate.has_value(), c.fields.has_value());
        if (!slate) continue;
        EXPECT_EQ(slate->scene, (*c.fields)[0]);
        EXPECT_EQ(slate->take, (*c.fields)[1]);
        EXPECT_EQ(slate->roll, (*c.fields)[2]);
        EXPECT_EQ(slate->mos, c.mos);
        EXPECT_EQ(slate->observed, 1.5);
        EXPECT_FALSE(slate->clap);
    }
    EXPECT_TRUE(CameraSlateReader::parse(std::vector<std::string>{"SCENE 1 TAKE 1"}, 7, true)->tail);
}

TEST(CameraSlate, SampleTimesCoverHeadAndTail) {
    auto steps = [](double from, int count) {
        std::vector<double> out;
        for (int i = 0; i < count; ++i) out.push_back(from + 0.75 * i);
        return out;
    };
    EXPECT_EQ(CameraSlateReader::sampleTimes(4), steps(0, 6));
    auto twenty = steps(0, 8);
    for (double t : steps(15, 7)) twenty.push_back(t);
    EXPECT_EQ(CameraSlateReader::sampleTimes(20), twenty);
    auto eight = steps(0, 8);
    for (double t : {6.0, 6.75, 7.5}) eight.push_back(t);
    EXPECT_EQ(CameraSlateReader::sampleTimes(8), eight);
    EXPECT_EQ(CameraSlateReader::sampleTimes(6), steps(0, 8));
}

TEST(CameraSlate, ReadsADrawnBoard) {
    const auto slate = CameraSlateReader::read(boardImage(), 0.5, false);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "14B");
    EXPECT_EQ(slate->take, "3");
    EXPECT_EQ(slate->roll, "A004");
    EXPECT_FALSE(slate->mos);
    EXPECT_EQ(slate->observed, 0.5);

    // Labels in a row, their values in boxes of their own below them.
    const auto grid = fx::drawSlate(1150, 360,
                                    {{.text = "SCENE", .x = 60, .baseline = 110, .size = 56},
                                     {.text = "TAKE", .x = 500, .baseline = 110, .size = 56},
                                     {.text = "ROLL", .x = 880, .baseline = 110, .size = 56},
                                     {.text = "12", .x = 110, .baseline = 260, .size = 72},
                                     {.text = "3", .x = 540, .baseline = 260, .size = 72},
                                     {.text = "B7", .x = 900, .baseline = 260, .size = 72}});
    const auto paired = CameraSlateReader::read(grid, 0, false);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->scene, "12");
    EXPECT_EQ(paired->take, "3");
    EXPECT_EQ(paired->roll, "B7");

    EXPECT_FALSE(CameraSlateReader::read(media::Image::filled(320, 180, 255, 255, 255), 0, false));
    EXPECT_FALSE(CameraSlateReader::read(media::Image{}, 0, false));
}

TEST(CameraSlate, DetectsTheSlateAndItsClapInAClip) {
    fx::TempFolder folder;
    // A 4 s clip: the board from the start, the sticks closing at frame 36 (1.5 s) with a bang.
    auto track = fx::video(media::VideoCodec::h264, 24, 1, 96);
    track.width = 1152;
    track.height = 180;
    const auto open = boardImage();
    const auto closed = boardImage("SCENE 14B   TAKE 3   ROLL A004", 40);
    track.draw = [&](std::int64_t index, media::Image& frame) {
        const auto& source = index >= 36 ? closed : open;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t* in = source.pixel(std::min(x, source.width - 1), y);
                std::copy(in, in + 4, frame.pixel(x, y));
            }
    };
    auto sound = fx::constant(0.001f, 4, 48000, 1);
    for (std::size_t i = 72000; i < 84000; ++i) sound[i] = (i % 40 < 20) ? 0.8f : -0.8f;
    media::MovieRecipe recipe{.video = track, .audio = {{.codec = media::AudioCodec::pcm16, .sampleRate = 48000, .channels = 1, .samples = sound}}};
    media::writeMovie(folder / "A004C014.mov", recipe);
    const std::filesystem::path file = folder / "A004C014.mov";

    const auto slate = CameraSlateReader::detect(file, 4, 24);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "14B");
    EXPECT_EQ(slate->take, "3");
    EXPECT_EQ(slate->roll, "A004");
    EXPECT_EQ(slate->observed, 0);
    EXPECT_FALSE(slate->tail);
    ASSERT_TRUE(slate->clap);
    EXPECT_DOUBLE_EQ(*slate->clap, 1.5);

    // The same bang without a change of picture confirms no clap.
    track.draw = [&](std::int64_t, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t* in = open.pixel(std::min(x, open.width - 1), y);
                std::copy(in, in + 4, frame.pixel(x, y));
            }
    };
    recipe.video = track;
    media::writeMovie(folder / "still.mov", recipe);
    const auto still = CameraSlateReader::detect(folder / "still.mov", 4, 24);
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->clap);

    EXPECT_FALSE(CameraSlateReader::detect(file, 0, 24));
    EXPECT_FALSE(CameraSlateReader::detect(file, 4, NAN));
    EXPECT_FALSE(CameraSlateReader::detect(file, 4, 24, [] { return true; }));
    EXPECT_FALSE(CameraSlateReader::detect(folder / "absent.mov", 4, 24));
}

TEST(CameraSlate, TailSlateAndMos) {
    fx::TempFolder folder;
    // An 8 s clip, blank until a MOS board shows from 6 s: read at the first tail sample.
    auto track = fx::video(media::VideoCodec::h264, 24, 1, 192);
    track.width = 1152;
    track.height = 180;
    const auto board = boardImage("SCENE 9 TAKE 12 MOS");
    track.draw = [&](std::int64_t index, media::Image& frame) {
        if (index < 144) {
            frame = media::Image::filled(frame.width, frame.height, 255, 255, 255);
            return;
        }
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t* in = board.pixel(std::min(x, board.width - 1), y);
                std::copy(in, in + 4, frame.pixel(x, y));
            }
    };
    media::writeMovie(folder / "tail.mov", {.video = track});
    const auto slate = CameraSlateReader::detect(folder / "tail.mov", 8, 24);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "9");
    EXPECT_EQ(slate->take, "12");
    EXPECT_TRUE(slate->mos);
    EXPECT_TRUE(slate->tail);
    EXPECT_EQ(slate->observed, 6.0);
    EXPECT_FALSE(slate->clap);
}

TEST(CameraSlate, ReadsBoardsOfManyLayoutsInMovies) {
    fx::TempFolder folder;
    using fx::BoardStyle;
    const std::vector<fx::Board> boards = {
        {BoardStyle::ruledGrid, "A001", "14", "2"},
        {BoardStyle::wideColumns, "B002", "27A", "5"},
        {BoardStyle::inlineText, "C003", "14", "2"},
        {BoardStyle::whiteOnBlack, "A004", "31", "11"},
        {BoardStyle::thirdOfFrame, "D010", "6B", "3"},
    };
    int read = 0;
    std::string misses;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const auto& b = boards[i];
        // One second of 1080p with the board held up throughout.
        const auto picture = fx::drawBoard(b, 1920, 1080);
        auto track = fx::video(media::VideoCodec::h264, 24, 1, 24);
        track.width = 1920;
        track.height = 1080;
        track.keyFrameInterval = 12;
        track.draw = [&](std::int64_t, media::Image& frame) { frame = picture; };
        const auto path = folder / ("board" + std::to_string(i) + ".mov");
        media::writeMovie(path, {.video = track});
        const auto slate = CameraSlateReader::detect(path, 1, 24);
        const bool right = slate && slate->roll == b.roll && slate->scene == b.scene && slate->take == b.take;
        read += right;
        if (!right)
            misses += "board " + std::to_string(i) + ": " +
                      (slate ? slate->roll + " / " + slate->scene + " / " + slate->take : std::string("no slate")) + "\n";
    }
    // The turned board's lone take number included.
    EXPECT_EQ(read, 5) << misses;
}

// Boards whose layouts once read wrong or not at all, as a frame of 1200 × 675 shows them.
TEST(CameraSlate, ReadsRuledStackedAndTurnedBoards) {
    using fx::layouts::Layout;
    const std::vector<fx::layouts::Slate> boards = {
        // Rules between a label and its value, and between values written up to them, are no text.
        {Layout::ruledRowsBeside, "B014", "42", "7"},
        {Layout::fourColumns, "A112", "31", "10"},
        // Labels in a column: the label under ROLL is not the roll, the value beside it is.
        {Layout::blackStackedBeside, "E011", "57B", "6"},
        // Labels under their values, a line of names below them.
        {Layout::blackLabelsBelow, "A021", "118", "3"},
        // Turned by 12 degrees.
        {Layout::turned12, "C003", "9C", "12"},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(fx::layouts::name(b.layout));
        const auto slate = CameraSlateReader::read(fx::layouts::drawSlate(b, 1200, 675), 0, false);
        EXPECT_TRUE(slate);
        if (!slate) continue;
        EXPECT_EQ(slate->roll, b.roll);
        EXPECT_EQ(slate->scene, b.scene);
        EXPECT_EQ(slate->take, b.take);
    }
}

TEST(CameraSlate, FindsTheTurnOfABoard) {
    for (double degrees : {-15.0, -8.0, 0.0, 6.0, 12.0}) {
        SCOPED_TRACE(degrees);
        const fx::layouts::Slate board{fx::layouts::Layout::turned12, "C003", "9C", "12", degrees, std::nullopt};
        EXPECT_NEAR(SlateImage::skewDegrees(fx::layouts::drawSlate(board, 1200, 675)), degrees, 0.5);
    }
    // A picture without lines is not turned.
    media::Image noise = media::Image::filled(640, 360, 0, 0, 0);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < noise.rgba.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        noise.rgba[i] = noise.rgba[i + 1] = noise.rgba[i + 2] = static_cast<std::uint8_t>(state >> 24);
    }
    EXPECT_EQ(SlateImage::skewDegrees(noise), 0);
    EXPECT_EQ(SlateImage::skewDegrees(fx::drawSet(640, 360)), 0);
}

namespace {

namespace gen = fx::generated;

gen::Board generatedBoard(gen::Colour paper, gen::Colour ink, const char* font, gen::Arrangement arrangement, double degrees,
                          double width) {
    return {.paper = paper, .ink = ink, .font = font, .arrangement = arrangement, .degrees = degrees, .width = width,
            .scene = "31", .take = "4", .roll = "A012"};
}

constexpr gen::Colour white{"white", 0.97, 0.97, 0.97}, black{"black", 0.05, 0.05, 0.05};
constexpr gen::Colour blue{"blue", 0.02, 0.1, 0.75}, red{"red", 0.85, 0.03, 0.03}, yellow{"yellow", 0.98, 0.85, 0.1};

void expectRead(const gen::Board& board) {
    SCOPED_TRACE(gen::describe(board));
    const auto slate = CameraSlateReader::read(gen::draw(board, 1200, 675), 0, false);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, board.scene);
    EXPECT_EQ(slate->take, board.take);
    EXPECT_EQ(slate->roll, board.roll);
}

// A clip of `seconds` at 24 fps whose first `until` frames show `first` and the rest `then`, read as
// the ingest reads a clip (sampled every 0.75 s: a 3 s clip at 0, 0.75, 1.5 and 2.25 s).
std::optional<CameraSlate> detectInTwoStates(const std::filesystem::path& file, const media::Image& first,
                                             const media::Image& then, std::int64_t until, int seconds = 3) {
    auto track = fx::video(media::VideoCodec::h264, 24, 1, 24 * seconds);
    track.width = 1280;
    track.height = 720;
    track.keyFrameInterval = 12;
    track.draw = [&](std::int64_t index, media::Image& frame) { frame = index < until ? first : then; };
    media::writeMovie(file, {.video = track});
    return CameraSlateReader::detect(file, seconds, 24);
}

}  // namespace

// The lettering is read by its contrast with the board, in either polarity: a single luminance
// channel loses white on red, and the engine's own thresholding loses dark on yellow once the board
// is small or turned.
TEST(CameraSlate, ReadsLetteringOnColouredBoards) {
    using gen::Arrangement;
    for (const auto& board : {
             generatedBoard(blue, white, "DejaVu Sans Bold", Arrangement::ruledCells, 0, 0.9),
             generatedBoard(red, white, "DejaVu Sans Bold", Arrangement::ruledRows, 0, 0.9),
             generatedBoard(yellow, black, "DejaVu Serif Bold", Arrangement::stackedLines, 3, 0.8),
             generatedBoard(yellow, black, "DejaVu Sans Bold", Arrangement::sharedLine, 0, 0.35),
         })
        expectRead(board);
}

// A label and its value written so far apart on their line (as a monospaced font spaces them) that
// they come back as two boxes, with the next line's value standing closer below the label: the
// value on the label's own line is its value.
TEST(CameraSlate, PairsALabelWithTheValueOnItsLine) {
    const auto board = fx::drawSlate(1150, 300,
                                     {{.text = "SCENE", .x = 60, .baseline = 110, .size = 56},
                                      {.text = "31", .x = 340, .baseline = 110, .size = 56},
                                      {.text = "TAKE 4", .x = 60, .baseline = 175, .size = 56},
                                      {.text = "ROLL A012", .x = 60, .baseline = 240, .size = 56}});
    const auto slate = CameraSlateReader::read(board, 0, false);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "31");
    EXPECT_EQ(slate->take, "4");
    EXPECT_EQ(slate->roll, "A012");
    // The same in a monospaced font on a generated board.
    expectRead(generatedBoard(white, black, "DejaVu Sans Mono Bold", gen::Arrangement::stackedLines, 0, 0.9));
}

// A ruled board whose lone take number is hidden on the first sampled frame (a hand over its cell)
// and shown from the second on: the first frame already gives scene and roll, but reading goes on
// until the take is read too, and the slate keeps the time of the first frame.
TEST(CameraSlate, ReadsLaterFramesForAFieldTheFirstMissed) {
    fx::TempFolder folder;
    auto board = generatedBoard(white, black, "DejaVu Sans Bold", gen::Arrangement::ruledCells, 0, 0.9);
    const auto shown = gen::draw(board, 1280, 720);
    board.take = "";
    const auto hidden = gen::draw(board, 1280, 720);
    const auto slate = detectInTwoStates(folder / "hand.mov", hidden, shown, 18);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "31");
    EXPECT_EQ(slate->take, "4");
    EXPECT_EQ(slate->roll, "A012");
    EXPECT_EQ(slate->observed, 0);
    EXPECT_FALSE(slate->tail);
}

// What is not sure is left empty, never filled with a wrong value.

// A lone character written larger than its label ("TAKE" and a big "1"), which the reading of the
// whole picture drops as a speck, is read from the line to the right of the label.
TEST(CameraSlate, ReadsAOneCharacterValueRightOfItsLabel) {
    for (const std::string take : {"1", "7", "4"}) {
        SCOPED_TRACE(take);
        const auto board = fx::drawSlate(1150, 300,
                                         {{.text = "SCENE 27", .x = 60, .baseline = 110, .size = 56},
                                          {.text = "TAKE", .x = 60, .baseline = 175, .size = 56},
                                          {.text = take, .x = 330, .baseline = 175, .size = 80},
                                          {.text = "ROLL A012", .x = 60, .baseline = 240, .size = 56}});
        const auto slate = CameraSlateReader::read(board, 0, false);
        ASSERT_TRUE(slate);
        EXPECT_EQ(slate->scene, "27");
        EXPECT_EQ(slate->take, take);
        EXPECT_EQ(slate->roll, "A012");
    }
}

// "SC." and "TK.", in recognised text and on a drawn board.
TEST(CameraSlate, ReadsAbbreviationsWithAStop) {
    const auto slate = parsed({"SC. 14B TK. 3 ROLL A004"});
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "14B");
    EXPECT_EQ(slate->take, "3");
    EXPECT_EQ(slate->roll, "A004");
    const auto drawn = CameraSlateReader::read(boardImage("SC. 14B   TK. 3   ROLL A004"), 0, false);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->scene, "14B");
    EXPECT_EQ(drawn->take, "3");
    EXPECT_EQ(drawn->roll, "A004");
}

// A mark beside a label (a bracket, a degree sign) is no value: restricted to the characters of a
// value, the recogniser turns it into a digit, and the cell below holds the end of another value.
TEST(CameraSlate, AStrayMarkBesideALabelIsNoDigit) {
    for (const std::string mark : {"{", "°", "(", "~"}) {
        SCOPED_TRACE(mark);
        const auto board = fx::drawSlate(1150, 250,
                                         {{.text = "SCENE 27   TAKE " + mark, .x = 60, .baseline = 110, .size = 56},
                                          {.text = "ROLL A012", .x = 60, .baseline = 175, .size = 56}});
        const auto slate = CameraSlateReader::read(board, 0, false);
        ASSERT_TRUE(slate);
        EXPECT_EQ(slate->scene, "27");
        EXPECT_EQ(slate->take, "");
        EXPECT_EQ(slate->roll, "A012");
    }
}

// Boards in hand-lettered fonts, small or turned, that were once read with wrong values: each field
// is read right or left empty.
TEST(CameraSlate, BoardsInDoubtGiveNoWrongField) {
    using A = fx::styled::Arrangement;
    auto styled = [](const char* font, A arrangement, double degrees, double width) {
        return fx::styled::draw({.paper = white, .ink = black, .font = font, .arrangement = arrangement, .abbreviated = false,
                                 .chalk = false, .degrees = degrees, .keystone = 0, .width = width, .blur = 0, .noise = 0,
                                 .scene = "31", .take = "1", .roll = "A012"},
                                1200, 675);
    };
    auto small = [](const char* font) {
        auto board = generatedBoard(white, black, font, gen::Arrangement::stackedLines, 4, 0.3);
        board.take = "1";
        return gen::draw(board, 1200, 675);
    };
    const std::vector<std::pair<std::string, media::Image>> boards = {
        {"Humor Sans, shared line", styled("Humor Sans", A::sharedLine, 5, 0.45)},
        {"DkgHandwriting, shared line", styled("DkgHandwriting Bold", A::sharedLine, 5, 0.45)},
        {"DejaVu Sans, boxed rows", styled("DejaVu Sans Bold", A::boxedRows, 5, 0.45)},
        {"small Liberation Sans", small("Liberation Sans Bold")},
        {"small Liberation Serif", small("Liberation Serif Bold")},
    };
    for (const auto& [name, picture] : boards) {
        SCOPED_TRACE(name);
        const auto slate = CameraSlateReader::read(picture, 0, false);
        if (!slate) continue;
        EXPECT_TRUE(slate->scene.empty() || slate->scene == "31") << slate->scene;
        EXPECT_TRUE(slate->take.empty() || slate->take == "1") << slate->take;
        EXPECT_TRUE(slate->roll.empty() || slate->roll == "A012") << slate->roll;
    }
}

// A board whose first sampled frame shows another take number (the board being written on) and
// whose later frames show the right one: the later frames outvote the first.
TEST(CameraSlate, LaterFramesOutvoteAFirstFrameThatMisreads) {
    fx::TempFolder folder;
    auto board = generatedBoard(white, black, "DejaVu Sans Bold", gen::Arrangement::ruledCells, 0, 0.9);
    const auto right = gen::draw(board, 1280, 720);
    board.take = "7";
    const auto wrong = gen::draw(board, 1280, 720);
    const auto slate = detectInTwoStates(folder / "rewritten.mov", wrong, right, 12);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "31");
    EXPECT_EQ(slate->take, "4");
    EXPECT_EQ(slate->roll, "A012");
    EXPECT_EQ(slate->observed, 0);
}

TEST(CameraSlate, DigitLookalikesBecomeDigitsOnlyAmongDigits) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1&", "18"}, {"&2", "82"}, {"l2", "12"}, {"1l&", "118"},
        // Alone, or in a word with letters, they stay as read.
        {"&", "&"}, {"l", "l"}, {"A&1", "A&1"}, {"L2", "L2"}, {"B009", "B009"},
    };
    for (const auto& [word, digits] : cases) EXPECT_EQ(CameraSlateReader::digitWord(word), digits) << word;
}

// The looks at one value word decide its value only by a clear majority.
TEST(CameraSlate, AValueStandsOnlyWhereTheLooksAgree) {
    using Looks = std::vector<std::optional<std::string>>;
    const auto none = std::nullopt;
    struct Case {
        Looks looks;
        int needed;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {{"B009", "B009"}, 2, "B009"},
        // A zero read as O, and case, count alike; the first look as read is kept.
        {{"BO09", "B009"}, 2, "BO09"},
        {{"c003", "C003"}, 2, "c003"},
        {{"A012", none}, 2, none},
        {{none, none}, 2, none},
        // Two looks that differ: nothing, not the shorter, the first or the second.
        {{"7", "1"}, 2, none},
        {{"D060", "DO060"}, 2, none},
        // Six looks: more than half of those that read anything, two at least.
        {{"A012", "AO012", "A012", "A012", "A0O12", "A012"}, 2, "A012"},
        {{"Co0o3", "C003", "c003", "C003", "C0003", "C003"}, 2, "C003"},
        {{"D060", "DO060", "DO060", "D060", "D060", "D060"}, 2, "D060"},
        {{"8", none, none, none, "8", none}, 2, "8"},
        {{"D060", "DO060", "DO060", "D060", none, none}, 2, none},
        {{"45", "4S", "45", "4S", none, none}, 2, none},
        {{"7", none, none, none, none, none}, 2, none},
        {{"7", "1", "1", none, none, none}, 3, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraSlateReader::agreedValue(c.looks, c.needed), c.value) << ::testing::PrintToString(c.looks);
}


// The looks at a value word beside its label: the whole picture's reading first, then the word read
// alone at five heights. Re-reads of the word alone share its faults and never outvote the whole
// picture, nor stand for it where they gave nothing.
TEST(CameraSlate, TheWholePictureAndTheWordReadAloneDecideAValue) {
    using F = CameraSlateReader::SlateField;
    using Looks = std::vector<std::optional<std::string>>;
    const auto none = std::nullopt;
    struct Case {
        Looks looks;
        F field;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        // The word read alone gave nothing at all: one look is not enough.
        {{"D060", none, none, none, none, none}, F::roll, none},
        {{"12", none, none, none, none, none}, F::scene, none},
        // ... but readings that are no value of the field's kind are no looks against it.
        {{"45", "4S", none, "4S", none, none}, F::take, "45"},
        // Without the whole picture, one look alone is not enough either; two alike are.
        {{none, "12", none, none, none, none}, F::scene, none},
        {{none, "12", none, "12", none, none}, F::scene, "12"},
        // The word read alone with a zero doubled does not outvote the whole picture.
        {{"D060", "DO060", "DO060", "DO060", "D0060", none}, F::roll, "D060"},
        // It stands where most looks agree with it; where they read another value, it is in doubt.
        {{"12", "17", "12", "12", none, none}, F::scene, "12"},
        {{"12", "17", "17", "17", "17", "17"}, F::scene, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraSlateReader::wordValue(c.looks, c.field), c.value) << ::testing::PrintToString(c.looks);
}

// A field whose label was seen but whose value the looks did not agree on is empty, whatever the
// text after its label in the lines recognised; with fewer than two fields left there is no slate.
TEST(CameraSlate, AFieldInDoubtKeepsNoTextAfterItsLabel) {
    struct Case {
        std::array<bool, 3> inDoubt;  // scene, take, roll
        std::optional<std::array<std::string, 3>> fields;
    };
    const std::vector<Case> cases = {
        {{false, false, false}, {{"12", "3", "A001"}}},
        {{true, false, false}, {{"", "3", "A001"}}},
        {{false, false, true}, {{"12", "3", ""}}},
        {{false, true, true}, std::nullopt},
    };
    const std::vector<std::string> lines = {"SCENE 12 TAKE 3 ROLL A001"};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inDoubt));
        const auto slate = CameraSlateReader::parse(lines, c.inDoubt, 0, false);
        ASSERT_EQ(slate.has_value(), c.fields.has_value());
        if (!slate) continue;
        EXPECT_EQ((std::array{slate->scene, slate->take, slate->roll}), *c.fields);
    }
}

// The kind of value each field takes: the letters that a hand-lettered digit is read as (I, O, Q,
// S, Z) never follow a digit in a scene or a take, nor stand among the digits of a roll.
TEST(CameraSlate, KeepsOnlyValuesOfTheirFieldsKind) {
    using F = CameraSlateReader::SlateField;
    struct Case {
        F field;
        std::string value;
        bool kept;
    };
    const std::vector<Case> cases = {
        {F::take, "4", true},      {F::take, "12", true},      {F::take, "3A", true},        {F::take, "4S", false},
        {F::take, "1I", false},    {F::take, "2O", false},     {F::take, "7Z", false},       {F::take, "A4", false},
        {F::scene, "57B", true},   {F::scene, "104", true},    {F::scene, "A12", true},      {F::scene, "12AB", true},
        {F::scene, "4S", false},   {F::scene, "12I", false},   {F::scene, "3Q", false},      {F::scene, "TK", false},
        {F::roll, "A12", true},    {F::roll, "A012", true},    {F::roll, "A001C003", true},  {F::roll, "AB12", true},
        {F::roll, "A02S", false},  {F::roll, "COS7", false},   {F::roll, "A0I2", false},     {F::roll, "12", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraSlateReader::ofItsKind(c.field, c.value), c.kept) << static_cast<int>(c.field) << " " << c.value;
}

// Over the frames of a slate, a value stands where two frames at least read it, and more than half
// of those that gave the field a value; a frame that gave none is no vote against it.
TEST(CameraSlate, FramesVoteOnEachField) {
    struct Case {
        std::vector<std::string> readings;
        std::string value;
    };
    const std::vector<Case> cases = {
        {{"4", "4"}, "4"},
        {{"", "", "", "4", "4"}, "4"},
        {{"7", "4", "4"}, "4"},
        {{"7", "7", "4"}, "7"},
        // Read on one frame only: in doubt, however many frames gave nothing.
        {{"7"}, ""},
        {{"7", "", "", ""}, ""},
        // No majority: not the value read first, nor the one read most.
        {{"7", "7", "4", "4"}, ""},
        {{"7", "4", "1"}, ""},
        {{"7", "7", "4", "4", "1"}, ""},
        {{}, ""},
        {{"", ""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraSlateReader::votedValue(c.readings), c.value) << ::testing::PrintToString(c.readings);
}

namespace {

gen::Board ruledBoard(const std::string& scene, const std::string& take, const std::string& roll) {
    auto board = generatedBoard(white, black, "DejaVu Sans Bold", gen::Arrangement::ruledCells, 0, 0.9);
    board.scene = scene, board.take = take, board.roll = roll;
    return board;
}

}  // namespace

// A take number seen on the first sampled frame only (written on the board, then hidden by a hand)
// is read on no second frame: it is in doubt, and the slate has no take.
TEST(CameraSlate, AValueReadOnOneFrameOnlyIsLeftEmpty) {
    fx::TempFolder folder;
    const auto slate = detectInTwoStates(folder / "once.mov", gen::draw(ruledBoard("31", "7", "A012"), 1280, 720),
                                         gen::draw(ruledBoard("31", "", "A012"), 1280, 720), 12);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "31");
    EXPECT_EQ(slate->take, "");
    EXPECT_EQ(slate->roll, "A012");
}

// Clips whose board changes halfway: the frames' vote decides each field, and what it leaves decides
// whether there is a slate at all.
TEST(CameraSlate, TheFramesVoteDecidesTheSlate) {
    fx::TempFolder folder;
    const auto draw = [](const std::string& scene, const std::string& take, const std::string& roll) {
        return gen::draw(ruledBoard(scene, take, roll), 1280, 720);
    };
    // Samples at 0 and 0.75 s show the first board, at 1.5 and 2.25 s the second: two frames for
    // take 7, two for take 4.
    const auto split = detectInTwoStates(folder / "split.mov", draw("31", "7", ""), draw("31", "4", "A012"), 36);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->scene, "31");
    EXPECT_EQ(split->take, "");
    EXPECT_EQ(split->roll, "A012");
    // Scene and take both split: the roll alone is left, and that is no slate.
    EXPECT_FALSE(detectInTwoStates(folder / "two.mov", draw("31", "7", ""), draw("42", "4", "A012"), 36));
    // Three frames hide the take, two show it: the frames without it cast no vote.
    const auto hidden = detectInTwoStates(folder / "hidden.mov", draw("31", "", "A012"), draw("31", "4", "A012"), 54, 4);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->scene, "31");
    EXPECT_EQ(hidden->take, "4");
    EXPECT_EQ(hidden->roll, "A012");
    EXPECT_EQ(hidden->observed, 0);
}

namespace {

// A plain one-line board, 1150 × 180, in `font`.
media::Image oneLineBoard(const std::string& text, const char* font) {
    return fx::paintImage(1150, 180, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        fx::layouts::draw::text(cr, text, 30, 52, 64, font, 0, 1100);
    });
}

}  // namespace

// A plain one-line board in a serif face whose roll the whole picture reads right, while the word
// read alone comes back with its zero doubled at most heights ("DO060"): re-reads of the word do
// not outvote the whole picture, on one frame or on every frame of a clip.
TEST(CameraSlate, TheWordReadAloneDoesNotOutvoteTheWholePicture) {
    const auto board = oneLineBoard("SCENE 12   TAKE 3   ROLL D060", "Liberation Serif");
    const auto read = CameraSlateReader::read(board, 0, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->roll, "D060");

    fx::TempFolder folder;
    auto track = fx::video(media::VideoCodec::h264, 24, 1, 48);
    track.width = 1152;
    track.height = 180;
    track.draw = [&](std::int64_t, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t* in = board.pixel(std::min(x, board.width - 1), y);
                std::copy(in, in + 4, frame.pixel(x, y));
            }
    };
    media::writeMovie(folder / "serif.mov", {.video = track});
    const auto slate = CameraSlateReader::detect(folder / "serif.mov", 2, 24);
    ASSERT_TRUE(slate);
    EXPECT_EQ(slate->scene, "12");
    EXPECT_EQ(slate->take, "3");
    EXPECT_EQ(slate->roll, "D060");
}

// "SC." and "TK." are labels like "SCENE" and "TAKE": their values are looked for beside them (a
// lone take number that the whole picture drops) and under or over them.
TEST(CameraSlate, PairsAbbreviatedLabelsWithTheirValues) {
    using A = fx::styled::Arrangement;
    const auto styled = [](A arrangement, const std::string& take) {
        return fx::styled::draw({.paper = white, .ink = black, .font = "DejaVu Sans Bold", .arrangement = arrangement,
                                 .abbreviated = true, .chalk = false, .degrees = 0, .keystone = 0, .width = 0.9, .blur = 0,
                                 .noise = 0, .scene = "31", .take = take, .roll = "A012"},
                                1200, 675);
    };
    for (const auto& [name, picture, take] : std::vector<std::tuple<std::string, media::Image, std::string>>{
             {"stacked lines", styled(A::stackedLines, "1"), "1"},
             {"stacked lines", styled(A::stackedLines, "4"), "4"},
             {"labels under their values", styled(A::valuesAbove, "4"), "4"},
         }) {
        SCOPED_TRACE(name + ", take " + take);
        const auto slate = CameraSlateReader::read(picture, 0, false);
        ASSERT_TRUE(slate);
        EXPECT_EQ(slate->scene, "31");
        EXPECT_EQ(slate->take, take);
        EXPECT_EQ(slate->roll, "A012");
    }
}
