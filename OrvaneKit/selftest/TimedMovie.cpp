/*
 * Writes a QuickTime movie that carries an existing picture unchanged plus a single-sample
 * timecode track. Each step that can fail goes through TimedMovieMedia, whose default methods call
 * the platform media layer directly, so options.media can replace any one step. writeTimedMovie
 * works in a fixed order. It probes the picture, makes the reader and writer, and adds the
 * timecode input before writing starts. It then appends the one timecode sample, copies video
 * samples until the reader runs dry, and finishes writing.
 */
#include "selftest/TimedMovie.h"

#include "platform/core/Error.h"

#include <array>
#include <thread>

namespace orvane::selftest::production {
namespace fs = std::filesystem;

std::size_t TimedMovieMedia::videoTrackCount(const media::PictureAsset& picture) { return picture.videoTrackCount(); }

std::vector<media::SampleFormat> TimedMovieMedia::formatDescriptions(const media::PictureAsset& picture) {
    return picture.formatDescriptions();
}

std::unique_ptr<media::SampleReader> TimedMovieMedia::makeReader(const fs::path& picture) { return media::makeSampleReader(picture); }

std::unique_ptr<media::TimecodedMovieWriter> TimedMovieMedia::makeWriter(const fs::path& to, const media::SampleFormat& video) {
    return media::makeTimecodedMovieWriter(to, video);
}

std::optional<media::TimecodeFormat> TimedMovieMedia::makeTimecodeFormat() { return media::makeTimecodeFormat(1, 24, 24, 0); }

// The default allocation always yields a block; only a replaced layer can return nothing here.
std::optional<std::vector<std::uint8_t>> TimedMovieMedia::allocateBlock(std::size_t size) {
    return std::vector<std::uint8_t>(size);
}

bool TimedMovieMedia::copyIntoBlock(std::vector<std::uint8_t>& block, std::span<const std::uint8_t> bytes) {
    // Refuses bytes longer than the block; a shorter payload leaves the rest of the block as it
    // was.
    if (block.size() < bytes.size()) return false;
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return true;
}

double TimedMovieMedia::duration(const media::PictureAsset& picture) { return picture.duration(); }

std::optional<media::TimecodeTrackSample> TimedMovieMedia::makeTimecodeSample(std::vector<std::uint8_t> block,
                                                                        const media::TimecodeFormat& format, double duration) {
    // A timecode sample must be exactly four bytes with a positive duration; a NaN duration also
    // fails, since !(NaN > 0) is true.
    if (block.size() != 4 || !(duration > 0)) return std::nullopt;
    return media::TimecodeTrackSample{.bytes = std::move(block), .format = format, .duration = duration};
}

namespace {

// 01:00:00:12 at 24 frames per second, half a second after the recorder's 01:00:00:00.
constexpr std::int32_t kFirstFrame = 86'412;

}  // namespace

void writeTimedMovie(const fs::path& picture, const fs::path& to, const TimedMovieOptions& options) {
    TimedMovieMedia standard;
    TimedMovieMedia& layer = options.media ? *options.media : standard;

    const media::PictureAsset asset(picture);
    if (layer.videoTrackCount(asset) == 0) throw Error::failure("Missing fixture picture.");
    const auto formats = layer.formatDescriptions(asset);
    if (formats.empty()) throw Error::failure("Missing fixture picture.");
    const auto reader = layer.makeReader(picture);
    const auto writer = layer.makeWriter(to, formats.front());
    const auto timecode = layer.makeTimecodeFormat();
    if (!timecode) throw Error::failure("Cannot make fixture timecode description.");
    writer->addTimecodeInput(*timecode);

    // Short-circuiting means a writer that fails to start leaves the reader unstarted, and no
    // Ending exists yet, so nothing is cancelled on this throw.
    if (!writer->startWriting() || !reader->startReading()) throw Error::failure("Cannot start timed fixture.");
    // From here on reading ends on every way out, and a failure cancels the writing still under way.
    struct Ending {
        media::SampleReader& reader;
        media::TimecodedMovieWriter& writer;
        // Runs on the normal return too; cancelWriting is called only while the writer is still
        // writing, so a completed or failed writer is left alone.
        ~Ending() {
            reader.cancelReading();
            if (writer.status() == media::WriterStatus::writing) writer.cancelWriting();
        }
    } ending{*reader, *writer};

    auto block = layer.allocateBlock(4);
    if (!block) throw Error::failure("Cannot allocate timecode sample.");
    // One hour at 24 frames per second is 3600 × 24 = 86,400 frames; adding 12 gives 86,412.
    const auto frame = static_cast<std::uint32_t>(kFirstFrame);
    // Most significant byte first: 86,412 is 0x0001518C, giving the bytes 00 01 51 8C.
    const std::array<std::uint8_t, 4> bigEndian{static_cast<std::uint8_t>(frame >> 24), static_cast<std::uint8_t>(frame >> 16),
                                                static_cast<std::uint8_t>(frame >> 8), static_cast<std::uint8_t>(frame)};
    if (!layer.copyIntoBlock(*block, bigEndian)) throw Error::failure("Cannot write timecode fixture.");
    // The one sample lasts the whole picture, so a single timecode value covers every frame.
    const double length = layer.duration(asset);
    const auto sample = layer.makeTimecodeSample(std::move(*block), *timecode, length);
    if (!sample || !writer->appendTimecode(*sample)) throw Error::failure("Cannot append timecode fixture.");

    while (const auto next = reader->nextSample()) {
        // The deadline restarts for each sample, so stallDeadline bounds one wait rather than the
        // whole copy.
        const auto deadline = std::chrono::steady_clock::now() + options.stallDeadline;
        while (!writer->videoReadyForMoreMediaData()) {
            // Also gives up at once when the writer has left the writing state, since it will
            // never become ready again.
            if (std::chrono::steady_clock::now() >= deadline || writer->status() != media::WriterStatus::writing)
                throw Error::failure("Timed fixture stalled.");
            // Polls once a millisecond until the writer accepts more video.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!writer->appendVideo(*next)) throw Error::failure("Cannot append fixture picture.");
    }
    writer->finishWriting();
    // The writer's own error is preferred; the generic sentence covers a writer that reports none.
    if (writer->status() != media::WriterStatus::completed)
        throw writer->error().value_or(Error::failure("Timed fixture incomplete."));
}

}  // namespace orvane::selftest::production
