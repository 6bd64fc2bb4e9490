#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/CardVerification.h"
#include "model/ScriptLine.h"
#include "model/ShootPerson.h"
#include "model/SyncMatch.h"
#include "model/TakeGroup.h"
#include "model/VideoClip.h"
#include "platform/core/Date.h"
#include "platform/core/JsonCodec.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One shoot: its clips, take groups and card verdicts, what the offload copied and where, and what
// the production desk added. Edits replace the whole value.
struct ShootSession {
    Uuid id{};
    std::string name{};
    Date createdAt{};
    std::optional<std::vector<ScriptLine>> scriptLines{};
    // Other shoots whose clips count as coverage here.
    std::optional<std::vector<Uuid>> coverageSources{};
    std::optional<std::vector<Url>> recorderFiles{};
    std::optional<std::vector<std::string>> recorderWarnings{};
    std::optional<std::vector<ShootPerson>> people{};
    std::optional<std::vector<SyncMatch>> syncMatches{};
    std::vector<std::string> cardsOffloaded{};
    std::optional<std::string> primaryDestinationName{};
    std::optional<std::string> primaryDestinationUUID{};
    std::optional<std::string> primaryDestinationPath{};
    std::optional<std::string> backupDestinationName{};
    std::optional<std::string> backupDestinationUUID{};
    std::optional<std::string> backupDestinationPath{};
    std::vector<VideoClip> clips{};
    std::vector<TakeGroup> takeGroups{};
    std::int64_t totalBytesOffloaded = 0;
    double peakThroughputMBps = 0;
    std::vector<std::string> mhlWrittenPaths{};
    // One per offloaded card, in offload order.
    std::optional<std::vector<CardVerification>> cardVerifications{};
    std::optional<std::string> transcriptLocale{};
    // Every card was judged safe to format; the edits below only ever clear it.
    bool safeToFormatVerified = false;

    // The shoot the application opens with: "Untitled Shoot", created now, nothing in it.
    static ShootSession untitled();

    std::vector<VideoClip> keptClips() const;
    std::vector<VideoClip> garbageClips() const;
    double totalDuration() const noexcept;
    // Sum of the kept clips' clean ranges, each at least 0.
    double cleanDuration() const noexcept;
    double timeSavedByCulling() const noexcept;

    // A copy in the roll folder `root` was found damaged or could not be checked: the card's verdict becomes
    // unsafe with `reason`, and the clips named in `damaged` (every clip when absent) lose the verification
    // of their copy in that roll. False, with nothing changed, when no verdict belongs to `root`.
    bool invalidateCopy(const Url& root, const std::optional<std::set<std::string>>& damaged, const std::string& reason);

    // The withdrawn verdict of the roll folder `root` says `reason` instead, where `replaces` holds for
    // what it says now: its step no longer applies. Nothing else changes: the card stays unsafe, its
    // copies unverified. False, with nothing changed, when no such verdict belongs to `root`.
    bool rewordWithdrawal(const Url& root, const std::function<bool(std::string_view)>& replaces,
                          const std::string& reason);

    // The roll folder `root` was repaired from its twin: clips whose XXH64 matches `hashes` (relative card
    // path to lower-case digest) are verified again on that side. The verdict stays unsafe until both
    // copies are checked anew. False, with nothing changed, when no verdict belongs to `root`.
    bool recordRepairedRoll(const Url& root, const std::map<std::string, std::string>& hashes);

    static constexpr std::string_view recordName = "ShootSession";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &ShootSession::id),
            field("name", &ShootSession::name),
            field("createdAt", &ShootSession::createdAt),
            field("scriptLines", &ShootSession::scriptLines),
            field("coverageSources", &ShootSession::coverageSources),
            field("recorderFiles", &ShootSession::recorderFiles),
            field("recorderWarnings", &ShootSession::recorderWarnings),
            field("people", &ShootSession::people),
            field("syncMatches", &ShootSession::syncMatches),
            field("cardsOffloaded", &ShootSession::cardsOffloaded),
            field("primaryDestinationName", &ShootSession::primaryDestinationName),
            field("primaryDestinationUUID", &ShootSession::primaryDestinationUUID),
            field("primaryDestinationPath", &ShootSession::primaryDestinationPath),
            field("backupDestinationName", &ShootSession::backupDestinationName),
            field("backupDestinationUUID", &ShootSession::backupDestinationUUID),
            field("backupDestinationPath", &ShootSession::backupDestinationPath),
            field("clips", &ShootSession::clips),
            field("takeGroups", &ShootSession::takeGroups),
            field("totalBytesOffloaded", &ShootSession::totalBytesOffloaded),
            field("peakThroughputMBps", &ShootSession::peakThroughputMBps),
            field("mhlWrittenPaths", &ShootSession::mhlWrittenPaths),
            field("cardVerifications", &ShootSession::cardVerifications),
            field("transcriptLocale", &ShootSession::transcriptLocale),
            field("safeToFormatVerified", &ShootSession::safeToFormatVerified),
        };
    }
    friend bool operator==(const ShootSession& a, const ShootSession& b) { return sameFields(a, b); }
};

}  // namespace orvane

ORVANE_JSON_CODEC_EXTERN(orvane::ShootSession)
