// The checksum records of a journal: the source digest of each copy, written before it is committed.

#include "offload/OffloadJob.h"
#include "offload/OffloadJobRecords.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvane {

namespace fs = std::filesystem;
using namespace JobRecords;
using FileSystem::itemExists;

namespace {

bool isChecksumText(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A checksum record that cannot be read or holds no checksum says nothing about the card.
[[noreturn]] void unreadableChecksum(const std::string& relativePath, const fs::path& where, const std::string& reason) {
    const std::string place = reason.find(where.string()) == std::string::npos ? " (" + where.string() + ")" : "";
    throw Error::failure("The offload journal's checksum record of " + relativePath + " cannot be read" + place + ": " +
                         reason);
}
[[noreturn]] void damagedChecksum(const std::string& relativePath, const fs::path& record) {
    throw Error::failure("The offload journal's checksum record of " + relativePath + " is damaged (" +
                              record.string() + ").");
}

std::string readChecksumRecord(const fs::path& record, std::size_t limit, const std::string& relativePath) {
    try {
        return FileSystem::readStoredFile(record, limit);
    } catch (const Error& error) {
        unreadableChecksum(relativePath, record, error.message());
    }
}

// The files a shared checksum record "<first>-<last>.sha256" covers; nothing for any other name.
std::optional<std::pair<std::int64_t, std::int64_t>> sharedRecordRange(std::string_view name) {
    if (!name.ends_with(checksumExtension)) return std::nullopt;
    name.remove_suffix(checksumExtension.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        if (digits.empty() || digits.front() == '+') return std::nullopt;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
        return value;
    };
    const auto first = number(name.substr(0, dash)), last = number(name.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return std::pair{*first, *last};
}

// Compares the checksum on record with the source's, or writes the file's own record, flushed.
void keepChecksum(const fs::path& folder, std::int64_t index, const std::string& sha256, const std::string& relativePath) {
    if (const auto stored = storedChecksum(folder, index, relativePath)) {
        if (*stored != sha256) throw Error::failure("Source contents changed for " + relativePath + ".");
        return;
    }
    FileSystem::writeAtomically(folder / (std::to_string(index) + std::string(checksumExtension)), sha256);
}

}  // namespace

namespace JobRecords {

// The checksum on record for file `index` of a card's journal folder, from its own record or from
// a record shared with the files copied beside it; nothing when neither exists.
// `where` is told which record holds it.
std::optional<std::string> storedChecksum(const fs::path& folder, std::int64_t index, const std::string& relativePath,
                                          fs::path* where) {
    const fs::path own = folder / (std::to_string(index) + std::string(checksumExtension));
    if (where) *where = own;
    if (itemExists(own)) {
        std::string stored = readChecksumRecord(own, smallFileLimit, relativePath);
        if (!isChecksumText(stored)) damagedChecksum(relativePath, own);
        return stored;
    }
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const auto range = sharedRecordRange(it->path().filename().string());
        if (!range || index < range->first || index > range->second) continue;
        if (where) *where = it->path();
        const std::string stored = readChecksumRecord(it->path(), sharedRecordLimit, relativePath);
        const auto lines = static_cast<std::size_t>(range->second - range->first + 1);
        const auto at = static_cast<std::size_t>(index - range->first) * checksumLine;
        if (stored.size() != lines * checksumLine || stored[at + checksumLine - 1] != '\n' ||
            !isChecksumText(std::string_view(stored).substr(at, checksumLine - 1)))
            damagedChecksum(relativePath, it->path());
        return stored.substr(at, checksumLine - 1);
    }
    if (failure) unreadableChecksum(relativePath, folder, failure.message());
    return std::nullopt;
}

}  // namespace JobRecords

std::function<void(const std::string&)> OffloadJob::checksumRecorder(const fs::path& source, std::int64_t index,
                                                                     std::string relativePath) const {
    return [job = *this, source, index, relativePath = std::move(relativePath)](const std::string& sha256) {
        const fs::path folder = cardFolderOf(job, source);
        const fs::path record = folder / (std::to_string(index) + std::string(checksumExtension));
        // The records of a fresh roll are this run's own: only the file's own record can be there.
        if (itemExists(record)) {
            keepChecksum(folder, index, sha256, relativePath);
            return;
        }
        FileSystem::writeAtomically(record, sha256);
    };
}

void OffloadJob::recordChecksums(const fs::path& source, std::int64_t first, const std::vector<std::string>& sha256s,
                                 const std::vector<std::string>& relativePaths) const {
    if (sha256s.empty()) return;
    const fs::path folder = cardFolderOf(*this, source);
    const auto last = first + static_cast<std::int64_t>(sha256s.size()) - 1;
    const fs::path record = folder / (std::to_string(first) + "-" + std::to_string(last) + std::string(checksumExtension));
    std::string text;
    text.reserve(sha256s.size() * checksumLine);
    for (const auto& sha256 : sha256s) text += sha256 + "\n";
    // The records of a fresh roll are this run's own; one already there must agree, file by file.
    bool earlier = itemExists(record);
    for (std::int64_t i = first; !earlier && i <= last; ++i)
        earlier = itemExists(folder / (std::to_string(i) + std::string(checksumExtension)));
    if (!earlier) {
        FileSystem::writeAtomically(record, text);
        return;
    }
    for (std::size_t k = 0; k < sha256s.size(); ++k)
        keepChecksum(folder, first + static_cast<std::int64_t>(k), sha256s[k], relativePaths.at(k));
}

std::optional<std::string> OffloadJob::recordedChecksum(const fs::path& source, std::int64_t index,
                                                        const std::string& relativePath) const {
    return storedChecksum(cardFolderOf(*this, source), index, relativePath);
}


}  // namespace orvane
