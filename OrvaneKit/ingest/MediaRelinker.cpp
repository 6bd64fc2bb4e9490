/*
 * Relinks clips to moved media by matching file content. `matches` collects the sizes of the clips
 * that carry a hash. A Walk then recurses through the folder in name order and hashes only the
 * video files that have one of those sizes. Each clip is then looked up in the Walk's index, which
 * maps hash keys to file paths. Read failures below the root are kept as the Walk's last error
 * instead of being thrown, so a partial scan still returns its matches. Cancellation from the
 * hasher is the one failure that stops the walk at once.
 */
#include "ingest/MediaRelinker.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>

#include "offload/CardInventory.h"
#include "offload/FileHashes.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Error.h"

namespace orvane::MediaRelinker {

namespace fs = std::filesystem;

namespace {

// Chunk length handed to the uncached hasher: 4 × 1024 × 1024 = 4,194,304 bytes.
constexpr std::int64_t chunkSize = 4 * 1024 * 1024;

// Recursive scan state. It holds references to the caller's size set and hasher, so it must not
// outlive the `matches` call that built it.
struct Walk {
    const std::set<std::int64_t>& sizes;
    const FileHasher& hash;
    // "sha:" + SHA-256 and "xx:" + xxHash64, each to the files in the order they were found.
    std::unordered_map<std::string, std::vector<fs::path>> index{};
    // Overwritten on every recorded failure, so only the most recent one survives.
    std::exception_ptr lastError{};

    void record(const std::error_code& error, const fs::path& path) {
        lastError = std::make_exception_ptr(Error::posix(error.value(), path.string()));
    }

    void consider(const fs::directory_entry& entry) {
        const fs::path& path = entry.path();
        std::string extension = path.extension().string();
        // An empty extension or a lone "." has nothing after the dot to compare, so such files are
        // skipped.
        if (extension.size() < 2) return;
        if (!OffloadEngine::videoExtensions().contains(Ascii::lowercased(extension.substr(1)))) return;
        std::error_code error;
        const std::uintmax_t size = entry.file_size(error);
        // A file whose size cannot be read is passed over like an unreadable folder: one
        // locked file must not stop a whole relink.
        if (error) return record(error, path);
        // Cheap filter before any hashing: a file can only match a clip whose recorded fileSize it
        // equals.
        if (!sizes.contains(static_cast<std::int64_t>(size))) return;
        FileHashes hashes;
        try {
            hashes = hash(path);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            lastError = std::current_exception();
            return;
        }
        // Each file goes under both keys, so a clip that carries only one of the two hashes can
        // still find it.
        index["sha:" + hashes.sha256].push_back(path);
        index["xx:" + hashes.xxh64].push_back(path);
    }

    void visit(const fs::path& folder) {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) return record(error, folder);
        std::vector<fs::directory_entry> entries;
        // If advancing fails, the entries already read are still visited below.
        for (const fs::directory_iterator end; it != end;) {
            entries.push_back(*it);
            it.increment(error);
            if (error) {
                record(error, folder);
                break;
            }
        }
        // Directory order is whatever the file system keeps; names make runs repeatable.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const fs::directory_entry& entry : entries) {
            if (entry.path().filename().string().starts_with(".")) continue;
            // Uses the entry's own status, not its target's, so a link to a folder is not taken
            // for a folder.
            const fs::file_status status = entry.symlink_status(error);
            if (error) {
                record(error, entry.path());
                continue;
            }
            if (fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) visit(entry.path());
            else if (fs::is_regular_file(status)) consider(entry);
        }
    }
};

}  // namespace

FileHashes hashCandidate(const fs::path& file) { return hashFileBypassingCache(file, chunkSize); }

std::map<Uuid, Url> matches(const std::vector<VideoClip>& clips, const fs::path& folder, const FileHasher& hash) {
    std::set<std::int64_t> sizes;
    for (const VideoClip& clip : clips)
        if (clip.xxHash64 || clip.sha256) sizes.insert(clip.fileSize);

    std::error_code error;
    // Opened only to test that the root can be listed. Unlike a sub-folder, a failure here throws
    // at once. The walk then opens the folder again.
    fs::directory_iterator root(folder, error);
    if (error) throw Error::failure("Cannot scan " + folder.string() + ".");

    Walk walk{sizes, hash};
    walk.visit(folder);

    std::map<Uuid, Url> result;
    for (const VideoClip& clip : clips) {
        std::string key;
        if (clip.sha256) key = "sha:" + *clip.sha256;
        else if (clip.xxHash64) key = "xx:" + *clip.xxHash64;
        else continue;
        // A clip with a SHA-256 is looked up only by that hash, even when its xxHash64 would also
        // match.
        const auto found = walk.index.find(key);
        if (found == walk.index.end()) continue;
        const std::vector<fs::path>& files = found->second;
        if (files.size() == 1) {
            result[clip.id] = Url::fileURL(files.front().string());
            continue;
        }
        // Tie-break among identical copies. With relativeCardPath "A001/C001.mov", a file at
        // ".../Day1/A001/C001.mov" qualifies and one at ".../Backup/C001.mov" does not. Exactly
        // one file must qualify.
        const std::string suffix = "/" + clip.relativeCardPath;
        const fs::path* only = nullptr;
        int count = 0;
        for (const fs::path& file : files)
            if (file.string().ends_with(suffix)) {
                only = &file;
                ++count;
            }
        if (count == 1) result[clip.id] = Url::fileURL(only->string());
    }
    // The walk's last error surfaces only when the result is empty; any match returns normally.
    if (result.empty() && walk.lastError) std::rethrow_exception(walk.lastError);
    return result;
}

}  // namespace orvane::MediaRelinker
