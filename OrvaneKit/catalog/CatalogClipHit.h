/*
 * Holds one clip found by a catalog search as a plain value with one member per column of the clip
 * row. fields() lists every member with its name, so the shared record code can encode, decode and
 * compare it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "model/ShotBin.h"
#include "platform/core/Date.h"
#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One clip found by a catalog search, read from the flat clip row; the media may be offline.
struct CatalogClipHit {
    // The members follow the 25 columns of clipQuery in CatalogChecks.h one for one and in the
    // same order, from id to capture_date.
    Uuid id{};
    Uuid shootID{};
    // Carried in the row itself, so a hit names its shoot without the shoot being read.
    std::string shootName{};
    std::string fileName{};
    std::string cardName{};
    std::string cameraLabel{};
    std::string codec{};
    std::string resolution{};
    double fps = 0;
    double duration = 0;
    double cleanIn = 0;
    double cleanOut = 0;
    std::string startTimecode{};
    ShotBin bin = ShotBin::bRoll;
    bool isBestTake = false;
    std::optional<std::int64_t> takeRank{};
    std::optional<double> takeScore{};
    std::string flagsText{};
    std::string transcript{};
    std::string crewComments{};
    std::string xxh64{};
    std::string primaryPath{};
    std::string backupPath{};
    // Optional, unlike the two media paths, so a hit can have no thumbnail at all.
    std::optional<std::string> thumbnailPath{};
    Date captureDate{};

    static constexpr std::string_view recordName = "CatalogClipHit";
    // A member left out here is neither encoded nor compared, since operator== goes through
    // sameFields over this list.
    static constexpr auto fields() {
        return std::tuple{
            field("id", &CatalogClipHit::id),
            field("shootID", &CatalogClipHit::shootID),
            field("shootName", &CatalogClipHit::shootName),
            field("fileName", &CatalogClipHit::fileName),
            field("cardName", &CatalogClipHit::cardName),
            field("cameraLabel", &CatalogClipHit::cameraLabel),
            field("codec", &CatalogClipHit::codec),
            field("resolution", &CatalogClipHit::resolution),
            field("fps", &CatalogClipHit::fps),
            field("duration", &CatalogClipHit::duration),
            field("cleanIn", &CatalogClipHit::cleanIn),
            field("cleanOut", &CatalogClipHit::cleanOut),
            field("startTimecode", &CatalogClipHit::startTimecode),
            field("bin", &CatalogClipHit::bin),
            field("isBestTake", &CatalogClipHit::isBestTake),
            field("takeRank", &CatalogClipHit::takeRank),
            field("takeScore", &CatalogClipHit::takeScore),
            field("flagsText", &CatalogClipHit::flagsText),
            field("transcript", &CatalogClipHit::transcript),
            field("crewComments", &CatalogClipHit::crewComments),
            field("xxh64", &CatalogClipHit::xxh64),
            field("primaryPath", &CatalogClipHit::primaryPath),
            field("backupPath", &CatalogClipHit::backupPath),
            field("thumbnailPath", &CatalogClipHit::thumbnailPath),
            field("captureDate", &CatalogClipHit::captureDate),
        };
    }
    friend bool operator==(const CatalogClipHit& a, const CatalogClipHit& b) { return sameFields(a, b); }
};

}  // namespace orvane
