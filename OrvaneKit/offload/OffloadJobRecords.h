#pragma once

// What the journal's files share: the names and limits of its records, and the ways from a
// destination down to a roll. Only the journal's own files include this.

#include "offload/ByteSizes.h"
#include "offload/HeldFolder.h"
#include "offload/OffloadJob.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane::JobRecords {

// Markers hold "card-<n>" and checksum records 64 characters; anything much longer is not ours.
inline constexpr std::size_t smallFileLimit = 4096;
// Checksum records: "<i>.sha256" holds file i's 64 characters; "<first>-<last>.sha256", shared by
// files copied together, one line of them per file in card order.
inline constexpr std::string_view checksumExtension = ".sha256";
inline constexpr std::size_t checksumLine = 65;
inline constexpr std::size_t sharedRecordLimit = OffloadEngine::mebibyte;
// A job record lists a handful of folders; a huge file in the storage folder is not a job.
inline constexpr std::size_t jobRecordLimit = 16 * OffloadEngine::mebibyte;
// A roll record holds one line of about a hundred bytes per card file.
inline constexpr std::size_t rollRecordLimit = 256 * OffloadEngine::mebibyte;

inline constexpr const char* jobRecordName = "job.json";
// What the job record becomes once its run is over, until the journal is gone.
inline constexpr const char* finishedRecordName = "finished.json";
// The identities of destination folders the job took back once put back where they were.
inline constexpr const char* takenBackRecordName = "destinations.json";

// That record: the identity the job goes by for each destination it took back, absent for one it
// did not (OffloadJob::takeBack).
struct TakenBack {
    std::optional<std::string> primary{};
    std::optional<std::string> backup{};

    static constexpr std::string_view recordName = "OffloadJob.TakenBack";
    static constexpr auto fields() {
        return std::tuple{field("primary", &TakenBack::primary), field("backup", &TakenBack::backup)};
    }
    friend bool operator==(const TakenBack& a, const TakenBack& b) { return sameFields(a, b); }
};

inline constexpr std::string_view resolvesOutsideTheRoll = "File resolves outside the reserved roll ";

// The marker's text; a marker that is not UTF-8 cannot be read as text.
std::string readMarker(const std::filesystem::path& marker);

// A storage folder as its file URL named it: absolute, without a trailing slash.
std::filesystem::path storedForm(const std::filesystem::path& folder);

// The first level of `relative` below `base` that is not a real folder: gone (`errnum` ENOENT),
// beyond reach (another errno), or there as something else, a link or a file (`errnum` 0, `info`
// what stands there); nothing when every level is a real folder. Looked at through `at` when it is
// a held folder's descriptor (then `base` is not used), or by path.
struct OnTheWay {
    std::filesystem::path level;  // relative to `base`
    int errnum = 0;
    struct stat info {};
};
std::optional<OnTheWay> firstLevelAmiss(int at, const std::filesystem::path& base, const std::filesystem::path& relative);
// The first level on the way that is there but is no real folder (a link, a file); nothing when
// every level is a folder or the way ends where nothing is.
std::optional<OnTheWay> firstNonFolder(int at, const std::filesystem::path& base, const std::filesystem::path& relative);

// A roll that is not where its job made it, below its destination: the first folder on the way
// down to it (the shoot folder, or the roll itself) that is gone or has something else in its place;
// or the destination itself moved on its drive.
using Misplaced = OffloadJob::Displaced;
// Judged level by level from the destination, never following a link; nothing while every folder
// down to the roll is a real one. Throws orvane::Error when a level cannot be looked at.
std::optional<Misplaced> misplacedRoll(int at, const std::filesystem::path& destination,
                                       const std::filesystem::path& relative);

// The journal folder of a card, which must be a real folder inside a real job folder: a link
// standing in for either would lead records and checksums elsewhere.
std::filesystem::path cardFolderOf(const OffloadJob& job, const std::filesystem::path& source);

// The checksum on record for file `index` of a card's journal folder, from its own record or from
// a record shared with the files copied beside it; nothing when neither exists.
// `where` is told which record holds it.
std::optional<std::string> storedChecksum(const std::filesystem::path& folder, std::int64_t index,
                                          const std::string& relativePath, std::filesystem::path* where = nullptr);

// The folder `relative` below `from`, opened one level at a time without following a link; not
// open, with the errno of the level that failed, when it cannot be reached so (ENOENT for an
// empty `relative`).
std::pair<OffloadEngine::HeldFolder, int> reachedBelow(const OffloadEngine::HeldFolder& from,
                                                       const std::filesystem::path& relative);

// A job's rolls as its journal recorded them, card by card.
struct Kept {
    std::string cardName;
    OffloadJob::Roll roll;
    bool claimOnly = false;  // read from the claim: no copy of the card went there yet
};
// `removing`: the journal is being removed, after its rolls were tidied; a record already gone is skipped.
std::vector<Kept> keptRolls(const OffloadJob& job, bool removing = false);
// The rolls of the job's cards as far as they are known, from each card's roll record, else its
// claim (claimOnly), in card order; never fails. `unread` is told when a record that is there cannot be read.
std::vector<Kept> recordedRolls(const OffloadJob& job, bool* unread = nullptr);

// Takes back each destination of the job put back where it was (OffloadJob::takeBack) before its
// rolls are judged without a run: a record that cannot be written leaves the destination judged as
// another folder, named so, and the next listing tries again.
void takeBackDestinations(const OffloadJob& job, const DiskRoots& roots);

// Why a finished journal is kept: the rolls that lack what the run made, and the first sentence to
// show, of the first roll that lacks something when one does.
struct Uncleared {
    std::vector<OffloadJob::LackingRoll> lacking{};
    std::optional<std::string> sentence{};
};
// Removes the journal folder of a finished job whose record is already the finished one, once its
// rolls are clear; else keeps it whole and tells why.
Uncleared removeFinished(const OffloadJob& job, const std::vector<Kept>& kept, const DiskRoots& roots);

}  // namespace orvane::JobRecords
