#pragma once
// Private to the media layer: what the two movie writers share of writing with FFmpeg.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/media/Image.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media::detail {

// A container being written; every failure throws Orvane.Media cannotWrite naming `path`.
struct MovieOutput {
    std::filesystem::path path;
    OutputPtr output;

    [[noreturn]] void fail(int status, const std::string& what) const;
    void check(int status, const std::string& what) const {
        if (status < 0) fail(status, what);
    }

    // The muxer of `format`, or the one `fileName`'s extension names when `format` is null.
    void create(const char* format, const char* fileName);
    const AVCodec* videoEncoder(VideoCodec codec) const;
    // Opens `file` for the muxer, under the container's interrupt callback; returns the URL opened.
    std::string openFile(const std::filesystem::path& file);
    // Sends one frame (or the flush, when null) and writes every packet the encoder hands back.
    void encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    // Writes the trailer and closes the file.
    void finish();
};

struct VideoEncoding {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    AVRational timeBase{1, 1};
    AVRational frameRate{1, 1};
    // 0 leaves these to the encoder.
    int keyFrameInterval = 0;
    std::int64_t bitRate = 0;
};

// A video stream fed RGBA pictures of the encoding's size.
struct VideoOutput {
    CodecPtr codec;
    AVStream* stream = nullptr;
    FramePtr frame;
    SwsPtr scaler;

    // Adds the stream to `out` and opens its encoder; call before the header is written.
    void open(MovieOutput& out, const AVCodec* encoder, const VideoEncoding& encoding);
    void write(MovieOutput& out, const Image& picture, std::int64_t pts);
    void flush(MovieOutput& out) { out.encode(codec.get(), stream, nullptr); }
};

}  // namespace orvane::media::detail
