#include "platform/media/MovieWriter.h"
#include "platform/player/MpvPlayer.h"
#include "support/TempFolder.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtUiDispatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::ui {
namespace {

bool openGLAvailable() {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    return context.makeCurrent(&surface);
}

// The widget draws the player's frame through the render API: frame 25 of a grey-counting movie.
TEST(PreviewPlayerGL, TheWidgetShowsTheFrameAskedFor) {
    if (!openGLAvailable() || !openGLWidgetsAvailable()) GTEST_SKIP() << "no OpenGL widgets here; the test runs under xvfb-run";
    orvane::testing::TempFolder folder;
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.width = 320;
    video.height = 180;
    video.rateNumerator = 25;
    video.frameCount = 50;
    video.keyFrameInterval = 50;
    video.draw = [](std::int64_t index, media::Image& frame) {
        const auto level = static_cast<std::uint8_t>(4 * index);
        frame = media::Image::filled(frame.width, frame.height, level, level, level);
    };
    recipe.video = video;
    media::writeMovie(folder / "count.mp4", recipe);

    player::MpvPlayer::Options options;
    options.audioOutput = "null";
    player::MpvPlayer player(std::make_shared<QtUiDispatcher>(), options);
    {
        PreviewPlayer preview(&player);
        preview.resize(480, 300);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        player.load(player::Item{folder / "count.mp4", std::nullopt, 1.0, std::nullopt, true});
        QElapsedTimer timer;
        timer.start();
        int grey = -1;
        while (timer.elapsed() < 10000) {
            QTest::qWait(50);
            const QImage frame = preview.view()->grabFramebuffer();
            const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
            grey = centre.green();
            if (std::abs(grey - 100) <= 2 && player.duration() > 0) break;
        }
        EXPECT_NEAR(grey, 100, 2);
        EXPECT_NEAR(player.position(), 1.0, 1e-3);
        EXPECT_EQ(preview.slider()->value(), 1000);
        EXPECT_EQ(preview.timeLabel()->text(), "0:01 / 0:02");
    }
    // The view is gone: late redraws of the player find nothing to draw into.
    QTest::qWait(100);
}

// Drawn through OpenGL the look is a shader on the shown picture: a red-blue swap turns red blue.
TEST(PreviewPlayerGL, ALookIsDrawnOnTheShownPicture) {
    if (!openGLAvailable() || !openGLWidgetsAvailable()) GTEST_SKIP() << "no OpenGL widgets here; the test runs under xvfb-run";
    orvane::testing::TempFolder folder;
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.width = 320;
    video.height = 180;
    video.rateNumerator = 25;
    video.frameCount = 25;
    video.draw = [](std::int64_t, media::Image& frame) { frame = media::Image::filled(frame.width, frame.height, 230, 20, 20); };
    recipe.video = video;
    media::writeMovie(folder / "red.mp4", recipe);
    {
        std::ofstream cube(folder / "swap.cube");
        cube << "TITLE \"swap\"\nLUT_3D_SIZE 2\n";
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) cube << b << ' ' << g << ' ' << r << '\n';
    }

    player::MpvPlayer::Options options;
    options.audioOutput = "null";
    player::MpvPlayer player(std::make_shared<QtUiDispatcher>(), options);
    PreviewPlayer preview(&player);
    preview.resize(480, 300);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    player.load(player::Item{folder / "red.mp4", folder / "swap.cube", 0.2, std::nullopt, true});
    QElapsedTimer timer;
    timer.start();
    QColor centre;
    while (timer.elapsed() < 10000) {
        QTest::qWait(50);
        const QImage frame = preview.view()->grabFramebuffer();
        centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        if (centre.red() + centre.green() + centre.blue() > 60) break;
    }
    EXPECT_LT(centre.red(), 60);
    EXPECT_GT(centre.blue(), 180);
}

}  // namespace
}  // namespace orvane::ui
