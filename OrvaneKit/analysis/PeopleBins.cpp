/*
 * Turns a clip's sampled frames into face tracks, and a shoot's tracks into people. scan decodes
 * sampled frames. For each frame with faces, collect matches every face's print to the nearest
 * unused track or starts a new one, and addSightings records where each placed face was, keyed by
 * track index. Once every frame is in, settleShortTracks folds wavering short tracks into longer
 * ones or drops glimpses, then compacts the vector, so sighting indices hold only until then.
 * cluster later gives each unassigned track of the shoot a person, and rename names people and
 * merges those whose names fold equal.
 */
#include "analysis/PeopleBins.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>

#include "analysis/VisualAnalyzerFrames.h"
#include "analysis/VisualAnalyzerVision.h"
#include "platform/core/Error.h"
#include "platform/core/Folding.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/core/Unicode.h"
#include "platform/vision/ImageCodec.h"

namespace orvane::PeopleBins {
namespace {

constexpr int kPortraitSide = 160;
constexpr double kPortraitQuality = 0.72;
constexpr std::size_t kReferencePrints = 8;

// Scales so the longer side is at most 160 and never enlarges; a 400 × 300 crop gives s = 0.4 and
// a 160 × 120 portrait, and each side stays at least 1 pixel.
std::optional<Bytes> portraitOf(const vision::RgbImage& crop) {
    const double s = std::min(static_cast<double>(kPortraitSide) / std::max(crop.width, crop.height), 1.0);
    const int w = std::max(static_cast<int>(s * crop.width), 1);
    const int h = std::max(static_cast<int>(s * crop.height), 1);
    return vision::encodeJpeg(crop.scaled(w, h), kPortraitQuality);
}

// True when any instant appears exactly in both tracks, meaning both faces were on one frame and
// cannot be the same person.
bool sharesTime(const FaceTrack& a, const FaceTrack& b) {
    for (double t : a.times) {
        if (std::find(b.times.begin(), b.times.end(), t) != b.times.end()) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<float>> vector(const vision::RgbImage& crop) { return vision::facePrint(crop); }

// Low byte first by shifting, whatever the host's byte order, so 1.0f (bits 0x3F800000) becomes 00
// 00 80 3F.
Bytes printBytes(const std::vector<float>& print) {
    Bytes bytes;
    bytes.reserve(print.size() * 4);
    for (float f : print) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return bytes;
}

float printDistance(const Bytes& a, const Bytes& b) noexcept {
    // Only `a` is checked for emptiness because equal sizes make `b` empty too; infinity is never
    // below kSameFaceDistance, so malformed prints never match.
    if (a.empty() || a.size() != b.size() || a.size() % 4 != 0) return std::numeric_limits<float>::infinity();
    auto floatAt = [](const Bytes& bytes, std::size_t i) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(bytes[i + k]) << (8 * k);
        return std::bit_cast<float>(bits);
    };
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        const float d = floatAt(a, i) - floatAt(b, i);
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::vector<std::optional<std::size_t>> collect(const vision::RgbImage& frame, const std::vector<vision::Rect>& boxes,
                                                double at, std::vector<FaceTrack>& tracks) {
    const double W = frame.width;
    const double H = frame.height;
    // Tracks already given a face in this frame, including ones begun here, so no track takes two
    // faces of one frame.
    std::set<Uuid> used;
    const std::size_t count = std::min(boxes.size(), kMaximumFacesPerFrame);
    // Sized to every box, so boxes past kMaximumFacesPerFrame or skipped below stay empty.
    std::vector<std::optional<std::size_t>> placed(boxes.size());
    for (std::size_t b = 0; b < count; ++b) {
        const vision::Rect& box = boxes[b];
        // The negated test also passes over a NaN width.
        if (!(box.width * W >= kMinimumFaceWidth)) continue;
        // The face in frame pixels (top-left origin), then grown by a quarter on every side.
        const double fx = box.minX() * W;
        // Boxes have a lower-left origin, so the top edge in pixels is (1 − maxY) × H.
        const double fy = (1 - box.maxY()) * H;
        const double fw = box.width * W;
        const double fh = box.height * H;
        // A face at x 100, 40 wide gives a crop from 90 to 150, clamped to the frame.
        const double left = std::max(fx - 0.25 * fw, 0.0);
        const double top = std::max(fy - 0.25 * fh, 0.0);
        const double right = std::min(fx + 1.25 * fw, W);
        const double bottom = std::min(fy + 1.25 * fh, H);
        if (!(right > left && bottom > top)) continue;
        // Floor of the start and ceil of the end cover every partly touched pixel: 90.4 to 150.2
        // becomes x 90, width 61.
        const vision::PixelRect cropRect{static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                                         static_cast<int>(std::ceil(right) - std::floor(left)),
                                         static_cast<int>(std::ceil(bottom) - std::floor(top))};
        const vision::RgbImage crop = frame.cropped(cropRect);
        if (crop.empty()) continue;
        // The face box relative to the crop, rounded, so the print is taken from the face inside
        // its margin.
        const vision::PixelRect faceInCrop{static_cast<int>(std::lround(fx - cropRect.x)),
                                           static_cast<int>(std::lround(fy - cropRect.y)),
                                           static_cast<int>(std::lround(fw)), static_cast<int>(std::lround(fh))};
        const auto print = vision::facePrint(crop, faceInCrop);
        if (!print) continue;
        Bytes candidate = printBytes(*print);

        // The nearest track not used this frame; strict < keeps the earlier index on ties.
        std::optional<std::size_t> best;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (used.contains(tracks[i].id)) continue;
            const float d = printDistance(candidate, tracks[i].printData);
            if (!best || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        // A match must be strictly closer than the threshold; the track keeps its first print and
        // portrait.
        if (best && bestDistance < kSameFaceDistance) {
            FaceTrack& track = tracks[*best];
            // Guards against recording one instant twice when two sample times decode to the same
            // frame.
            if (track.times.empty() || track.times.back() != at) track.times.push_back(at);
            used.insert(track.id);
            placed[b] = *best;
            continue;
        }
        // Anything unmatched begins a track whose print and portrait come from this face.
        FaceTrack track;
        track.id = Uuid::random();
        track.printData = std::move(candidate);
        track.portrait = portraitOf(crop);
        track.times = {at};
        used.insert(track.id);
        // The index the track will have once pushed.
        placed[b] = tracks.size();
        tracks.push_back(std::move(track));
    }
    return placed;
}

void addSightings(const std::vector<std::optional<std::size_t>>& placed, const std::vector<vision::Rect>& boxes,
                  double at, std::vector<Sighting>& sightings) {
    for (std::size_t b = 0; b < placed.size() && b < boxes.size(); ++b)
        if (placed[b]) sightings.push_back({*placed[b], at, boxes[b]});
}

// The sightings' track indices must refer to `tracks` as collect left them; afterwards dropped
// tracks are removed and later ones shift down.
void settleShortTracks(std::vector<FaceTrack>& tracks, const std::vector<Sighting>& sightings,
                       std::size_t framesLookedAt) {
    std::vector<std::vector<const Sighting*>> seen(tracks.size());
    std::vector<double> instants;
    for (const Sighting& s : sightings) {
        // Sightings naming no existing track are ignored.
        if (s.track >= tracks.size()) continue;
        seen[s.track].push_back(&s);
        instants.push_back(s.at);
    }
    // The step between frames looked at, from the instants that showed a face: "beside" a track's
    // frames is within one and a half steps of its first or last.
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    std::vector<double> steps;
    for (std::size_t i = 1; i < instants.size(); ++i) steps.push_back(instants[i] - instants[i - 1]);
    std::sort(steps.begin(), steps.end());
    // The median gap, the upper middle one when the count is even: instants 0, 2, 4, 10 give gaps
    // 2, 2, 6 and a step of 2, so beside means within 3 s. With fewer than two instants the step
    // is 0 and only the longer track's own span counts.
    const double step = steps.empty() ? 0 : steps[steps.size() / 2];

    // The closest sighting of a track to an instant, the first among ties; only called once that
    // track is known to have sightings.
    const auto nearestOf = [&](std::size_t track, double at) {
        const Sighting* nearest = nullptr;
        for (const Sighting* s : seen[track])
            if (!nearest || std::abs(s->at - at) < std::abs(nearest->at - at)) nearest = s;
        return nearest;
    };
    // Within a face's width and height of each other, centre to centre.
    const auto samePlace = [](const vision::Rect& a, const vision::Rect& b) {
        // Sums of the edges are twice the centres, so halving gives the centre distance.
        const double dx = std::abs((a.minX() + a.maxX()) - (b.minX() + b.maxX())) / 2;
        const double dy = std::abs((a.minY() + a.maxY()) - (b.minY() + b.maxY())) / 2;
        return dx <= std::max(a.width, b.width) && dy <= std::max(a.height, b.height);
    };
    // Every sighting of the short track must lie within the longer track's span widened by 1.5
    // steps and sit where the longer track's nearest sighting was; any shared instant rules the
    // pair out.
    const auto overlaps = [&](std::size_t shortTrack, std::size_t longer) {
        const FaceTrack& l = tracks[longer];
        if (l.times.empty() || seen[longer].empty() || sharesTime(tracks[shortTrack], l)) return false;
        const auto [first, last] = std::minmax_element(l.times.begin(), l.times.end());
        for (const Sighting* s : seen[shortTrack]) {
            if (s->at < *first - 1.5 * step || s->at > *last + 1.5 * step) return false;
            if (!samePlace(s->box, nearestOf(longer, s->at)->box)) return false;
        }
        return true;
    };

    // Shortest first, so that glimpses settle before the tracks they may join are weighed.
    std::vector<std::size_t> order(tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so tracks of equal length keep index order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return tracks[a].times.size() < tracks[b].times.size(); });
    std::vector<bool> drop(tracks.size(), false);
    for (const std::size_t i : order) {
        const std::size_t n = tracks[i].times.size();
        // Only tracks whose every time has a recorded sighting are weighed; others are left alone.
        if (n == 0 || seen[i].size() != n) continue;
        // The longest overlapping track, the earlier one among equals.
        std::optional<std::size_t> into;
        for (std::size_t j = 0; j < tracks.size(); ++j) {
            // Candidates must be strictly longer and not dropped; lengths include times already
            // merged in, so a track may absorb several glimpses.
            if (j == i || drop[j] || tracks[j].times.size() <= n || !overlaps(i, j)) continue;
            // Strict > keeps the earlier track among equally long ones.
            if (!into || tracks[j].times.size() > tracks[*into].times.size()) into = j;
        }
        if (into) {
            auto& times = tracks[*into].times;
            times.insert(times.end(), tracks[i].times.begin(), tracks[i].times.end());
            std::stable_sort(times.begin(), times.end());
            // The absorbed sightings move too, so later overlap checks against this track see
            // them.
            for (const Sighting* s : seen[i]) seen[*into].push_back(s);
            drop[i] = true;
        } else if (n <= kShortTrackFrames && 4 * n <= framesLookedAt) {
            drop[i] = true;
        }
    }
    // Compacts in place, keeping the survivors' order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (drop[i]) continue;
        if (kept != i) tracks[kept] = std::move(tracks[i]);
        ++kept;
    }
    tracks.resize(kept);
}

std::vector<FaceTrack> scan(const VideoClip& clip, const std::function<bool()>& isCancelled) {
    const auto path = clip.viewingURL().path();
    if (!path) throw Error::failure("Reconnect " + clip.fileName + " to index faces.");
    media::VideoFrameReader reader(*path);
    const double d = reader.duration();
    if (!std::isfinite(d) || d <= 0) throw Error::failure("Reconnect " + clip.fileName + " to index faces.");

    // Frames of at most 960 × 540, never enlarged.
    const double s = std::min({1.0, 960.0 / std::max(reader.width(), 1), 540.0 / std::max(reader.height(), 1)});
    const int w = std::max(1, static_cast<int>(std::lround(reader.width() * s)));
    const int h = std::max(1, static_cast<int>(std::lround(reader.height() * s)));

    std::vector<FaceTrack> tracks;
    std::vector<Sighting> sightings;
    int analysed = 0;
    for (double t : VisualAnalyzer::frameSampleTimes(d, 30)) {
        // Asked before each frame, so cancelling never waits more than one decode and detection.
        if (isCancelled && isCancelled()) throw Cancelled();
        std::optional<media::Image> decoded;
        try {
            // Any frame will do: the nearest one to the instant, however far.
            decoded = reader.frameNear(t, d, w, h);
        } catch (const Error&) {
            decoded.reset();
        }
        if (!decoded || decoded->empty()) continue;
        // Counts every decoded frame, with or without faces, which settleShortTracks uses as
        // frames looked at.
        ++analysed;
        const vision::RgbImage frame = VisualAnalyzer::rgbImage(*decoded);
        std::vector<vision::Rect> boxes;
        for (const auto& face : vision::detectFaces(frame)) boxes.push_back(face.boundingBox);
        // The decoded frame's own time rather than the sample instant, so faces seen on one frame
        // share one time.
        const double at = reader.lastFrameTime();
        if (!boxes.empty()) addSightings(collect(frame, boxes, at, tracks), boxes, at, sightings);
    }
    if (analysed == 0) throw Error::failure("No frames decoded in " + clip.fileName);
    settleShortTracks(tracks, sightings, static_cast<std::size_t>(analysed));
    return tracks;
}

void cluster(ShootSession& shoot) {
    // Works on a copy of the people, written back at the end.
    std::vector<ShootPerson> people = shoot.people.value_or(std::vector<ShootPerson>{});
    std::unordered_map<Uuid, std::vector<const Bytes*>> references;
    // Prints are referenced in place: tracks are never added or removed below, only their person set.
    for (const VideoClip& clip : shoot.clips) {
        if (!clip.faceTracks) continue;
        for (const FaceTrack& track : *clip.faceTracks) {
            if (!track.person) continue;
            auto& list = references[*track.person];
            // At most 8 reference prints per person, the first met in clip and track order.
            if (list.size() < kReferencePrints) list.push_back(&track.printData);
        }
    }
    for (VideoClip& clip : shoot.clips) {
        if (!clip.faceTracks) continue;
        auto& tracks = *clip.faceTracks;
        for (FaceTrack& track : tracks) {
            if (track.person) continue;
            std::set<Uuid> blocked;
            for (const FaceTrack& other : tracks) {
                // Includes tracks given a person earlier in this loop, since track.person is set
                // as it goes.
                if (&other != &track && other.person && sharesTime(track, other)) blocked.insert(*other.person);
            }
            const ShootPerson* best = nullptr;
            // Starting at the threshold means only distances strictly below it choose a person.
            float bestDistance = kSameFaceDistance;
            for (const ShootPerson& person : people) {
                if (blocked.contains(person.id)) continue;
                const auto found = references.find(person.id);
                if (found == references.end()) continue;
                for (const Bytes* print : found->second) {
                    const float d = printDistance(track.printData, *print);
                    if (d < bestDistance) {
                        best = &person;
                        bestDistance = d;
                    }
                }
            }
            Uuid chosen;
            if (best) {
                chosen = best->id;
            } else {
                chosen = Uuid::random();
                // A person that matches nothing is new and unnamed.
                people.push_back({chosen, std::nullopt});
            }
            track.person = chosen;
            auto& list = references[chosen];
            // The track's print becomes a reference, so later tracks in this pass can match the
            // person just chosen.
            if (list.size() < kReferencePrints) list.push_back(&track.printData);
        }
    }
    shoot.people = std::move(people);
}

void rename(const Uuid& person, std::string_view to, ShootSession& shoot) {
    // Does nothing when the shoot has no people or the person is unknown.
    if (!shoot.people) return;
    auto& people = *shoot.people;
    const auto target = std::find_if(people.begin(), people.end(), [&](const ShootPerson& p) { return p.id == person; });
    if (target == people.end()) return;

    std::string clean = Unicode::trimmedWhitespace(to);

    if (!clean.empty()) {
        const std::string folded = Unicode::foldedCaseAndDiacritics(clean);
        for (const ShootPerson& other : people) {
            if (other.id == person || !other.name) continue;
            // Names are compared after folding case and diacritics; the person's own name is
            // skipped.
            if (Unicode::foldedCaseAndDiacritics(*other.name) != folded) continue;
            const Uuid survivor = other.id;
            for (VideoClip& clip : shoot.clips) {
                if (!clip.faceTracks) continue;
                for (FaceTrack& track : *clip.faceTracks) {
                    // Every track of the shoot moves to the already named person, whose name stays
                    // as it was.
                    if (track.person == person) track.person = survivor;
                }
            }
            // The renamed person is removed and the loop left at once.
            people.erase(target);
            return;
        }
    }
    // An empty or all-whitespace name clears the name.
    if (clean.empty()) target->name.reset();
    else target->name = std::move(clean);
}

}  // namespace orvane::PeopleBins
