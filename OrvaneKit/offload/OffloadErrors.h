#pragma once

#include "platform/core/Error.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Domains and codes of the offload's errors, and makers for the ones built in several places.
namespace orvane::OffloadErrors {

inline constexpr const char* offloadDomain = "Orvane.Offload";
inline constexpr const char* verifyDomain = "Orvane.Verify";
inline constexpr const char* ascmhlDomain = "Orvane.ASCMHL";
inline constexpr const char* posixDomain = "Orvane.POSIX";
// The platform's file errors (a root that is not a folder, an item outside the card).
inline constexpr const char* fileDomain = "Orvane.File";

namespace Code {
inline constexpr int unreadableCard = 1;           // Orvane.Offload
inline constexpr int incompleteInventory = 4;      // Orvane.Offload
inline constexpr int sizeChanged = 5;              // Orvane.Offload
inline constexpr int destinationInsideSource = 6;  // Orvane.Offload
inline constexpr int samePrimaryAndBackup = 7;     // Orvane.Offload
inline constexpr int failure = 8;                  // Orvane.Offload
inline constexpr int primaryMismatch = 2;          // Orvane.Verify
inline constexpr int backupMismatch = 3;           // Orvane.Verify
inline constexpr int noChain = 1;                  // Orvane.ASCMHL
inline constexpr int badReceipt = 2;               // Orvane.ASCMHL
inline constexpr int fileReadUnknown = 256;        // file domain
inline constexpr int fileReadInvalidFileName = 258;  // file domain
inline constexpr int fileReadInapplicableStringEncoding = 261;  // file domain
}  // namespace Code

// An operating-system failure with a sentence of our own.
Error posix(int errnum, std::string message);
// An operating-system failure with no sentence: the standard text of errno, optionally a path.
Error posix(int errnum);
Error posixAt(int errnum, std::string path);

// Why a destination drive refused a step, in words that tell the DIT what to do: a write-protected
// drive is not to be reconnected, one that went away mid-copy is, and one whose mount is left
// behind is to be unmounted first.
std::string driveReason(int errnum);
// Whether an error number says a drive's mount is left without what served it: its FUSE driver
// died (ENOTCONN) or its device vanished (ENODEV, ENXIO). Every call on the mount answers so until
// it is unmounted: connecting the drive again alone does not bring it back.
bool saysMountLeftBehind(int errnum) noexcept;
// "The <role> destination at <folder> cannot be read: <reason>." for a destination judged before a
// run: the drive's reason where its mount is left behind, else the system's words.
Error unreadableDestination(const std::string& role, int errnum, const std::filesystem::path& folder);
// "Could not read camera card at <root>. The card's mount is left without ..." for a card whose
// drive's mount is left behind (saysMountLeftBehind), with the step that brings it back. `during`
// says what was being read then (" while CLIP/A.MOV was being copied"): "The card stopped
// answering <during>: its mount is left without ...".
Error cardLeftBehind(int errnum, const std::filesystem::path& root, const std::string& during = {});
// Whether the error is already the card's or a drive's sentence of a mount left behind
// (saysMountLeftBehind), with the step that brings it back.
bool namesAMountLeftBehind(const Error& error);
// Whether the error is a destination's refusal that says it went away (disconnected or unmounted, or
// its mount left behind).
bool saysDestinationWentAway(const Error& error);
// Whether the error is a destination's refusal in the drive's own sentence (driveFailure), whatever its reason.
bool isDriveSentence(const Error& error);
// Whether that refusal leaves the drive unusable for the run (gone, read-only, not writable, not
// answering), as a full drive, which only lacks room, is not.
bool leavesDriveUnusable(int errnum) noexcept;
// Whether an error number says the drive went away or stopped answering, rather than anything of
// the file at hand.
bool saysDriveAwayOrSilent(int errnum) noexcept;
// "<step> failed for <file> on <drive> at <folder>: <reason>." The error's path is that folder, so
// that the run can tell which destination refused.
Error driveFailure(const std::string& step, int errnum, const std::string& file, const std::string& drive,
                   const std::filesystem::path& folder);

// A link or a file met where a folder of a roll belongs: refused by name, never followed. The
// sentence gives the step that clears it (removing it, then resuming the offload).
Error standsWhereAFolderBelongs(const std::filesystem::path& shown, bool link);
// A resumed roll, or the folder above it on its destination (`shown`), gone from where the job
// made it: the sentence says to put it back, or how to get the card copied again. `rolls`: every
// roll of the job inside `shown`, each of whose cards is then to be copied again.
Error rollFolderGone(const std::filesystem::path& roll, const std::filesystem::path& shown,
                     const std::vector<std::filesystem::path>& rolls = {});
// Another folder, without this job's marker for the card, standing at a roll's path: the roll the
// job made was moved away and a folder made (or moved) in its place.
Error notTheRollMade(const std::filesystem::path& roll);
// This job's roll of another of its cards at the path of a card's roll (its marker names that
// card): the rolls were moved about. The sentence says to move it back and put the card's own
// roll back at `roll`.
Error anotherCardsRoll(const std::filesystem::path& roll);
// Something at the final name `shown` of a copy of the card file `relativePath` that is not this
// job's copy: another's file, or a copy damaged since, which cannot be told apart (a `file`), or a
// folder, link or other item. It is never replaced nor removed; the sentence gives the step that
// clears it (moving it out of the roll, then resuming the offload).
Error finalNameTaken(const std::filesystem::path& shown, const std::string& relativePath, bool file);
// The destination folder a job started with, or a folder above it on its drive (`shown`), gone
// from its path while the drive is connected: renamed, moved or removed there.
Error destinationFolderGone(const std::filesystem::path& destination, const std::filesystem::path& shown);
// Another folder, on the destination's own drive, standing at the path of the destination folder a
// job started with: the destination was moved away (renamed, or moved off its drive) and a folder
// made or put in its place.
Error notTheDestinationFound(const std::filesystem::path& destination);
// Whether a sentence is one of those refusals (also as worded before it named its step): the user
// clears it, so it never counts as a failure that ends every run of the job.
bool saysTheUserClearsIt(std::string_view sentence);
bool saysTheUserClearsIt(const Error& error);

Error offload(int code, std::string message);
Error fileReadUnknown(std::string path);
Error fileReadInvalidFileName(std::string path);
Error fileReadInapplicableStringEncoding(std::string path);

// The error with a sentence that names the file it concerns: one whose message leaves out its
// path reads "<path>: <message>." A path that is not valid UTF-8 is named in its printable form
// (OffloadEngine::printable), and any byte of the sentence that is not UTF-8 shows as "?": nothing
// the DIT reads, nor the journal's record of it, holds such bytes. The rest of the error stays as
// it was.
Error naming(const Error& error);

// What a refusal is counted by from one run to the next: its domain, code and error number, and
// its sentence with what changes at every run set aside (the generation, date and time in the name
// of an ASC MHL history file, "ascmhl/0001_<roll>_<date>_<time>Z.mhl"). Two runs refused for the
// same reason give the same key, whenever they ran.
std::string refusalKey(const Error& error);
// The sentence with those changing parts set aside, for a refusal on record without its key.
std::string withoutRunStamps(std::string_view sentence);

}  // namespace orvane::OffloadErrors
