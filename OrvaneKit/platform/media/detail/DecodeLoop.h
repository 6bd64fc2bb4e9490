#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/detail/FFmpeg.h"

#include <filesystem>
#include <string>

namespace orvane::media::detail {

// One video track of an opened file and its decoder, for the frame readers.
struct DecodingTrack {
    std::filesystem::path path;
    InputPtr input;
    int streamIndex = -1;
    AVStream* stream = nullptr;
    CodecPtr decoder;
    PacketPtr packet = makePacket();
    bool draining = false;
    bool finished = false;

    // Opens the file and picks its first video track that is not a cover picture; the others are
    // not demuxed. No such track leaves `stream` empty.
    void open(const std::filesystem::path& file) {
        path = file;
        input = openInput(file);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* st = input->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                use(static_cast<int>(i));
                return;
            }
        }
    }

    // Decodes this stream only.
    void use(int index) {
        streamIndex = index;
        stream = input->streams[index];
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;
    }

    // The track's length in seconds, else the file's, else 0.
    double duration() const noexcept {
        if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (input->duration != AV_NOPTS_VALUE && input->duration > 0) return static_cast<double>(input->duration) / AV_TIME_BASE;
        return 0;
    }

    [[noreturn]] void fail(int status, const char* what) const {
        throw mediaError(MediaErrorCode::cannotDecode,
                         std::string(what) + " " + path.filename().string() + ": " + errorText(status) + ".", path.string());
    }

    // The next frame in decode order into `out`, feeding packets of this stream and draining the
    // decoder at the end of the file; false once every frame has come out.
    bool decodeNext(AVFrame* out) {
        while (!finished) {
            const int received = avcodec_receive_frame(decoder.get(), out);
            if (received == 0) return true;
            if (received == AVERROR_EOF) {
                finished = true;
                break;
            }
            if (received != AVERROR(EAGAIN)) fail(received, "Cannot decode a frame of");
            if (draining) {
                finished = true;
                break;
            }
            const int read = av_read_frame(input.get(), packet.get());
            if (read == AVERROR_EOF) {
                draining = true;
                const int sent = avcodec_send_packet(decoder.get(), nullptr);
                if (sent < 0 && sent != AVERROR_EOF) fail(sent, "Cannot decode a frame of");
                continue;
            }
            if (read < 0) fail(read, "Cannot read");
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) fail(sent, "Cannot decode a frame of");
            } else {
                av_packet_unref(packet.get());
            }
        }
        return false;
    }
};

}  // namespace orvane::media::detail
