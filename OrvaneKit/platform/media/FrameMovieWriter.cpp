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

namespace orvane::media {

using namespace detail;

namespace {

// Two frames waiting keep the encoder busy while the caller draws the next one.
constexpr std::size_t kQueueDepth = 2;

const char* encoderName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264: return "libx264";
        case VideoCodec::hevc: return "libx265";
        case VideoCodec::proresProxy: return "prores_ks";
    }
    return "";
}

class EncodingWriter final : public FrameMovieWriter {
public:
    EncodingWriter(std::filesystem::path path, const FrameMovieSettings& settings)
        : path_(std::move(path)),
          staging_(path_.parent_path() / ("." + path_.stem().string() + ".partial" + path_.extension().string())),
          settings_(settings) {
        quietLogs();
        encoder_ = avcodec_find_encoder_by_name(encoderName(settings.codec));
        if (!encoder_) fail(AVERROR_ENCODER_NOT_FOUND, encoderName(settings.codec));
        if (settings.width <= 0 || settings.height <= 0 || settings.timeScale <= 0) fail(AVERROR(EINVAL), "settings");
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr), "container");
        output_.reset(raw);
        output_->interrupt_callback = {&EncodingWriter::interrupted, this};
    }

    ~EncodingWriter() override { cancelWriting(); }

    bool startWriting() override {
        std::lock_guard lock(mutex_);
        if (status_ != WriterStatus::unknown) return false;
        try {
            open();
        } catch (const Error& e) {
            status_ = WriterStatus::failed;
            error_ = e;
            closeAndRemoveStaging();
            return false;
        }
        status_ = WriterStatus::writing;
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
        return status_ == WriterStatus::writing && !finishing_ && queue_.size() < kQueueDepth;
    }

    std::optional<Image> pixelBuffer() override {
        {
            std::lock_guard lock(mutex_);
            if (status_ != WriterStatus::writing) return std::nullopt;
        }
        return Image::filled(settings_.width, settings_.height, 0, 0, 0);
    }

    bool append(Image frame, std::int64_t time) override {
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
            queue_.push_back({std::nullopt, 0});
        }
        wake_.notify_all();
    }

    void finishWriting() override {
        markAsFinished();
        if (worker_.joinable()) worker_.join();
    }

    void cancelWriting() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            // A completed movie has nothing left to interrupt.
            if (status_ != WriterStatus::completed) interrupt_.store(true);
            if (status_ == WriterStatus::writing || status_ == WriterStatus::unknown) status_ = WriterStatus::cancelled;
            queue_.clear();
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
        std::lock_guard lock(mutex_);
        if (status_ != WriterStatus::completed) closeAndRemoveStaging();
    }

private:
    struct Item {
        std::optional<Image> frame;  // none: the end of the movie
        std::int64_t time;
    };

    [[noreturn]] void fail(int status, const std::string& what) const {
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + path_.filename().string() + " (" + what + "): " + errorText(status) + ".", path_.string());
    }
    void check(int status, const std::string& what) const {
        if (status < 0) fail(status, what);
    }

    static int interrupted(void* self) { return static_cast<EncodingWriter*>(self)->interrupt_.load() ? 1 : 0; }

    void open() {
        AVFormatContext* oc = output_.get();
        stream_ = avformat_new_stream(oc, nullptr);
        codec_.reset(avcodec_alloc_context3(encoder_));
        if (!stream_ || !codec_) throw std::bad_alloc();
        AVCodecContext* c = codec_.get();
        c->width = settings_.width;
        c->height = settings_.height;
        c->time_base = AVRational{1, settings_.timeScale};
        c->framerate = AVRational{settings_.expectedFrameRate > 0 ? settings_.expectedFrameRate : settings_.timeScale, 1};
        c->pix_fmt = settings_.codec == VideoCodec::proresProxy ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        if (settings_.keyFrameInterval > 0) c->gop_size = settings_.keyFrameInterval;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        switch (settings_.codec) {
            case VideoCodec::h264: av_dict_set(&options, "preset", "ultrafast", 0); break;
            case VideoCodec::hevc:
                av_dict_set(&options, "preset", "ultrafast", 0);
                av_dict_set(&options, "x265-params", "log-level=none", 0);
                break;
            case VideoCodec::proresProxy: av_dict_set(&options, "profile", "proxy", 0); break;
        }
        const int opened = avcodec_open2(c, encoder_, &options);
        av_dict_free(&options);
        check(opened, "video encoder");
        check(avcodec_parameters_from_context(stream_->codecpar, c), "video parameters");
        stream_->time_base = c->time_base;
        stream_->avg_frame_rate = c->framerate;
        if (settings_.codec == VideoCodec::hevc) stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

        frame_ = makeFrame();
        frame_->format = c->pix_fmt;
        frame_->width = c->width;
        frame_->height = c->height;
        check(av_frame_get_buffer(frame_.get(), 0), "video frame");
        scaler_.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr));
        if (!scaler_) fail(AVERROR(EINVAL), "video conversion");

        std::error_code ignored;
        const std::filesystem::path absolute = std::filesystem::absolute(staging_, ignored);
        const std::string url = "file:" + (absolute.empty() ? staging_ : absolute).string();
        check(avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr), "file");
        check(avformat_write_header(oc, nullptr), "header");
    }

    // Sends one frame (or the flush, when null) and writes every packet the encoder hands back.
    void encode(const AVFrame* frame) {
        AVCodecContext* c = codec_.get();
        check(avcodec_send_frame(c, frame), "encoder");
        PacketPtr packet = makePacket();
        for (;;) {
            const int status = avcodec_receive_packet(c, packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status, "encoder");
            av_packet_rescale_ts(packet.get(), c->time_base, stream_->time_base);
            packet->stream_index = stream_->index;
            check(av_interleaved_write_frame(output_.get(), packet.get()), "muxer");
        }
    }

    void write(const Image& picture, std::int64_t time) {
        check(av_frame_make_writable(frame_.get()), "video frame");
        const std::uint8_t* planes[1] = {picture.rgba.data()};
        const int strides[1] = {picture.width * 4};
        sws_scale(scaler_.get(), planes, strides, 0, picture.height, frame_->data, frame_->linesize);
        frame_->pts = time;
        encode(frame_.get());
    }

    void close() {
        encode(nullptr);
        check(av_write_trailer(output_.get()), "trailer");
        check(avio_closep(&output_->pb), "file");
        std::error_code error;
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
                wake_.wait(lock, [this] { return cancelled_ || !queue_.empty(); });
                if (cancelled_) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                if (item.frame) {
                    write(*item.frame, item.time);
                    continue;
                }
                close();
                std::lock_guard lock(mutex_);
                if (status_ == WriterStatus::writing) status_ = WriterStatus::completed;
                return;
            } catch (const Error& e) {
                std::lock_guard lock(mutex_);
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
        interrupt_.store(true);
        if (output_ && output_->pb) avio_closep(&output_->pb);
        ::unlink(staging_.c_str());
    }

    const std::filesystem::path path_;
    const std::filesystem::path staging_;
    const FrameMovieSettings settings_;
    const AVCodec* encoder_ = nullptr;
    OutputPtr output_;
    CodecPtr codec_;
    AVStream* stream_ = nullptr;
    FramePtr frame_;
    SwsPtr scaler_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    WriterStatus status_ = WriterStatus::unknown;
    std::optional<Error> error_;
    bool finishing_ = false;
    bool cancelled_ = false;
    std::atomic<bool> interrupt_{false};
    std::thread worker_;
};

}  // namespace

std::unique_ptr<FrameMovieWriter> makeFrameMovieWriter(const std::filesystem::path& path, const FrameMovieSettings& settings) {
    return std::make_unique<EncodingWriter>(path, settings);
}

}  // namespace orvane::media
