#include "OpenGLProbe.h"
#include "platform/media/MovieWriter.h"
#include "platform/player/MpvPlayer.h"
#include "support/TempFolder.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtUiDispatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace orvane::ui {
namespace {

// A silent player and the movies it is given: 320×180 at 25 fps, each frame drawn by the test.
struct GLRig {
    std::filesystem::path movie(const std::string& name, std::int64_t frames,
                                std::function<void(std::int64_t, media::Image&)> draw, int keyFrameInterval = 0) {
        media::VideoTrackRecipe video;
        video.width = 320;
        video.height = 180;
        video.rateNumerator = 25;
        video.frameCount = frames;
        video.keyFrameInterval = keyFrameInterval;
        video.draw = std::move(draw);
        media::MovieRecipe recipe;
        recipe.video = video;
        media::writeMovie(folder / name, recipe);
        return folder / name;
    }

    static player::MpvPlayer::Options silent() {
        player::MpvPlayer::Options options;
        options.audioOutput = "null";
        return options;
    }

    orvane::testing::TempFolder folder;
    player::MpvPlayer player{std::make_shared<QtUiDispatcher>(), silent()};
};

// The centre pixel of what the view drew, read until `done` accepts it or ten seconds pass.
QColor centreOf(PreviewPlayer& preview, const std::function<bool(const QColor&)>& done) {
    QElapsedTimer timer;
    timer.start();
    QColor centre;
    while (timer.elapsed() < 10000) {
        QTest::qWait(50);
        const QImage frame = preview.view()->grabFramebuffer();
        centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        if (done(centre)) break;
    }
    return centre;
}

// The widget draws the player's frame through the render API: frame 25 of a grey-counting movie.
TEST(PreviewPlayerGL, TheWidgetShowsTheFrameAskedFor) {
    if (!testing::openGLAvailable()) GTEST_SKIP() << "no OpenGL widgets here; the test runs under xvfb-run";
    GLRig rig;
    const auto movie = rig.movie("count.mp4", 50, [](std::int64_t index, media::Image& frame) {
        const auto level = static_cast<std::uint8_t>(4 * index);
        frame = media::Image::filled(frame.width, frame.height, level, level, level);
    }, 50);
    {
        PreviewPlayer preview(&rig.player);
        preview.resize(480, 300);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.view() != nullptr; }));
        rig.player.load(player::Item{movie, std::nullopt, 1.0, std::nullopt, true});
        const QColor centre = centreOf(preview, [&](const QColor& colour) {
            return std::abs(colour.green() - 100) <= 2 && rig.player.duration() > 0;
        });
        EXPECT_NEAR(centre.green(), 100, 2);
        EXPECT_NEAR(rig.player.position(), 1.0, 1e-3);
        EXPECT_EQ(preview.slider()->value(), 1000);
        EXPECT_EQ(preview.timeLabel()->text(), "0:01 / 0:02");
    }
    // The view is gone: late redraws of the player find nothing to draw into.
    QTest::qWait(100);
}

// Drawn through OpenGL the look is a shader on the shown picture: a red-blue swap turns red blue.
TEST(PreviewPlayerGL, ALookIsDrawnOnTheShownPicture) {
    if (!testing::openGLAvailable()) GTEST_SKIP() << "no OpenGL widgets here; the test runs under xvfb-run";
    GLRig rig;
    const auto movie = rig.movie("red.mp4", 25, [](std::int64_t, media::Image& frame) {
        frame = media::Image::filled(frame.width, frame.height, 230, 20, 20);
    });
    {
        std::ofstream cube(rig.folder / "swap.cube");
        cube << "TITLE \"swap\"\nLUT_3D_SIZE 2\n";
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) cube << b << ' ' << g << ' ' << r << '\n';
    }

    PreviewPlayer preview(&rig.player);
    preview.resize(480, 300);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.view() != nullptr; }));
    rig.player.load(player::Item{movie, rig.folder / "swap.cube", 0.2, std::nullopt, true});
    const QColor centre =
        centreOf(preview, [](const QColor& colour) { return colour.red() + colour.green() + colour.blue() > 60; });
    EXPECT_LT(centre.red(), 60);
    EXPECT_GT(centre.blue(), 180);
}

// A movie that cannot be opened: the picture gives way to a notice with its path, and the time
// shows no position past a length of nothing. The view goes before the player it watches.
TEST(PreviewPlayer, AMovieThatCannotBeOpenedIsShownOffline) {
    GLRig rig;
    // Played without a picture, so that it plays where no OpenGL is drawn.
    player::MpvPlayer::Options options = GLRig::silent();
    options.videoOutput = "null";
    player::MpvPlayer mpv(std::make_shared<QtUiDispatcher>(), options);
    const std::filesystem::path missing = rig.folder / "Day 1" / "A001C004.MOV";
    const auto good = rig.movie("good.mp4", 50, [](std::int64_t, media::Image& frame) {
        frame = media::Image::filled(frame.width, frame.height, 90, 90, 90);
    });
    auto preview = std::make_unique<PreviewPlayer>(&mpv);
    preview->resize(480, 300);
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
    EXPECT_FALSE(preview->offlineNotice()->isVisible());
    mpv.load(player::Item{missing, std::nullopt, 2.0, std::nullopt, true});
    QElapsedTimer timer;
    timer.start();
    while (!preview->offlineNotice()->isVisible() && timer.elapsed() < 10000) QTest::qWait(20);
    ASSERT_TRUE(preview->offlineNotice()->isVisible());
    EXPECT_EQ(preview->offlinePath()->text().toStdString(), missing.string());
    const auto labels = preview->offlineNotice()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Media offline"; }));
    EXPECT_EQ(preview->timeLabel()->text(), "0:00 / 0:00");
    EXPECT_FALSE(preview->playButton()->isEnabled());
    EXPECT_FALSE(preview->slider()->isEnabled());

    // A readable movie brings the picture back.
    mpv.load(player::Item{good, std::nullopt, 1.0, std::nullopt, true});
    timer.restart();
    while (mpv.duration() <= 0 && timer.elapsed() < 10000) QTest::qWait(20);
    QTest::qWait(50);
    EXPECT_FALSE(preview->offlineNotice()->isVisible());
    EXPECT_EQ(preview->timeLabel()->text(), "0:01 / 0:02");
    preview.reset();
    // Events the player still posts find no view.
    QTest::qWait(100);
}

}  // namespace
}  // namespace orvane::ui
