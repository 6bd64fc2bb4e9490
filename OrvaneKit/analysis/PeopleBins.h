#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/FaceTrack.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "platform/core/Base64.h"
#include "platform/core/Uuid.h"
#include "platform/vision/RgbImage.h"
#include "platform/vision/Vision.h"

// Faces of a clip become face tracks; the tracks of a shoot become its people, who can be named
// and merged; people and picture findings become a clip's search tags.
namespace orvane::PeopleBins {

// Two prints show the same face when their distance is strictly below this.
inline constexpr float kSameFaceDistance = 0.42f;
// Faces narrower than this many frame pixels are not followed: a face of 7 % of the height of a
// 360-line analysis frame (hairline to chin) is about 20 wide, the smallest the detector finds there.
inline constexpr double kMinimumFaceWidth = 18;
// A track seen on this many sampled frames or fewer is short: its print came from a glimpse.
inline constexpr std::size_t kShortTrackFrames = 2;
// Faces looked at per frame.
inline constexpr std::size_t kMaximumFacesPerFrame = 12;

// The print of a face crop whose face fills its middle two thirds, unit length; nothing when none can be made.
std::optional<std::vector<float>> vector(const vision::RgbImage& crop);

// A print as stored: its floats in order, little-endian, four bytes each.
Bytes printBytes(const std::vector<float>& print);

// Euclidean distance of two stored prints in 32-bit floats; +infinity when the first is empty, the
// byte counts differ or are not a multiple of 4.
float printDistance(const Bytes& a, const Bytes& b) noexcept;

// Folds the faces of one decoded frame into the clip's tracks. `boxes` are normalised with the origin
// at the lower left, in detector order; `at` is the frame's media time in seconds. Returns, for each
// box, the index in `tracks` of the track it joined or began, or nothing when it was passed over.
std::vector<std::optional<std::size_t>> collect(const vision::RgbImage& frame, const std::vector<vision::Rect>& boxes,
                                                double at, std::vector<FaceTrack>& tracks);

// A face that collect() placed: its track's index, the frame time and the box.
struct Sighting {
    std::size_t track = 0;
    double at = 0;
    vision::Rect box{};
};

// The sightings of one frame, from collect()'s result, appended to `sightings`.
void addSightings(const std::vector<std::optional<std::size_t>>& placed, const std::vector<vision::Rect>& boxes,
                  double at, std::vector<Sighting>& sightings);

// Once a clip's frames are all collected: a track that a longer one overlaps in time and place
// (seen between or beside its frames, where it was, never on the same frame) is that face with a
// print that wavered across the line between two faces, and its times join the longer track. A
// short track that overlaps none is dropped when the clip had at least four times as many frames
// looked at, so that a glimpse forms no person. Other tracks keep their order.
void settleShortTracks(std::vector<FaceTrack>& tracks, const std::vector<Sighting>& sightings,
                       std::size_t framesLookedAt);

// Face indexing of a clip analysed without faces: up to 30 frames of its viewing media, each at most
// 960 × 540. Throws the media's opening error unchanged, orvane::Error from Error::failure when the
// clip has no usable duration ("Reconnect … to index faces.") or no frame decodes ("No frames decoded
// in …"), and orvane::Cancelled when `isCancelled` says so (asked before every frame).
std::vector<FaceTrack> scan(const VideoClip& clip, const std::function<bool()>& isCancelled = {});

// Gives every track without a person one: the best-matching existing person of the shoot, or a new one.
void cluster(ShootSession& shoot);

// Names a person; a name equal to another person's (case and accents aside) merges this person into that one.
void rename(const Uuid& person, std::string_view to, ShootSession& shoot);

}  // namespace orvane::PeopleBins
