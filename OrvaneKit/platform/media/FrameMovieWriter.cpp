/*
 * Writes RGBA frames into a QuickTime movie on a worker thread. The caller builds the writer,
 * calls startWriting, appends frames while readyForMoreMediaData holds, then calls finishWriting
 * or cancelWriting. Frames pass through a short queue guarded by mutex_ to run, which encodes them
 * through VideoOutput and MovieOutput into a hidden staging file beside the target. After the end
 * marker, run renames that file into place. status_ moves from unknown to writing, then to
 * completed, failed or cancelled. The destructor cancels, so an unfinished movie's staging file is
 * removed.
 */
#include "platform/media/FrameMovieWriter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"
#include "platform/media/detail/MovieOutput.h"

namespace orvane::media {

using namespace detail;

namespace {

// Two frames waiting keep the encoder busy while the caller draws the next one.
constexpr std::size_t kQueueDepth = 2;

class EncodingWriter final : public FrameMovieWriter {
public:
    EncodingWriter(std::filesystem::path path, const FrameMovieSettings& settings)
        : path_(std::move(path)),
          staging_(path_.parent_path() / ("." + path_.stem().string() + ".partial" + path_.extension().string())),
          settings_(settings),
          out_{path_, nullptr} {
        quietLogs();
        encoder_ = out_.videoEncoder(settings.codec);
        // Rejects empty sizes and a zero or negative time scale, which open uses as the time
        // base's denominator.
        if (settings.width <= 0 || settings.height <= 0 || settings.timeScale <= 0) out_.fail(AVERROR(EINVAL), "settings");
        out_.create("mov", nullptr);
        // FFmpeg polls this callback during blocking I/O and aborts when it returns 1, so setting
        // interrupt_ stops a stuck write.
        out_.output->interrupt_callback = {&EncodingWriter::interrupted, this};
    }

    ~EncodingWriter() override { cancelWriting(); }

    bool startWriting() override {
        std::lock_guard lock(mutex_);
        // Only the first call can start the writer. Later calls return false.
        if (status_ != WriterStatus::unknown) return false;
        try {
            open();
        } catch (const Error& e) {
            status_ = WriterStatus::failed;
            error_ = e;
            // No worker exists yet, which closeAndRemoveStaging requires.
            closeAndRemoveStaging();
            return false;
        }
        status_ = WriterStatus::writing;
        // The worker is started under the lock, so it cannot take an item before status_ reads
        // writing.
        worker_ = std::thread([this] { run(); });
        return true;
    }

    WriterStatus status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    std::optional<Error> error() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

    bool readyForMoreMediaData() const override {
        std::lock_guard lock(mutex_);
        // At most kQueueDepth frames wait, and none are accepted once the end marker is queued.
        return status_ == WriterStatus::writing && !finishing_ && queue_.size() < kQueueDepth;
    }

    std::optional<Image> pixelBuffer() override {
        {
            std::lock_guard lock(mutex_);
            if (status_ != WriterStatus::writing) return std::nullopt;
        }
        // Each call returns a new black frame of the movie's size. No buffer is shared with the
        // writer.
        return Image::filled(settings_.width, settings_.height, 0, 0, 0);
    }

    bool append(Image frame, std::int64_t time) override {
        // Rejects frames of another size and frames whose buffer is not exactly width × height × 4
        // bytes.
        if (frame.width != settings_.width || frame.height != settings_.height ||
            frame.rgba.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
            return false;
        {
            std::lock_guard lock(mutex_);
            if (status_ != WriterStatus::writing || finishing_) return false;
            queue_.push_back({std::move(frame), time});
        }
        wake_.notify_all();
        return true;
    }

    void markAsFinished() override {
        {
            std::lock_guard lock(mutex_);
            if (status_ != WriterStatus::writing || finishing_) return;
            finishing_ = true;
            // An item with no frame marks the end. The worker closes the movie after every frame
            // queued before it.
            queue_.push_back({std::nullopt, 0});
        }
        wake_.notify_all();
    }

    void finishWriting() override {
        markAsFinished();
        // Blocks until the worker has closed the movie or failed. The result is then in status()
        // and error().
        if (worker_.joinable()) worker_.join();
    }

    void cancelWriting() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            // A completed movie has nothing left to interrupt.
            if (status_ != WriterStatus::completed) interrupt_.store(true);
            // A cancel after completion keeps the finished movie. After a failure, status and
            // error are kept.
            if (status_ == WriterStatus::writing || status_ == WriterStatus::unknown) status_ = WriterStatus::cancelled;
            queue_.clear();
        }
        wake_.notify_all();
        // The join happens outside the lock, because the worker needs mutex_ to finish.
        if (worker_.joinable()) worker_.join();
        std::lock_guard lock(mutex_);
        // A completed movie has already been renamed, so only an unfinished staging file is
        // removed.
        if (status_ != WriterStatus::completed) closeAndRemoveStaging();
    }

private:
    struct Item {
        std::optional<Image> frame;  // none: the end of the movie
        std::int64_t time;
    };

    static int interrupted(void* self) { return static_cast<EncodingWriter*>(self)->interrupt_.load() ? 1 : 0; }

    void open() {
        // Example: timeScale 600 with expectedFrameRate 24 gives a time base of 1/600 and a rate
        // of 24. With no expected rate, the rate falls back to 600.
        const int rate = settings_.expectedFrameRate > 0 ? settings_.expectedFrameRate : settings_.timeScale;
        video_.open(out_, encoder_,
                    VideoEncoding{.codec = settings_.codec,
                                  .width = settings_.width,
                                  .height = settings_.height,
                                  .timeBase = AVRational{1, settings_.timeScale},
                                  .frameRate = AVRational{rate, 1},
                                  .keyFrameInterval = settings_.keyFrameInterval});
        out_.openFile(staging_);
        out_.check(avformat_write_header(out_.output.get(), nullptr), "header");
    }

    void close() {
        video_.flush(out_);
        out_.finish();
        std::error_code error;
        // The staging file sits in the target's directory, so the rename moves it into place.
        std::filesystem::rename(staging_, path_, error);
        if (error)
            throw mediaError(MediaErrorCode::cannotWrite, "Cannot write " + path_.filename().string() + ": " + error.message() + ".",
                             path_.string());
    }

    // The worker: frames in order, then the end of the movie; a failure or a cancel ends it.
    void run() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                // A cancel wins over frames still queued.
                wake_.wait(lock, [this] { return cancelled_ || !queue_.empty(); });
                if (cancelled_) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                if (item.frame) {
                    // Encoding runs outside the lock, so the caller can append meanwhile.
                    video_.write(out_, *item.frame, item.time);
                    continue;
                }
                close();
                std::lock_guard lock(mutex_);
                // The status check keeps a cancel that raced with the close as cancelled.
                if (status_ == WriterStatus::writing) status_ = WriterStatus::completed;
                return;
            } catch (const Error& e) {
                std::lock_guard lock(mutex_);
                // The error is recorded only while writing, so a cancel or an earlier result is
                // not overwritten.
                if (status_ == WriterStatus::writing) {
                    status_ = WriterStatus::failed;
                    error_ = e;
                }
                queue_.clear();
                return;
            }
        }
    }

    // Called with the lock held, never while the worker runs.
    void closeAndRemoveStaging() {
        // Interrupting first makes any blocking I/O abort before the file is closed and unlinked.
        interrupt_.store(true);
        if (out_.output && out_.output->pb) avio_closep(&out_.output->pb);
        ::unlink(staging_.c_str());
    }

    const std::filesystem::path path_;
    const std::filesystem::path staging_;
    const FrameMovieSettings settings_;
    MovieOutput out_;
    const AVCodec* encoder_ = nullptr;
    VideoOutput video_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    WriterStatus status_ = WriterStatus::unknown;
    std::optional<Error> error_;
    bool finishing_ = false;
    bool cancelled_ = false;
    // Atomic because FFmpeg's callback reads it on the worker without taking mutex_.
    std::atomic<bool> interrupt_{false};
    std::thread worker_;
};

}  // namespace

std::unique_ptr<FrameMovieWriter> makeFrameMovieWriter(const std::filesystem::path& path, const FrameMovieSettings& settings) {
    return std::make_unique<EncodingWriter>(path, settings);
}

}  // namespace orvane::media
