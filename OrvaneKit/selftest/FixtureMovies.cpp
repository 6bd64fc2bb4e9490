/*
 * Builds the synthetic gate-check camera movie frame by frame. gateMovie opens a writer from the
 * given factory and waits for encoder room before each frame. It paints the frame through draw and
 * level and appends it with its frame index on a 24-per-second timescale, so frame n shows at n/24
 * s.
 */
#include "selftest/FixtureMovies.h"

#include "platform/core/Error.h"

#include <cmath>
#include <cstdint>
#include <thread>

namespace orvane::selftest {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 128;
constexpr std::chrono::milliseconds kGateStall{10'000};

// Grey level of one pixel. Stripes are 12 rows high: rows 0 to 11 are 153 and rows 12 to 23 are
// 145. Bands keep values within 115 to 183, so the byte cast cannot wrap. The dark block replaces
// the level outright.
int level(std::int64_t frame, int row, int column, bool faults) {
    int value = (row / 12) % 2 == 0 ? 153 : 145;
    if (faults && frame >= 80)
        value += static_cast<int>(30.0 * std::sin(0.8 * static_cast<double>(frame) + 0.24 * row));
    if (faults && frame >= 54 && frame <= 69 && row <= 9 && column >= 40 && column <= 89) value = 25;
    return value;
}

void draw(std::int64_t n, media::Image& frame, bool faults) {
    for (int r = 0; r < frame.height; ++r)
        for (int c = 0; c < frame.width; ++c) {
            std::uint8_t* pixel = frame.pixel(c, r);
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(level(n, r, c, faults));
            // All three colour bytes take the same level, so every frame is grey; the fourth byte
            // is always 255.
            pixel[3] = 255;
        }
}

}  // namespace

bool waitForRoom(const media::FrameMovieWriter& writer, std::chrono::milliseconds limit, bool whileWriting) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!writer.readyForMoreMediaData()) {
        if (whileWriting && writer.status() != media::WriterStatus::writing) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void gateMovie(const std::filesystem::path& file, bool faults, const FrameWriting& writing) {
    const auto writer = writing.makeWriter(file, {.codec = media::VideoCodec::h264,
                                                  .width = kWidth,
                                                  .height = kHeight,
                                                  .timeScale = 24,
                                                  .expectedFrameRate = 24,
                                                  .keyFrameInterval = 24});
    const auto failure = [&](const char* sentence) { return writer->error().value_or(Error::failure(sentence)); };
    if (!writer->startWriting()) throw failure("Cannot encode gate fixture.");
    for (std::int64_t n = 0; n < 120; ++n) {
        // Skipping frame 18 leaves times 17/24 and 19/24 next to each other, a gap at 0.75 s.
        if (faults && n == 18) continue;
        // Without a deadline from `writing`, each frame may wait 10 s.
        if (!waitForRoom(*writer, writing.stallDeadline.value_or(kGateStall), true)) throw failure("Gate fixture encoder stalled.");
        auto frame = writer->pixelBuffer();
        if (!frame || frame->width != kWidth || frame->height != kHeight)
            throw Error::failure("Cannot allocate gate fixture frame.");
        draw(n, *frame, faults);
        if (!writer->append(std::move(*frame), n)) throw failure("Could not append fixture frame.");
    }
    // finishWriting follows markAsFinished; any final status other than completed throws.
    writer->markAsFinished();
    writer->finishWriting();
    if (writer->status() != media::WriterStatus::completed) throw failure("Gate fixture incomplete.");
}

}  // namespace orvane::selftest
