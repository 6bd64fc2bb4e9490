/*
 * Computes VideoClip's derived values from its own fields: which copy of the media to open, the
 * clean range and its trim summary, whether the clip is garbage, and labels for verification,
 * resolution, frame rate and slate. Only the two URL choices touch the file system, probing each
 * candidate in turn.
 */
#include "model/VideoClip.h"

#include "model/ClipEditorial.h"
#include "platform/fs/FileAccess.h"

#include <cmath>

#include <fmt/format.h>

namespace orvane {

namespace {

// Anything at the URL's path, following symbolic links.
bool entryExists(const Url& url) {
    const auto path = url.path();
    return path && FileSystem::entryKind(*path).has_value();
}

bool readableFile(const Url& url) {
    const auto path = url.path();
    return path && FileSystem::isReadable(*path);
}

}  // namespace

VideoClip VideoClip::make(VideoClip fields) {
    if (fields.relativeCardPath.empty()) fields.relativeCardPath = fields.fileName;
    // The negated test also catches NaN bounds. For example, cleanIn 0, cleanOut 0 and duration
    // 12.5 leave cleanOut at 12.5.
    if (!(fields.cleanIn < fields.cleanOut)) fields.cleanOut = fields.duration;
    return fields;
}

Url VideoClip::playbackURL() const {
    // The order is the priority. An unset URL, one without a path, or one with nothing there is
    // skipped, and the source is returned unchecked.
    for (const auto* candidate : {&relinkedURL, &primaryCopyURL, &backupCopyURL})
        if (*candidate && entryExists(**candidate)) return **candidate;
    return sourceURL;
}

Url VideoClip::viewingURL() const {
    if (decodedCompanion && readableFile(*decodedCompanion)) return *decodedCompanion;
    return playbackURL();
}

double VideoClip::cleanDuration() const noexcept {
    const double d = cleanOut - cleanIn;
    return d >= 0 ? d : 0;
}

bool VideoClip::isGarbage() const noexcept {
    // The garbage bin wins over any decision, even keep or bestTake. Only an unmarked clip falls
    // back to its flags, and one fatal flag is enough.
    if (bin == ShotBin::garbage) return true;
    switch (decision) {
        case CullDecision::reject: return true;
        case CullDecision::keep:
        case CullDecision::bestTake: return false;
        case CullDecision::unmarked:
            for (const auto f : flags)
                if (isFatalGarbage(f)) return true;
            return false;
    }
    return false;
}

std::string VideoClip::editorialName() const {
    std::string name = fileName;
    if (!slate) return name;
    // Empty slate fields are dropped, so a slate holding only take 3 gives "A001C003.MOV · Take
    // 3".
    for (const auto& [label, value] : {std::pair{"Scene", &slate->scene}, std::pair{"Take", &slate->take},
                                       std::pair{"Roll", &slate->roll}})
        if (!value->empty()) name += fmt::format(" \u00B7 {} {}", label, *value);
    return name;
}

std::vector<DirectorNote> VideoClip::editorialNotes() const { return orvane::editorialNotes(*this); }

bool VideoClip::isBestTake() const noexcept { return decision == CullDecision::bestTake || takeRank == 1; }

std::string VideoClip::verificationLabel() const {
    if (primaryVerified && backupVerified) return "Dual Verified";
    if (primaryVerified) return "Primary Verified";
    if (primaryCopyURL && *primaryCopyURL == sourceURL) return "In-Place";
    return "Unverified";
}

std::string VideoClip::resolutionLabel() const {
    // Width alone picks the class: 3840 gives "4K" and 1920 gives "1080p". A width of 1280 falls
    // through to text such as "1280×720", and 0 or less gives a dash.
    if (width > 7679) return "8K";
    if (width > 5759) return "6K";
    if (width > 3839) return "4K";
    if (width > 2559) return "2.7K";
    if (width > 1919) return "1080p";
    if (width < 1) return "\u2014";
    return fmt::format("{}\u00D7{}", width, height);
}

std::string VideoClip::fpsLabel() const {
    // Each fractional rate matches within 0.05, so 23.95 shows as "23.98". Other rates round to
    // whole numbers, so 25 gives "25".
    if (std::fabs(fps - 23.976) < 0.05) return "23.98";
    if (std::fabs(fps - 29.97) < 0.05) return "29.97";
    if (std::fabs(fps - 59.94) < 0.05) return "59.94";
    return fmt::format("{:.0f}", fps);
}

std::string VideoClip::trimmedSummary() const {
    const double trimmed = duration - cleanDuration();
    // A trim under 0.4 s, or NaN, reads as clean. Duration 30 with a clean range of 2 to 27 gives
    // "Trimmed 5.0s dead roll".
    if (!(trimmed >= 0.4)) return "Full clip clean";
    return fmt::format("Trimmed {:.1f}s dead roll", trimmed);
}

}  // namespace orvane
