/*
 * Decodes the sound of one audio track, or of every audio track mixed together, as interleaved
 * 32-bit float samples at the requested rate and channel count. Each chosen track has its own
 * decoder and resampler and a queue of converted frames that is placed on the shared output
 * timeline. A read asks nextBlock for a block. nextBlock calls pump to read one packet at a time
 * until the tracks hold enough frames, then sums the overlapping parts of every queue into the
 * block and discards what it has used. The constructor chooses the tracks and, for a bounded
 * range, seeks.
 */
#include "platform/media/AudioReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

namespace {

// The most frames one block holds; nextBlock waits for this many ready frames unless the input is
// used up or the range is done.
constexpr std::int64_t blockFrames = 4096;
// The end used when no length is given, and the "no limit yet" value in ready().
constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();
// Times are kept within about 30 years so that sample counts stay far inside 64 bits.
constexpr double maxSeconds = 1e9;

struct Track {
    int streamIndex = -1;
    AVStream* stream = nullptr;
    CodecPtr decoder;
    SwrPtr resampler;
    // Decoded, resampled samples not yet handed out; fifo[0] is the frame at `fifoStart`.
    std::vector<float> fifo;
    std::int64_t fifoStart = 0;
    // Set by the first append call, which fixes fifoStart; until then the track's place on the
    // timeline is unknown.
    bool positioned = false;
    // Set once the decoder and resampler were flushed at the end of the input.
    bool finished = false;

    // One past the last queued frame; the queue is interleaved, so its size is divided by the
    // channel count. For example, fifoStart 100 and 8192 floats with 2 channels gives 4196.
    std::int64_t fifoEnd(int channels) const { return fifoStart + static_cast<std::int64_t>(fifo.size()) / channels; }
};

}  // namespace

struct AudioReader::State {
    std::filesystem::path path;
    AudioReadOptions options;
    InputPtr input;
    std::vector<Track> tracks;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    std::int64_t next = 0;  // the next output frame, counted like fifoStart
    std::int64_t end = unbounded;
    // Set when av_read_frame reports the end of the file.
    bool inputDone = false;
    // Reused for each block; read(float) swaps it out, so it holds the caller's old storage
    // afterwards.
    std::vector<float> block;

    [[noreturn]] void fail(int status, const char* what) const {
        throw mediaError(MediaErrorCode::cannotDecode,
                         std::string(what) + " " + path.filename().string() + ": " + errorText(status) + ".", path.string());
    }

    // Returns null for a stream that is not decoded; pump drops that stream's packets.
    Track* trackFor(int streamIndex) {
        for (Track& t : tracks)
            if (t.streamIndex == streamIndex) return &t;
        return nullptr;
    }

    // Converts one decoded frame into the track's queue; a null frame flushes the resampler's held
    // samples. For a bounded range, the first frame's timestamp places the queue, so audio that
    // starts late keeps its offset. For example, pts 90000 in a 1/90000 time base is 1.0 s, and at
    // 48000 Hz fifoStart becomes 48000. Without a length, fifoStart stays 0 and the file starts at
    // output frame 0.
    void append(Track& t, const AVFrame* in) {
        const int channels = options.channels;
        if (!t.positioned) {
            t.positioned = true;
            if (options.length && in) {
                std::int64_t pts = in->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = in->pts;
                const double start = pts == AV_NOPTS_VALUE ? options.from : static_cast<double>(pts) * av_q2d(t.stream->time_base);
                // The clamp keeps the product within 64 bits: even 1e9 s at the highest allowed
                // rate of 1e6 Hz is 1e15 frames.
                t.fifoStart = static_cast<std::int64_t>(std::llround(std::clamp(start, -maxSeconds, maxSeconds) * options.sampleRate));
            }
        }
        const int inSamples = in ? in->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds. The queue grows by this
        // much here and is cut back to the real count below.
        const int room = swr_get_out_samples(t.resampler.get(), inSamples);
        if (room <= 0) return;
        const std::size_t old = t.fifo.size();
        t.fifo.resize(old + static_cast<std::size_t>(room) * channels);
        // AV_SAMPLE_FMT_FLT is packed, so one plane takes all channels.
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(t.fifo.data() + old)};
        const int made = swr_convert(t.resampler.get(), out, room, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                                     inSamples);
        if (made < 0) fail(made, "Cannot resample the sound of");
        t.fifo.resize(old + static_cast<std::size_t>(made) * channels);
    }

    // Takes frames until the decoder needs more input (EAGAIN) or is empty (EOF). Each frame is
    // unreferenced so the shared frame can be reused.
    void drainDecoder(Track& t) {
        for (;;) {
            const int received = avcodec_receive_frame(t.decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) fail(received, "Cannot decode the sound of");
            append(t, frame.get());
            av_frame_unref(frame.get());
        }
    }

    // Reads one packet and decodes it; at the end of the file flushes every track.
    void pump() {
        const int read = av_read_frame(input.get(), packet.get());
        // At the end of the file, a null packet tells each decoder to flush, and the resampler is
        // flushed too. A track that never produced a frame has nothing held and stays
        // unpositioned.
        if (read == AVERROR_EOF) {
            inputDone = true;
            for (Track& t : tracks) {
                const int sent = avcodec_send_packet(t.decoder.get(), nullptr);
                // AVERROR_EOF here means the decoder was already flushing, so it is not treated as
                // a failure.
                if (sent < 0 && sent != AVERROR_EOF) fail(sent, "Cannot decode the sound of");
                drainDecoder(t);
                if (t.positioned) append(t, nullptr);
                t.finished = true;
            }
            return;
        }
        if (read < 0) fail(read, "Cannot read");
        Track* t = trackFor(packet->stream_index);
        if (t) {
            const int sent = avcodec_send_packet(t->decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) fail(sent, "Cannot decode the sound of");
            drainDecoder(*t);
        } else {
            av_packet_unref(packet.get());
        }
    }

    // How far every track has delivered: a finished track never holds the others back.
    std::int64_t ready() const {
        std::int64_t upTo = unbounded;
        std::int64_t furthest = next;
        for (const Track& t : tracks) {
            const std::int64_t e = t.fifoEnd(options.channels);
            furthest = std::max(furthest, e);
            if (!t.finished) upTo = std::min(upTo, t.positioned ? e : next);
        }
        if (upTo == unbounded) upTo = furthest;
        return std::min(upTo, end);
    }

    // Returns true with `block` filled and `next` advanced, or false when nothing is left. Between
    // attempts it pumps one packet at a time.
    bool nextBlock() {
        const int channels = options.channels;
        for (;;) {
            const std::int64_t upTo = ready();
            const bool allDone = inputDone || next >= end;
            if (upTo - next >= blockFrames || (allDone && upTo > next)) {
                const std::int64_t count = std::min(upTo - next, blockFrames);
                // The block starts as zeros, so gaps and tracks that have ended add silence, and
                // the tracks are summed by +=.
                block.assign(static_cast<std::size_t>(count) * channels, 0.0f);
                for (Track& t : tracks) {
                    // Only the part of the track's queue that overlaps [next, next + count) is
                    // added.
                    const std::int64_t from = std::max(next, t.fifoStart);
                    const std::int64_t to = std::min(next + count, t.fifoEnd(channels));
                    for (std::int64_t f = from; f < to; ++f)
                        for (int c = 0; c < channels; ++c)
                            block[static_cast<std::size_t>((f - next) * channels + c)] +=
                                t.fifo[static_cast<std::size_t>((f - t.fifoStart) * channels + c)];
                    // Drop what is now behind the output position.
                    const std::int64_t drop = std::clamp<std::int64_t>(next + count - t.fifoStart, 0, t.fifoEnd(channels) - t.fifoStart);
                    t.fifo.erase(t.fifo.begin(), t.fifo.begin() + static_cast<std::ptrdiff_t>(drop * channels));
                    t.fifoStart += drop;
                }
                // Only a mix is clipped; a single track passes unchanged.
                if (tracks.size() > 1)
                    for (float& v : block) v = std::clamp(v, -1.0f, 1.0f);
                next += count;
                return true;
            }
            // When next has reached end, ready() is capped at end, so nothing is ready and this
            // returns false.
            if (allDone) return false;
            pump();
            // Samples before the requested start are dropped as they arrive.
            for (Track& t : tracks)
                if (t.positioned && t.fifoStart < next) {
                    const std::int64_t drop = std::min(next - t.fifoStart, t.fifoEnd(channels) - t.fifoStart);
                    t.fifo.erase(t.fifo.begin(), t.fifo.begin() + static_cast<std::ptrdiff_t>(drop * channels));
                    t.fifoStart += drop;
                }
        }
    }
};

AudioReader::AudioReader(const std::filesystem::path& path, const AudioReadOptions& options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    s.options = options;
    // The checks on rate and channel count keep the frame arithmetic and the buffer sizes within
    // bounds.
    if (options.sampleRate <= 0 || options.sampleRate > 1'000'000 || options.channels <= 0 || options.channels > 64)
        throw mediaError(MediaErrorCode::cannotDecode, "Invalid audio format requested for " + path.filename().string() + ".",
                         path.string());
    s.input = openInput(path);
    for (unsigned i = 0; i < s.input->nb_streams; ++i) {
        AVStream* st = s.input->streams[i];
        const bool audio = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        // With `first`, only the first audio stream is chosen. Every other stream is discarded so
        // the demuxer skips its packets.
        const bool wanted = audio && (options.tracks == AudioTracks::mixed || s.tracks.empty());
        if (!wanted) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        Track t;
        t.streamIndex = static_cast<int>(i);
        t.stream = st;
        t.decoder = openDecoder(st, path, 1);
        AVChannelLayout inLayout{};
        // A layout of unspecified order is replaced by the default layout for its channel count,
        // with at least 1 channel.
        if (t.decoder->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_copy(&inLayout, &t.decoder->ch_layout);
        else av_channel_layout_default(&inLayout, std::max(1, t.decoder->ch_layout.nb_channels));
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, options.channels);
        SwrContext* raw = nullptr;
        int status = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, options.sampleRate, &inLayout, t.decoder->sample_fmt,
                                         t.decoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // The track owns the context before any status check, so a throw below frees it with `t`.
        t.resampler.reset(raw);
        // A down-mix averages the channels instead of adding them past full scale.
        if (status >= 0) status = av_opt_set_double(raw, "rematrix_maxval", 1.0, 0);
        if (status >= 0) status = swr_init(raw);
        if (status < 0) s.fail(status, "Cannot convert the sound of");
        s.tracks.push_back(std::move(t));
    }
    // Without audio there is nothing to place or seek, and both reads return false.
    if (s.tracks.empty()) return;
    // `from` is used only together with a length. Non-finite values become 0. For example, from
    // 2.5 and length 10 at 48000 Hz give next 120000 and end 600000.
    if (options.length) {
        const double from = std::isfinite(options.from) ? std::clamp(options.from, 0.0, maxSeconds) : 0.0;
        const double length = std::isfinite(*options.length) ? std::clamp(*options.length, 0.0, maxSeconds) : 0.0;
        s.next = static_cast<std::int64_t>(std::llround(from * options.sampleRate));
        s.end = s.next + static_cast<std::int64_t>(std::llround(length * options.sampleRate));
        if (from > 0) {
            // The seek is in AV_TIME_BASE units with max_ts = ts, so it lands at or before the
            // start. If it fails, the reader rewinds to 0 and nextBlock's trimming discards the
            // early frames.
            const std::int64_t ts = static_cast<std::int64_t>(from * AV_TIME_BASE);
            if (avformat_seek_file(s.input.get(), -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0) < 0)
                av_seek_frame(s.input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
        }
    }
}

AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader&&) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&&) noexcept = default;

bool AudioReader::hasAudio() const noexcept { return !state_->tracks.empty(); }
const AudioReadOptions& AudioReader::options() const noexcept { return state_->options; }

// The swap hands over the block without copying.
bool AudioReader::read(std::vector<float>& samples) {
    samples.clear();
    if (state_->tracks.empty() || !state_->nextBlock()) return false;
    samples.swap(state_->block);
    return true;
}

bool AudioReader::read(std::vector<std::int16_t>& samples) {
    samples.clear();
    if (state_->tracks.empty() || !state_->nextBlock()) return false;
    samples.resize(state_->block.size());
    std::transform(state_->block.begin(), state_->block.end(), samples.begin(), [](float v) {
        if (!std::isfinite(v)) return std::int16_t{0};
        // Scales by 32768 and rounds to the nearest value. 1.0 becomes 32768 and is clamped to
        // 32767; -1.0 stays -32768. NaN and infinity become 0.
        const long scaled = std::lrintf(v * 32768.0f);
        return static_cast<std::int16_t>(std::clamp<long>(scaled, -32768, 32767));
    });
    return true;
}

// Concatenates every block, so it is empty for a file without audio. It throws like the
// constructor and read.
std::vector<float> decodeAudio(const std::filesystem::path& path, const AudioReadOptions& options) {
    AudioReader reader(path, options);
    std::vector<float> all;
    std::vector<float> block;
    while (reader.read(block)) all.insert(all.end(), block.begin(), block.end());
    return all;
}

}  // namespace orvane::media
