#pragma once

#include "offload/CardEntry.h"
#include "offload/CopyAndVerify.h"
#include "offload/OffloadSettings.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Record.h"
#include "platform/core/Uuid.h"
#include "platform/disks/DiskRoots.h"
#include "platform/fs/FileHandle.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orvane {

namespace OffloadEngine {
class HeldFolder;
}

// The resumable journal of one offload run, kept on disk as
//
//     storage/<ID>/job.json                 this record, written once
//     storage/<ID>/finished.json            the record once the run is over, until the folder is gone
//     storage/<ID>/destinations.json        the destination folders taken back (takeBack), by identity
//     storage/<ID>/card-<n>/claim.json      the roll folders about to be made for card n
//     storage/<ID>/card-<n>/roll.json       the roll given to card n and its inventory
//     storage/<ID>/card-<n>/<i>.sha256      the source SHA-256 of file i, written before it is committed
//     storage/<ID>/card-<n>/<i>-<j>.sha256  the same for files i to j committed together, a line each
//     <roll>/.orvane-<ID>                   marker: the card journal folder name
//     <roll>/.orvane-stage-<ID>/            staging folder (<i>.partial, <i>.replacement)
//
// Ending a job (end()) takes its markers and staging folders from every roll it can reach, as the
// finish does from whole ones. The record never changes after creation. A run holds the lock from acquire() for as long as it
// works on the journal; the other operations trust the caller to hold it.
struct OffloadJob {
    // One line of a card's inventory.
    struct Item {
        std::string path;  // relative path on the card
        std::int64_t size = 0;
        Date date;

        static constexpr std::string_view recordName = "OffloadJob.Item";
        static constexpr auto fields() {
            return std::tuple{field("path", &Item::path), field("size", &Item::size), field("date", &Item::date)};
        }
        friend bool operator==(const Item& a, const Item& b) { return sameFields(a, b); }
    };

    // The roll folders a card was given, with the inventory it had then.
    struct Roll {
        std::filesystem::path primary;
        std::optional<std::filesystem::path> backup{};
        std::vector<Item> inventory{};
        // Every folder of the card, empty ones included, relative, in inventory order; absent in
        // records written before rolls held the card's empty folders.
        std::optional<std::vector<std::string>> folders{};

        static constexpr std::string_view recordName = "OffloadJob.Roll";
        static constexpr auto fields() {
            return std::tuple{field("primary", &Roll::primary), field("backup", &Roll::backup),
                              field("inventory", &Roll::inventory), field("folders", &Roll::folders)};
        }
        friend bool operator==(const Roll& a, const Roll& b) { return sameFields(a, b); }
    };

    Uuid id;
    std::string name;
    std::vector<std::filesystem::path> cards{};  // queue order; the position is the card number
    std::filesystem::path primary;
    std::optional<std::filesystem::path> backup{};
    OffloadSettings settings{};
    std::vector<std::string> identities{};  // cards, primary, then backup; fixed at creation
    std::filesystem::path storage;          // the folder that holds the job folder

    static constexpr std::string_view recordName = "OffloadJob";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &OffloadJob::id),
            field("name", &OffloadJob::name),
            field("cards", &OffloadJob::cards),
            field("primary", &OffloadJob::primary),
            field("backup", &OffloadJob::backup),
            field("manifests", &OffloadJob::settings, &OffloadSettings::writeASCMHL),
            field("readBack", &OffloadJob::settings, &OffloadSettings::verifyReadBack),
            field("analyze", &OffloadJob::settings, &OffloadSettings::analyzeDuringCopy),
            field("speech", &OffloadJob::settings, &OffloadSettings::enableOnDeviceSpeech),
            field("locale", &OffloadJob::settings, &OffloadSettings::transcriptLocale),
            field("identities", &OffloadJob::identities),
            field("storage", &OffloadJob::storage),
        };
    }
    friend bool operator==(const OffloadJob& a, const OffloadJob& b) { return sameFields(a, b); }

    // "Interrupted Offloads" in the application's data folder: $XDG_DATA_HOME/Orvane, by default
    // ~/.local/share/Orvane.
    static std::filesystem::path defaultStorage();

    struct CreateParams {
        std::string name;
        std::vector<std::filesystem::path> cards;
        std::filesystem::path primary;
        std::optional<std::filesystem::path> backup{};
        OffloadSettings settings{.enableOnDeviceSpeech = true};
        std::filesystem::path storage;
        DiskRoots roots{};  // where volume UUIDs are looked up
    };

    // Identifies every folder, then writes the job folder and its "job.json" (making the storage
    // folder on first use). Throws orvane::Error; nothing but an empty job folder is left on failure.
    static OffloadJob create(const CreateParams& params);

    // Locks "job.json" for this run and checks that every folder is still the one it was made for,
    // taking back a destination put back where it was (takeBack). The lock lasts until the handle
    // is closed. Throws orvane::Error.
    FileHandle acquire(const DiskRoots& roots = {}) const;

    // The identity of a folder as the job records it: the volume's UUID (else its device number),
    // "/", the folder's file number (its path on a FAT volume). Throws orvane::Error when the folder
    // cannot be read.
    static std::string identity(const std::filesystem::path& folder, const DiskRoots& roots = {});
    // Why `folder` is not the one whose identity was recorded as `recorded`, as the error number
    // its drive's sentence takes: EIO when its drive does not answer, the mount's own number
    // (ENOTCONN, ENODEV, ENXIO) when its mount is left without its driver or device, whatever the
    // kernel's cache still answers of it (HeldFolder::leftBehindAt), ENOENT when nothing or another
    // folder is there (the empty mount point an unplugged drive leaves); nothing when it is the one.
    static std::optional<int> departure(const std::filesystem::path& folder, const std::string& recorded,
                                        const DiskRoots& roots = {});
    // Whether a folder is still the very folder the job recorded, and if not, why: the one answer
    // that runs, resumes, finishes and the window go by, with one sentence per state.
    enum class FolderState {
        original,      // the recorded folder, or one the record does not identify (acquire() refuses that record)
        notConnected,  // its drive is not there: nothing at the path, or a folder on another disk (the
                       // empty mount point an unplugged drive leaves)
        notAnswering,  // its drive answers with input/output errors
        leftBehind,    // its drive's mount is left without its FUSE driver or its device: it answers
                       // nothing until it is unmounted and the drive connected again
        moved,         // its drive is connected, but a level of its path there is gone or a link or a file
        replaced,      // its drive is connected, and another real folder on it stands at the path
    };
    struct FolderCheck {
        FolderState state = FolderState::original;
        int errnum = 0;      // what its drive's sentence takes (ENOENT, EIO, ENOTCONN…); 0 for the original
        std::string reason;  // the state's sentence, lower case, no full stop; empty for the original

        bool isOriginal() const noexcept { return state == FolderState::original; }
        // Not the folder, while the drive it was recorded on is there: named with the step that
        // puts it back, never as a drive to reconnect.
        bool isOnItsDrive() const noexcept { return state == FolderState::moved || state == FolderState::replaced; }
    };
    // The sentence of a state that is not the original; `errnum` tells a mount left behind by its
    // driver (ENOTCONN) from one left by its device.
    static std::string sentenceOf(FolderState state, int errnum = ENOTCONN);
    // `folder`: one of folders(), as the job names it, judged by what the job goes by (a destination
    // taken back included); a destination put back and not yet taken back (putBack) is the original,
    // as the job would take it. A folder that is not one of them is not connected.
    FolderCheck checkFolder(const std::filesystem::path& folder, const DiskRoots& roots = {}) const;
    // The same for any folder and the identity recorded for it; nothing recorded: the original.
    static FolderCheck checkFolder(const std::filesystem::path& folder, const std::optional<std::string>& recorded,
                                   const DiskRoots& roots = {});

    // A folder of a job that is not where the job found or made it, on a drive that is there: the
    // first level on the way to it that is gone, a link, a file, or another folder at its own level,
    // or (a roll only) the job's roll of another of its cards.
    struct Displaced {
        std::filesystem::path shown;  // that level's full path
        enum class Kind { gone, link, file, another, anotherCard } kind = Kind::gone;

        friend bool operator==(const Displaced&, const Displaced&) = default;
    };
    // Where the path of `folder`, recorded as `recorded`, stops leading to it while the drive it was
    // recorded on is connected: the first level from the top of its path that is gone, a file, or
    // a link (the folder's own level a link that leads elsewhere), or another real folder on that
    // drive at its path. Nothing while the folder is there, while the real folder at its path lies
    // on another disk (the empty mount point a drive leaves), or while the level above what is amiss
    // lies on another drive: then its drive is what is gone.
    static std::optional<Displaced> displacedOnItsDrive(const std::filesystem::path& folder, const std::string& recorded,
                                                        const DiskRoots& roots = {});
    // The refusal that names it with its step (OffloadErrors::destinationFolderGone,
    // standsWhereAFolderBelongs or notTheDestinationFound); nothing as above.
    static std::optional<Error> destinationOutOfPlace(const std::filesystem::path& folder,
                                                      const std::optional<std::string>& recorded,
                                                      const DiskRoots& roots = {});

    // The cards, the primary, then the backup: the order of `identities`.
    std::vector<std::filesystem::path> folders() const;
    // What the job goes by for its primary and its backup: the identity of the folder taken back
    // (takeBack), else the one its record lists; nothing where its record lists no such identity.
    std::optional<std::string> recordedPrimary() const;
    std::optional<std::string> recordedBackup() const;

    // The identity of the folder now at the path of `destination` (the job's primary or backup) when
    // it is that destination put back where it was, as a folder moved off its drive and back comes
    // back with another file number: a real folder, not a link, on the drive recorded for it, that
    // holds one of this job's rolls recorded on it (roll.json, else claim.json) reached level by
    // level without a link and carrying this job's marker for that roll's card. While the job has
    // no roll recorded there, or only claimed one (its folders perhaps never made), any real
    // folder on that drive (nothing of the job is there to mistake). Nothing otherwise, and while
    // the folder there is the one the job goes by.
    std::optional<std::string> putBack(const std::filesystem::path& destination, const DiskRoots& roots = {}) const;
    // Takes the destination put back (putBack) as the job's from now on: its identity goes on record
    // in "destinations.json" of the job folder, which every later judgement reads. True when it
    // did. Throws orvane::Error when that record cannot be written.
    bool takeBack(const std::filesystem::path& destination, const DiskRoots& roots = {}) const;
    // Whether `folder`, one of the job's cards or destinations as it names them, is still the very
    // folder it was made for; false when it is not one of them or cannot be identified (its drive
    // gone, or another folder in its place, such as the empty mount point a drive left); true for a
    // record that does not identify each folder, which acquire() refuses by name.
    bool isOriginalFolder(const std::filesystem::path& folder, const DiskRoots& roots = {}) const;

    // ".orvane-stage-" + the id text.
    std::string stageName() const;
    // ".orvane-" + the id text.
    std::string markerName() const;

    // The job folder: storage / id text.
    std::filesystem::path jobDirectory() const;
    // The journal folder of a card given exactly as it stands in `cards`; nothing is created.
    // Throws "Unknown source card.".
    std::filesystem::path cardDirectory(const std::filesystem::path& card) const;

    // The roll recorded for this card, or nothing when the journal has not reached it. Fails when the
    // card's inventory changed, a roll folder is not where the job made it (gone, or a link or a file
    // in its place or in its shoot folder's), or does not carry this card's marker (one that names
    // another card of this job is that card's roll moved there: OffloadErrors::anotherCardsRoll).
    std::optional<Roll> existingRoll(const std::filesystem::path& source, const std::vector<OffloadEngine::CardEntry>& entries) const;

    // Why `roll`, made on `destination`, is not where the job made it: the refusal that names the
    // folder gone from its place (OffloadErrors::rollFolderGone) or the link or file that stands
    // there (OffloadErrors::standsWhereAFolderBelongs), each with its step; nothing while every
    // folder from the destination down to it is a real one, or for a roll outside the destination.
    // Looked at level by level, never through a link. Throws orvane::Error when a level cannot be
    // looked at.
    // A folder gone above the roll is named with every roll of this job it holds.
    std::optional<Error> rollOutOfPlace(const std::filesystem::path& roll,
                                        const std::optional<std::filesystem::path>& destination) const;
    // The refusal of a roll whose way is amiss as `away` says, with its step.
    Error refusalOf(const std::filesystem::path& roll, const Displaced& away) const;
    // The text of this job's marker in `roll`, reached by its path (no link followed at its last
    // step); nothing when the roll holds none. Throws orvane::Error when it cannot be read.
    std::optional<std::string> markerIn(const std::filesystem::path& roll) const;
    // Whether a marker's text names one of this job's cards (the name of its journal folder).
    bool namesACard(std::string_view markerText) const;

    struct RecordRollParams {
        std::filesystem::path source;
        std::filesystem::path primary;
        std::optional<std::filesystem::path> backup{};
        std::vector<OffloadEngine::CardEntry> entries{};
        std::vector<std::string> folders{};  // the card's folders (CardScan::folders)
        // The roll folders held open since their claim: the marker and staging folder are made
        // through them. Absent: through the paths.
        const OffloadEngine::HeldFolder* primaryRoll = nullptr;
        const OffloadEngine::HeldFolder* backupRoll = nullptr;
    };
    // Prepares each new roll folder (marker, then staging folder), then writes "roll.json".
    void recordRoll(const RecordRollParams& params) const;

    // Puts on record, before they are made, the roll folders about to be claimed for this card.
    void recordClaim(const std::filesystem::path& source, const std::filesystem::path& primary,
                     const std::optional<std::filesystem::path>& backup) const;
    // The roll folders on record as last claimed for this card (claim.json); nothing when none is,
    // or when the record cannot be read. Never fails.
    std::optional<Roll> claimedRoll(const std::filesystem::path& source) const;

    // Takes back roll folders that an earlier attempt of this job claimed for this card but never
    // recorded (stopped between claiming and "roll.json"): true when both hold nothing but the
    // job's marker for this card and its empty staging folder, and the primary holds the marker
    // or the claim record names these very folders. They are then emptied, ready for recordRoll.
    // Throws orvane::Error when they cannot be emptied, or when the primary holds this card's
    // marker beside copies (its roll record went missing: the journal is damaged).
    // `primaryReach`, `backupReach`: where the folders are reached when not through their paths
    // (through their destinations held open, HeldFolder::reach); the paths still name them.
    bool reclaimRoll(const std::filesystem::path& source, const std::filesystem::path& primary,
                     const std::optional<std::filesystem::path>& backup,
                     const std::optional<std::filesystem::path>& primaryReach = std::nullopt,
                     const std::optional<std::filesystem::path>& backupReach = std::nullopt) const;

    // The before-commit step of a fresh copy of file `index`: writes its checksum record, flushed,
    // or fails with "Source contents changed for ..." when an earlier one holds another checksum.
    std::function<void(const std::string& sha256)> checksumRecorder(const std::filesystem::path& source, std::int64_t index,
                                                                    std::string relativePath) const;
    // The same for fresh copies of files first, first + 1, ... committed together: one record holds
    // their checksums, flushed with its folder, before any of them takes its final name.
    void recordChecksums(const std::filesystem::path& source, std::int64_t first, const std::vector<std::string>& sha256s,
                         const std::vector<std::string>& relativePaths) const;
    // The checksum on record for file `index`, whichever record holds it; nothing when none does.
    // Throws orvane::Error when the record cannot be read or is damaged.
    std::optional<std::string> recordedChecksum(const std::filesystem::path& source, std::int64_t index,
                                                const std::string& relativePath) const;

    struct ResumeFileParams {
        OffloadEngine::CardEntry entry;
        std::filesystem::path source;
        std::int64_t index = 0;
        std::filesystem::path primary;
        std::optional<std::filesystem::path> backup{};
        std::function<void(std::int64_t bytes)> progress{};
        std::function<bool()> cancelled{};
        // The rolls held open once proven the recorded ones: the copies are proven and made
        // through them, `primary` and `backup` only name them. Absent: through the paths.
        const OffloadEngine::HeldFolder* primaryRoll = nullptr;
        const OffloadEngine::HeldFolder* backupRoll = nullptr;
    };
    // Proves both copies of one file of a recorded roll, or makes a missing one: a verified copy
    // takes a final name that nothing holds, in one step. Anything at a final name but a file of
    // the source's very bytes is refused by name and left as it is (OffloadErrors::finalNameTaken).
    // Throws orvane::Error or Cancelled.
    OffloadEngine::CopiedFileRecord resumeFile(const ResumeFileParams& params) const;

    // Raises again the failure a run of this job ends with, as an orvane::Error whose sentence
    // names the file or folder at fault; a cancellation passes unchanged. Unless the failure
    // passes by itself (a drive that is not connected or went away, a full disk, a link or a file
    // where a folder belongs, or an item at a copy's final name that is not its copy, which the user
    // removes, a roll folder gone from where the job made it or another card's roll in its place,
    // which the user puts back, any failure while a folder is not the one the job recorded), it is
    // put on record in the job folder: a job that
    // fails with the same refusal twice running (OffloadErrors::refusalKey: whatever time its
    // sentence carries) is then listed as damaged instead of being offered again; a record that
    // cannot be written is said in the sentence raised. Such a failure of a card's run before it began on its roll folders
    // (`beforeItsRoll`), in a job that made nothing on the drives (copiedNothing()), takes the
    // journal away instead: nothing of the job is on the drives, and a resume could only be refused
    // again. `roots`: where the folders' volumes are looked up.
    [[noreturn]] void rethrowFailedRun(std::exception_ptr failure, const DiskRoots& roots = {},
                                       bool beforeItsRoll = false) const;
    // Whether the job made nothing on the drives: no card of it got as far as claiming its roll
    // folders, or those it claimed were never made (a run stopped between the claim and the folders,
    // or refused there by an earlier version): nothing stands at their paths on the very drives
    // they were claimed on, looked for through the destinations held and proven the recorded ones.
    // False when the journal folder or a card's record cannot be read, and while a claimed roll's
    // drive is not connected: what it holds cannot be told.
    bool copiedNothing(const DiskRoots& roots = {}) const;

    // A roll the finish found lacking what the run made of its card (a copy, a folder, its ASC MHL
    // history), with the sentence that says so and names what clears it.
    struct LackingRoll {
        std::filesystem::path roll;
        std::string sentence;

        friend bool operator==(const LackingRoll&, const LackingRoll&) = default;
    };

    // Sets the record aside as finished, removes this job's markers and empty staging folders,
    // then the journal folder. A finish stopped half-way is completed by the next survey. A roll
    // that lacks what the run made of its card or is not where the run made it (gone, a link or a
    // file in its place or in its shoot folder's), or whose marker or staging folder cannot be
    // cleared (its drive went away, a file that cannot be read or removed), keeps the whole
    // journal, which the survey lists with a sentence naming it until a later survey clears it.
    // Returns the rolls found lacking: their card is not safe to format.
    std::vector<LackingRoll> finish(const DiskRoots& roots = {}) const;
    // The rolls the finish would find lacking now, judged as it judges them; nothing is removed.
    std::vector<LackingRoll> lackingRolls(const DiskRoots& roots = {}) const;

    // The interrupted journals in a storage folder, by name in file-browser order. Never fails:
    // what cannot be read, or does not belong where it lies, is left out.
    static std::vector<OffloadJob> pending(const std::filesystem::path& storage);

    // A job folder whose "job.json" cannot be read or decoded: its run cannot be resumed, but
    // its half-made rolls are still out there. Or the journal of a run that finished, kept for a
    // roll it could not clear.
    struct DamagedJournal {
        enum class Kind {
            damaged,        // the run cannot be resumed
            rollLacking,    // the run finished; a roll lacks what it made of its card
            rollUncleared,  // the run finished; a roll keeps the job's marker or staging folder
        };
        std::filesystem::path folder;
        std::string sentence;  // for the screen
        // The roll folders its cards' records name, as far as they can be read, in card order; with
        // its job record read, a claimed roll folder that is not on its drive is left out.
        std::vector<std::filesystem::path> rolls{};
        Kind kind = Kind::damaged;
        // rollLacking: every roll found lacking, with its sentence; their cards are not safe to format.
        std::vector<LackingRoll> lacking{};
        // The run made nothing on the drives (OffloadJob::copiedNothing): no card record in the journal
        // folder, or, with its job record read, only claims whose roll folders are not on their drives.
        bool copiedNothing = false;
        // The run copied no file: its card records, all read, are claims without a roll record,
        // which is written before a card's first copy. Roll folders of it may be on the drives, empty.
        bool copiedNoFile = false;

        friend bool operator==(const DamagedJournal&, const DamagedJournal&) = default;
    };
    struct PendingJobs {
        std::vector<OffloadJob> jobs;  // as pending() lists them
        std::vector<DamagedJournal> damaged{};
        // The rolls of every finished journal this survey completed and removed: each now holds,
        // by name and size, all its run made, though none of its copies was read again.
        std::vector<std::filesystem::path> cleared{};
    };
    // The pending jobs and the damaged journals beside them: every folder of the storage that
    // holds anything of a journal is one or the other (a missing, misplaced or damaged record, a
    // link in place of the folder). Completes the finish of a job whose record was set aside as
    // finished, taking back first a destination put back where it was (takeBack). Never fails.
    static PendingJobs survey(const std::filesystem::path& storage, const DiskRoots& roots = {});
    // Whether a sentence is one a kept finish gives for a roll: what withdraws a card's verdict
    // until the roll is whole, and names a step that no longer applies once it is.
    static bool saysAFinishIsKept(std::string_view sentence) noexcept;

    // A roll that may still hold a job's hidden marker and staging folder once the job has ended,
    // with why (lower case, no full stop); or one whose marker went but whose staging folder stays,
    // holding files that are not the offload's.
    struct MarkedRoll {
        std::filesystem::path roll;
        std::string reason;
        bool onlyStaging = false;

        friend bool operator==(const MarkedRoll&, const MarkedRoll&) = default;
    };
    struct Ended {
        std::vector<MarkedRoll> marked{};
        std::optional<std::string> sentence{};  // for the screen, when a roll is marked
    };
    // Ends a listed job the user gives up on, resumable, damaged or a kept finish: its journal
    // folder, a direct entry of `storage`, goes (a link there is removed, never followed). First,
    // in every roll its card records name (claims too) that is still where the job made it, the
    // job's marker goes when it is a regular file naming the card, with the staging files a run
    // makes and then the staging folder once empty; nothing else, and a roll without such a
    // marker is left alone. Each roll is reached through its destination held and proven the
    // recorded one (a destination put back where it was taken back first, takeBack), or from the
    // root when the record cannot be read, level by level and never through a link. Rolls that
    // could not be reached or cleared (a drive not connected, a link in a roll's place; with the
    // record unread, a roll's path without the marker, which may lead into another folder than the
    // job's) do not keep the journal: they are returned with why. Throws orvane::Error, changing
    // nothing when a run holds the journal.
    static Ended end(const std::filesystem::path& storage, const std::filesystem::path& folder,
                     const DiskRoots& roots = {});

private:
    std::vector<std::string> currentIdentities(const DiskRoots& roots) const;
    // `identities` with the destinations taken back in place of the recorded ones.
    std::vector<std::string> identitiesGoneBy() const;
};

}  // namespace orvane
