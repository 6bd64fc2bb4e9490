/*
 * Turns one still image into a short H.264 movie. The image is checked and scaled to a 512-pixel
 * square once. A writer from `writing` is then started, fed that same square as one frame per
 * second, and finished. Every failure throws, and where it can the message is the writer's own
 * error rather than the fixed sentence.
 */
#include "selftest/PortraitMovie.h"

#include "platform/core/Error.h"

namespace orvane::selftest {

namespace {
constexpr int kSide = 512;
constexpr std::chrono::milliseconds kPortraitStall{5'000};
}  // namespace

void writePortraitMovie(const vision::RgbImage& image, const std::filesystem::path& file, const FrameWriting& writing) {
    // Drawn once up front: a frame that cannot be drawn must never reach the movie as an empty picture.
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        throw Error::failure("Missing portrait frame.");
    const vision::RgbImage square = image.scaled(kSide, kSide);
    // The scaled copy is checked again so that the pixel loop below can read every x and y under
    // 512 from it.
    if (square.width != kSide || square.height != kSide) throw Error::failure("Missing portrait frame.");

    const auto writer = writing.makeWriter(file, {.codec = media::VideoCodec::h264, .width = kSide, .height = kSide, .timeScale = 1});
    // The writer's error is read at the moment of failure, so the fixed sentence is used only when
    // the writer reports none.
    const auto failure = [&](const char* sentence) { return writer->error().value_or(Error::failure(sentence)); };
    if (!writer->startWriting()) throw failure("Cannot write portrait movie.");
    // With timeScale 1, `second` is the presentation time in whole seconds, so the frames land at
    // 0, 1 and 2.
    for (std::int64_t second = 0; second < 3; ++second) {
        if (!waitForRoom(*writer, writing.stallDeadline.value_or(kPortraitStall), false))
            throw Error::failure("Portrait encoder stalled.");
        auto frame = writer->pixelBuffer();
        if (!frame || frame->width != kSide || frame->height != kSide) throw Error::failure("Missing portrait frame.");
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::uint8_t* from = square.pixel(x, y);
                std::uint8_t* to = frame->pixel(x, y);
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                // Each frame pixel takes four bytes: the three colour bytes are copied from the
                // square and the fourth is forced to 255.
                to[3] = 255;
            }
        if (!writer->append(std::move(*frame), second)) throw failure("Portrait frame rejected.");
    }
    writer->markAsFinished();
    writer->finishWriting();
    if (writer->status() != media::WriterStatus::completed) throw failure("Portrait movie did not finish.");
}

}  // namespace orvane::selftest
