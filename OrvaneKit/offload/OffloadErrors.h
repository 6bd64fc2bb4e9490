#pragma once

#include "platform/core/Error.h"

#include <string>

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

Error offload(int code, std::string message);
Error fileReadUnknown(std::string path);
Error fileReadInvalidFileName(std::string path);
Error fileReadInapplicableStringEncoding(std::string path);

// The error with a sentence that names the file it concerns: one whose message leaves out its
// path reads "<path>: <message>." The rest of the error stays as it was.
Error naming(const Error& error);

}  // namespace orvane::OffloadErrors
