#pragma once

#include "offload/CopyAndVerify.h"
#include "offload/HeldFolder.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadSettings.h"
#include "offload/SafeToFormatVerdict.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::OffloadEngine {

// The stages of a card offload as its progress events name them.
enum class Stage { copying, repairing, verified, complete };

// The text a stage is shown with.
constexpr const char* stageText(Stage stage) noexcept {
    switch (stage) {
        case Stage::copying: return "Copying + xxHash64";
        case Stage::repairing: return "Checking and repairing copies";
        case Stage::verified: return "Copies verified";
        case Stage::complete: return "Offload Complete";
    }
    return "";
}

// One progress report of a card offload.
struct ProgressEvent {
    std::string currentFile;
    std::int64_t filesCopied = 0;
    std::int64_t totalFiles = 0;
    std::int64_t bytesCopied = 0;
    std::int64_t totalBytes = 0;
    double currentMBps = 0;
    Stage stage = Stage::copying;

    friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

// The outcome of one card.
struct OffloadResult {
    std::string cardName;  // as the caller gave it
    std::filesystem::path primaryRoot;
    std::optional<std::filesystem::path> backupRoot{};
    std::vector<CopiedFileRecord> records{};
    std::int64_t totalBytes = 0;
    double peakMBps = 0;
    std::vector<std::filesystem::path> mhlURLs{};  // primary manifest and chain, then the backup's
    bool safeToFormat = false;
    std::string safeToFormatReason{};

    friend bool operator==(const OffloadResult&, const OffloadResult&) = default;
};



struct OffloadCardParams {
    std::filesystem::path cardRoot;
    std::string cardName;
    std::string shootName;
    std::filesystem::path primaryDestination;
    std::optional<std::filesystem::path> backupDestination{};
    // Only the manifest and read-back switches matter to the copy.
    OffloadSettings settings{};
    // The run's journal; its lock is the caller's to hold. Absent: an unjournaled run.
    std::optional<OffloadJob> job{};
    std::function<void(const ProgressEvent&)> onProgress{};
    // Once per video, after both of its copies are committed, in inventory order.
    std::function<void(const CopiedFileRecord&)> onVideoReady{};
    // Once per file, videos too, once its copy is in its roll on every destination: in inventory
    // order, before the video's own call; after a failure also a later file that still landed.
    std::function<void(const CopiedFileRecord&)> onFileLanded{};
    // The failure that ends the card's copy, told as it happens, before the files still finishing
    // are awaited (which may take seconds); the error raised at the end may be an earlier file's.
    std::function<void(const Error&)> onFailure{};
    // Polled before each file and each chunk; absent: never cancelled.
    std::function<bool()> isCancelled{};
    // Where the verdict finds the physical disks; absent: the system's own lookup.
    PhysicalDiskLookup physicalDisk{};
    // What the destination folders were when a run without a journal began (OffloadJob::identity);
    // a journaled run goes by its job's record. Before anything is made for the card, each must
    // still be that very folder, not an empty mount point left at its path. Absent: not checked.
    std::optional<std::string> primaryStartedAs{};
    std::optional<std::string> backupStartedAs{};
    // Where the folders' volumes are looked up.
    DiskRoots roots{};
};

// Copies one card into its roll folder on each destination (the journal's recorded roll when it
// has one, else a newly claimed one), file after file, then makes every folder of the card there
// (empty ones too), writes the ASC MHL histories and judges whether the card may be formatted.
// Callbacks run on the calling thread.
// Throws orvane::Error or orvane::Cancelled; what was committed before a failure stays.
OffloadResult offloadCard(const OffloadCardParams& params);

struct RollFolders {
    std::filesystem::path primary;
    std::optional<std::filesystem::path> backup{};

    friend bool operator==(const RollFolders&, const RollFolders&) = default;
};

struct ReserveRollParams {
    std::string card;   // cleaned card folder name
    std::string shoot;  // cleaned shoot folder name
    std::filesystem::path source;  // the card root
    std::filesystem::path primary;
    std::optional<std::filesystem::path> backup{};
    // Asked about a name that is taken on the primary: true takes the folders of that name up
    // again (an earlier attempt's own claim that it never recorded). Absent: never. `reached`:
    // the same folders through the destinations held open (HeldFolder::reach), where they are
    // judged and emptied.
    std::function<bool(const RollFolders& named, const RollFolders& reached)> reclaim{};
    // Told each name before its folders are made, so that a claim stopped half-way is known.
    std::function<void(const RollFolders&)> beforeClaim{};
    // What each destination was recorded as (OffloadJob::identity); absent: taken as it is. The
    // shoot and roll folders are made through the destination held open once it is proven to be
    // that folder, never through its path again.
    std::optional<std::string> primaryStartedAs{};
    std::optional<std::string> backupStartedAs{};
    DiskRoots roots{};
};

// Roll folders claimed for a card and held open from their claim: what the card's run makes or
// removes in them goes through the handles, whatever is mounted at their paths meanwhile.
struct ClaimedRoll {
    RollFolders folders;
    HeldFolder primary;
    HeldFolder backup;  // not open without a backup
};

// Claims destination/shoot/card (or card_2, card_3, ... when taken) on every destination under
// one name free everywhere, creating the shoot folders as needed. Refuses a destination inside
// the card (code 6) and a backup that is the primary (code 7), and a destination that is not the
// recorded one with the went-away sentence. Throws orvane::Error.
ClaimedRoll reserveRoll(const ReserveRollParams& params);

}  // namespace orvane::OffloadEngine
