#include "platform/media/StreamCopy.h"

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

using namespace detail;

namespace {

const AVStream* firstVideo(const AVFormatContext* input, const std::filesystem::path& path) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return input->streams[i];
    throw mediaError(MediaErrorCode::cannotOpen, path.filename().string() + " has no video track.", path.string());
}

}  // namespace

void copyPictureWithTimecode(const std::filesystem::path& picture, const std::filesystem::path& destination,
                             const std::string& timecode, int timecodeRate) {
    InputPtr input = openInput(picture);
    const AVStream* source = firstVideo(input.get(), picture);
    const auto fail = [&](int code, const char* what) {
        throw mediaError(MediaErrorCode::cannotWrite,
                         "Cannot write " + destination.filename().string() + " (" + what + "): " + errorText(code) + ".",
                         destination.string());
    };

    AVFormatContext* raw = nullptr;
    if (const int status = avformat_alloc_output_context2(&raw, nullptr, "mov", nullptr); status < 0) fail(status, "container");
    OutputPtr output(raw);
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream) throw std::bad_alloc();
    if (const int status = avcodec_parameters_copy(stream->codecpar, source->codecpar); status < 0) fail(status, "video parameters");
    // The container picks its own tag for the codec.
    stream->codecpar->codec_tag = 0;
    stream->time_base = source->time_base;
    // The muxer counts the timecode track at the stream's stated rate.
    stream->avg_frame_rate = AVRational{timecodeRate, 1};
    av_dict_set(&stream->metadata, "timecode", timecode.c_str(), 0);

    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(destination, ignored);
    const std::string url = "file:" + (absolute.empty() ? destination : absolute).string();
    if (const int status = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE); status < 0) fail(status, "file");
    if (const int status = avformat_write_header(output.get(), nullptr); status < 0) fail(status, "header");

    PacketPtr packet = makePacket();
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0)
            throw mediaError(MediaErrorCode::cannotOpen, "Cannot read " + picture.filename().string() + ": " + errorText(status) + ".",
                             picture.string());
        if (packet->stream_index != source->index) {
            av_packet_unref(packet.get());
            continue;
        }
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), source->time_base, stream->time_base);
        packet->pos = -1;
        const int written = av_write_frame(output.get(), packet.get());
        av_packet_unref(packet.get());
        if (written < 0) fail(written, "picture");
    }
    if (const int status = av_write_trailer(output.get()); status < 0) fail(status, "trailer");
    if (const int status = avio_closep(&output->pb); status < 0) fail(status, "file");
}

std::vector<std::string> videoSamples(const std::filesystem::path& movie) {
    InputPtr input = openInput(movie);
    const AVStream* video = firstVideo(input.get(), movie);
    std::vector<std::string> samples;
    PacketPtr packet = makePacket();
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0)
            throw mediaError(MediaErrorCode::cannotOpen, "Cannot read " + movie.filename().string() + ": " + errorText(status) + ".",
                             movie.string());
        if (packet->stream_index == video->index)
            samples.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    return samples;
}

}  // namespace orvane::media
