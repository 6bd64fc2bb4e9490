/*
 * Remuxes a picture track and a sound track from two files into one QuickTime movie without
 * decoding. copyPictureWithSound opens both inputs and sets up a Copier that owns the output
 * context. It adds one stream per source, writes the header, copies the picture stretch and then
 * the sound stretch, and writes the trailer. If anything fails once the file is open, the file is
 * removed. PassthroughComposition records the chosen sources and ranges.
 * makePassthroughExportSession accepts only the shape copyPictureWithSound can perform and hands
 * it to a PassthroughExport, which runs once and keeps its outcome.
 */
#include "platform/media/PictureWithSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {
using namespace detail;

namespace {

AVStream* firstStream(AVFormatContext* input, AVMediaType type) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) return stream;
    }
    return nullptr;
}

// A stream with no stated start is taken to start at 0.
std::int64_t origin(const AVStream* stream) { return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time; }

// Owns the output context and turns FFmpeg errors into cannotWrite errors. opened records whether
// a file may exist on disk that needs removing.
struct Copier {
    std::filesystem::path path;
    OutputPtr output;
    bool opened = false;

    [[noreturn]] void fail(int status, const std::string& what) const {
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + path.filename().string() + " (" + what + "): " + errorText(status) + ".", path.string());
    }
    void check(int status, const std::string& what) const {
        if (status < 0) fail(status, what);
    }
    AVStream* addStream(const AVStream* source, AVRational timeBase) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream) throw std::bad_alloc();
        check(avcodec_parameters_copy(stream->codecpar, source->codecpar), "stream parameters");
        // A tag from the source container may not suit QuickTime; 0 lets the muxer choose.
        stream->codecpar->codec_tag = 0;
        stream->time_base = timeBase;
        return stream;
    }
    void write(AVPacket* packet, AVRational from, AVStream* to) {
        // Rescales into the output stream's time base, which the header may have changed from the
        // one given in addStream.
        av_packet_rescale_ts(packet, from, to->time_base);
        packet->stream_index = to->index;
        // A byte position in the source means nothing in the output.
        packet->pos = -1;
        // Interleaved writing buffers and orders packets by time. That is why picture and sound
        // can be copied one after the other and still come out interleaved.
        check(av_interleaved_write_frame(output.get(), packet), "muxer");
    }
};

// Every packet of `stream` whose time lies in the first `length` seconds, moved to start at 0.
void copyPicture(Copier& copier, AVFormatContext* input, const AVStream* stream, AVStream* target, double length) {
    const std::int64_t start = origin(stream);
    // The end is measured in stream ticks. For example 10 s at 1/12800 gives 128000. The whole
    // input is read, and other streams' packets are dropped.
    const auto end = static_cast<std::int64_t>(std::llround(length / av_q2d(stream->time_base)));
    PacketPtr packet = makePacket();
    while (av_read_frame(input, packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream->index;
        // A packet without pts is placed by its dts.
        const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ours && at != AV_NOPTS_VALUE && at - start < end) {
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
            copier.write(packet.get(), stream->time_base, target);
        }
        av_packet_unref(packet.get());
    }
}

// The sound from `from` for `length` seconds, moved to start at 0. PCM packets are sliced to the
// sample, so the cut lands exactly where it was asked for.
void copySound(Copier& copier, AVFormatContext* input, const AVStream* stream, AVStream* target, double from, double length) {
    const AVCodecParameters* par = stream->codecpar;
    // Only codecs with a fixed sample size (PCM) give a nonzero size. For any other codec
    // frameBytes stays 0, and whole packets are copied instead.
    const int bits = av_get_exact_bits_per_sample(par->codec_id);
    const int channels = par->ch_layout.nb_channels;
    // Bytes per sample frame across all channels, e.g. 16-bit stereo gives 4.
    const int frameBytes = bits > 0 && channels > 0 ? bits / 8 * channels : 0;
    const int rate = par->sample_rate;
    // One tick per sample, so positions below count samples.
    const AVRational samples{1, rate > 0 ? rate : 1};
    const std::int64_t start = origin(stream);
    // The range is in samples. For example from 1.5 and length 2 at 48000 give 72000 up to 168000.
    const auto first = static_cast<std::int64_t>(std::llround(from * samples.den));
    const auto last = static_cast<std::int64_t>(std::llround((from + length) * samples.den));
    PacketPtr packet = makePacket();
    PacketPtr slice = makePacket();
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index != stream->index || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        // The packet's first sample, counted from the stream's start.
        const std::int64_t position = av_rescale_q(packet->pts - start, stream->time_base, samples);
        if (frameBytes > 0 && rate > 0) {
            const std::int64_t count = packet->size / frameBytes;
            const std::int64_t begin = std::max(position, first);
            // The overlap of the packet's samples with the wanted range. For example a packet at
            // 71000 holding 2048 samples gives 72000 to 73048, copying 1048 samples starting 1000
            // frames in.
            const std::int64_t stop = std::min(position + count, last);
            if (begin < stop) {
                copier.check(av_new_packet(slice.get(), static_cast<int>((stop - begin) * frameBytes)), "sound packet");
                std::memcpy(slice->data, packet->data + (begin - position) * frameBytes, static_cast<std::size_t>(slice->size));
                // Times are counted from the first wanted sample, so the sound starts at 0, and
                // the duration is the slice's sample count.
                slice->pts = slice->dts = begin - first;
                slice->duration = stop - begin;
                // Every PCM slice can be decoded on its own.
                slice->flags = AV_PKT_FLAG_KEY;
                copier.write(slice.get(), samples, target);
                av_packet_unref(slice.get());
            }
        } else if (position >= first && position < last) {
            // Whole packets are kept when their start is in range. Subtracting the origin plus the
            // start converted to stream ticks puts `from` at 0. The first kept packet may start
            // slightly after `from`, so its time is then a little above 0.
            const std::int64_t shift = av_rescale_q(first, samples, stream->time_base) + start;
            packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
            copier.write(packet.get(), stream->time_base, target);
        }
        av_packet_unref(packet.get());
    }
}

}  // namespace

void copyPictureWithSound(const std::filesystem::path& picture, const std::filesystem::path& sound, double soundStart,
                          double length, const std::filesystem::path& output) {
    quietLogs();
    InputPtr pictureInput = openInput(picture);
    InputPtr soundInput = openInput(sound);
    const AVStream* video = firstStream(pictureInput.get(), AVMEDIA_TYPE_VIDEO);
    if (!video) throw mediaError(MediaErrorCode::cannotOpen, picture.filename().string() + " has no picture.", picture.string());
    const AVStream* audio = firstStream(soundInput.get(), AVMEDIA_TYPE_AUDIO);
    if (!audio) throw mediaError(MediaErrorCode::cannotOpen, sound.filename().string() + " has no sound.", sound.string());

    Copier copier{output, nullptr};
    {
        AVFormatContext* raw = nullptr;
        // The QuickTime muxer is chosen by name, whatever the output's extension.
        copier.check(avformat_alloc_output_context2(&raw, nullptr, "mov", output.c_str()), "container");
        copier.output.reset(raw);
    }
    try {
        AVStream* videoOut = copier.addStream(video, video->time_base);
        const int rate = audio->codecpar->sample_rate;
        // One tick per sample when the rate is known, matching the sample-counted slices copySound
        // writes.
        AVStream* audioOut = copier.addStream(audio, rate > 0 ? AVRational{1, rate} : audio->time_base);
        copier.check(avio_open(&copier.output->pb, output.c_str(), AVIO_FLAG_WRITE), "file");
        // Set only after the file opened, so a failure before this never removes a file already at
        // `output`.
        copier.opened = true;
        copier.check(avformat_write_header(copier.output.get(), nullptr), "header");
        // The picture is copied in full before the sound; the muxer's interleaving buffer puts
        // them in time order.
        copyPicture(copier, pictureInput.get(), video, videoOut, length);
        copySound(copier, soundInput.get(), audio, audioOut, soundStart, length);
        copier.check(av_write_trailer(copier.output.get()), "trailer");
        copier.check(avio_closep(&copier.output->pb), "file");
    } catch (...) {
        const bool written = copier.opened;
        // The output context is released before the file is removed, and the original error is
        // rethrown.
        copier.output.reset();
        std::error_code ignored;
        if (written) std::filesystem::remove(output, ignored);
        throw;
    }
}

bool PassthroughComposition::addTrack(MediaKind kind) {
    // Only one track of each kind; a second request returns false and changes nothing.
    if (std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.kind == kind; })) return false;
    pieces_.push_back({.kind = kind});
    return true;
}

void PassthroughComposition::insertTimeRange(MediaKind kind, const std::filesystem::path& source, double start, double length) {
    const auto piece = std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.kind == kind; });
    const char* what = kind == MediaKind::video ? "picture" : "sound";
    // A track takes only one stretch, so a track that already has a source refuses another.
    if (piece == pieces_.end() || piece->source)
        throw mediaError(MediaErrorCode::cannotOpen, std::string("No ") + what + " track to insert into.", source.string());
    // The negated comparisons also reject NaN, e.g. a NaN start fails start >= 0. isfinite rejects
    // a range that reaches infinity.
    if (!(start >= 0) || !(length > 0) || !std::isfinite(start + length))
        throw mediaError(MediaErrorCode::cannotOpen, source.filename().string() + ": empty time range.", source.string());
    // The source is opened now so that a missing track is reported at insertion, not at export.
    InputPtr input = openInput(source);
    if (!firstStream(input.get(), kind == MediaKind::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO))
        throw mediaError(MediaErrorCode::cannotOpen, source.filename().string() + " has no " + what + ".", source.string());
    piece->source = source;
    piece->start = start;
    piece->length = length;
}

namespace {

class PassthroughExport final : public ExportSession {
public:
    PassthroughExport(PassthroughComposition::Piece picture, PassthroughComposition::Piece sound, std::filesystem::path output)
        : picture_(std::move(picture)), sound_(std::move(sound)), output_(std::move(output)) {}

    void exportMovie() override {
        // Runs once; later calls leave the recorded outcome as it is.
        if (status_ != WriterStatus::unknown) return;
        status_ = WriterStatus::writing;
        try {
            // The picture's length is used for both tracks, since the factory only accepts equal
            // lengths and a picture starting at 0.
            copyPictureWithSound(*picture_.source, *sound_.source, sound_.start, picture_.length, output_);
            status_ = WriterStatus::completed;
        } catch (const Error& e) {
            status_ = WriterStatus::failed;
            error_ = e;
        }
    }
    WriterStatus status() const override { return status_; }
    std::optional<Error> error() const override { return error_; }

private:
    PassthroughComposition::Piece picture_;
    PassthroughComposition::Piece sound_;
    std::filesystem::path output_;
    WriterStatus status_ = WriterStatus::unknown;
    std::optional<Error> error_;
};

// Whether the QuickTime muxer takes the first track of that kind of `source` as it is stored.
bool quickTimeCarries(const std::filesystem::path& source, AVMediaType type) {
    try {
        InputPtr input = openInput(source);
        const AVStream* stream = firstStream(input.get(), type);
        // avformat_query_codec returns 1 only when the muxer can store that codec; an unreadable
        // source counts as not carried.
        return stream && avformat_query_codec(av_guess_format("mov", nullptr, nullptr), stream->codecpar->codec_id,
                                              FF_COMPLIANCE_NORMAL) == 1;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

std::unique_ptr<ExportSession> makePassthroughExportSession(const PassthroughComposition& composition,
                                                            const std::filesystem::path& output) {
    const auto& pieces = composition.pieces();
    const auto find = [&](MediaKind kind) {
        return std::find_if(pieces.begin(), pieces.end(), [&](const auto& p) { return p.kind == kind && p.source; });
    };
    const auto picture = find(MediaKind::video);
    const auto sound = find(MediaKind::audio);
    // Two pieces, each with a source, are necessarily one picture and one sound, since addTrack
    // allows one per kind. The picture must start at 0 because the copy always takes it from its
    // start, and one length covers both tracks.
    if (pieces.size() != 2 || picture == pieces.end() || sound == pieces.end() || picture->start != 0 ||
        picture->length != sound->length)
        return nullptr;
    if (!quickTimeCarries(*picture->source, AVMEDIA_TYPE_VIDEO) || !quickTimeCarries(*sound->source, AVMEDIA_TYPE_AUDIO))
        return nullptr;
    // The pieces are copied, so later changes to the composition do not reach the session.
    return std::make_unique<PassthroughExport>(*picture, *sound, output);
}

}  // namespace orvane::media
