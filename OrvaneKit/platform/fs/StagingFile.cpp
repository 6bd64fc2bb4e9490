/*
 * Picks a hidden staging name beside a target, recognises such names during scans and maps them
 * back to their targets. On commit it renames the staged entry into place. The destructor removes
 * whatever stands at the staging name unless a commit succeeded. Call commit before flushFolder,
 * because commit moves target_ to the name the entry landed under.
 */
#include "platform/fs/StagingFile.h"

#include "platform/core/Uuid.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace orvane::FileSystem {

namespace fs = std::filesystem;

StagingFile::StagingFile(fs::path target) : StagingFile(std::move(target), Options{}) {}

namespace {

// ".<UUID>.tmp": the staging name of a target whose own name is longer.
constexpr std::size_t uuidFormLength = 1 + 36 + 4;

}  // namespace

StagingFile::StagingFile(fs::path target, Options options) : target_(std::move(target)), kind_(options.kind) {
    const std::string fileName = target_.filename().string();
    std::string name = shortNameFor(fileName);
    if (options.keepExtension) name += target_.extension().string();
    path_ = target_.parent_path() / name;
}

bool StagingFile::isStagingName(std::string_view name) noexcept {
    // ".<name>.<UUID>.tmp", perhaps followed by the target's extension.
    constexpr std::string_view tail = ".tmp";
    constexpr std::size_t uuidLength = 36;
    if (!name.starts_with('.')) return false;
    // Each ".tmp" is tried from the right, since the target's own name may also contain ".tmp". A
    // match needs either nothing after it or a single extension starting with ".". Example: in
    // ".a.tmp.<UUID>.tmp.mov", the last ".tmp" is followed only by ".mov", so its 36 preceding
    // characters are checked.
    for (std::size_t at = name.rfind(tail); at != std::string_view::npos && at > 0; at = name.rfind(tail, at - 1)) {
        const std::string_view rest = name.substr(at + tail.size());
        if (!rest.empty() && (rest.front() != '.' || rest.find('.', 1) != std::string_view::npos)) continue;
        if (at < uuidLength + 1 || name[at - uuidLength - 1] != '.') return false;
        return Uuid::parse(name.substr(at - uuidLength, uuidLength)).has_value();
    }
    return false;
}

std::string StagingFile::nameFor(std::string_view fileName) {
    return "." + std::string(fileName) + "." + Uuid::random().text() + ".tmp";
}

// uuidFormLength is 1 + 36 + 4 = 41 bytes. A name of 42 bytes or more is staged under the 41-byte
// ".<UUID>.tmp" form, which is never longer than the name itself.
bool StagingFile::stagesUnnamed(std::string_view fileName) noexcept { return fileName.size() > uuidFormLength; }

std::string StagingFile::shortNameFor(std::string_view fileName) {
    return stagesUnnamed(fileName) ? "." + Uuid::random().text() + ".tmp" : nameFor(fileName);
}

std::optional<std::string> StagingFile::targetOf(std::string_view name) {
    constexpr std::size_t tail = 1 + 36 + 4;  // ".<UUID>.tmp"
    // The name must end in ".tmp", so a name carrying a kept extension is not read back. Example:
    // ".clip.mov.<UUID>.tmp" is 50 bytes, so the substring from 1 of length 50 - 1 - 41 = 8 gives
    // "clip.mov".
    if (name.size() <= 1 + tail || !name.ends_with(".tmp") || !isStagingName(name)) return std::nullopt;
    return std::string(name.substr(1, name.size() - 1 - tail));
}

StagingFile::~StagingFile() {
    if (committed_) return;
    if (kind_ == Kind::folder) {
        std::error_code ignored;
        // A folder stage may hold files, so it is removed with its contents. Errors are dropped
        // because a destructor cannot report them.
        fs::remove_all(path_, ignored);
    } else {
        (void)removeFile(path_.string());
    }
}

int StagingFile::flushContents() const {
    const int fd = openFile(path_.string(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // The file is opened only to reach its data for the flush. The flush result is returned, not
    // the close result.
    const int flushed = fullFlush(fd);
    closeQuietly(fd);
    return flushed;
}

int StagingFile::commit(const fs::path& target, Existing existing) {
    const int error = existing == Existing::fail ? renameExclusive(path_.string(), target.string())
                                                 : renameReplacing(path_.string(), target.string());
    // Only a successful rename marks the entry committed; after a failure the destructor still
    // removes the staged entry. target_ is updated so that flushFolder syncs the folder the entry
    // actually went to.
    if (error == 0) {
        committed_ = true;
        target_ = target;
    }
    return error;
}

int StagingFile::flushFolder() const {
    // A bare file name has no parent, so its folder is the working folder.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    return FileSystem::flushFolder(folder.string());
}

}  // namespace orvane::FileSystem
