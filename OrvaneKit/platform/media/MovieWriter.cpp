#include "platform/media/MovieWriter.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/StagingFile.h"
#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

namespace {

struct Writer {
    std::filesystem::path path;
    OutputPtr output;

    [[noreturn]] void fail(int status, const std::string& what) const {
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + path.filename().string() + " (" + what + "): " + errorText(status) + ".", path.string());
    }
    void check(int status, const std::string& what) const {
        if (status < 0) fail(status, what);
    }

    // Sends one frame (or the flush, when null) and writes every packet the encoder hands back.
    void encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        check(avcodec_send_frame(codec, frame), "encoder");
        PacketPtr packet = makePacket();
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status, "encoder");
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(output.get(), packet.get()), "muxer");
        }
    }
};

void defaultDraw(std::int64_t index, Image& frame) {
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>((x * 4 + index * 3) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y * 7) & 0xFF);
            p[2] = 128;
        }
}

const char* encoderName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264: return "libx264";
        case VideoCodec::hevc: return "libx265";
        case VideoCodec::proresProxy: return "prores_ks";
    }
    return "";
}

}  // namespace

void writeMovie(const std::filesystem::path& path, const MovieRecipe& recipe) {
    quietLogs();
    Writer w{path, nullptr};
    FileSystem::StagingFile staging(path);
    {
        AVFormatContext* raw = nullptr;
        w.check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()), "container");
        w.output.reset(raw);
    }
    AVFormatContext* oc = w.output.get();
    for (const auto& [key, value] : recipe.tags) av_dict_set(&oc->metadata, key.c_str(), value.c_str(), 0);

    CodecPtr videoCodec;
    AVStream* videoStream = nullptr;
    if (recipe.video) {
        const VideoTrackRecipe& v = *recipe.video;
        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(v.codec));
        if (!codec) w.fail(AVERROR_ENCODER_NOT_FOUND, encoderName(v.codec));
        videoStream = avformat_new_stream(oc, nullptr);
        videoCodec.reset(avcodec_alloc_context3(codec));
        if (!videoStream || !videoCodec) throw std::bad_alloc();
        AVCodecContext* c = videoCodec.get();
        c->width = v.width;
        c->height = v.height;
        c->time_base = AVRational{v.rateDenominator, v.rateNumerator};
        c->framerate = AVRational{v.rateNumerator, v.rateDenominator};
        c->pix_fmt = v.codec == VideoCodec::proresProxy ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        if (v.keyFrameInterval > 0) c->gop_size = v.keyFrameInterval;
        if (v.bitRate > 0) c->bit_rate = v.bitRate;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        switch (v.codec) {
            case VideoCodec::h264: av_dict_set(&options, "preset", "ultrafast", 0); break;
            case VideoCodec::hevc:
                av_dict_set(&options, "preset", "ultrafast", 0);
                av_dict_set(&options, "x265-params", "log-level=none", 0);
                break;
            case VideoCodec::proresProxy: av_dict_set(&options, "profile", "proxy", 0); break;
        }
        const int opened = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        w.check(opened, "video encoder");
        w.check(avcodec_parameters_from_context(videoStream->codecpar, c), "video parameters");
        videoStream->time_base = c->time_base;
        videoStream->avg_frame_rate = c->framerate;
        // QuickTime players expect HEVC tagged hvc1 (parameter sets in the sample description).
        if (v.codec == VideoCodec::hevc) videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        if (v.rotationDegrees % 360 != 0) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
            if (!matrix) throw std::bad_alloc();
            // FFmpeg's setter takes the clockwise angle the player turns the picture by.
            av_display_rotation_set(matrix, static_cast<double>(v.rotationDegrees));
        }
        if (v.timecode) av_dict_set(&videoStream->metadata, "timecode", v.timecode->c_str(), 0);
    }

    std::vector<std::pair<CodecPtr, AVStream*>> audio;
    for (const AudioTrackRecipe& a : recipe.audio) {
        const AVCodec* codec = avcodec_find_encoder(a.codec == AudioCodec::aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
        if (!codec) w.fail(AVERROR_ENCODER_NOT_FOUND, "audio encoder");
        AVStream* stream = avformat_new_stream(oc, nullptr);
        CodecPtr c(avcodec_alloc_context3(codec));
        if (!stream || !c) throw std::bad_alloc();
        c->sample_fmt = a.codec == AudioCodec::aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        c->sample_rate = a.sampleRate;
        av_channel_layout_default(&c->ch_layout, a.channels);
        c->time_base = AVRational{1, a.sampleRate};
        if (a.codec == AudioCodec::aac) c->bit_rate = 64000 * a.channels;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        w.check(avcodec_open2(c.get(), codec, nullptr), "audio encoder");
        w.check(avcodec_parameters_from_context(stream->codecpar, c.get()), "audio parameters");
        stream->time_base = c->time_base;
        audio.emplace_back(std::move(c), stream);
    }

    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        std::error_code ignored;
        const std::filesystem::path absolute = std::filesystem::absolute(staging.path(), ignored);
        const std::string url = "file:" + (absolute.empty() ? staging.path() : absolute).string();
        if (recipe.ownerOnly) {
            // FFmpeg opens with the default mode; a file that already exists keeps its own.
            ::unlink(staging.path().c_str());
            const int fd = ::open(staging.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) w.fail(AVERROR(errno), "file");
            ::close(fd);
        }
        w.check(avio_open(&oc->pb, url.c_str(), AVIO_FLAG_WRITE), "file");
        // Moving the index to the front reads the written file back by the context's name.
        char* named = av_strdup(url.c_str());
        if (!named) throw std::bad_alloc();
        av_free(oc->url);
        oc->url = named;
    }
    AVDictionary* muxing = nullptr;
    if (recipe.fastStart) av_dict_set(&muxing, "movflags", "faststart", 0);
    const int header = avformat_write_header(oc, &muxing);
    av_dict_free(&muxing);
    w.check(header, "header");

    if (recipe.video) {
        const VideoTrackRecipe& v = *recipe.video;
        AVCodecContext* c = videoCodec.get();
        FramePtr frame = makeFrame();
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        w.check(av_frame_get_buffer(frame.get(), 0), "video frame");
        SwsPtr scaler(sws_getContext(v.width, v.height, AV_PIX_FMT_RGBA, v.width, v.height, c->pix_fmt, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr));
        if (!scaler) w.fail(AVERROR(EINVAL), "video conversion");
        Image picture;
        for (std::int64_t i = 0; i < v.frameCount; ++i) {
            if (std::find(v.droppedFrames.begin(), v.droppedFrames.end(), i) != v.droppedFrames.end()) continue;
            picture = Image::filled(v.width, v.height, 0, 0, 0);
            if (v.draw) v.draw(i, picture);
            else defaultDraw(i, picture);
            w.check(av_frame_make_writable(frame.get()), "video frame");
            const std::uint8_t* planes[1] = {picture.rgba.data()};
            const int strides[1] = {v.width * 4};
            sws_scale(scaler.get(), planes, strides, 0, v.height, frame->data, frame->linesize);
            frame->pts = i;
            w.encode(c, videoStream, frame.get());
        }
        w.encode(c, videoStream, nullptr);
    }

    for (std::size_t k = 0; k < audio.size(); ++k) {
        const AudioTrackRecipe& a = recipe.audio[k];
        AVCodecContext* c = audio[k].first.get();
        const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        const std::int64_t total = static_cast<std::int64_t>(a.samples.size()) / std::max(1, a.channels);
        FramePtr frame = makeFrame();
        for (std::int64_t start = 0; start < total; start += frameSize) {
            const int count = static_cast<int>(std::min<std::int64_t>(frameSize, total - start));
            av_frame_unref(frame.get());
            frame->format = c->sample_fmt;
            frame->sample_rate = c->sample_rate;
            frame->nb_samples = count;
            w.check(av_channel_layout_copy(&frame->ch_layout, &c->ch_layout), "audio frame");
            w.check(av_frame_get_buffer(frame.get(), 0), "audio frame");
            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < a.channels; ++ch) {
                    const float v = std::clamp(a.samples[static_cast<std::size_t>((start + i) * a.channels + ch)], -1.0f, 1.0f);
                    if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(frame->data[ch])[i] = v;
                    else
                        reinterpret_cast<std::int16_t*>(frame->data[0])[i * a.channels + ch] =
                            static_cast<std::int16_t>(std::clamp(std::lrintf(v * 32768.0f), -32768L, 32767L));
                }
            frame->pts = start;
            w.encode(c, audio[k].second, frame.get());
        }
        w.encode(c, audio[k].second, nullptr);
    }

    w.check(av_write_trailer(oc), "trailer");
    if (oc->pb) w.check(avio_closep(&oc->pb), "file");
    if (const int error = staging.commit())
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + path.filename().string() + ": " + std::generic_category().message(error) + ".",
                         path.string());
}

}  // namespace orvane::media
