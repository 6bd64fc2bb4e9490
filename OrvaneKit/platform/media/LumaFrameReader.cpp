/*
 * Wraps a DecodingTrack to hand out each decoded frame's luma plane without copying it. next()
 * opens the decoder on first use, pulls a frame, rejects damaged ones and timestamps it. luma()
 * returns the frame itself when its first plane already is 8-bit Y, and otherwise converts it into
 * a second frame kept in State. The LumaFrame it fills points into one of those two frames, which
 * is why it stays valid only until the next call.
 */
#include "platform/media/LumaFrameReader.h"

#include <algorithm>
#include <limits>

#include "platform/media/MediaError.h"
#include "platform/media/detail/DecodeLoop.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

namespace {
// Formats whose first plane already is 8-bit video-range luma.
bool lumaFirst(int format) {
    // Full-range YUVJ formats and deeper formats are not listed here, so they take the scaler
    // path.
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUV411P:
        case AV_PIX_FMT_YUV440P:
        case AV_PIX_FMT_YUVA420P:
        case AV_PIX_FMT_NV12:
        case AV_PIX_FMT_NV21:
        case AV_PIX_FMT_NV16:
            return true;
        default:
            return false;
    }
}
}  // namespace

struct LumaFrameReader::State : DecodingTrack {
    FramePtr frame = makeFrame();
    FramePtr converted = makeFrame();
    int decoderThreads = 0;
    SwsPtr scaler;
    // The width, height and format that the scaler and the converted frame were built for.
    int scalerKey[3] = {};

    bool receive() { return decodeNext(frame.get()); }

    // Other formats (deeper or full-range luma) go through the scaler to 8-bit video range.
    const AVFrame* luma() {
        if (lumaFirst(frame->format)) return frame.get();
        const int key[3] = {frame->width, frame->height, frame->format};
        // Rebuilding only when the key changes reuses one scaler and one buffer across frames; a
        // size or format change mid-stream gets a fresh pair.
        if (!scaler || !std::equal(std::begin(key), std::end(key), std::begin(scalerKey))) {
            // SWS_POINT skips filtering; only plane 0 of the YUV420P output is read.
            scaler.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                        frame->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
            if (!scaler) fail(AVERROR(EINVAL), "Cannot convert a frame of");
            std::copy(std::begin(key), std::end(key), std::begin(scalerKey));
            av_frame_unref(converted.get());
            converted->format = AV_PIX_FMT_YUV420P;
            converted->width = frame->width;
            converted->height = frame->height;
            const int status = av_frame_get_buffer(converted.get(), 0);
            if (status < 0) fail(status, "Cannot convert a frame of");
        }
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
        return converted.get();
    }
};

LumaFrameReader::LumaFrameReader(const std::filesystem::path& path, int decoderThreads) : state_(std::make_unique<State>()) {
    state_->open(path);
    state_->decoderThreads = std::max(decoderThreads, 0);
}

LumaFrameReader::~LumaFrameReader() = default;
LumaFrameReader::LumaFrameReader(LumaFrameReader&&) noexcept = default;
LumaFrameReader& LumaFrameReader::operator=(LumaFrameReader&&) noexcept = default;

bool LumaFrameReader::hasVideo() const noexcept { return state_->stream != nullptr; }
int LumaFrameReader::rotation() const noexcept { return state_->stream ? streamRotation(state_->stream) : 0; }

double LumaFrameReader::trackStart() const noexcept {
    const AVStream* st = state_->stream;
    if (!st || st->start_time == AV_NOPTS_VALUE) return 0;
    // start_time counts time_base units, so 9000 at 1/90000 is 0.1 s.
    return static_cast<double>(st->start_time) * av_q2d(st->time_base);
}

double LumaFrameReader::trackDuration() const noexcept { return state_->stream ? state_->duration() : 0; }

void LumaFrameReader::start() {
    State& s = *state_;
    if (!s.stream)
        throw mediaError(MediaErrorCode::cannotDecode, s.path.filename().string() + " has no video track.", s.path.string());
    s.decoder = openDecoder(s.stream, s.path, s.decoderThreads, true);
}

bool LumaFrameReader::next(LumaFrame& out) {
    State& s = *state_;
    // The decoder opens on first use when start() was not called.
    if (!s.decoder) start();
    // Releases the previous frame's buffers first, which invalidates the data handed out by the
    // last call.
    av_frame_unref(s.frame.get());
    if (!s.receive()) return false;
    // Decode-error or corrupt flags turn a frame the decoder concealed into an error instead of a
    // picture.
    if (s.frame->decode_error_flags != 0 || (s.frame->flags & AV_FRAME_FLAG_CORRUPT))
        s.fail(AVERROR_INVALIDDATA, "Cannot decode a frame of");
    // best_effort_timestamp is preferred, with pts as the fallback; with neither, time is NaN.
    std::int64_t pts = s.frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = s.frame->pts;
    const double base = av_q2d(s.stream->time_base);
    out.time = pts == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(pts) * base;
    out.duration = s.frame->pkt_duration > 0 ? static_cast<double>(s.frame->pkt_duration) * base : 0.0;
    const AVFrame* plane = s.luma();
    out.data = plane->data[0];
    out.width = plane->width;
    out.height = plane->height;
    out.bytesPerRow = plane->linesize[0];
    return true;
}

}  // namespace orvane::media
