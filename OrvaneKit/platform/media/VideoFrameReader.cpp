#include "platform/media/VideoFrameReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/MediaError.h"
#include "platform/media/detail/DecodeLoop.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

struct VideoFrameReader::State : DecodingTrack {
    FramePtr scratch = makeFrame();
    // The two most recently decoded frames; `current` is the furthest one.
    FramePtr previous = makeFrame();
    FramePtr current = makeFrame();
    bool hasPrevious = false;
    bool hasCurrent = false;
    // Nothing read or sought since opening: the demuxer still stands at the first frame.
    bool atStart = true;
    int rotation = 0;
    SwsPtr scaler;
    int scalerKey[5] = {};

    double lastFrameSeconds = 0;

    double seconds(const AVFrame* f) const {
        std::int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = f->pts;
        if (pts == AV_NOPTS_VALUE) return 0;
        return static_cast<double>(pts) * av_q2d(stream->time_base);
    }

    void seekTo(double target) {
        const std::int64_t ts = static_cast<std::int64_t>(std::floor(target / av_q2d(stream->time_base)));
        const int status = av_seek_frame(input.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            // Some files cannot seek; start over from the beginning instead.
            const int rewind = av_seek_frame(input.get(), streamIndex, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
            if (rewind < 0) fail(status, "Cannot seek in");
        }
        avcodec_flush_buffers(decoder.get());
        av_frame_unref(previous.get());
        av_frame_unref(current.get());
        hasPrevious = hasCurrent = false;
        draining = finished = false;
        atStart = false;
    }

    // Seeking is needed when the target lies behind what was decoded, or when a key frame lies
    // between the decoded position and the target (decoding from it is cheaper than going on).
    bool needsSeek(double target) const {
        // A still image cannot be sought back to its only frame once probing has read it, and a
        // fresh reader needs no seek to reach its start.
        if (!hasCurrent) return !(atStart && target <= 0);
        const double behind = hasPrevious ? seconds(previous.get()) : seconds(current.get());
        if (target < behind) return true;
        const double now = seconds(current.get());
        if (target <= now) return false;
        const std::int64_t ts = static_cast<std::int64_t>(std::floor(target / av_q2d(stream->time_base)));
        const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        if (!key) return target - now > 2.0;
        return static_cast<double>(key->timestamp) * av_q2d(stream->time_base) > now;
    }

    Image convert(const AVFrame* frame, int outWidth, int outHeight) {
        const bool sideways = rotation == 90 || rotation == 270;
        const int drawWidth = sideways ? outHeight : outWidth;
        const int drawHeight = sideways ? outWidth : outHeight;
        const int key[5] = {frame->width, frame->height, frame->format, drawWidth, drawHeight};
        if (!scaler || !std::equal(std::begin(key), std::end(key), std::begin(scalerKey))) {
            scaler.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), drawWidth,
                                        drawHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!scaler) fail(AVERROR(EINVAL), "Cannot convert a frame of");
            std::copy(std::begin(key), std::end(key), std::begin(scalerKey));
        }
        Image drawn{drawWidth, drawHeight, std::vector<std::uint8_t>(static_cast<std::size_t>(drawWidth) * drawHeight * 4)};
        std::uint8_t* planes[4] = {drawn.rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {drawWidth * 4, 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        if (rotation == 0) return drawn;

        Image upright{outWidth, outHeight, std::vector<std::uint8_t>(drawn.rgba.size())};
        for (int y = 0; y < drawHeight; ++y)
            for (int x = 0; x < drawWidth; ++x) {
                int ux = x, uy = y;
                if (rotation == 90) ux = drawHeight - 1 - y, uy = x;
                else if (rotation == 180) ux = drawWidth - 1 - x, uy = drawHeight - 1 - y;
                else ux = y, uy = drawWidth - 1 - x;
                std::copy_n(drawn.pixel(x, y), 4, upright.pixel(ux, uy));
            }
        return upright;
    }
};

VideoFrameReader::VideoFrameReader(const std::filesystem::path& path, int decoderThreads) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.open(path);
    // No track of its own: the probe's best, a cover picture among them.
    if (!s.stream) {
        const int best = av_find_best_stream(s.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (best < 0)
            throw mediaError(MediaErrorCode::cannotDecode, path.filename().string() + " has no video track.", path.string());
        s.use(best);
    }
    s.decoder = openDecoder(s.stream, path, std::max(decoderThreads, 0));
    s.rotation = streamRotation(s.stream);
}

VideoFrameReader::~VideoFrameReader() = default;
VideoFrameReader::VideoFrameReader(VideoFrameReader&&) noexcept = default;
VideoFrameReader& VideoFrameReader::operator=(VideoFrameReader&&) noexcept = default;

int VideoFrameReader::width() const noexcept {
    const auto* p = state_->stream->codecpar;
    return (state_->rotation == 90 || state_->rotation == 270) ? p->height : p->width;
}

int VideoFrameReader::height() const noexcept {
    const auto* p = state_->stream->codecpar;
    return (state_->rotation == 90 || state_->rotation == 270) ? p->width : p->height;
}

double VideoFrameReader::duration() const noexcept { return state_->duration(); }

std::optional<Image> VideoFrameReader::frameNear(double seconds, double tolerance, int width, int height) {
    State& s = *state_;
    // Beyond about 30 years no movie has a frame, and the timestamps would leave 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e9 || !std::isfinite(tolerance) || tolerance < 0) return std::nullopt;
    if (s.needsSeek(seconds)) s.seekTo(seconds);
    while (!s.hasCurrent || s.seconds(s.current.get()) < seconds) {
        s.atStart = false;
        if (!s.decodeNext(s.scratch.get())) break;
        // Frames before the target after a seek to its key frame, and stray early frames, only move the window.
        std::swap(s.previous, s.current);
        std::swap(s.current, s.scratch);
        av_frame_unref(s.scratch.get());
        s.hasPrevious = s.hasCurrent;
        s.hasCurrent = true;
    }

    const AVFrame* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [frame, present] : {std::pair{s.previous.get(), s.hasPrevious}, std::pair{s.current.get(), s.hasCurrent}}) {
        if (!present) continue;
        const double distance = std::fabs(s.seconds(frame) - seconds);
        if (distance < bestDistance) best = frame, bestDistance = distance;
    }
    if (!best || bestDistance > tolerance) return std::nullopt;
    const int outWidth = (width > 0 && height > 0) ? width : this->width();
    const int outHeight = (width > 0 && height > 0) ? height : this->height();
    if (outWidth <= 0 || outHeight <= 0 || outWidth > 16384 || outHeight > 16384) return std::nullopt;
    s.lastFrameSeconds = s.seconds(best);
    return s.convert(best, outWidth, outHeight);
}

double VideoFrameReader::lastFrameTime() const noexcept { return state_->lastFrameSeconds; }

}  // namespace orvane::media
