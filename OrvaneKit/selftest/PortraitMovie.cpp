#include "selftest/PortraitMovie.h"

#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"

namespace orvane::selftest {

namespace {
constexpr int kSide = 512;
}

void writePortraitMovie(const vision::RgbImage& image, const std::filesystem::path& file) {
    // Drawn once up front: a frame that cannot be drawn must never reach the movie as an empty picture.
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        throw Error::failure("Missing portrait frame.");
    const vision::RgbImage square = image.scaled(kSide, kSide);
    if (square.width != kSide || square.height != kSide) throw Error::failure("Missing portrait frame.");

    media::VideoTrackRecipe video{.codec = media::VideoCodec::h264, .width = kSide, .height = kSide,
                                  .rateNumerator = 1, .rateDenominator = 1, .frameCount = 3};
    video.draw = [&square](std::int64_t, media::Image& frame) {
        if (frame.width != kSide || frame.height != kSide) throw Error::failure("Missing portrait frame.");
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::uint8_t* from = square.pixel(x, y);
                std::uint8_t* to = frame.pixel(x, y);
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 255;
            }
    };
    media::writeMovie(file, {.video = std::move(video)});
}

}  // namespace orvane::selftest
