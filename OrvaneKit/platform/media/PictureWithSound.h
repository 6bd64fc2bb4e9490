#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Error.h"
#include "platform/media/FrameMovieWriter.h"

namespace orvane::media {

// Writes a new QuickTime movie at `output` from two sources, without re-encoding: the first video
// track of `picture` from its start, and the first audio track of `sound` from `soundStart` seconds,
// each `length` seconds long and both placed at time 0. Nothing else is carried over: no other
// track, no tags, no timecode. PCM sound is cut to the sample; other sound at whole packets.
// Throws orvane::Error (Orvane.Media): cannotOpen for an input that cannot be read or lacks its
// track, cannotWrite when the movie cannot be written (a partial file is removed).
void copyPictureWithSound(const std::filesystem::path& picture, const std::filesystem::path& sound, double soundStart,
                          double length, const std::filesystem::path& output);

enum class MediaKind : std::uint8_t { video, audio };

// An edit of stored tracks, copied without re-encoding when exported: each track takes a stretch of
// the first track of its kind in one source, placed at time 0.
class PassthroughComposition {
public:
    // A new track of that kind; false when the composition already has one.
    bool addTrack(MediaKind kind);
    // The stretch of `source` from `start` for `length` seconds into the track of that kind. Throws
    // orvane::Error (Orvane.Media, cannotOpen) when there is no such track in the composition or the
    // source, or the stretch is empty.
    void insertTimeRange(MediaKind kind, const std::filesystem::path& source, double start, double length);

    struct Piece {
        MediaKind kind;
        std::optional<std::filesystem::path> source{};
        double start = 0;
        double length = 0;
    };
    const std::vector<Piece>& pieces() const noexcept { return pieces_; }

private:
    std::vector<Piece> pieces_;
};

// The export of a composition into a QuickTime movie.
class ExportSession {
public:
    virtual ~ExportSession() = default;
    // Writes the movie and returns when it is done, whatever the outcome.
    virtual void exportMovie() = 0;
    virtual WriterStatus status() const = 0;
    virtual std::optional<Error> error() const = 0;
};

// A passthrough export of a picture that starts at 0 and one stretch of sound; nothing when the
// composition is not such a pair, or QuickTime cannot carry one of its tracks unchanged.
std::unique_ptr<ExportSession> makePassthroughExportSession(const PassthroughComposition& composition,
                                                            const std::filesystem::path& output);

}  // namespace orvane::media
