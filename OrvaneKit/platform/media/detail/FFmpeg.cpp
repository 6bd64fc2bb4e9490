/*
 * Wraps FFmpeg for the media readers. It turns error codes into text and silences library logging
 * once. It opens an input restricted to the file protocol, probing packets only when the headers
 * leave a stream's size or sample layout unset, and opens a decoder from a stream's parameters. It
 * also allocates frames and packets (throwing bad_alloc on failure), maps a stream to a
 * four-character code, and reads its display rotation in clockwise quarter turns.
 */
#include "platform/media/detail/FFmpeg.h"

#include <cmath>
#include <mutex>

#include "platform/media/MediaError.h"
#include "platform/media/MediaInfo.h"

namespace orvane::media::detail {

std::string errorText(int code) {
    // Zero-filled so the result is an empty string even if av_strerror writes nothing.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void quietLogs() noexcept {
    static std::once_flag once;
    // Only the first call from any thread sets the level; the rest return at once.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

InputPtr openInput(const std::filesystem::path& path) {
    quietLogs();
    AVFormatContext* raw = nullptr;
    // A file name is only ever a file: no protocol prefix in it, nor in a playlist inside it, reaches
    // anything but the local file system.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    std::error_code ignored;
    // The error_code overload never throws; on failure it yields an empty path and the name is
    // used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const std::string url = "file:" + (absolute.empty() ? path : absolute).string();
    const int status = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // avformat_open_input removes the options it consumed; whatever remains is freed here on
    // success and failure alike.
    av_dict_free(&options);
    if (status < 0)
        throw mediaError(MediaErrorCode::cannotOpen, "Cannot open " + path.filename().string() + ": " + errorText(status) + ".",
                         path.string());
    // Owned from here, so the throws below close the input.
    InputPtr input(raw);
    // A file with no streams counts as incomplete and is probed.
    bool complete = input->nb_streams > 0;
    for (unsigned i = 0; i < input->nb_streams && complete; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) complete = false;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)) complete = false;
    }
    // A QuickTime or MP4 header states everything the callers read; other containers need a look inside.
    if (!complete) {
        // Reads packets to fill in missing parameters, which can be slow on large files.
        const int info = avformat_find_stream_info(input.get(), nullptr);
        if (info < 0)
            throw mediaError(MediaErrorCode::cannotOpen,
                             "Cannot read the streams of " + path.filename().string() + ": " + errorText(info) + ".", path.string());
    }
    return input;
}

// strict turns on CRC and bitstream checks and makes the decoder fail on damaged data.
CodecPtr openDecoder(const AVStream* stream, const std::filesystem::path& path, int threads, bool strict) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw mediaError(MediaErrorCode::cannotDecode, "No decoder for the codec of " + path.filename().string() + ".",
                         path.string());
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    int status = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (status >= 0) {
        // 0 lets FFmpeg pick the thread count.
        context->thread_count = threads;
        // Lets the decoder interpret packet timestamps in the stream's time base.
        context->pkt_timebase = stream->time_base;
        if (strict) context->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
        status = avcodec_open2(context.get(), codec, nullptr);
    }
    if (status < 0)
        throw mediaError(MediaErrorCode::cannotDecode,
                         "Cannot start decoding " + path.filename().string() + ": " + errorText(status) + ".", path.string());
    return context;
}

FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

std::uint32_t streamFourCC(const AVStream* stream) noexcept {
    const AVCodecParameters* p = stream->codecpar;
    const std::uint32_t tag = p->codec_tag;
    if (tag != 0)
        return ((tag & 0xFFu) << 24) | (((tag >> 8) & 0xFFu) << 16) | (((tag >> 16) & 0xFFu) << 8) | ((tag >> 24) & 0xFFu);
    // Without a stored tag only these four codecs get a code; any other yields 0.
    switch (p->codec_id) {
        case AV_CODEC_ID_H264: return fourCC("avc1");
        case AV_CODEC_ID_HEVC: return fourCC("hvc1");
        case AV_CODEC_ID_PRORES: return fourCC("apcn");
        case AV_CODEC_ID_AAC: return fourCC("mp4a");
        default: return 0;
    }
}

int streamRotation(const AVStream* stream) noexcept {
    const auto* matrix = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // No display matrix means the picture is already upright.
    if (!matrix) return 0;
    const double angle = av_display_rotation_get(matrix);
    // A non-finite angle is treated as upright.
    if (!std::isfinite(angle)) return 0;
    // FFmpeg measures counter-clockwise; we turn clockwise.
    long turn = std::lround(-angle / 90.0) % 4;
    // An angle of 90 gives -1 % 4 = -1, lifted to 3, so 270 degrees; -90 gives 1, so 90.
    if (turn < 0) turn += 4;
    return static_cast<int>(turn * 90);
}

}  // namespace orvane::media::detail
