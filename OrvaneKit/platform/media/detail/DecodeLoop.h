#pragma once

#include "platform/media/detail/FFmpeg.h"

namespace orvane::media::detail {

// The next frame of one stream in decode order into `out`, feeding packets of that stream and
// draining the decoder at the end of the file; false once every frame has come out. `State` holds
// `input`, `decoder`, `packet`, `streamIndex`, `draining`, `finished` and a `fail(status, what)`.
template <class State>
bool decodeNextFrame(State& s, AVFrame* out) {
    while (!s.finished) {
        const int received = avcodec_receive_frame(s.decoder.get(), out);
        if (received == 0) return true;
        if (received == AVERROR_EOF) {
            s.finished = true;
            break;
        }
        if (received != AVERROR(EAGAIN)) s.fail(received, "Cannot decode a frame of");
        if (s.draining) {
            s.finished = true;
            break;
        }
        const int read = av_read_frame(s.input.get(), s.packet.get());
        if (read == AVERROR_EOF) {
            s.draining = true;
            const int sent = avcodec_send_packet(s.decoder.get(), nullptr);
            if (sent < 0 && sent != AVERROR_EOF) s.fail(sent, "Cannot decode a frame of");
            continue;
        }
        if (read < 0) s.fail(read, "Cannot read");
        if (s.packet->stream_index == s.streamIndex) {
            const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
            av_packet_unref(s.packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) s.fail(sent, "Cannot decode a frame of");
        } else {
            av_packet_unref(s.packet.get());
        }
    }
    return false;
}

}  // namespace orvane::media::detail
