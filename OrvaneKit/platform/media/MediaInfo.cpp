/*
 * Reads what a media container states about itself into a MediaInfo, without decoding any frame.
 * probeMedia opens the file through the shared FFmpeg helpers and takes the length from the
 * container, or else from the longest stream. It then copies the container tags, picks a creation
 * date and describes each video and audio stream. Each video stream's display matrix becomes the
 * six-number transform that rotationDegrees and displaySize read, so both methods depend on the
 * layout displayTransform produces.
 */
#include "platform/media/MediaInfo.h"

#include <algorithm>

#include <cmath>
#include <numbers>

#include "platform/media/detail/FFmpeg.h"

namespace orvane::media {

int VideoTrackInfo::rotationDegrees() const noexcept {
    // Only a and b matter here: they are where the unit x vector (1, 0) lands.
    const auto [a, b, c, d, tx, ty] = transform;
    (void)c;
    (void)d;
    (void)tx;
    (void)ty;
    // The angle the matrix turns the x axis by, in screen coordinates (y down), clockwise.
    const double angle = std::atan2(b, a) * 180.0 / std::numbers::pi;
    // A NaN entry in the matrix gives a NaN angle, which reports no turn.
    if (!std::isfinite(angle)) return 0;
    // Rounds to the nearest quarter turn and folds negatives into 0..3. For example b = 1, a = 0
    // gives 90° and turn 1 (90). b = -1 gives -90°, lround gives -1, -1 % 4 is -1, and adding 4
    // gives 3 (270).
    long turn = std::lround(angle / 90.0) % 4;
    if (turn < 0) turn += 4;
    return static_cast<int>(turn * 90);
}

std::pair<double, double> VideoTrackInfo::displaySize() const noexcept {
    const auto [a, b, c, d, tx, ty] = transform;
    (void)tx;
    (void)ty;
    const double w = naturalWidth;
    const double h = naturalHeight;
    // The absolute values give the bounding box of the turned picture whatever the signs. For
    // example, 1920 by 1080 with a = 0, b = 1, c = -1, d = 0 gives 1080 by 1920.
    return {std::fabs(a * w) + std::fabs(c * h), std::fabs(b * w) + std::fabs(d * h)};
}

namespace {

std::array<double, 6> displayTransform(const AVStream* stream) {
    const auto* m = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // A stream without the matrix is shown as stored, so the identity is returned.
    if (!m) return {1, 0, 0, 1, 0, 0};
    // FFmpeg's matrix is row-major 16.16 fixed point with (x y 1) multiplied on the left, as QuickTime stores it.
    const auto fixed = [](std::int32_t v) { return static_cast<double>(v) / 65536.0; };
    // The side data is nine values in a 3×3 grid. The third column (m[2], m[5], m[8]) is left out
    // of the six-number transform. A stored 65536 becomes 1.0.
    return {fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4]), fixed(m[6]), fixed(m[7])};
}

// FFmpeg marks an unknown rate with a zero part, so this gives 0 instead of dividing by zero. For
// example 30000/1001 gives 29.97, and 0/0 gives 0.
double rateOf(AVRational r) { return (r.num > 0 && r.den > 0) ? static_cast<double>(r.num) / r.den : 0.0; }

std::optional<double> parseDate(const char* text) {
    if (!text || !*text) return std::nullopt;
    std::int64_t micros = 0;
    // With the duration flag 0 the text is read as a date, giving microseconds since 1970.
    if (av_parse_time(&micros, text, 0) < 0) return std::nullopt;
    return static_cast<double>(micros) / 1e6;
}

}  // namespace

MediaInfo probeMedia(const std::filesystem::path& path) {
    const detail::InputPtr input = detail::openInput(path);
    MediaInfo info;
    // The container length is in AV_TIME_BASE units (microseconds), so 90000000 becomes 90 s.
    if (input->duration != AV_NOPTS_VALUE && input->duration >= 0) {
        info.duration = static_cast<double>(input->duration) / AV_TIME_BASE;
    } else {
        // Without a look inside (a WAVE file) only the streams know their length.
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* stream = input->streams[i];
            if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0) continue;
            // Stream lengths are in ticks of the stream's own time base. For example 480000 ticks
            // at 1/48000 give 10 s. The longest stream wins, and duration stays empty if no stream
            // states a length.
            const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            if (std::isfinite(seconds)) info.duration = std::max(info.duration.value_or(0), seconds);
        }
    }

    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // steps to the next one.
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(input->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) info.tags.emplace_back(tag->key, tag->value);

    const AVDictionaryEntry* quicktimeDate = av_dict_get(input->metadata, "com.apple.quicktime.creationdate", nullptr, 0);
    const AVDictionaryEntry* creation = av_dict_get(input->metadata, "creation_time", nullptr, 0);
    if (quicktimeDate) info.creationTime = parseDate(quicktimeDate->value);
    // The QuickTime date is preferred, and creation_time is used when that date is absent or does
    // not parse.
    if (!info.creationTime && creation) info.creationTime = parseDate(creation->value);

    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        // Attached pictures such as cover art are stored as video streams, so they are skipped.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            VideoTrackInfo video;
            video.fourCC = detail::streamFourCC(stream);
            video.naturalWidth = p->width;
            video.naturalHeight = p->height;
            video.transform = displayTransform(stream);
            video.nominalFrameRate = rateOf(stream->avg_frame_rate);
            if (video.nominalFrameRate <= 0) video.nominalFrameRate = rateOf(stream->r_frame_rate);
            const AVDictionaryEntry* entry = nullptr;
            while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
                video.tags.emplace_back(entry->key, entry->value);
            // The name functions can return null for a value they do not know, and that becomes an
            // empty string.
            const auto named = [](const char* name) { return std::string(name ? name : ""); };
            if (p->color_trc != AVCOL_TRC_UNSPECIFIED) video.colorTransfer = named(av_color_transfer_name(p->color_trc));
            if (p->color_primaries != AVCOL_PRI_UNSPECIFIED) video.colorPrimaries = named(av_color_primaries_name(p->color_primaries));
            if (p->color_space != AVCOL_SPC_UNSPECIFIED) video.colorMatrix = named(av_color_space_name(p->color_space));
            info.videoTracks.push_back(video);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The fields are filled in declaration order: codec code, channel count, sample rate.
            info.audioTracks.push_back({detail::streamFourCC(stream), p->ch_layout.nb_channels, p->sample_rate});
        }
    }
    return info;
}

}  // namespace orvane::media
