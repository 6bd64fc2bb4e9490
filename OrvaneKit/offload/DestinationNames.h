#pragma once

#include "offload/CardEntry.h"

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

// Refuses `destination` before anything of the card is made there when its drive cannot hold
// every name of the card: names that differ only in case on a drive that does not tell case apart,
// or names with a character its file system does not allow (: ? * | \ " < > and control
// characters). The drive is judged by a probe in a hidden folder made in the destination (in the
// nearest folder above it that exists while it does not), removed again; where no probe can be
// made (a read-only or full drive, a drive gone) nothing is judged. Throws orvane::Error naming
// `drive`, the destination and the names.
void refuseNamesTheDriveCannotHold(const std::vector<CardEntry>& entries, const std::vector<std::string>& folders,
                                   const std::filesystem::path& destination, const std::string& drive);

}  // namespace orvane::OffloadEngine
