/*
 * Builds a movie file with FFmpeg: MovieOutput owns the container and turns every negative FFmpeg
 * status into a cannotWrite error naming the file, while VideoOutput owns one video stream's
 * encoder, a reusable frame and an RGBA-to-encoder converter. The expected order is create, then
 * VideoOutput::open for each stream before the header is written, openFile, then write for each
 * picture, flush, and finally finish. Every encoded packet goes through MovieOutput::encode, which
 * rescales its timestamps into the stream's time base and hands it to the interleaving muxer.
 */
#include "platform/media/detail/MovieOutput.h"

#include <new>
#include <system_error>

#include "platform/media/MediaError.h"

namespace orvane::media::detail {

namespace {

const char* encoderName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264: return "libx264";
        case VideoCodec::hevc: return "libx265";
        case VideoCodec::proresProxy: return "prores_ks";
    }
    return "";
}

}  // namespace

// Builds a message such as "Cannot write clip.mov (encoder): <FFmpeg's text>." from the file name,
// the stage that failed and FFmpeg's description of `status`.
void MovieOutput::fail(int status, const std::string& what) const {
    throw mediaError(MediaErrorCode::cannotWrite,
                     "Cannot write " + path.filename().string() + " (" + what + "): " + errorText(status) + ".", path.string());
}

void MovieOutput::create(const char* format, const char* fileName) {
    AVFormatContext* raw = nullptr;
    // check throws before reset when allocation fails, so `output` is only replaced by a context
    // that exists.
    check(avformat_alloc_output_context2(&raw, nullptr, format, fileName), "container");
    output.reset(raw);
}

const AVCodec* MovieOutput::videoEncoder(VideoCodec codec) const {
    // The encoder is looked up by library name, so a build of FFmpeg without that library throws
    // encoder-not-found naming it.
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(codec));
    if (!encoder) fail(AVERROR_ENCODER_NOT_FOUND, encoderName(codec));
    return encoder;
}

std::string MovieOutput::openFile(const std::filesystem::path& file) {
    std::error_code ignored;
    // The error_code overload does not throw; when it fails `absolute` is empty and the path is
    // used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    // The "file:" prefix makes FFmpeg open a plain file even when the path holds a colon that
    // would otherwise read as a protocol name.
    const std::string url = "file:" + (absolute.empty() ? file : absolute).string();
    check(avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, &output->interrupt_callback, nullptr), "file");
    return url;
}

void MovieOutput::encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    check(avcodec_send_frame(codec, frame), "encoder");
    PacketPtr packet = makePacket();
    for (;;) {
        const int status = avcodec_receive_packet(codec, packet.get());
        // EAGAIN means the encoder wants more input and EOF means a flush has drained it; either
        // way every available packet has been written.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        check(status, "encoder");
        // The muxer may change the stream's time base when it writes the header, so packets are
        // rescaled, e.g. pts 3 at 1/30 becomes 1536 at 1/15360.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(output.get(), packet.get()), "muxer");
    }
}

void MovieOutput::finish() {
    check(av_write_trailer(output.get()), "trailer");
    // Closing here reports a close error as cannotWrite; avio_closep nulls `pb`, so OutputCloser
    // does not close it again.
    if (output->pb) check(avio_closep(&output->pb), "file");
}

void VideoOutput::open(MovieOutput& out, const AVCodec* encoder, const VideoEncoding& encoding) {
    AVFormatContext* oc = out.output.get();
    stream = avformat_new_stream(oc, nullptr);
    codec.reset(avcodec_alloc_context3(encoder));
    if (!stream || !codec) throw std::bad_alloc();
    AVCodecContext* c = codec.get();
    c->width = encoding.width;
    c->height = encoding.height;
    c->time_base = encoding.timeBase;
    c->framerate = encoding.frameRate;
    // ProRes proxy gets 10-bit 4:2:2; the x264 and x265 encoders get 8-bit 4:2:0.
    c->pix_fmt = encoding.codec == VideoCodec::proresProxy ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
    if (encoding.keyFrameInterval > 0) c->gop_size = encoding.keyFrameInterval;
    if (encoding.bitRate > 0) c->bit_rate = encoding.bitRate;
    // Containers that want codec setup data in their header (MP4 and MOV among them) need the
    // encoder to put it in extradata instead of in the stream.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    switch (encoding.codec) {
        case VideoCodec::h264: av_dict_set(&options, "preset", "ultrafast", 0); break;
        case VideoCodec::hevc:
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "x265-params", "log-level=none", 0);
            break;
        case VideoCodec::proresProxy: av_dict_set(&options, "profile", "proxy", 0); break;
    }
    // The options are freed before the status is checked, so a throw does not leave the dictionary
    // allocated.
    const int opened = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    out.check(opened, "video encoder");
    // Copied after the encoder is open so the parameters carry the extradata it produced.
    out.check(avcodec_parameters_from_context(stream->codecpar, c), "video parameters");
    stream->time_base = c->time_base;
    stream->avg_frame_rate = c->framerate;
    // QuickTime players expect HEVC tagged hvc1 (parameter sets in the sample description).
    if (encoding.codec == VideoCodec::hevc) stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    frame = makeFrame();
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    // One frame buffer is allocated here and reused for every picture.
    out.check(av_frame_get_buffer(frame.get(), 0), "video frame");
    // Source and destination sizes are the same, so the context only converts RGBA into the
    // encoder's pixel format.
    scaler.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt, SWS_BILINEAR, nullptr,
                                nullptr, nullptr));
    if (!scaler) out.fail(AVERROR(EINVAL), "video conversion");
}

void VideoOutput::write(MovieOutput& out, const Image& picture, std::int64_t pts) {
    // The encoder may still hold a reference to the buffers from the last frame; this gives the
    // frame its own buffers before they are overwritten.
    out.check(av_frame_make_writable(frame.get()), "video frame");
    const std::uint8_t* planes[1] = {picture.rgba.data()};
    // Assumes tightly packed RGBA rows of exactly `width` pixels, four bytes each.
    const int strides[1] = {picture.width * 4};
    sws_scale(scaler.get(), planes, strides, 0, picture.height, frame->data, frame->linesize);
    // `pts` is in the encoder's time base, the `timeBase` of the encoding.
    frame->pts = pts;
    out.encode(codec.get(), stream, frame.get());
}

}  // namespace orvane::media::detail
