/*
 * Encodes one RGBA Image to JPEG through FFmpeg's MJPEG encoder and writes the bytes with
 * FileSystem::writeAtomically. swscale converts the picture into a full-range YUV 4:2:0 frame,
 * which is sent with a fixed quantiser; the encoder is then flushed and every packet collected.
 */
#include "platform/media/JpegWriter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/fs/FileContents.h"
#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

void writeJPEG(const Image& image, const std::filesystem::path& path, double quality) {
    quietLogs();
    const auto fail = [&](int status, const char* what) {
        return mediaError(MediaErrorCode::cannotWrite,
                          "Cannot write " + path.filename().string() + " (" + what + "): " + errorText(status) + ".", path.string());
    };
    // Rejects an empty picture, or a buffer whose size is not width × height × 4, before anything
    // is allocated.
    if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw fail(AVERROR(EINVAL), "picture");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) throw fail(AVERROR_ENCODER_NOT_FOUND, "encoder");
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) throw std::bad_alloc();
    c->width = image.width;
    c->height = image.height;
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The encoder needs a time base even for a single frame.
    c->time_base = AVRational{1, 25};
    // Quality 1 maps to the finest quantiser (2), quality 0 to the coarsest (31).
    const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.5;
    // For example, quality 0.5 gives 2 + 14.5 = 16.5, rounded to 17; NaN or infinity counts as
    // 0.5.
    const int qscale = static_cast<int>(std::lround(2 + (1 - q) * 29));
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * qscale;
    // Pinning qmin and qmax to the same value, with QSCALE set, keeps the encoder on this
    // quantiser.
    c->qmin = c->qmax = qscale;
    if (const int status = avcodec_open2(c.get(), codec, nullptr); status < 0) throw fail(status, "encoder");

    FramePtr frame = makeFrame();
    frame->format = c->pix_fmt;
    frame->width = image.width;
    frame->height = image.height;
    frame->quality = c->global_quality;
    if (const int status = av_frame_get_buffer(frame.get(), 0); status < 0) throw fail(status, "frame");
    SwsPtr scaler(sws_getContext(image.width, image.height, AV_PIX_FMT_RGBA, image.width, image.height, AV_PIX_FMT_YUVJ420P,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) throw fail(AVERROR(EINVAL), "conversion");
    const std::uint8_t* planes[1] = {image.rgba.data()};
    const int strides[1] = {image.width * 4};
    sws_scale(scaler.get(), planes, strides, 0, image.height, frame->data, frame->linesize);
    frame->pts = 0;

    if (const int status = avcodec_send_frame(c.get(), frame.get()); status < 0) throw fail(status, "encoder");
    // Sending null flushes the encoder, so the loop below drains packets until end of stream.
    avcodec_send_frame(c.get(), nullptr);
    PacketPtr packet = makePacket();
    std::string bytes;
    for (;;) {
        const int status = avcodec_receive_packet(c.get(), packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
        if (status < 0) throw fail(status, "encoder");
        bytes.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    // No packet out means there is nothing to write, which is reported as a failure rather than
    // written as an empty file.
    if (bytes.empty()) throw fail(AVERROR(EINVAL), "encoder");
    FileSystem::writeAtomically(path, bytes);
}

}  // namespace orvane::media
