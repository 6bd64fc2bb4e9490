/*
 * Builds a synthetic movie from a MovieRecipe by encoding with FFmpeg. writeMovie creates the
 * output context through MovieOutput, naming it after the final path so the container follows its
 * extension. It then adds the optional video stream and one audio encoder per audio recipe, and
 * start writes the header into a staging file. After that, every video frame is encoded, then each
 * audio track in turn. Finally the output is finished and the staging file committed over the
 * target. All streams and tags have to exist before start writes the header.
 */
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
#include "platform/media/detail/MovieOutput.h"

namespace orvane::media {

using namespace detail;

namespace {

struct AudioOutput {
    CodecPtr codec;
    AVStream* stream = nullptr;
};

// Fills the first three bytes of every pixel: the first ramps across x and shifts 3 per frame, the
// second ramps down y, the third is constant. For example, at x = 10 in frame 2 the first byte is
// 46.
void defaultDraw(std::int64_t index, Image& frame) {
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>((x * 4 + index * 3) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y * 7) & 0xFF);
            p[2] = 128;
        }
}

void addVideo(MovieOutput& out, VideoOutput& video, const VideoTrackRecipe& v) {
    const AVCodec* encoder = out.videoEncoder(v.codec);
    // The time base is the inverse of the frame rate, so one tick is one frame and frame i gets
    // time i. For example 24000/1001 gives a time base of 1001/24000.
    video.open(out, encoder,
               VideoEncoding{.codec = v.codec,
                             .width = v.width,
                             .height = v.height,
                             .timeBase = AVRational{v.rateDenominator, v.rateNumerator},
                             .frameRate = AVRational{v.rateNumerator, v.rateDenominator},
                             .keyFrameInterval = v.keyFrameInterval,
                             .bitRate = v.bitRate});
    // Only a turn that is not a whole multiple of 360 writes a matrix, so an upright movie carries
    // none. A turn of -90 still writes one.
    if (v.rotationDegrees % 360 != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(video.stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
        if (!matrix) throw std::bad_alloc();
        // FFmpeg's setter takes the clockwise angle the player turns the picture by.
        av_display_rotation_set(matrix, static_cast<double>(v.rotationDegrees));
    }
    // The tag has to be on the stream before start writes the header.
    if (v.timecode) av_dict_set(&video.stream->metadata, "timecode", v.timecode->c_str(), 0);
}

AudioOutput addAudio(MovieOutput& out, const AudioTrackRecipe& a) {
    // Any codec other than aac is written as 16-bit little-endian PCM.
    const AVCodec* codec = avcodec_find_encoder(a.codec == AudioCodec::aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
    if (!codec) out.fail(AVERROR_ENCODER_NOT_FOUND, "audio encoder");
    AVFormatContext* oc = out.output.get();
    AVStream* stream = avformat_new_stream(oc, nullptr);
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!stream || !c) throw std::bad_alloc();
    // The AAC encoder takes planar float and PCM takes interleaved 16-bit; writeAudio fills frames
    // to match whichever was chosen.
    c->sample_fmt = a.codec == AudioCodec::aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    c->sample_rate = a.sampleRate;
    av_channel_layout_default(&c->ch_layout, a.channels);
    // One tick per sample, so a frame's time is its first sample's index.
    c->time_base = AVRational{1, a.sampleRate};
    // 64 kbit/s per channel, so stereo gets 128000.
    if (a.codec == AudioCodec::aac) c->bit_rate = 64000 * a.channels;
    // Containers that store codec setup once in the header need the encoder to emit it separately.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    out.check(avcodec_open2(c.get(), codec, nullptr), "audio encoder");
    out.check(avcodec_parameters_from_context(stream->codecpar, c.get()), "audio parameters");
    // The stream starts with the encoder's time base. The header may still change it, and encoding
    // rescales to the final one.
    stream->time_base = c->time_base;
    return {std::move(c), stream};
}

// Opens the staging file (when the container writes one) and writes the header.
void start(MovieOutput& out, const std::filesystem::path& file, const MovieRecipe& recipe) {
    AVFormatContext* oc = out.output.get();
    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if (recipe.ownerOnly) {
            // FFmpeg opens with the default mode; a file that already exists keeps its own.
            ::unlink(file.c_str());
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            // A failed create is reported through fail with the errno value.
            if (fd < 0) out.fail(AVERROR(errno), "file");
            ::close(fd);
        }
        const std::string url = out.openFile(file);
        // Moving the index to the front reads the written file back by the context's name.
        char* named = av_strdup(url.c_str());
        if (!named) throw std::bad_alloc();
        av_free(oc->url);
        oc->url = named;
    }
    AVDictionary* muxing = nullptr;
    if (recipe.fastStart) av_dict_set(&muxing, "movflags", "faststart", 0);
    // The option dictionary is freed before the result is checked, so it is released on failure
    // too.
    const int header = avformat_write_header(oc, &muxing);
    av_dict_free(&muxing);
    out.check(header, "header");
}

void writeVideo(MovieOutput& out, VideoOutput& video, const VideoTrackRecipe& v) {
    Image picture;
    for (std::int64_t i = 0; i < v.frameCount; ++i) {
        // A dropped index still advances i, so the next frame keeps its own time and a gap is
        // left. Each frame searches the whole dropped list.
        if (std::find(v.droppedFrames.begin(), v.droppedFrames.end(), i) != v.droppedFrames.end()) continue;
        // A fresh black image for every frame, so draw never sees the previous frame's pixels.
        picture = Image::filled(v.width, v.height, 0, 0, 0);
        if (v.draw) v.draw(i, picture);
        else defaultDraw(i, picture);
        video.write(out, picture, i);
    }
    video.flush(out);
}

void writeAudio(MovieOutput& out, AudioOutput& audio, const AudioTrackRecipe& a) {
    AVCodecContext* c = audio.codec.get();
    // Encoders that take any frame size report 0, and those get 1024 samples per frame.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    // The count of samples per channel; a trailing partial group is dropped. For example 96000
    // floats of stereo give 48000. max guards a zero channel count.
    const std::int64_t total = static_cast<std::int64_t>(a.samples.size()) / std::max(1, a.channels);
    FramePtr frame = makeFrame();
    for (std::int64_t start = 0; start < total; start += frameSize) {
        // The last frame may be shorter. For example 48000 samples at 1024 give 46 full frames,
        // then 896.
        const int count = static_cast<int>(std::min<std::int64_t>(frameSize, total - start));
        // Releases the previous frame's buffer before a new one is allocated for this count.
        av_frame_unref(frame.get());
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        frame->nb_samples = count;
        out.check(av_channel_layout_copy(&frame->ch_layout, &c->ch_layout), "audio frame");
        out.check(av_frame_get_buffer(frame.get(), 0), "audio frame");
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < a.channels; ++ch) {
                const float v = std::clamp(a.samples[static_cast<std::size_t>((start + i) * a.channels + ch)], -1.0f, 1.0f);
                // Planar float puts each channel in its own plane. Interleaved 16-bit puts all
                // channels in plane 0 at i × channels + ch.
                if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(frame->data[ch])[i] = v;
                else
                    reinterpret_cast<std::int16_t*>(frame->data[0])[i * a.channels + ch] =
                        static_cast<std::int16_t>(std::clamp(std::lrintf(v * 32768.0f), -32768L, 32767L));
            }
        // The time base is one tick per sample, so the time is the first sample's index.
        frame->pts = start;
        out.encode(c, audio.stream, frame.get());
    }
    // A null frame drains the encoder of the packets it still holds.
    out.encode(c, audio.stream, nullptr);
}

}  // namespace

void writeMovie(const std::filesystem::path& path, const MovieRecipe& recipe) {
    quietLogs();
    MovieOutput out{path, nullptr};
    FileSystem::StagingFile staging(path);
    out.create(nullptr, path.c_str());
    // Container tags must be set before the header is written.
    for (const auto& [key, value] : recipe.tags) av_dict_set(&out.output->metadata, key.c_str(), value.c_str(), 0);

    VideoOutput video;
    if (recipe.video) addVideo(out, video, *recipe.video);
    std::vector<AudioOutput> audio;
    for (const AudioTrackRecipe& a : recipe.audio) audio.push_back(addAudio(out, a));

    start(out, staging.path(), recipe);
    if (recipe.video) writeVideo(out, video, *recipe.video);
    // audio[k] was built from recipe.audio[k], so the two vectors line up.
    for (std::size_t k = 0; k < audio.size(); ++k) writeAudio(out, audio[k], recipe.audio[k]);
    out.finish();

    // commit returns a nonzero error number on failure, and the message is built from it.
    if (const int error = staging.commit())
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + path.filename().string() + ": " + std::generic_category().message(error) + ".",
                         path.string());
}

}  // namespace orvane::media
