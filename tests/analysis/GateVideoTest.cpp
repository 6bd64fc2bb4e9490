/*
 * Tests the picture gate. GateVideo::scan takes a movie path and a nominal frame rate and returns
 * alerts for timing gaps, shutter banding, flicker, dark shapes at the top edge and frames that
 * cannot be decoded. The movies are 96×64 grey clips written by writeMovie from a draw callback
 * that paints frame i, so each case controls exactly what changes over time. The last two tests
 * drive GateVideoMeter directly, handing it grids of levels with a time and the rate, and read its
 * previous grid, history and alert list to pin its reset, gap, banding and repetition rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/GateVideo.h"
#include "platform/media/MovieWriter.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

constexpr int width = 96;
constexpr int height = 64;

// Writes the same value to all three channels, keeping every frame grey.
void fill(media::Image& frame, const std::function<std::uint8_t(int x, int y)>& level) {
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            p[0] = p[1] = p[2] = level(x, y);
        }
}

// Static vertical stripes: nothing moves, nothing flickers.
void stripes(std::int64_t, media::Image& frame) {
    // The stripes are 8 pixels wide, alternating between 170 and 90, and are the same in every
    // frame.
    fill(frame, [](int x, int) { return static_cast<std::uint8_t>((x / 8) % 2 ? 170 : 90); });
}

// Keyframes fall every 12 frames. The frame rate is the recipe's default unless a test sets
// rateNumerator.
media::VideoTrackRecipe movie(std::int64_t frames, std::function<void(std::int64_t, media::Image&)> draw) {
    media::VideoTrackRecipe v;
    v.width = width;
    v.height = height;
    v.frameCount = frames;
    v.keyFrameInterval = 12;
    v.draw = std::move(draw);
    return v;
}

class PictureGate : public ::testing::Test {
protected:
    TempFolder folder;
    // Writes a video-only movie into the fixture's temporary folder and returns its path for scan.
    std::filesystem::path write(const char* name, const media::VideoTrackRecipe& v) {
        const auto path = folder / name;
        media::writeMovie(path, media::MovieRecipe{v, {}, {}});
        return path;
    }
};

std::string labels(const std::vector<GateAlert>& alerts) {
    std::string out;
    for (const GateAlert& a : alerts) out += a.label() + "\n";
    return out;
}

}  // namespace

TEST_F(PictureGate, CleanStripesGiveNoAlert) {
    const auto alerts = GateVideo::scan(write("clean.mp4", movie(48, stripes)), 24);
    EXPECT_TRUE(alerts.empty()) << labels(alerts);
}

TEST_F(PictureGate, MissingFrameIsAGapAtItsTime) {
    auto v = movie(48, stripes);
    // Dropping frame 12 is expected to give one gap alert dated at 12/24 = 0.5 s, with the detail
    // measuring 2.0 nominal intervals.
    v.droppedFrames = {12};
    const std::filesystem::path file = write("gap.mp4", v);
    const auto alerts = GateVideo::scan(file, 24);
    ASSERT_EQ(alerts.size(), 1u) << labels(alerts);
    EXPECT_EQ(alerts[0].title, "Frame timing gap");
    ASSERT_TRUE(alerts[0].second);
    EXPECT_NEAR(*alerts[0].second, 12.0 / 24, 1e-6);
    EXPECT_EQ(alerts[0].detail, "2.0 nominal frame intervals between samples. Check cadence or missing frames.");
    // With a rate of 0 there is no nominal interval to compare against, so the same file gives no
    // alert.
    EXPECT_TRUE(GateVideo::scan(file, 0).empty());
}

TEST_F(PictureGate, TravellingBandsAreShutterBanding) {
    // Horizontal bands with a 16-row period shift by 0.3 of a period each frame. One alert is
    // expected at 0.04 s, which is 1/24 rounded to two decimals.
    const auto alerts = GateVideo::scan(write("bands.mp4", movie(24, [](std::int64_t i, media::Image& frame) {
                                                  fill(frame, [i](int, int y) {
                                                      return static_cast<std::uint8_t>(128 + 50 * std::sin(2 * std::numbers::pi * (y / 16.0 + static_cast<double>(i) * 0.3)));
                                                  });
                                              })),
                                        24);
    ASSERT_EQ(alerts.size(), 1u) << labels(alerts);
    EXPECT_EQ(alerts[0].label(), "Possible shutter banding \u00B7 0.04s \u00B7 Moving horizontal brightness bands");
}

TEST_F(PictureGate, PeriodicFlashesAreFlickerOnce) {
    const auto alerts = GateVideo::scan(write("flicker.mp4", movie(72, [](std::int64_t i, media::Image& frame) {
                                                  // Brightness alternates between 100 and 160 every
                                                  // two frames across 72 frames, yet only one flicker
                                                  // alert is expected, not one per change.
                                                  const auto level = static_cast<std::uint8_t>((i / 2) % 2 ? 160 : 100);
                                                  fill(frame, [level](int, int) { return level; });
                                              })),
                                        24);
    ASSERT_EQ(alerts.size(), 1u) << labels(alerts);
    EXPECT_EQ(alerts[0].title, "Possible LED flicker");
    EXPECT_EQ(alerts[0].detail, "Repeated full-frame brightness changes");
}

TEST_F(PictureGate, DarkShapeAtTheTopEdge) {
    // 12 fps; the shape comes in at frame 30 (2.5 s) and stays.
    auto v = movie(40, [](std::int64_t i, media::Image& frame) {
        fill(frame, [i](int x, int y) {
            const bool shape = i >= 30 && y < 5 && x >= 30 && x < 60;
            return static_cast<std::uint8_t>(shape ? 20 : 150);
        });
    });
    // rateNumerator 12 makes the file 12 fps, matching the rate given to scan.
    v.rateNumerator = 12;
    const auto alerts = GateVideo::scan(write("edge.mp4", v), 12);
    ASSERT_EQ(alerts.size(), 1u) << labels(alerts);
    EXPECT_EQ(alerts[0].title, "Check Top Edge");
    ASSERT_TRUE(alerts[0].second);
    // The shape is level 20 on 150, 30 pixels wide in the top five rows. It first appears in frame
    // 30, but the alert is expected at 31/12 s, one frame later.
    EXPECT_NEAR(*alerts[0].second, 31.0 / 12, 1e-6);
}

namespace {

// A dim set: plain, or with narrow vertical stripes of two dark levels.
std::uint8_t dimSet(int x, bool patterned) { return static_cast<std::uint8_t>(patterned ? ((x / 6) % 2 ? 72 : 40) : 55); }

}  // namespace

TEST_F(PictureGate, DarkShapesAtTheTopOfPatternedPictures) {
    // Frames 54 to 69 carry a dark block in the top rows: on horizontal stripes, and on a dim striped
    // set (a boom darker than all of it).
    struct Case {
        const char* name;
        std::function<std::uint8_t(int x, int y)> background;
        std::uint8_t shape;
    };
    // The stripes are 6 rows tall at 145 and 153, only 8 levels apart, under a block of 25. The
    // set case has 6-pixel stripes at 40 and 72 under a block of 10, darker than both.
    const std::vector<Case> cases = {
        {"stripes.mp4", [](int, int y) { return static_cast<std::uint8_t>((y / 6) % 2 ? 145 : 153); }, 25},
        {"set.mp4", [](int x, int) { return dimSet(x, true); }, 10},
    };
    for (const auto& c : cases) {
        const auto alerts = GateVideo::scan(write(c.name, movie(96, [&c](std::int64_t i, media::Image& frame) {
                                                        fill(frame, [&](int x, int y) {
                                                            // The block covers frames 54 to 69, sixteen frames
                                                            // or two thirds of a second at 24 fps, in the top
                                                            // five rows at x 20 to 44.
                                                            const bool block = i >= 54 && i < 70 && y < 5 && x >= 20 && x < 45;
                                                            return block ? c.shape : c.background(x, y);
                                                        });
                                                    })),
                                            24);
        ASSERT_EQ(alerts.size(), 1u) << c.name << "\n" << labels(alerts);
        EXPECT_EQ(alerts[0].title, "Check Top Edge") << c.name;
        // The alert must not come before 54/24 = 2.25 s, when the block first appears.
        EXPECT_GE(*alerts[0].second, 54 / 24.0) << c.name;
    }
}

TEST_F(PictureGate, ASlateLeavingTheHeadIsNoIntrusion) {
    // A bright board with its striped sticks held at the top of a dim set for the first 1.5 s, then
    // taken away: at once, or slid out sideways.
    for (const bool patterned : {false, true})
        for (const bool slides : {false, true}) {
            const auto alerts = GateVideo::scan(
                write("slate.mp4", movie(72, [=](std::int64_t i, media::Image& frame) {
                          // When sliding, the board moves right 10 pixels a frame from frame 28.
                          // At frame 34 its left edge is at 90, leaving only 6 of its columns
                          // inside the 96-pixel width. From frame 36 it is gone in every variant.
                          const int left = 30 + (slides && i >= 28 ? static_cast<int>(i - 28) * 10 : 0);
                          fill(frame, [=](int x, int y) {
                              // Outside the board's 30 × 20 area, or from frame 36 on, the dim set
                              // shows.
                              if (i >= 36 || x < left || x >= left + 30 || y >= 20) return dimSet(x, patterned);
                              // The board's top five rows are diagonal bars, 4 pixels wide, at 235
                              // and 20.
                              if (y < 5) return static_cast<std::uint8_t>(((x + y) / 4) % 2 ? 235 : 20);
                              // Rows 9 to 15 carry marks at level 30 on two of every five columns,
                              // set in the 228 board.
                              const bool writing = y >= 9 && y < 16 && (x - left) % 5 < 2;
                              return static_cast<std::uint8_t>(writing ? 30 : 228);
                          });
                      })),
                24);
            // None of the four combinations of plain or striped set and sudden or sliding exit may
            // raise an alert.
            EXPECT_TRUE(alerts.empty()) << patterned << slides << "\n" << labels(alerts);
        }
}

TEST_F(PictureGate, DamagedPayloadIsADecodeIssue) {
    // The level depends on x, y and i, so every frame differs from the last and carries its own
    // coded data.
    const std::filesystem::path path = write("damaged.mp4", movie(48, [](std::int64_t i, media::Image& frame) {
                              fill(frame, [i](int x, int y) { return static_cast<std::uint8_t>((x * 3 + y * 5 + i * 7) % 256); });
                          }));
    // The file is opened for both reading and writing, so the altered bytes go back over the
    // original in place.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    // Keep the container and the box sizes; scramble the coded picture data in the middle.
    const std::size_t payload = bytes.size() - mdat;
    // A linear congruential step seeded with 12345 supplies the new bytes from the top byte of
    // each state, so the damage is identical on every run.
    std::uint32_t state = 12345;
    for (std::size_t i = mdat + payload / 4; i < mdat + payload / 2; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    const auto alerts = GateVideo::scan(path, 24);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().title, "Picture decode issue") << labels(alerts);
    EXPECT_EQ(alerts.back().detail.rfind("Check the source or decoder \u00B7 Cannot decode a frame of damaged.mp4", 0), 0u) << labels(alerts);
    // The frames before the damage were measured; the alert sits at the last good one.
    EXPECT_TRUE(alerts.back().second);
}

TEST_F(PictureGate, FileWithoutPicture) {
    const auto path = folder / "sound.wav";
    // For an audio-only file, exactly one alert is expected, and its label has no time because
    // there is no frame to date it.
    media::writeMovie(path, media::MovieRecipe{std::nullopt, {media::AudioTrackRecipe{}}, {}});
    const auto alerts = GateVideo::scan(path, 24);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].label(), "Picture decode issue \u00B7 Check the source or decoder \u00B7 No decodable picture track");
}

TEST(PictureMeter, StepsResetAndNotesRepeatAtMostEightTimes) {
    GateVideoMeter meter;
    std::vector<std::uint8_t> grid(GateVideoMeter::gridSize, 100);
    // Frames at 0 and 0.25 s both stay in the history. After the frame at 0.51 s, the history
    // holds only that frame.
    meter.frame(grid, 0, 24);
    meter.frame(grid, 0.25, 24);
    EXPECT_FALSE(meter.previous.empty());
    EXPECT_EQ(meter.history.size(), 2u);
    meter.frame(grid, 0.51, 24);
    EXPECT_EQ(meter.history.size(), 1u);
    // 1.5 / fps is not yet a gap.
    GateVideoMeter exact;
    exact.frame(grid, 0, 24);
    // A step of exactly 1.5 nominal intervals raises no gap alert.
    exact.frame(grid, 1.5 / 24, 24);
    EXPECT_TRUE(exact.alerts.empty());

    GateVideoMeter notes;
    // Twelve 'T' notes 0.6 s apart keep only six, so near repeats of a title are dropped.
    for (int i = 0; i < 12; ++i) notes.note("T", i * 0.6, "");
    EXPECT_EQ(notes.alerts.size(), 6u);
    notes.note("U", std::nullopt, "");
    // Of the untimed 'U' note and the one at 5 s, only one is kept, bringing the count to seven.
    notes.note("U", 5.0, "");
    EXPECT_EQ(notes.alerts.size(), 7u);
    // Twenty 'V' notes 2 s apart stop at eight.
    for (int i = 0; i < 20; ++i) notes.note("V", i * 2.0, "");
    EXPECT_EQ(std::count_if(notes.alerts.begin(), notes.alerts.end(), [](const GateAlert& a) { return a.title == "V"; }), 8);
}

TEST(PictureMeter, BandingNeedsFourBandedFramesInARow) {
    // Fills a rows × columns grid with sinusoidal rows of a 16-row period, whose phase moves 0.3
    // of a period per frame.
    const auto bands = [](int i) {
        std::vector<std::uint8_t> grid(GateVideoMeter::gridSize);
        for (int r = 0; r < GateVideoMeter::rows; ++r)
            for (int c = 0; c < GateVideoMeter::columns; ++c)
                grid[static_cast<std::size_t>(r * GateVideoMeter::columns + c)] =
                    static_cast<std::uint8_t>(128 + 40 * std::sin(2 * std::numbers::pi * (r / 16.0 + i * 0.3)));
        return grid;
    };
    // Four frames give no alert and five give one, dated at 1/24 s, the time of the second frame.
    for (const auto& [frames, expected] : {std::pair{4, 0u}, std::pair{5, 1u}}) {
        GateVideoMeter meter;
        for (int i = 0; i < frames; ++i) meter.frame(bands(i), i / 24.0, 24);
        ASSERT_EQ(meter.alerts.size(), expected) << frames;
        if (expected) {
            EXPECT_EQ(meter.alerts[0].second, 1 / 24.0);
        }
    }
    // A wrong-sized grid only moves the time on.
    GateVideoMeter meter;
    // A 10-cell grid updates lastPTS to 1 but is not kept as the previous grid.
    meter.frame(std::vector<std::uint8_t>(10, 0), 1, 24);
    EXPECT_EQ(meter.lastPTS, 1.0);
    EXPECT_TRUE(meter.previous.empty());
}
