/*
 * Copies a movie's stored video samples without decoding, with an optional timecode. PictureAsset
 * opens a movie and reports its video tracks, its length, and a SampleFormat holding a copy of the
 * first video stream's codec parameters and time base. makeSampleReader returns a PacketReader
 * that yields that stream's packets as Samples in their source time base. makeTimecodedMovieWriter
 * returns a CopyingWriter that writes appended samples into a hidden partial file beside the
 * destination and renames it on finish. The writer expects addTimecodeInput and startWriting
 * first, any appendTimecode before the first appendVideo (which writes the header), then
 * finishWriting or cancelWriting.
 */
#include "platform/media/StreamCopy.h"

#include <cstdio>
#include <system_error>
#include <unistd.h>

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

// Owns a copy of the codec parameters and frees it on destruction. formatDescriptions wraps it in
// a shared_ptr, so copies of a SampleFormat share one instance.
struct SampleFormatData {
    AVCodecParameters* parameters = nullptr;
    AVRational timeBase{1, 1};
    ~SampleFormatData() { avcodec_parameters_free(&parameters); }
};

namespace {

const AVStream* firstVideo(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return input->streams[i];
    return nullptr;
}

const AVStream* requireVideo(const AVFormatContext* input, const std::filesystem::path& path) {
    if (const AVStream* stream = firstVideo(input)) return stream;
    throw mediaError(MediaErrorCode::cannotOpen, path.filename().string() + " has no video track.", path.string());
}

[[noreturn]] void unreadable(const std::filesystem::path& path, int status) {
    throw mediaError(MediaErrorCode::cannotOpen, "Cannot read " + path.filename().string() + ": " + errorText(status) + ".",
                     path.string());
}

// "HH:MM:SS:FF" of a frame number counted `quanta` frames to a second.
std::string timecodeText(std::int64_t frame, std::uint32_t quanta) {
    // Widened so that q × 3600 is computed in 64 bits. For example frame 90061 at 25 gives
    // "01:00:02:11"; hours are not wrapped at 24.
    const std::int64_t q = quanta;
    char text[96];  // room for four 64-bit fields, so the text is never cut
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(frame / (q * 3600)),
                  static_cast<long long>(frame / (q * 60) % 60), static_cast<long long>(frame / q % 60),
                  static_cast<long long>(frame % q));
    return text;
}

class PacketReader final : public SampleReader {
public:
    explicit PacketReader(const std::filesystem::path& movie) : path_(movie), input_(openInput(movie)) {
        // A movie without a video track fails here, at construction, with cannotOpen.
        stream_ = requireVideo(input_.get(), movie);
    }
    bool startReading() override {
        started_ = true;
        return true;
    }
    std::optional<Sample> nextSample() override {
        // Yields nothing before startReading or after cancelReading.
        if (!started_ || cancelled_) return std::nullopt;
        PacketPtr packet = makePacket();
        for (;;) {
            const int status = av_read_frame(input_.get(), packet.get());
            // End of file ends the samples; any other read error throws cannotOpen.
            if (status == AVERROR_EOF) return std::nullopt;
            if (status < 0) unreadable(path_, status);
            if (packet->stream_index != stream_->index) {
                av_packet_unref(packet.get());
                continue;
            }
            // The bytes are copied into the Sample so they outlive the packet. The times stay in
            // the source stream's time base.
            Sample sample{.bytes = std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size)),
                          .presentation = packet->pts,
                          .decode = packet->dts,
                          .duration = packet->duration,
                          .key = (packet->flags & AV_PKT_FLAG_KEY) != 0};
            return sample;
        }
    }
    void cancelReading() override { cancelled_ = true; }

private:
    std::filesystem::path path_;
    InputPtr input_;
    const AVStream* stream_ = nullptr;
    bool started_ = false;
    bool cancelled_ = false;
};

class CopyingWriter final : public TimecodedMovieWriter {
public:
    CopyingWriter(std::filesystem::path destination, const SampleFormat& video)
        : path_(std::move(destination)),
          staging_(path_.parent_path() / ("." + path_.stem().string() + ".partial" + path_.extension().string())) {
        quietLogs();
        // A format without codec parameters is rejected with EINVAL.
        if (!video.data || !video.data->parameters) fail(AVERROR(EINVAL), "video format");
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr), "container");
        output_.reset(raw);
        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (!stream_) throw std::bad_alloc();
        check(avcodec_parameters_copy(stream_->codecpar, video.data->parameters), "video parameters");
        // The container picks its own tag for the codec.
        stream_->codecpar->codec_tag = 0;
        // The stream starts with the source's time base. The header may change it, so the source's
        // time base is kept separately for rescaling.
        stream_->time_base = video.data->timeBase;
        sourceTimeBase_ = video.data->timeBase;
    }
    // An unfinished writer removes its partial file when destroyed; a completed one leaves
    // everything as it is.
    ~CopyingWriter() override { cancelWriting(); }

    void addTimecodeInput(const TimecodeFormat& format) override { timecode_ = format; }

    bool startWriting() override {
        if (status_ != WriterStatus::unknown) return false;
        try {
            std::error_code ignored;
            const std::filesystem::path absolute = std::filesystem::absolute(staging_, ignored);
            // The "file:" prefix makes FFmpeg treat the whole text as a file path. A failed
            // absolute() falls back to the relative path.
            const std::string url = "file:" + (absolute.empty() ? staging_ : absolute).string();
            check(avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE), "file");
        } catch (const Error& e) {
            return failed(e);
        }
        status_ = WriterStatus::writing;
        return true;
    }

    WriterStatus status() const override { return status_; }
    std::optional<Error> error() const override { return error_; }

    bool appendTimecode(const TimecodeTrackSample& sample) override {
        // Accepted only while writing and before the header. The format must be set, the sample
        // must hold four bytes with the same quanta, and the duration must be positive.
        if (status_ != WriterStatus::writing || headerWritten_ || !timecode_ || sample.bytes.size() != 4 ||
            sample.format.quanta != timecode_->quanta || !(sample.duration > 0))
            return false;
        // Four bytes read big-endian as a signed frame number. For example 00 01 5F 90 gives
        // 90000, which is "01:00:00:00" at 25. A top bit set makes it negative, and it is refused.
        const std::int64_t frame = static_cast<std::int32_t>((std::uint32_t{sample.bytes[0]} << 24) | (std::uint32_t{sample.bytes[1]} << 16) |
                                                             (std::uint32_t{sample.bytes[2]} << 8) | std::uint32_t{sample.bytes[3]});
        if (frame < 0) return false;
        // The muxer writes the one timecode sample, lasting the whole track, from the stream's tags.
        stream_->avg_frame_rate = AVRational{static_cast<int>(timecode_->quanta), 1};
        av_dict_set(&stream_->metadata, "timecode", timecodeText(frame, timecode_->quanta).c_str(), 0);
        return true;
    }

    // There is no backpressure: the writer takes data whenever it is writing.
    bool videoReadyForMoreMediaData() const override { return status_ == WriterStatus::writing; }

    bool appendVideo(const Sample& sample) override {
        if (status_ != WriterStatus::writing) return false;
        try {
            // The header is written only with the first sample, so a timecode tag can still be
            // added until then.
            writeHeader();
            PacketPtr packet = makePacket();
            check(av_new_packet(packet.get(), static_cast<int>(sample.bytes.size())), "picture");
            std::copy(sample.bytes.begin(), sample.bytes.end(), packet->data);
            packet->pts = sample.presentation;
            packet->dts = sample.decode;
            packet->duration = sample.duration;
            if (sample.key) packet->flags |= AV_PKT_FLAG_KEY;
            packet->stream_index = stream_->index;
            // Rescales from the source's time base into the one the header settled on.
            av_packet_rescale_ts(packet.get(), sourceTimeBase_, stream_->time_base);
            // Packets go out unbuffered in the order given, so samples need to arrive in decode
            // order.
            check(av_write_frame(output_.get(), packet.get()), "picture");
        } catch (const Error& e) {
            return failed(e);
        }
        return true;
    }

    void finishWriting() override {
        if (status_ != WriterStatus::writing) return;
        try {
            // Finishing without any sample still writes a header, so the movie is complete though
            // empty.
            writeHeader();
            check(av_write_trailer(output_.get()), "trailer");
            check(avio_closep(&output_->pb), "file");
            std::error_code error;
            // The rename replaces any file already at the destination.
            std::filesystem::rename(staging_, path_, error);
            if (error)
                throw mediaError(MediaErrorCode::cannotWrite,
                                 "Cannot write " + path_.filename().string() + ": " + error.message() + ".", path_.string());
        } catch (const Error& e) {
            failed(e);
            return;
        }
        status_ = WriterStatus::completed;
    }

    void cancelWriting() override {
        // A completed writer is left alone; a failed one keeps its status while the partial file
        // is removed again.
        if (status_ == WriterStatus::completed) return;
        if (status_ == WriterStatus::writing || status_ == WriterStatus::unknown) status_ = WriterStatus::cancelled;
        removeStaging();
    }

private:
    [[noreturn]] void fail(int status, const std::string& what) const {
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + path_.filename().string() + " (" + what + "): " + errorText(status) + ".", path_.string());
    }
    void check(int status, const std::string& what) const {
        if (status < 0) fail(status, what);
    }
    // Returns false so that callers can return its result directly.
    bool failed(const Error& e) {
        status_ = WriterStatus::failed;
        error_ = e;
        removeStaging();
        return false;
    }
    void writeHeader() {
        if (headerWritten_) return;
        check(avformat_write_header(output_.get(), nullptr), "header");
        headerWritten_ = true;
    }
    void removeStaging() {
        // The file is closed before it is unlinked. The unlink result is ignored, since the file
        // may never have been created.
        if (output_ && output_->pb) avio_closep(&output_->pb);
        ::unlink(staging_.c_str());
    }

    const std::filesystem::path path_;
    const std::filesystem::path staging_;
    OutputPtr output_;
    AVStream* stream_ = nullptr;
    AVRational sourceTimeBase_{1, 1};
    std::optional<TimecodeFormat> timecode_;
    WriterStatus status_ = WriterStatus::unknown;
    std::optional<Error> error_;
    bool headerWritten_ = false;
};

}  // namespace

std::optional<TimecodeFormat> makeTimecodeFormat(std::int64_t frameDurationValue, std::int32_t frameDurationScale,
                                                 std::uint32_t quanta, std::uint32_t flags) {
    // The duration parts must be positive and quanta must lie in 1 to 255. For example 1001/30000
    // with quanta 30 is accepted.
    if (frameDurationValue <= 0 || frameDurationScale <= 0 || quanta == 0 || quanta > 255) return std::nullopt;
    return TimecodeFormat{frameDurationValue, frameDurationScale, quanta, flags};
}

struct PictureAsset::Impl {
    std::filesystem::path path;
    InputPtr input;
};

// The movie is opened at construction, so an unreadable file throws here.
PictureAsset::PictureAsset(const std::filesystem::path& movie) : impl_(std::make_unique<Impl>(Impl{movie, openInput(movie)})) {}

PictureAsset::~PictureAsset() = default;

std::size_t PictureAsset::videoTrackCount() const {
    std::size_t count = 0;
    for (unsigned i = 0; i < impl_->input->nb_streams; ++i) {
        const AVStream* stream = impl_->input->streams[i];
        // Counts every video stream except attached pictures, while the other members use only the
        // first.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) ++count;
    }
    return count;
}

std::vector<SampleFormat> PictureAsset::formatDescriptions() const {
    const AVStream* stream = firstVideo(impl_->input.get());
    // A stream with an unknown codec gives no format.
    if (!stream || stream->codecpar->codec_id == AV_CODEC_ID_NONE) return {};
    auto data = std::make_shared<SampleFormatData>();
    data->parameters = avcodec_parameters_alloc();
    if (!data->parameters) throw std::bad_alloc();
    if (const int status = avcodec_parameters_copy(data->parameters, stream->codecpar); status < 0) unreadable(impl_->path, status);
    data->timeBase = stream->time_base;
    return {SampleFormat{std::move(data)}};
}

double PictureAsset::duration() const {
    const AVFormatContext* input = impl_->input.get();
    // The container's length is preferred, then the first video stream's. A zero length counts as
    // none, and with neither stated the call throws.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) return static_cast<double>(input->duration) / AV_TIME_BASE;
    if (const AVStream* stream = firstVideo(input); stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    throw mediaError(MediaErrorCode::cannotOpen, impl_->path.filename().string() + " states no length.", impl_->path.string());
}

std::unique_ptr<SampleReader> makeSampleReader(const std::filesystem::path& movie) { return std::make_unique<PacketReader>(movie); }

std::unique_ptr<TimecodedMovieWriter> makeTimecodedMovieWriter(const std::filesystem::path& destination, const SampleFormat& video) {
    return std::make_unique<CopyingWriter>(destination, video);
}

// Reads the whole file and returns the bytes of each first-video-stream packet in file order, so
// memory grows with the file.
std::vector<std::string> videoSamples(const std::filesystem::path& movie) {
    InputPtr input = openInput(movie);
    const AVStream* video = requireVideo(input.get(), movie);
    std::vector<std::string> samples;
    PacketPtr packet = makePacket();
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) unreadable(movie, status);
        if (packet->stream_index == video->index)
            samples.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    return samples;
}

}  // namespace orvane::media
