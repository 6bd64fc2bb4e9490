#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Movies rewrapped without touching their pictures.
namespace orvane::media {

// Copies every sample of the first video track of `picture`, in decode order and unchanged, into
// a QuickTime movie at `destination` with a timecode track whose one sample says `timecode`
// ("HH:MM:SS:FF") counted at `timecodeRate` frames per second and lasts the whole picture. Throws
// orvane::Error (Orvane.Media): cannotOpen when `picture` cannot be read or has no video track,
// cannotWrite when the movie cannot be written; a partly written file is left in place.
void copyPictureWithTimecode(const std::filesystem::path& picture, const std::filesystem::path& destination,
                             const std::string& timecode, int timecodeRate);

// The samples of the movie's first video track as stored, in decode order. Throws orvane::Error
// (Orvane.Media, cannotOpen) when the file cannot be read or has no video track.
std::vector<std::string> videoSamples(const std::filesystem::path& movie);

}  // namespace orvane::media
