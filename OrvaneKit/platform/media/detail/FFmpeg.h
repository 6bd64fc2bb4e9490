#pragma once
// Private to the media layer: the only place FFmpeg's headers are included.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::media::detail {

struct InputCloser {
    void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
// An output whose muxer opened a file closes that file before the context goes.
struct OutputCloser {
    void operator()(AVFormatContext* c) const noexcept {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const noexcept { sws_freeContext(s); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

std::string errorText(int code);

// Opens a file for demuxing, quietly; throws Orvane.Media cannotOpen. Stream info is read only when
// the header leaves the needed facts open.
InputPtr openInput(const std::filesystem::path& path);

// A decoder for one stream, threads chosen by FFmpeg. Throws Orvane.Media cannotDecode. A strict
// decoder fails on damaged data instead of concealing it.
CodecPtr openDecoder(const AVStream* stream, const std::filesystem::path& path, int threads, bool strict = false);

FramePtr makeFrame();
PacketPtr makePacket();

// The stream's stored code in first-character-high order, or one derived from the codec.
std::uint32_t streamFourCC(const AVStream* stream) noexcept;

// The clockwise quarter turn of a stream's display matrix, 0 when it has none.
int streamRotation(const AVStream* stream) noexcept;

// Silences FFmpeg's own log once per process; errors reach callers as exceptions instead.
void quietLogs() noexcept;

}  // namespace orvane::media::detail
