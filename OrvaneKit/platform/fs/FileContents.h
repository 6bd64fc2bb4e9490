#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Small files written so that a power cut leaves either the old state or the complete new one.
namespace orvane::FileSystem {

// The whole content of a file. Throws orvane::Error (errno and path).
std::string readContents(const std::filesystem::path& path);

// The content of a file of at most `limit` bytes; nothing when it is longer.
// Throws orvane::Error (errno and path) when it cannot be read.
std::optional<std::string> readSmallContents(const std::filesystem::path& path, std::size_t limit);

enum class Existing { replace, fail };

// Writes a hidden staging file beside `path`, flushes it, renames it into place and flushes the
// folder. The staging file never outlives the call. With Existing::fail an item already at `path`
// fails with EEXIST. Throws orvane::Error (errno and path).
void writeAtomically(const std::filesystem::path& path, std::string_view bytes, Existing existing = Existing::replace);

// writeAtomically without the folder's flush, for many files landing in one folder: the caller
// flushes the folder once, after the last of them, before anything counts on them.
void writeAtomicallyLeavingFolder(const std::filesystem::path& path, std::string_view bytes,
                                  Existing existing = Existing::replace);

// Creates a new file holding `bytes` (failing with EEXIST when the name is taken), flushed with its
// folder. A file that could not be completed is removed. Throws orvane::Error (errno and path).
void writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Makes a folder and every missing parent, flushing each parent after its new entry, so that the
// folder still exists after a power cut. Throws orvane::Error (errno and path).
void createFoldersDurably(const std::filesystem::path& folder);

}  // namespace orvane::FileSystem
