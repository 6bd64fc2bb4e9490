#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::catalogLog {

// Whether SQLite's recovery of a write-ahead log would leave out commits it holds: past the first
// frame recovery rejects (a damaged one) lies a frame of the log's own generation that ends a
// commit. Frames of an earlier generation and a commit never finished are not saves and do not count.
bool savesBeyondRecovery(std::string_view log);

// Before the first connection opens `database`: when its write-ahead log holds saves recovery would
// leave out, a copy of the log is kept beside it and its path returned. Nothing when there is no
// log, when another connection has the file open (its recovery already ran) or when no save is lost.
// Throws orvane::Error naming the copy when it cannot be written: the log is never recovered without it.
std::optional<std::filesystem::path> keepLostSaves(const std::filesystem::path& database);

}  // namespace orvane::catalogLog
