/*
 * Decodes one chosen audio track at a time into 16-bit interleaved blocks at a set rate, keeping
 * the track's own channel layout, so channels are never mixed. The constructor lists the audio
 * streams; open() picks one, rewinds and starts a fresh decoder. read() moves through a small
 * state machine: it reads packets, receives frames, and then, after the end of the file, drains
 * the decoder and flushes the resampler once. The resampler is rebuilt when the incoming format
 * changes. Frames flagged as damaged raise an error instead of being passed on.
 */
#include "platform/media/AudioTrackDecoder.h"

#include <cmath>
#include <limits>

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

struct AudioTrackDecoder::State {
    std::filesystem::path path;
    int sampleRate = 8000;
    // Stream indices of the audio streams in file order; a track number from open() indexes this
    // list.
    std::vector<int> streams;
    InputPtr input;
    int streamIndex = -1;
    AVStream* stream = nullptr;
    CodecPtr decoder;
    SwrPtr resampler;
    // The input channel count, rate and format the current resampler was built for.
    int resamplerChannels = 0;
    int resamplerRate = 0;
    int resamplerFormat = -1;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    // draining: the null packet has been sent. finished: the decoder has nothing more. flushed:
    // the resampler's tail has been handed out.
    bool draining = false;
    bool finished = false;
    bool flushed = false;

    [[noreturn]] void fail(int status, const char* what) const {
        throw mediaError(MediaErrorCode::cannotDecode,
                         std::string(what) + " " + path.filename().string() + ": " + errorText(status) + ".", path.string());
    }

    // Keeps the resampler while the frame's input format matches. Otherwise it builds a new one,
    // and replacing it drops whatever the old one still held.
    void setUpResampler(const AVFrame* f) {
        const int channels = f->ch_layout.nb_channels;
        if (resampler && channels == resamplerChannels && f->sample_rate == resamplerRate && f->format == resamplerFormat) return;
        AVChannelLayout inLayout{};
        if (f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_copy(&inLayout, &f->ch_layout);
        else av_channel_layout_default(&inLayout, channels);
        // The same layout out as in: every channel stays itself.
        AVChannelLayout outLayout{};
        av_channel_layout_copy(&outLayout, &inLayout);
        SwrContext* raw = nullptr;
        // The output is packed S16 at the decoder's rate, so block samples interleave
        // resamplerChannels values per frame.
        int status = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, sampleRate, &inLayout,
                                         static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        resampler.reset(raw);
        if (status >= 0) status = swr_init(raw);
        if (status < 0) fail(status, "Cannot convert the sound of");
        resamplerChannels = channels;
        resamplerRate = f->sample_rate;
        resamplerFormat = f->format;
    }

    // Resamples one decoded frame (or flushes the resampler when `f` is null) into `block`.
    void convert(const AVFrame* f, PcmBlock& block) {
        const int inSamples = f ? f->nb_samples : 0;
        double time = std::numeric_limits<double>::quiet_NaN();
        if (f) {
            std::int64_t pts = f->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = f->pts;
            // What the resampler still holds comes out first, so the block starts that much earlier.
            const double held = static_cast<double>(swr_get_delay(resampler.get(), sampleRate)) / sampleRate;
            if (pts != AV_NOPTS_VALUE) time = static_cast<double>(pts) * av_q2d(stream->time_base) - held;
        }
        const int room = swr_get_out_samples(resampler.get(), inSamples);
        block.channels = resamplerChannels;
        block.time = time;
        block.samples.clear();
        // An empty block still carries the channel count and time.
        if (room <= 0) return;
        block.samples.resize(static_cast<std::size_t>(room) * resamplerChannels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(block.samples.data())};
        const int made = swr_convert(resampler.get(), out, room, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                     inSamples);
        if (made < 0) fail(made, "Cannot resample the sound of");
        block.samples.resize(static_cast<std::size_t>(made) * resamplerChannels);
    }
};

// No track is open yet, so read() returns false until open() is called.
AudioTrackDecoder::AudioTrackDecoder(const std::filesystem::path& path, int sampleRate) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    if (sampleRate <= 0 || sampleRate > 1'000'000)
        throw mediaError(MediaErrorCode::cannotDecode, "Invalid audio format requested for " + path.filename().string() + ".",
                         path.string());
    s.sampleRate = sampleRate;
    s.input = openInput(path);
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        if (s.input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) s.streams.push_back(static_cast<int>(i));
}

AudioTrackDecoder::~AudioTrackDecoder() = default;
AudioTrackDecoder::AudioTrackDecoder(AudioTrackDecoder&&) noexcept = default;
AudioTrackDecoder& AudioTrackDecoder::operator=(AudioTrackDecoder&&) noexcept = default;

int AudioTrackDecoder::trackCount() const noexcept { return static_cast<int>(state_->streams.size()); }

void AudioTrackDecoder::open(int index) {
    State& s = *state_;
    // The message counts tracks from 1.
    if (index < 0 || index >= trackCount())
        throw mediaError(MediaErrorCode::cannotDecode, "No audio track " + std::to_string(index + 1) + " in " + s.path.filename().string() + ".",
                         s.path.string());
    s.streamIndex = s.streams[static_cast<std::size_t>(index)];
    for (unsigned i = 0; i < s.input->nb_streams; ++i)
        s.input->streams[i]->discard = static_cast<int>(i) == s.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // The seek targets the track's earliest time; if that fails, a byte seek to 0 rewinds.
    if (av_seek_frame(s.input.get(), s.streamIndex, std::numeric_limits<std::int64_t>::min(), AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(s.input.get(), -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
    s.stream = s.input->streams[s.streamIndex];
    s.decoder = openDecoder(s.stream, s.path, 1);
    // Clearing the resampler and the flags makes the new track start with a fresh resampler, a
    // full drain and one flush.
    s.resampler.reset();
    s.resamplerChannels = 0;
    s.draining = s.finished = s.flushed = false;
}

// Returns true only with samples in the block. It loops when a frame produces nothing, because the
// resampler may buffer it.
bool AudioTrackDecoder::read(PcmBlock& block) {
    State& s = *state_;
    block.samples.clear();
    if (!s.decoder) return false;
    for (;;) {
        if (s.finished) {
            // What the resampler still holds, once.
            if (s.flushed || !s.resampler) return false;
            s.flushed = true;
            s.convert(nullptr, block);
            return !block.samples.empty();
        }
        const int received = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (received == 0) {
            // Damaged data is reported rather than decoded around.
            if (s.frame->decode_error_flags != 0 || (s.frame->flags & AV_FRAME_FLAG_CORRUPT))
                s.fail(AVERROR_INVALIDDATA, "Cannot decode the sound of");
            const int channels = s.frame->ch_layout.nb_channels;
            if (channels <= 0) s.fail(AVERROR_INVALIDDATA, "Cannot decode the sound of");
            const bool first = !s.resampler;
            if (!first && channels != s.resamplerChannels) {
                // A layout change is the caller's to judge: hand over the frame count it now has.
                s.resampler.reset();
            }
            s.setUpResampler(s.frame.get());
            s.convert(s.frame.get(), block);
            av_frame_unref(s.frame.get());
            if (!block.samples.empty()) return true;
            continue;
        }
        // AVERROR_EOF and, while draining, EAGAIN both mean the decoder is done, so the next pass
        // flushes the resampler.
        if (received == AVERROR_EOF) {
            s.finished = true;
            continue;
        }
        if (received != AVERROR(EAGAIN)) s.fail(received, "Cannot decode the sound of");
        if (s.draining) {
            s.finished = true;
            continue;
        }
        const int got = av_read_frame(s.input.get(), s.packet.get());
        // At the end of the file, a null packet switches the decoder to draining.
        if (got == AVERROR_EOF) {
            s.draining = true;
            const int sent = avcodec_send_packet(s.decoder.get(), nullptr);
            if (sent < 0 && sent != AVERROR_EOF) s.fail(sent, "Cannot decode the sound of");
            continue;
        }
        if (got < 0) s.fail(got, "Cannot read");
        // Other streams' packets are dropped.
        if (s.packet->stream_index == s.streamIndex) {
            const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
            av_packet_unref(s.packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) s.fail(sent, "Cannot decode the sound of");
        } else {
            av_packet_unref(s.packet.get());
        }
    }
}

}  // namespace orvane::media
