#include "selftest/FixtureMovies.h"

#include "platform/media/Image.h"
#include "platform/media/MovieWriter.h"

#include <cmath>
#include <cstdint>

namespace orvane::selftest {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 128;

int level(std::int64_t frame, int row, int column, bool faults) {
    int value = (row / 12) % 2 == 0 ? 153 : 145;
    if (faults && frame >= 80)
        value += static_cast<int>(30.0 * std::sin(0.8 * static_cast<double>(frame) + 0.24 * row));
    if (faults && frame >= 54 && frame <= 69 && row <= 9 && column >= 40 && column <= 89) value = 25;
    return value;
}

}  // namespace

void gateMovie(const std::filesystem::path& file, bool faults) {
    media::VideoTrackRecipe video{.codec = media::VideoCodec::h264,
                                  .width = kWidth,
                                  .height = kHeight,
                                  .rateNumerator = 24,
                                  .rateDenominator = 1,
                                  .frameCount = 120,
                                  .keyFrameInterval = 24};
    video.draw = [faults](std::int64_t n, media::Image& frame) {
        for (int r = 0; r < frame.height; ++r) {
            for (int c = 0; c < frame.width; ++c) {
                const auto value = static_cast<std::uint8_t>(level(n, r, c, faults));
                std::uint8_t* pixel = &frame.rgba[(static_cast<std::size_t>(r) * static_cast<std::size_t>(frame.width) +
                                                   static_cast<std::size_t>(c)) * 4];
                pixel[0] = pixel[1] = pixel[2] = value;
                pixel[3] = 255;
            }
        }
    };
    if (faults) video.droppedFrames = {18};
    media::writeMovie(file, {.video = video});
}

}  // namespace orvane::selftest
