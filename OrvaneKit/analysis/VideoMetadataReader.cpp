/*
 * Gathers a clip's technical facts for the rest of the analysis. inspect first gives every field
 * of VideoTechnicalMetadata a default, then overwrites the fields in turn from several sources:
 * the file system (size and dates), the media probe (duration, creation time, tags, first video
 * and first audio track), file-name rules for the camera label and drone hint, and the start
 * timecode. embeddedTimecode turns a sample of the movie's first timecode track into the frame
 * count at time zero, which EmbeddedTimecode::label prints. friendlyCodecName and saveJPEG are
 * standalone helpers, and nothing here keeps state between calls.
 */
#include "analysis/VideoMetadataReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Lowercase.h"
#include "platform/media/ByteSource.h"
#include "platform/media/IsoBmffTimecode.h"
#include "platform/media/JpegWriter.h"
#include "platform/media/MediaInfo.h"

namespace orvane::VideoMetadataReader {

namespace {

// Upper bound in seconds for both a timecode sample's counter value and its presentation time;
// anything larger is treated as unusable rather than wrapped into a label.
constexpr double maxTimecodeSeconds = 86'500;  // a day and a hundred seconds

// Changes only the bytes a to z, so multi-byte UTF-8 in file names passes through untouched;
// inspect uses it for its case-insensitive name and path tests.
std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool startsWith(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }

// A double that a 64-bit integer field can hold; nothing for NaN, infinities and values out of range.
std::optional<std::int64_t> wholeNumber(double value) {
    // The bounds sit just inside the int64 range (about ±9.22e18), so the cast cannot overflow;
    // any fraction is truncated toward zero.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

struct FileFacts {
    std::int64_t size = 0;
    std::optional<Date> created;
    std::optional<Date> modified;
};

// Returns nothing when statx fails. stx_mask reports which times the kernel could fill, and a time
// it left out stays empty, so callers need their own fallback.
std::optional<FileFacts> fileFacts(const std::string& path) {
    struct statx st{};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    FileFacts facts;
    facts.size = static_cast<std::int64_t>(st.stx_size);
    const auto seconds = [](const struct statx_timestamp& t) {
        return Date::fromUnixSeconds(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9);
    };
    if (st.stx_mask & STATX_BTIME) facts.created = seconds(st.stx_btime);
    if (st.stx_mask & STATX_MTIME) facts.modified = seconds(st.stx_mtime);
    return facts;
}

void makeAndModel(const std::vector<std::pair<std::string, std::string>>& tags, std::string& make, std::string& model) {
    // The common keys first; the last item that gives a value wins, even an empty one.
    for (const auto& [key, value] : tags) {
        if (key == "make" || key == "com.apple.quicktime.make") make = value;
        if (key == "model" || key == "com.apple.quicktime.model") model = value;
    }
    // A make or a model from the common keys ends the search, so a file with only a make keeps an
    // empty model instead of guessing one from another key.
    if (!make.empty() || !model.empty()) return;
    // Then every key that names a maker or a model, non-empty values only.
    for (const auto& [key, value] : tags) {
        // Lower-casing lets keys such as Make or DeviceManufacturer match; because of the else, a
        // key that contains both make and model sets only the make.
        const std::string lower = Unicode::lowercased(key);
        if (contains(lower, "make") || contains(lower, "manufacturer")) {
            if (!value.empty()) make = value;
        } else if (contains(lower, "model")) {
            if (!value.empty()) model = value;
        }
    }
}

}  // namespace

// A frame rate below 1 gives an all-zero label instead of dividing by zero; a negative count is
// printed as frame 0.
std::string EmbeddedTimecode::label() const {
    const std::int64_t n = framesPerSecond;
    if (n < 1) return dropFrame ? "00:00:00;00" : "00:00:00:00";
    std::int64_t f = frameNumber < 0 ? 0 : frameNumber;
    // Drop-frame renumbering skips the first 2 labels (4 at 60) of each minute except every tenth.
    // At 30: tenMinutes is 17982 and minute is 1798; frame 1800 gives q 0, r 1800, (1800-2)/1798 =
    // 1, so f becomes 1802 and the label 00:01:00;02. Other rates keep the plain count even with
    // the flag set.
    if (dropFrame && (n == 30 || n == 60)) {
        const std::int64_t dropped = n / 15;
        const std::int64_t tenMinutes = n * 600 - 9 * dropped;
        const std::int64_t minute = n * 60 - dropped;
        const std::int64_t q = f / tenMinutes;
        const std::int64_t r = f % tenMinutes;
        f = f + 9 * dropped * q + dropped * std::max<std::int64_t>(0, (r - dropped) / minute);
    }
    const long long hours = (f / (n * 3600)) % 24;
    const long long minutes = (f / (n * 60)) % 60;
    const long long seconds = (f / n) % 60;
    const long long frames = f % n;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%s%02lld", hours, minutes, seconds, dropFrame ? ";" : ":", frames);
    return text;
}

// The callback returns false to reject a sample and true only after storing a result, so found
// holds the last sample it accepted. An Error raised while reading the file is not caught here.
std::optional<EmbeddedTimecode> embeddedTimecode(const std::filesystem::path& file) {
    const media::FileByteSource source(file);
    std::optional<EmbeddedTimecode> found;
    media::visitFirstTimecodeTrack(source, [&](const media::TimecodeSample& sample) {
        if (!sample.description) return false;
        const media::TimecodeSampleDescription& d = *sample.description;
        std::size_t width = 0;
        if (d.format == media::fourCC("tc64")) width = 8;
        else if (d.format == media::fourCC("tmcd")) width = 4;
        else return false;
        if (sample.headSize < width) return false;
        std::uint64_t value = 0;
        // The counter is big-endian: bytes 00 00 01 2C read as 300.
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | sample.head[i];
        if (d.frameQuanta < 1) return false;  // 1 to 255 fits the 1 to 1000 the format allows
        // Seconds per timecode frame, e.g. 1001 over a time scale of 30000 is about 0.0334 s. A
        // zero time scale yields infinity or NaN, which the next line rejects.
        const double frameDuration = static_cast<double>(d.frameDuration) / static_cast<double>(d.timeScale);
        if (!std::isfinite(frameDuration) || !(frameDuration > 0)) return false;
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        if (!(static_cast<double>(value) * frameDuration <= maxTimecodeSeconds)) return false;
        const double pts = sample.presentationSeconds;
        if (!std::isfinite(pts) || std::fabs(pts) > maxTimecodeSeconds) return false;
        // The sample's presentation time in whole timecode frames; subtracting it moves the
        // counter back to time zero. At 25 frames a second, counter 300 at 2.0 s gives offset 50
        // and start 250.
        const std::optional<std::int64_t> offset = wholeNumber(std::round(pts / frameDuration));
        if (!offset) return false;
        const std::int64_t start = static_cast<std::int64_t>(value) - *offset;
        // A start before time zero is clamped to 0. Bit 0 of the description flags marks
        // drop-frame, and frameQuanta serves as the frame rate.
        found = EmbeddedTimecode{std::max<std::int64_t>(start, 0), frameDuration, d.frameQuanta, (d.flags & 1u) != 0};
        return true;
    });
    return found;
}

// Reads the four bytes most significant first, writes each as the UTF-8 character of the same
// number, then looks the result up in the table of known codes.
std::string friendlyCodecName(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFFu);
        // Each byte is the character of the same code point, written as UTF-8.
        if (byte < 0x80) text += static_cast<char>(byte);
        else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    static const std::pair<const char*, const char*> names[] = {
        {"ap4h", "ProRes 4444"},   {"ap4x", "ProRes 4444 XQ"}, {"apch", "ProRes 422 HQ"},     {"apcn", "ProRes 422"},
        {"apcs", "ProRes 422 LT"}, {"apco", "ProRes 422 Proxy"}, {"aprn", "ProRes RAW"},     {"aprh", "ProRes RAW"},
        {"hvc1", "HEVC / H.265"},  {"hev1", "HEVC / H.265"},   {"avc1", "H.264 / AVC"},       {"avc3", "H.264 / AVC"},
        {"xd5b", "XDCAM HD422"},   {"xd5c", "XDCAM HD422"},    {"xd59", "XDCAM HD422"},       {"AVdn", "DNxHD / DNxHR"},
    };
    for (const auto& [fourCharacters, name] : names)
        if (text == fourCharacters) return name;
    // Only space separators and tabs count as blank: U+0020, U+00A0 and the tab among single bytes.
    bool blank = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = (code >> shift) & 0xFFu;
        if (byte != 0x20 && byte != 0xA0 && byte != 0x09) blank = false;
    }
    // A code of four blank bytes reads as the generic Video; any other unknown code is shown as
    // its four characters.
    return blank ? "Video" : text;
}

// An empty path fails at once. A failed folder creation is ignored because the write then fails by
// itself; only Error from the writer becomes false.
bool saveJPEG(const media::Image& image, const std::filesystem::path& file, double quality) {
    if (file.empty()) return false;
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    try {
        media::writeJPEG(image, file, quality);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Every field gets a default first, so each later step may fail or be skipped and still leave a
// complete result: 1920 by 1080 at 24 fps, no channels at 48000 Hz, zero duration and size, and
// the current time.
VideoTechnicalMetadata inspect(const std::filesystem::path& file, std::string_view cardName) {
    VideoTechnicalMetadata m;
    m.codec = "Video";
    m.width = 1920;
    m.height = 1080;
    m.hasMeasuredSize = false;
    m.measuredFPS.reset();
    m.fps = 24;
    m.duration = 0;
    m.startTimecode = "00:00:00:00";
    m.captureDate = Date::now();
    m.audioChannels = 0;
    m.audioSampleRate = 48000;
    m.isDroneHint = false;
    m.fileSize = 0;

    const std::string path = file.string();
    if (!path.empty())
        if (const auto facts = fileFacts(path)) {
            m.fileSize = facts->size;
            m.captureDate = facts->created ? *facts->created : facts->modified ? *facts->modified : Date::now();
        }

    std::optional<media::MediaInfo> info;
    // An Error from the probe leaves info empty, and every probe-based step below is skipped.
    if (!path.empty()) try {
            info = media::probeMedia(path);
        } catch (const Error&) {
        }

    if (info && info->duration && std::isfinite(*info->duration)) m.duration = std::max(0.0, *info->duration);
    if (info && info->creationTime && std::isfinite(*info->creationTime)) m.captureDate = Date::fromUnixSeconds(*info->creationTime);

    std::string make;
    std::string model;
    if (info) makeAndModel(info->tags, make, model);

    std::string joined = make;
    if (!model.empty()) joined += (joined.empty() ? "" : " ") + model;
    const std::string name = asciiUpper(std::filesystem::path(path).filename().string());
    const std::string upperPath = asciiUpper(path);
    const std::string card(cardName);
    // The first matching rule sets the label: tagged make and model; DJI in the name or path,
    // which also sets the drone hint; M4ROOT or C0 names; A0 or B0 names; the card name alone.
    // Untagged /A/M4ROOT/CLIP/C0001.MP4 on card A gives Sony Cinema (A).
    if (!joined.empty()) {
        m.cameraLabel = joined;
    } else if (startsWith(name, "DJI_") || contains(upperPath, "DJI")) {
        m.cameraLabel = "DJI Aerial";
        m.isDroneHint = true;
    } else if (contains(upperPath, "M4ROOT") || startsWith(name, "C0")) {
        m.cameraLabel = "Sony Cinema (" + card + ")";
    } else if (startsWith(name, "A0") || startsWith(name, "B0")) {
        m.cameraLabel = "Cinema Roll (" + card + ")";
    } else {
        m.cameraLabel = card;
    }

    const std::string lowerJoined = Unicode::lowercased(joined);
    if (contains(lowerJoined, "dji") || contains(lowerJoined, "autel") || contains(lowerJoined, "skydio") ||
        startsWith(name, "DJI_") || contains(name, "DRONE") || contains(name, "AERIAL"))
        m.isDroneHint = true;

    if (info && !info->videoTracks.empty()) {
        media::VideoTrackInfo video = info->videoTracks.front();
        // hasMeasuredSize looks at the natural size, but width and height come from the display
        // size, rounded and at least 1; a non-finite display size keeps the default.
        m.hasMeasuredSize = video.naturalWidth > 0 && video.naturalHeight > 0;
        const auto [w, h] = video.displaySize();
        if (const auto width = wholeNumber(std::round(w))) m.width = std::max<std::int64_t>(*width, 1);
        if (const auto height = wholeNumber(std::round(h))) m.height = std::max<std::int64_t>(*height, 1);
        // The rate as a single-precision number, the way the file states it.
        const double rate = static_cast<double>(static_cast<float>(video.nominalFrameRate));
        if (rate > 0 && std::isfinite(rate)) {
            m.measuredFPS = rate;
            m.fps = rate;
        }
        if (video.fourCC != 0) m.codec = friendlyCodecName(video.fourCC);
    }

    if (info && !info->audioTracks.empty()) {
        const media::AudioTrackInfo& audio = info->audioTracks.front();
        m.audioChannels = std::max(audio.channels, 1);
        m.audioSampleRate = std::max(audio.sampleRate, 8000);
    }

    if (!path.empty()) try {
            // A file without a usable timecode, or one that raises Error while it is read, keeps
            // the 00:00:00:00 start.
            if (const auto timecode = embeddedTimecode(file)) m.startTimecode = timecode->label();
        } catch (const Error&) {
        }
    return m;
}

}  // namespace orvane::VideoMetadataReader
