#pragma once

#include "offload/CardEntry.h"
#include "platform/disks/DiskRoots.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::OffloadEngine {

// The card's paths, files and folders, that a drive which does not tell upper from lower case
// takes for one: groups of names in one folder of the card, equal under Unicode case folding but
// not equal. Two folders ("DCIM" and "dcim") are one group, not one more for each item below
// them. Each group in byte order, the groups in the order of their first paths.
// `folders` must hold every folder of the card, as the scan lists them.
std::vector<std::vector<std::string>> namesAlikeButForCase(const std::vector<CardEntry>& entries,
                                                          const std::vector<std::string>& folders);

// Where a card's names are judged, and how a refusal names it.
struct NamesDestination {
    std::filesystem::path destination;
    std::string drive;  // "Primary SSD"
    std::string card;   // the card's name; the sentence names none when empty
    DiskRoots roots{};  // where the drive's format is looked up for the suggestion
    // The folders a run makes there, as their names were cleaned: the shoot folder in the
    // destination and the roll folder in it, before the claim adds "_2", "_3", … to a name that is
    // taken. Each is judged only while it does not exist (a folder there is used as it is); none
    // when empty.
    std::string shootFolder{};
    std::string rollFolder{};
    // The card's other destinations: the roll's name is the first that is free in each.
    std::vector<std::filesystem::path> otherDestinations{};
    // The hidden marker of the run's job: a roll folder that holds it is the one the run takes up
    // again, under its name.
    std::string rollMarker{};
    // The roll folders the run's journal claimed for the card before it was stopped (on any of
    // the destinations): the run takes a claimed folder up again under its name, marked or not.
    std::vector<std::filesystem::path> claimedRolls{};
    // Whether the run writes the roll's ASC MHL history, whose file is named from the roll's name.
    bool history = true;
};

// Refuses the destination before anything of the card is made there when its drive cannot hold
// every name of the card, the shoot or roll folder the run is to make there, or the file of the
// roll's ASC MHL history ("ascmhl/0001_<roll>_<date>_<time>Z.mhl"): names that differ only in case
// on a drive that does not tell case apart (the roll's "ascmhl" history folder among the card's
// top-level names), or names its file system does not allow (with : ? * | \ " < > or a control
// character; Windows' device names such as "AUX.WAV", and names ending in a dot or a space, on
// NTFS mounted with windows_names; names longer than it holds, tried from 256 bytes). A card's
// name too long for its roll is refused with the longest it may be on that drive.
// The drive is judged by a probe in a hidden folder made in the destination (in the nearest folder
// above it that exists while it does not), removed again, as are probe folders a killed run left
// there; where no probe can be made (a read-only or full drive, a drive gone) nothing is judged.
// A probe holds the lock of the folder it is made in from its sweep of leftovers until its own
// folder is removed: no other probe there sweeps or probes meanwhile.
// Throws orvane::Error naming the folder or the card, the drive, the destination and the names,
// with the step that gets the card offloaded: renaming, and another kind of drive where one holds
// the names.
void refuseNamesTheDriveCannotHold(const std::vector<CardEntry>& entries, const std::vector<std::string>& folders,
                                   const NamesDestination& where);

// Tests only: when set, called with each probe folder once it is made, before anything is made in it.
inline void (*probeFolderMadeHook)(const std::filesystem::path& probeFolder) = nullptr;
// Tests only: when set, called with the folder a probe is to be made in, once it finds the folder's
// lock held by another.
inline void (*probeFolderBusyHook)(const std::filesystem::path& folder) = nullptr;
// Tests only: when set, called with the probe folder and the name of each file made in it.
inline void (*probeFileMadeHook)(const std::filesystem::path& probeFolder, const std::string& name) = nullptr;

}  // namespace orvane::OffloadEngine
