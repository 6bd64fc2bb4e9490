/*
 * Turns one source movie into a daily with FFmpeg. writeDaily builds a Transcode and calls
 * openSource, openOutput, start and run in that order, and each step relies on fields the earlier
 * ones set. run reads packets and decode hands them to videoFrame or audioSamples. Video frames
 * are scaled to RGBA, turned upright, filtered, pasted onto a black canvas and converted for the
 * encoder. Audio is resampled into a FIFO and cut into encoder-sized frames. writePackets is the
 * one path from both encoders to the muxer, and failures leave as DailyError, Error or Cancelled.
 */
#include "platform/media/DailyTranscoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include "platform/core/Error.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

namespace {

// ultrafast: dailies are written while cards still copy, and the bit rate, not the preset, sets their size.
constexpr const char* hevcPreset = "ultrafast";
constexpr std::int64_t hevcBitRate = 3'500'000;
// H.264 needs more bits than HEVC for the same picture.
constexpr const char* h264Preset = "veryfast";
constexpr std::int64_t h264BitRate = 5'000'000;
// These audio settings apply to every daily. aacSampleRate is also the audio encoder's time base,
// so audio timestamps count samples.
constexpr std::int64_t aacBitRate = 128'000;
constexpr int aacSampleRate = 48'000;

// Example: AVERROR(ENOENT) is -2 and yields 2. Zero, positive statuses and values at or below
// -4096 yield nothing.
std::optional<int> errnoOf(int status) {
    // FFmpeg passes system errors on as negated errno values; its own codes are tags far outside that range.
    if (status < 0 && status > -4096) return -status;
    return std::nullopt;
}

// Each DailyError raised here carries FFmpeg's text for the status after `what`. errnum is set
// only when the status is a system error.
[[noreturn]] void fail(DailyFailure kind, int status, const std::string& what) {
    throw DailyError(kind, errnoOf(status), what + ": " + errorText(status));
}

// Lets the FIFO live in a unique_ptr, so it is freed when an exception leaves Transcode.
struct FifoFreer {
    void operator()(AVAudioFifo* f) const noexcept { av_audio_fifo_free(f); }
};

// Judges the picture after rotation. A 1920×1080 stream rotated 90 is portrait, because upright it
// is 1080 wide and 1920 high. A square picture is never portrait.
bool isPortrait(int width, int height, int rotation) {
    const bool sideways = rotation == 90 || rotation == 270;
    return sideways ? height < width : width < height;
}

// Copies each pixel of `drawn` to its turned place in `upright`. The width and height swap for 90
// and 270 and stay the same for 180. A rotation other than 90 or 180 takes the last branch, which
// is the 270 mapping. Example for 90 with a 4×2 `drawn`: pixel (0,0) lands at (1,0), the top right
// of the 2×4 result. videoFrame calls this only when the rotation is nonzero.
void rotateInto(const Image& drawn, int rotation, Image& upright) {
    const bool sideways = rotation == 90 || rotation == 270;
    upright.width = sideways ? drawn.height : drawn.width;
    upright.height = sideways ? drawn.width : drawn.height;
    upright.rgba.resize(drawn.rgba.size());
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            int ux = x, uy = y;
            if (rotation == 90) ux = drawn.height - 1 - y, uy = x;
            else if (rotation == 180) ux = drawn.width - 1 - x, uy = drawn.height - 1 - y;
            else ux = y, uy = drawn.width - 1 - x;
            std::copy_n(drawn.pixel(x, y), 4, upright.pixel(ux, uy));
        }
}

// Picks swscale's YUV matrix from the frame's colour-space tag. Untagged or other spaces fall back
// by height: 720 lines and up use BT.709, and smaller pictures use BT.601.
int colorspaceCoefficients(AVColorSpace space, int height) {
    switch (space) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Holds all state of one transcode. `request` is kept by reference, so it must outlive the object;
// writeDaily keeps both alive for the whole call.
struct Transcode {
    explicit Transcode(const DailyRequest& r) : request(r) {}
    const DailyRequest& request;
    InputPtr input;
    OutputPtr output;
    AVStream* videoIn = nullptr;
    AVStream* audioIn = nullptr;
    CodecPtr videoDecoder, audioDecoder, videoEncoder, audioEncoder;
    AVStream* videoOut = nullptr;
    AVStream* audioOut = nullptr;
    int rotation = 0;
    DailySize size{};
    // fitWidth × fitHeight is the upright picture's size inside the daily after scaling. offsetX
    // and offsetY centre it there. openSource sets these values and they never change afterwards.
    int fitWidth = 0, fitHeight = 0, offsetX = 0, offsetY = 0;
    double scale = 1;

    SwsPtr toPicture, toEncoder;
    // Width, height and pixel format of the frames toPicture was built for. toPicture starts null,
    // so the first frame builds a context whatever this key holds.
    int toPictureKey[3] = {0, 0, -1};
    // `drawn` is the scaled decoder output and `upright` its turned copy. `canvas` is the whole
    // daily frame. It is filled black once and only its fitted area is overwritten, so the bars
    // stay black on every frame.
    Image drawn, upright, canvas;
    FramePtr encoded;
    // Timestamp for a frame that has none: the previous frame's timestamp plus its duration, at
    // least 1.
    std::int64_t nextVideoPts = 0;

    SwrPtr resampler;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    FramePtr audioFrame;
    // Timestamp of the next audio sample, in units of 1/48000 s. It stays AV_NOPTS_VALUE until the
    // first audio frame arrives.
    std::int64_t audioPts = AV_NOPTS_VALUE;

    void checkCancelled() const {
        if (request.isCancelled && request.isCancelled()) throw Cancelled();
    }

    // Picks the first video stream that is not cover art and the first audio stream, then opens
    // their decoders. It also works out the daily's size and where the fitted picture sits in it.
    void openSource() {
        input = openInput(request.source);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            AVStream* s = input->streams[i];
            const AVMediaType type = s->codecpar->codec_type;
            if (!videoIn && type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) videoIn = s;
            if (!audioIn && type == AVMEDIA_TYPE_AUDIO) audioIn = s;
        }
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (input->streams[i] != videoIn && input->streams[i] != audioIn) input->streams[i]->discard = AVDISCARD_ALL;
        if (!videoIn) throw DailyError(DailyFailure::noVideo, std::nullopt, "no video stream");
        // A video decoder that will not open counts as no usable video, so it is reported as
        // noVideo in place of openDecoder's Error.
        try {
            videoDecoder = openDecoder(videoIn, request.source, 0);
        } catch (const Error& e) {
            throw DailyError(DailyFailure::noVideo, std::nullopt, e.message());
        }
        if (audioIn) {
            // An audio decoder that will not open fails the whole daily as unsupported. The sound
            // is not dropped.
            try {
                audioDecoder = openDecoder(audioIn, request.source, 1);
            } catch (const Error& e) {
                throw DailyError(DailyFailure::unsupported, std::nullopt, e.message());
            }
        }
        rotation = streamRotation(videoIn);
        const int w = videoIn->codecpar->width, h = videoIn->codecpar->height;
        if (w <= 0 || h <= 0) throw DailyError(DailyFailure::noVideo, std::nullopt, "no picture size");
        // size keeps its default of 1920×1080 unless the upright picture is portrait.
        if (isPortrait(w, h, rotation)) size = {1080, 1920};
        const bool sideways = rotation == 90 || rotation == 270;
        const double uw = sideways ? h : w, uh = sideways ? w : h;
        // The tighter axis sets the scale. Example: a 4096×2160 source gives min(1920/4096,
        // 1080/2160) = 0.46875, so the picture is 1920×1013 (lround of 1012.5). offsetY is then
        // (1080−1013)/2 = 33.
        scale = std::min(size.width / uw, size.height / uh);
        // The clamp keeps at least one pixel and never more than the daily's size, even for tiny
        // sources or rounding at the edge.
        fitWidth = std::clamp(static_cast<int>(std::lround(uw * scale)), 1, size.width);
        fitHeight = std::clamp(static_cast<int>(std::lround(uh * scale)), 1, size.height);
        offsetX = (size.width - fitWidth) / 2;
        offsetY = (size.height - fitHeight) / 2;
        canvas = Image::filled(size.width, size.height, 0, 0, 0);
    }

    // Creates the container and the video encoder at the daily's size. When the source has audio,
    // it also creates the AAC encoder, the resampler that feeds it and the FIFO between them. It
    // needs size, videoIn and audioDecoder from openSource.
    void openOutput() {
        AVFormatContext* raw = nullptr;
        const int made = avformat_alloc_output_context2(&raw, nullptr, request.proRes ? "mov" : "mp4", nullptr);
        if (made < 0) fail(DailyFailure::unsupported, made, "container");
        output.reset(raw);

        const AVCodec* codec = avcodec_find_encoder_by_name(request.proRes ? "prores_ks" : request.h264 ? "libx264" : "libx265");
        if (!codec) fail(DailyFailure::unsupported, AVERROR_ENCODER_NOT_FOUND, "video encoder");
        videoEncoder.reset(avcodec_alloc_context3(codec));
        videoOut = avformat_new_stream(output.get(), nullptr);
        if (!videoEncoder || !videoOut) throw std::bad_alloc();
        AVCodecContext* c = videoEncoder.get();
        c->width = size.width;
        c->height = size.height;
        // The encoder counts in the source stream's time base, so videoFrame passes decoded
        // timestamps to it unchanged.
        c->time_base = videoIn->time_base;
        AVRational rate = videoIn->avg_frame_rate.num > 0 ? videoIn->avg_frame_rate : videoIn->r_frame_rate;
        // A stream with no usable frame rate is written as 25 frames per second.
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        c->framerate = rate;
        c->sample_aspect_ratio = AVRational{1, 1};
        c->pix_fmt = request.proRes ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        // A thread count of 0 lets the codec choose how many threads to use.
        c->thread_count = 0;
        // MP4 and QuickTime keep codec headers out of band, so the encoder must put them in
        // extradata.
        if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (request.proRes) {
            // Profile 0 of prores_ks is the 422 Proxy profile.
            av_dict_set(&options, "profile", "0", 0);
        } else if (request.h264) {
            c->bit_rate = h264BitRate;
            av_dict_set(&options, "preset", h264Preset, 0);
            av_dict_set(&options, "profile", "high", 0);
        } else {
            c->bit_rate = hevcBitRate;
            av_dict_set(&options, "preset", hevcPreset, 0);
            av_dict_set(&options, "x265-params", "log-level=none", 0);
        }
        const int opened = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (opened < 0) fail(DailyFailure::unsupported, opened, "video encoder");
        if (const int s = avcodec_parameters_from_context(videoOut->codecpar, c); s < 0) fail(DailyFailure::unsupported, s, "video");
        videoOut->time_base = c->time_base;
        videoOut->avg_frame_rate = rate;
        // Writes HEVC under the 'hvc1' sample entry in place of the muxer's default.
        if (!request.proRes && !request.h264) videoOut->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // This single frame is reused for every picture. videoFrame makes it writable again before
        // each use.
        encoded = makeFrame();
        encoded->format = c->pix_fmt;
        encoded->width = c->width;
        encoded->height = c->height;
        if (const int s = av_frame_get_buffer(encoded.get(), 0); s < 0) fail(DailyFailure::unsupported, s, "video frame");
        // Converts the RGBA canvas to the encoder's pixel format at the same size, so only the
        // format changes.
        toEncoder.reset(sws_getContext(size.width, size.height, AV_PIX_FMT_RGBA, size.width, size.height, c->pix_fmt, SWS_BILINEAR,
                                       nullptr, nullptr, nullptr));
        if (!toEncoder) fail(DailyFailure::unsupported, AVERROR(EINVAL), "video conversion");
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        // Reads RGBA as full range (1) and writes limited range (0) with BT.709 matrices, matching
        // the tags set on the encoder above. Brightness 0 and contrast and saturation of 1<<16
        // leave the picture otherwise unchanged.
        sws_setColorspaceDetails(toEncoder.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);

        // Without a source audio stream the daily has video only, and every audio member stays
        // null.
        if (!audioIn) return;
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) fail(DailyFailure::unsupported, AVERROR_ENCODER_NOT_FOUND, "audio encoder");
        audioEncoder.reset(avcodec_alloc_context3(aac));
        audioOut = avformat_new_stream(output.get(), nullptr);
        if (!audioEncoder || !audioOut) throw std::bad_alloc();
        AVCodecContext* a = audioEncoder.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = aacSampleRate;
        av_channel_layout_default(&a->ch_layout, 2);
        a->bit_rate = aacBitRate;
        a->time_base = AVRational{1, aacSampleRate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int s = avcodec_open2(a, aac, nullptr); s < 0) fail(DailyFailure::unsupported, s, "audio encoder");
        if (const int s = avcodec_parameters_from_context(audioOut->codecpar, a); s < 0) fail(DailyFailure::unsupported, s, "audio");
        audioOut->time_base = a->time_base;

        SwrContext* swr = nullptr;
        AVChannelLayout inLayout{};
        // If the decoder reports no channel order or no channels, the default layout for its
        // channel count is used, at least mono, so the resampler has a layout to mix from.
        if (audioDecoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || audioDecoder->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&inLayout, std::max(1, audioDecoder->ch_layout.nb_channels));
        else av_channel_layout_copy(&inLayout, &audioDecoder->ch_layout);
        const int s = swr_alloc_set_opts2(&swr, &a->ch_layout, a->sample_fmt, a->sample_rate, &inLayout,
                                          audioDecoder->sample_fmt, audioDecoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        // The resampler is owned before it is checked, so a failed init still frees it.
        resampler.reset(swr);
        if (s < 0 || !swr || swr_init(swr) < 0) fail(DailyFailure::unsupported, s < 0 ? s : AVERROR(EINVAL), "audio conversion");
        // Room for four encoder frames, e.g. 4 × 1024 = 4096 samples for AAC. av_audio_fifo_write
        // grows the buffer when more is needed.
        fifo.reset(av_audio_fifo_alloc(a->sample_fmt, 2, a->frame_size > 0 ? a->frame_size * 4 : 4096));
        audioFrame = makeFrame();
        if (!fifo) throw std::bad_alloc();
    }

    // Opens the output file and writes the container header. It must follow openOutput, because
    // the header needs every stream's parameters.
    void start() {
        std::error_code ignored;
        const std::filesystem::path absolute = std::filesystem::absolute(request.output, ignored);
        // The "file:" prefix and the whitelist make FFmpeg treat the path only as a local file. If
        // absolute() fails, the path is used as given.
        const std::string url = "file:" + (absolute.empty() ? request.output : absolute).string();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            const std::optional<int> e = errnoOf(opened);
            // A system error becomes Error::posix with the output path. Any other code becomes
            // cannotStart.
            if (e) throw Error::posix(*e, request.output.string());
            fail(DailyFailure::cannotStart, opened, "file");
        }
        if (const int s = avformat_write_header(output.get(), nullptr); s < 0) fail(DailyFailure::cannotStart, s, "header");
    }

    // Sends one frame, or null to flush, then moves every ready packet to the muxer. Timestamps
    // are rescaled because writing the header may give the stream a time base other than the
    // encoder's. EAGAIN means the encoder needs more input; EOF means a flush has drained it.
    void writePackets(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
        if (const int s = avcodec_send_frame(encoder, frame); s < 0) fail(DailyFailure::encoderRejected, s, "encoder");
        PacketPtr packet = makePacket();
        for (;;) {
            const int status = avcodec_receive_packet(encoder, packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) fail(DailyFailure::encoderRejected, status, "encoder");
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int s = av_interleaved_write_frame(output.get(), packet.get()); s < 0)
                fail(DailyFailure::writerStopped, s, "muxer");
        }
    }

    // Turns one decoded frame into one encoded frame. The steps are: scale, turn upright, make
    // opaque, filter, paste onto the canvas, convert, encode.
    void videoFrame(const AVFrame* frame) {
        const bool sideways = rotation == 90 || rotation == 270;
        // Scaling happens before rotation. For 90 or 270 the scaled size is therefore the fitted
        // size with its sides swapped, and rotation brings it to fitWidth × fitHeight.
        const int drawWidth = sideways ? fitHeight : fitWidth;
        const int drawHeight = sideways ? fitWidth : fitHeight;
        const int key[3] = {frame->width, frame->height, frame->format};
        // The scaler is rebuilt whenever the frame size or pixel format changes in mid-stream.
        if (!toPicture || !std::equal(std::begin(key), std::end(key), std::begin(toPictureKey))) {
            toPicture.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), drawWidth,
                                           drawHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!toPicture) fail(DailyFailure::incompleteDecode, AVERROR(EINVAL), "frame conversion");
            // The source counts as full range when tagged JPEG range or stored in a yuvj format,
            // and as limited range otherwise. The RGBA side is always full range.
            const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                              frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
            const int* in = sws_getCoefficients(colorspaceCoefficients(frame->colorspace, frame->height));
            sws_setColorspaceDetails(toPicture.get(), in, full ? 1 : 0, in, 1, 0, 1 << 16, 1 << 16);
            std::copy(std::begin(key), std::end(key), std::begin(toPictureKey));
        }
        drawn.width = drawWidth;
        drawn.height = drawHeight;
        drawn.rgba.resize(static_cast<std::size_t>(drawWidth) * static_cast<std::size_t>(drawHeight) * 4);
        std::uint8_t* planes[4] = {drawn.rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {drawWidth * 4, 0, 0, 0};
        sws_scale(toPicture.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        Image* picture = &drawn;
        if (rotation != 0) {
            rotateInto(drawn, rotation, upright);
            picture = &upright;
        }
        // Alpha is forced to 255, so the filter and the canvas always get an opaque picture.
        for (std::size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;

        // Example: a frame with no timestamp after one at 1000 with duration 40 gets 1040.
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = nextVideoPts;
        nextVideoPts = pts + std::max<std::int64_t>(1, frame->pkt_duration);
        // Negative timestamps give the filter 0 seconds.
        const double seconds = std::max(0.0, static_cast<double>(pts) * av_q2d(videoIn->time_base));
        if (request.filter) request.filter(*picture, seconds, scale);

        // After rotation the picture is fitWidth wide, so each of its rows goes whole into the
        // canvas at the offsets.
        const std::size_t row = static_cast<std::size_t>(fitWidth) * 4;
        for (int y = 0; y < fitHeight; ++y)
            std::copy_n(picture->pixel(0, y), row, canvas.pixel(offsetX, offsetY + y));
        if (const int s = av_frame_make_writable(encoded.get()); s < 0) fail(DailyFailure::encoderRejected, s, "frame");
        const std::uint8_t* source[4] = {canvas.rgba.data(), nullptr, nullptr, nullptr};
        const int sourceStrides[4] = {size.width * 4, 0, 0, 0};
        sws_scale(toEncoder.get(), source, sourceStrides, 0, size.height, encoded->data, encoded->linesize);
        // The timestamp stays in the source time base, which the encoder also uses.
        encoded->pts = pts;
        writePackets(videoEncoder.get(), videoOut, encoded.get());
    }

    // Cuts the FIFO into encoder frames of frame_size samples, or 1024 when the encoder gives
    // none. With `flush`, the shorter remainder is sent too. Example: 2500 samples yield two
    // frames and leave 452 behind, or three frames with flush. audioPts advances by each frame's
    // count, so audio times run on without gaps.
    void drainAudio(bool flush) {
        AVCodecContext* a = audioEncoder.get();
        const int frameSize = a->frame_size > 0 ? a->frame_size : 1024;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            // A fresh buffer is taken for each frame, so a buffer the encoder may still reference
            // is never overwritten.
            av_frame_unref(audioFrame.get());
            audioFrame->format = a->sample_fmt;
            audioFrame->sample_rate = a->sample_rate;
            audioFrame->nb_samples = count;
            av_channel_layout_copy(&audioFrame->ch_layout, &a->ch_layout);
            if (const int s = av_frame_get_buffer(audioFrame.get(), 0); s < 0) fail(DailyFailure::encoderRejected, s, "audio frame");
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), count);
            audioFrame->pts = audioPts;
            audioPts += count;
            writePackets(a, audioOut, audioFrame.get());
        }
    }

    // Resamples one decoded frame into the FIFO, or with null the samples the resampler still
    // holds. Then it sends every full encoder frame that is ready.
    void audioSamples(const AVFrame* frame) {
        // The first timestamp is moved into 1/48000 units, and negatives become 0. Example: 500 at
        // time base 1/1000 becomes 24000. A frame with no timestamp starts the audio at 0.
        if (audioPts == AV_NOPTS_VALUE) {
            const std::int64_t first = frame ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
            audioPts = first == AV_NOPTS_VALUE ? 0
                                               : std::max<std::int64_t>(0, av_rescale_q(first, audioIn->time_base,
                                                                                        AVRational{1, aacSampleRate}));
        }
        // An upper bound on the output samples, including those the resampler has delayed.
        const int room = frame ? swr_get_out_samples(resampler.get(), frame->nb_samples) : swr_get_out_samples(resampler.get(), 0);
        if (room <= 0) return;
        std::uint8_t* planes[2] = {nullptr, nullptr};
        // A temporary planar stereo float buffer, freed once its samples are in the FIFO.
        if (av_samples_alloc(planes, nullptr, 2, room, AV_SAMPLE_FMT_FLTP, 0) < 0) throw std::bad_alloc();
        const int made = swr_convert(resampler.get(), planes, room, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                     frame ? frame->nb_samples : 0);
        if (made > 0) av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes), made);
        av_freep(&planes[0]);
        if (made < 0) fail(DailyFailure::incompleteDecode, made, "audio conversion");
        drainAudio(false);
    }

    // Sends a packet, or null to drain, then hands each decoded frame to the video or audio path.
    // AVERROR_EOF from send means the decoder is already draining, and its remaining frames are
    // still received.
    void decode(AVCodecContext* decoder, const AVPacket* packet, bool video) {
        const int sent = avcodec_send_packet(decoder, packet);
        if (sent < 0 && sent != AVERROR_EOF) fail(DailyFailure::incompleteDecode, sent, "decoder");
        FramePtr frame = makeFrame();
        for (;;) {
            const int status = avcodec_receive_frame(decoder, frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) fail(DailyFailure::incompleteDecode, status, "decoder");
            if (video) videoFrame(frame.get());
            else audioSamples(frame.get());
            // The frame is cleared before the next receive reuses it.
            av_frame_unref(frame.get());
        }
    }

    // Reads packets until end of file, checking for a cancel before each one. It then flushes in
    // order: video decoder, video encoder, audio decoder, resampler and FIFO, audio encoder. The
    // trailer and file close come last, after every encoder has delivered its final packets.
    void run() {
        PacketPtr packet = makePacket();
        for (;;) {
            checkCancelled();
            const int status = av_read_frame(input.get(), packet.get());
            if (status == AVERROR_EOF) break;
            if (status < 0) fail(DailyFailure::incompleteDecode, status, "reader");
            if (packet->stream_index == videoIn->index) decode(videoDecoder.get(), packet.get(), true);
            else if (audioIn && packet->stream_index == audioIn->index) decode(audioDecoder.get(), packet.get(), false);
            av_packet_unref(packet.get());
        }
        checkCancelled();
        decode(videoDecoder.get(), nullptr, true);
        writePackets(videoEncoder.get(), videoOut, nullptr);
        if (audioIn) {
            decode(audioDecoder.get(), nullptr, false);
            // The resampler and FIFO are flushed only if at least one audio frame arrived.
            if (audioPts != AV_NOPTS_VALUE) {
                audioSamples(nullptr);
                drainAudio(true);
            }
            writePackets(audioEncoder.get(), audioOut, nullptr);
        }
        if (const int s = av_write_trailer(output.get()); s < 0) fail(DailyFailure::didNotFinish, s, "trailer");
        if (const int s = avio_closep(&output->pb); s < 0) fail(DailyFailure::didNotFinish, s, "file");
    }
};

}  // namespace

// The order of these calls is required: each step uses what the one before it set up.
void writeDaily(const DailyRequest& request) {
    quietLogs();
    Transcode t(request);
    t.openSource();
    t.openOutput();
    t.start();
    t.run();
}

}  // namespace orvane::media
