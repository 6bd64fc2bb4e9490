#pragma once

#include <filesystem>

namespace orvane::media {

// Writes a new QuickTime movie at `output` from two sources, without re-encoding: the first video
// track of `picture` from its start, and the first audio track of `sound` from `soundStart` seconds,
// each `length` seconds long and both placed at time 0. Nothing else is carried over: no other
// track, no tags, no timecode. PCM sound is cut to the sample; other sound at whole packets.
// Throws orvane::Error (Orvane.Media): cannotOpen for an input that cannot be read or lacks its
// track, cannotWrite when the movie cannot be written (a partial file is removed).
void copyPictureWithSound(const std::filesystem::path& picture, const std::filesystem::path& sound, double soundStart,
                          double length, const std::filesystem::path& output);

}  // namespace orvane::media
