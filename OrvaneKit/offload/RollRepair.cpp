#include "offload/RollRepair.h"
#include "offload/ByteSizes.h"

#include "offload/CardInventory.h"
#include "offload/HeldFolder.h"
#include "offload/HistoryDigests.h"
#include "offload/MountedVolume.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"
#include "platform/fs/PathContainment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cerrno>
#include <memory>
#include <utility>

namespace orvane {

namespace {

namespace fs = std::filesystem;

using OffloadEngine::HeldFolder;
using FileSystem::Descriptor;
using FileSystem::resolved;

constexpr std::int64_t chunkSize = OffloadEngine::chunkBytes;

bool isSameOrInside(const fs::path& inner, const fs::path& outer) {
    return FileSystem::isWithin(inner, outer, FileSystem::Containment::sameOrInside);
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A path that names its file directly: nothing absolute, no empty, "." or ".." level. Reached one
// level at a time below the roll, it is the very file the history lists.
bool namesItsFileDirectly(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos) return false;
    const auto parts = components(path);
    return std::none_of(parts.begin(), parts.end(), [](const std::string& part) { return part == "." || part == ".."; });
}

Error cannotReplace(const std::string& path) { return Error::failure("Cannot safely replace " + path + "."); }

Error followsALink(const std::string& path) {
    return Error::failure("Refusing to follow a symbolic link in the repair destination: " + path);
}

// The name sentences give the roll's drive: its volume's, unless that is the system's.
std::string driveNameOf(const fs::path& roll) {
    const auto volume = MountedVolume::of(roll);
    if (volume && !volume->isRoot && !volume->name.empty()) return volume->name;
    return "the destination drive";
}

// The destination roll, held from its proof to the repair's end. Whatever is mounted at its path
// meanwhile receives nothing; what is read by its path counts only while the path still leads to
// the roll held, and a failure met once it does not is told as the drive's going.
class HeldRoll {
public:
    explicit HeldRoll(const RollRepair& plan) : plan_(plan) {
        HeldFolder::Held held = HeldFolder::hold(plan.destination, plan.destinationIdentity);
        if (held.departure) throw sentence(held.departure, "the roll");
        folder_ = std::move(held.folder);
    }

    const HeldFolder& folder() const noexcept { return folder_; }

    // A step on the destination that failed with `errnum`, for `file`.
    Error failure(int errnum, const std::string& file) const {
        const int away = folder_.departure();
        return sentence(away ? away : errnum, file);
    }
    void checkPresent(const std::string& file) const {
        if (const int away = folder_.departure()) throw sentence(away, file);
    }
    // A step that reads the roll by its path: its outcome stands only if the path led to the roll
    // held when it ended.
    template <class Step>
    auto byPath(const std::string& file, Step&& step) const {
        try {
            auto outcome = step();
            checkPresent(file);
            return outcome;
        } catch (...) {
            checkPresent(file);
            throw;
        }
    }

private:
    Error sentence(int errnum, const std::string& file) const {
        return OffloadErrors::driveFailure("Repair", errnum, file, plan_.destinationDrive, plan_.destination);
    }

    const RollRepair& plan_;
    HeldFolder folder_;
};

// A link anywhere on the way would let the rename land outside the roll, or replace the link
// rather than the file the history describes.
void refuseLinks(const HeldFolder& roll, const std::string& path) {
    fs::path prefix;
    for (const std::string& part : components(path)) {
        prefix /= part;
        struct stat info {};
        if (::fstatat(roll.fd(), prefix.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            throw followsALink(path);
    }
}

// The folders `parts` name below the roll, each opened through the one before without following a
// link; the last is the deepest. Fewer than asked when a level cannot be opened, its errno in `error`.
std::vector<HeldFolder> levelsBelow(const HeldFolder& roll, const std::vector<std::string>& parts, int& error) {
    std::vector<HeldFolder> levels;
    error = 0;
    for (const std::string& part : parts) {
        HeldFolder next = (levels.empty() ? roll : levels.back()).below(part);
        if (!next.isOpen()) {
            error = errno;
            break;
        }
        levels.push_back(std::move(next));
    }
    return levels;
}

// The names in a held folder. 0 or errno in `error`.
std::vector<std::string> namesIn(const HeldFolder& folder, int& error) {
    std::vector<std::string> names;
    // A descriptor of its own: the listing closes it.
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!listing) {
        error = errno;
        if (fd >= 0) ::close(fd);
        return names;
    }
    const auto closeListing = [](DIR* open) { ::closedir(open); };
    const std::unique_ptr<DIR, decltype(closeListing)> closing(listing, closeListing);
    errno = 0;
    while (const dirent* item = ::readdir(listing)) names.emplace_back(item->d_name);
    error = errno;
    return names;
}

// Staging files an earlier repair left beside the files the history lists (its process or its
// drive gone before it could remove them): the reference tool counts them as files the history
// does not vouch for. They are removed through the held roll.
void clearLeftovers(const HeldRoll& roll, const std::map<std::string, std::map<HashFormat, std::string>>& listed) {
    std::map<std::string, std::set<std::string>> namesByFolder;
    for (const auto& [path, digests] : listed) {
        auto parts = components(path);
        if (parts.empty() || Unicode::lowercased(parts.front()) == "ascmhl") continue;
        std::string name = parts.back();
        parts.pop_back();
        std::string folder;
        for (const auto& part : parts) folder += (folder.empty() ? "" : "/") + part;
        namesByFolder[folder].insert(std::move(name));
    }
    for (const auto& [folderPath, names] : namesByFolder) {
        const auto parts = components(folderPath);
        int error = 0;
        const auto levels = levelsBelow(roll.folder(), parts, error);
        // A folder that is not there holds nothing to clear; one behind a link is not the roll's.
        if (levels.size() != parts.size()) {
            if (error == ENOENT || error == ENOTDIR || error == ELOOP) continue;
            throw roll.failure(error, folderPath);
        }
        const HeldFolder& folder = levels.empty() ? roll.folder() : levels.back();
        const std::string shown = folderPath.empty() ? std::string() : folderPath + "/";
        // A file of a name too long to stage beside it is staged as ".<UUID>.tmp": in a folder
        // holding such a file, an unlisted one of that form is an earlier repair's.
        const bool stagedUnnamed = std::any_of(names.begin(), names.end(), FileSystem::StagingFile::stagesUnnamed);
        for (const std::string& name : namesIn(folder, error)) {
            const auto target = FileSystem::StagingFile::targetOf(name);
            const bool unnamed = !target && stagedUnnamed && !names.contains(name) &&
                                 FileSystem::StagingFile::isStagingName(name);
            if (!unnamed && (!target || !names.contains(*target))) continue;
            if (const int removal = folder.removeFile(name); removal != 0 && removal != ENOENT)
                throw roll.failure(removal, shown + name);
        }
        if (error) throw roll.failure(error, folderPath.empty() ? "the roll" : folderPath);
    }
}

// A replacement's staging file, removed through its folder on every way out unless renamed into place.
struct StagedReplacement {
    const HeldFolder& folder;
    std::string name;
    bool renamed = false;

    StagedReplacement(const HeldFolder& in, std::string staged) : folder(in), name(std::move(staged)) {}
    ~StagedReplacement() {
        if (!renamed) (void)folder.removeFile(name);
    }
    StagedReplacement(const StagedReplacement&) = delete;
    StagedReplacement& operator=(const StagedReplacement&) = delete;
};

// Copies the content, permission bits and times of `from` into `out`, flushes the copy to the
// medium and closes it. The copy is private while its bytes are written.
void copyItem(const fs::path& from, Descriptor& out, const HeldRoll& roll, const std::string& path) {
    Descriptor in{FileSystem::openFile(from.string(), O_RDONLY)};
    if (in.fd < 0) {
        const int error = errno;
        throw OffloadErrors::posixAt(error, from.string());
    }
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        const int error = errno;
        throw OffloadErrors::posixAt(error, from.string());
    }
    FileSystem::adviseSequential(in.fd);

    const auto buffer = std::make_unique<unsigned char[]>(chunkSize);
    for (;;) {
        const ssize_t n = FileSystem::readSome(in.fd, buffer.get(), chunkSize);
        if (n < 0) {
            const int error = errno;
            throw OffloadErrors::posixAt(error, from.string());
        }
        if (n == 0) break;
        if (const int error = FileSystem::writeAll(out.fd, buffer.get(), static_cast<std::size_t>(n)))
            throw roll.failure(error, path);
    }
    if (::fchmod(out.fd, info.st_mode & 07777) != 0) throw roll.failure(errno, path);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out.fd, times) != 0) throw roll.failure(errno, path);

    if (const int error = FileSystem::fullFlush(out.fd)) throw roll.failure(error, path);
    if (const int error = out.close()) throw roll.failure(error, path);
}

// The staged copy's digests, read from the medium through its folder, never by the roll's path.
std::map<HashFormat, std::string> digestsOfStaged(const HeldRoll& roll, const HeldFolder& folder, const std::string& name,
                                                  const std::set<HashFormat>& formats, const std::string& path) {
    const Descriptor copy{folder.openFile(name, O_RDONLY | O_NONBLOCK)};
    if (copy.fd < 0) throw roll.failure(errno, path);
    try {
        // Opened again past the cache through the descriptor's own link, which names this very file.
        return HistoryDigests::ofFileBypassingCache("/proc/self/fd/" + std::to_string(copy.fd), formats);
    } catch (const Error& error) {
        if (!error.errnum()) throw;
        throw roll.failure(*error.errnum(), path);
    }
}

// Folders the twin holds that the destination does not hold as folders, relative, in walk order:
// the empty folders of a card whose history lists none. The history folder, offload markers and
// staging, and system litter are not the card's.
std::vector<std::string> foldersLacking(const fs::path& destination, const fs::path& twin) {
    std::vector<std::string> lacking;
    const std::error_code failure = ASCMHLWriter::forEachRollFolder(twin, [&](const std::string& relative) {
        if (relative.find('/') == std::string::npos && Unicode::lowercased(relative) == "ascmhl") return false;
        struct stat info {};
        if (::lstat((destination / relative).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) lacking.push_back(relative);
        return true;
    });
    if (failure) throw OffloadErrors::posixAt(failure.value(), twin.string());
    return lacking;
}

// Makes the folders `folderPath` names below the held roll; a failure is told for `path`.
void makeLevels(const HeldRoll& roll, const fs::path& folderPath, const std::string& path) {
    try {
        roll.folder().makeFolders(folderPath);
    } catch (const Error& error) {
        if (!error.errnum()) throw;
        throw roll.failure(*error.errnum(), path);
    }
}

void replaceOne(const HeldRoll& roll, const RollRepair& plan, const std::string& path) {
    refuseLinks(roll.folder(), path);
    const fs::path source = ASCMHLWriter::containedFile(path, plan.source);
    if (!namesItsFileDirectly(path)) throw cannotReplace(path);
    auto parts = components(path);
    if (Unicode::lowercased(parts.front()) == "ascmhl") throw cannotReplace(path);

    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        const int error = errno;
        throw OffloadErrors::posixAt(error, source.string());
    }
    // What the history lists as a file is copied; a folder (listed, or held by the twin) is made.
    if (!plan.digests.contains(path)) {
        if (!S_ISDIR(info.st_mode)) throw cannotReplace(path);
        makeLevels(roll, path, path);
        return;
    }
    if (!S_ISREG(info.st_mode)) throw cannotReplace(path);

    const std::string name = parts.back();
    parts.pop_back();
    fs::path folderPath;
    for (const auto& part : parts) folderPath /= part;
    makeLevels(roll, folderPath, path);
    int error = 0;
    const auto levels = levelsBelow(roll.folder(), parts, error);
    if (levels.size() != parts.size()) {
        // A link put on the way since it was checked is refused as one.
        refuseLinks(roll.folder(), path);
        throw roll.failure(error, path);
    }
    const HeldFolder& folder = levels.empty() ? roll.folder() : levels.back();

    const std::string stagingName = FileSystem::StagingFile::shortNameFor(name);
    Descriptor out{folder.openFile(stagingName, O_WRONLY | O_CREAT | O_EXCL, 0600)};
    if (out.fd < 0) throw roll.failure(errno, path);
    StagedReplacement staged(folder, stagingName);
    copyItem(source, out, roll, path);

    // The copy is proved in every format the history records for the file.
    const auto expected = plan.digests.find(path);
    bool proved = expected != plan.digests.end() && !expected->second.empty();
    if (proved) {
        std::set<HashFormat> formats;
        for (const auto& [format, digest] : expected->second) formats.insert(format);
        const auto copied = digestsOfStaged(roll, folder, stagingName, formats, path);
        for (const auto& [format, digest] : expected->second)
            proved = proved && copied.at(format) == digest;
    }
    if (!proved) throw Error::failure("Repair copy failed checksum verification for " + path + ".");

    // Replaces a damaged file in one step and creates a missing one.
    if (const int refused = folder.renameReplacing(stagingName, name)) throw roll.failure(refused, path);
    staged.renamed = true;
    if (const int unflushed = folder.flush()) throw roll.failure(unflushed, path);
}

}  // namespace

RollRepair::RollRepair(const fs::path& destinationURL, const fs::path& sourceURL,
                       const std::optional<ASCMHLWriter::VerificationReport>& checkedTarget)
    : destination(resolved(destinationURL)), source(resolved(sourceURL)) {
    if (isSameOrInside(destination, source) || isSameOrInside(source, destination))
        throw Error::failure("Choose separate source and destination rolls.");

    const ASCMHLWriter::VerificationReport target =
        checkedTarget ? *checkedTarget : ASCMHLWriter::verifyHistory(destinationURL);
    const ASCMHLWriter::VerificationReport twin = ASCMHLWriter::verifyHistory(sourceURL);
    if (!target.chainIntact || !twin.chainIntact || target.expectedDigests.empty() ||
        target.expectedDigests != twin.expectedDigests || !twin.missingPaths.empty() ||
        !twin.mismatchedPaths.empty() || !twin.unverifiablePaths.empty())
        throw Error::failure(
            "Repair requires intact receipts with matching inventories and a fully verified source roll.");

    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto* list : {&target.missingPaths, &target.mismatchedPaths})
        for (const std::string& path : *list) keyed.emplace_back(Unicode::nfc(path), path);
    // Orvane's histories list files only: an empty folder the roll lost is known from its twin.
    // One that a deeper planned path makes on its way is not planned on its own.
    const std::vector<std::string> lacking = foldersLacking(destinationURL, sourceURL);
    std::set<std::string> planned;
    for (const auto& [key, path] : keyed) planned.insert(key);
    std::set<std::string> known = planned;
    for (const std::string& path : lacking) known.insert(Unicode::nfc(path));
    for (const std::string& path : lacking) {
        std::string key = Unicode::nfc(path);
        const auto below = known.lower_bound(key + "/");
        if (planned.contains(key) || (below != known.end() && below->starts_with(key + "/"))) continue;
        keyed.emplace_back(std::move(key), path);
    }
    // UTF-8 byte order is Unicode scalar order.
    std::sort(keyed.begin(), keyed.end());
    for (auto& [key, path] : keyed) paths.push_back(std::move(path));
    hashes = target.expectedHashes;
    digests = target.expectedDigests;
    destinationIdentity = OffloadJob::identity(destination);
    destinationDrive = driveNameOf(destination);
}

int RollRepair::apply() const {
    const HeldRoll roll(*this);
    const RollRepair current = roll.byPath("the roll", [&] { return RollRepair(destination, source); });
    const bool morePaths = std::any_of(current.paths.begin(), current.paths.end(), [this](const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) == paths.end();
    });
    if (current.digests != digests || morePaths) throw Error::failure("The roll changed. Review a new repair plan.");

    clearLeftovers(roll, current.digests);
    for (const std::string& path : current.paths) {
        roll.checkPresent(path);
        replaceOne(roll, current, path);
    }

    // Files the history does not list (a staging file left behind among them) fail the reference
    // tool's check: the roll is not called repaired while any remain.
    const auto report = roll.byPath("the roll", [&] { return ASCMHLWriter::verifyHistory(destination); });
    const bool foldersLeft = roll.byPath("the roll", [&] { return !foldersLacking(destination, source).empty(); });
    if (foldersLeft || !report.chainIntact || report.expectedDigests != digests ||
        report.verifiedCount != static_cast<int>(digests.size()) || !report.missingPaths.empty() ||
        !report.mismatchedPaths.empty() || !report.unverifiablePaths.empty() || !report.extraPaths.empty())
        throw Error::failure("Final verification failed. Verify the destination roll again.");
    return static_cast<int>(current.paths.size());
}

bool holdsRepairLeftovers(const ASCMHLWriter::VerificationReport& report) {
    return std::any_of(report.extraPaths.begin(), report.extraPaths.end(), [](const std::string& path) {
        return FileSystem::StagingFile::isStagingName(std::filesystem::path(path).filename().string());
    });
}

}  // namespace orvane
