#pragma once

#include "offload/CardEntry.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::OffloadEngine {

// Lower-case extensions that count as video.
const std::set<std::string, std::less<>>& videoExtensions();
// A sound recorder's file: ".wav", ".wave" or ".bwf" in any case.
bool isRecorderSound(const std::filesystem::path& file);
// Names the operating systems leave on removable volumes; skipped with everything below them.
const std::set<std::string, std::less<>>& ignoredSystemNames();

// Every regular file below the card root (symbolic links in the root's own path resolved), in
// inventory order: natural file-browser order of the relative paths, ties by code point. A card
// that is a whole drive passes over the folder "lost+found" at its root only when this user may
// not read it (the file system's own, root's alone); one it may read is the card's like any other.
// All or nothing: a link, device, pipe or socket on the card, or a name a manifest cannot
// carry, fails the whole scan. Throws orvane::Error.
std::vector<CardEntry> scanCard(const std::filesystem::path& root);

// The card's files as scanCard lists them, and every folder the same walk passes (empty ones
// included, the skipped ones and all below them not), relative, in the same order; and the
// folders passed over because this user may not read them.
struct CardScan {
    std::vector<CardEntry> entries;
    std::vector<std::string> folders;
    std::vector<std::string> unreadable{};
};
CardScan scanCardWithFolders(const std::filesystem::path& root);

// The path as a readable sentence part: control bytes show as "?", and so does every non-ASCII
// byte when the text is not valid UTF-8 ("DCIM/??.MOV"). A sentence never holds a name's raw bytes.
std::string printable(std::string_view path);

// A shoot or card name made safe as one folder name; "Untitled_Shoot" when nothing is left.
std::string sanitizeFolderName(std::string_view name);

}  // namespace orvane::OffloadEngine
