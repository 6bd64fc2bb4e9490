#include "offload/RollRepair.h"
#include "offload/ByteSizes.h"

#include "offload/CopyAndVerify.h"
#include "offload/HistoryDigests.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"
#include "platform/fs/PathContainment.h"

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

constexpr std::int64_t chunkSize = OffloadEngine::chunkBytes;

using FileSystem::resolved;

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

Error cannotReplace(const std::string& path) { return Error::failure("Cannot safely replace " + path + "."); }

// A link anywhere on the way would let the rename land outside the roll, or replace the link
// rather than the file the history describes.
void refuseLinks(const fs::path& destination, const std::string& path) {
    fs::path prefix = destination;
    for (const std::string& part : components(path)) {
        prefix /= part;
        struct stat info {};
        if (::lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            throw Error::failure("Refusing to follow a symbolic link in the repair destination: " + path);
    }
}

using FileSystem::Descriptor;

// Copies the content, permission bits and times of `from`, then flushes the copy to the medium.
// The copy is private while its bytes are written.
void copyItem(const fs::path& from, const fs::path& to) {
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

    Descriptor out{FileSystem::openFile(to.string(), O_WRONLY | O_CREAT | O_EXCL, 0600)};
    if (out.fd < 0) {
        const int error = errno;
        throw OffloadErrors::posixAt(error, to.string());
    }

    const auto buffer = std::make_unique<unsigned char[]>(chunkSize);
    for (;;) {
        const ssize_t n = FileSystem::readSome(in.fd, buffer.get(), chunkSize);
        if (n < 0) {
            const int error = errno;
            throw OffloadErrors::posixAt(error, from.string());
        }
        if (n == 0) break;
        if (const int error = FileSystem::writeAll(out.fd, buffer.get(), static_cast<std::size_t>(n)))
            throw OffloadErrors::posixAt(error, to.string());
    }
    const auto failedOnCopy = [&] {
        const int error = errno;
        return OffloadErrors::posixAt(error, to.string());
    };
    if (::fchmod(out.fd, info.st_mode & 07777) != 0) throw failedOnCopy();
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out.fd, times) != 0) throw failedOnCopy();

    OffloadEngine::flushCopy(out.fd);
    if (const int error = out.close()) throw OffloadErrors::posixAt(error, to.string());
}

void replaceOne(const RollRepair& plan, const std::string& path) {
    refuseLinks(plan.destination, path);
    const fs::path source = ASCMHLWriter::containedFile(path, plan.source);
    const fs::path target = ASCMHLWriter::containedFile(path, plan.destination);
    // containedFile folds "." components and resolves links; anything it changed is refused here.
    if (target.string() != plan.destination.string() + "/" + path) throw cannotReplace(path);
    const auto parts = components(path);
    if (!parts.empty() && Unicode::lowercased(parts.front()) == "ascmhl") throw cannotReplace(path);

    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        const int error = errno;
        throw OffloadErrors::posixAt(error, source.string());
    }
    if (!S_ISREG(info.st_mode)) throw cannotReplace(path);

    const fs::path folder = target.parent_path();
    FileSystem::createFoldersDurably(folder);
    // The replacement copy under its hidden name, removed on every exit unless renamed into place.
    FileSystem::StagingFile staging(target);
    copyItem(source, staging.path());

    // The copy is proved in every format the history records for the file.
    const auto expected = plan.digests.find(path);
    bool proved = expected != plan.digests.end() && !expected->second.empty();
    if (proved) {
        std::set<HashFormat> formats;
        for (const auto& [format, digest] : expected->second) formats.insert(format);
        const auto copied = HistoryDigests::ofFileBypassingCache(staging.path(), formats);
        for (const auto& [format, digest] : expected->second)
            proved = proved && copied.at(format) == digest;
    }
    if (!proved) throw Error::failure("Repair copy failed checksum verification for " + path + ".");

    // Replaces a damaged file in one step and creates a missing one.
    if (const int error = staging.commit()) throw OffloadErrors::posixAt(error, target.string());
    if (const int error = FileSystem::flushFolder(folder.string()))
        throw OffloadErrors::posixAt(error, folder.string());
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
    // UTF-8 byte order is Unicode scalar order.
    std::sort(keyed.begin(), keyed.end());
    for (auto& [key, path] : keyed) paths.push_back(std::move(path));
    hashes = target.expectedHashes;
    digests = target.expectedDigests;
}

int RollRepair::apply() const {
    const RollRepair current(destination, source);
    const bool morePaths = std::any_of(current.paths.begin(), current.paths.end(), [this](const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) == paths.end();
    });
    if (current.digests != digests || morePaths) throw Error::failure("The roll changed. Review a new repair plan.");

    for (const std::string& path : current.paths) replaceOne(current, path);

    const auto report = ASCMHLWriter::verifyHistory(destination);
    if (!report.chainIntact || report.expectedDigests != digests ||
        report.verifiedCount != static_cast<int>(digests.size()) || !report.missingPaths.empty() ||
        !report.mismatchedPaths.empty() || !report.unverifiablePaths.empty())
        throw Error::failure("Final verification failed. Verify the destination roll again.");
    return static_cast<int>(current.paths.size());
}

}  // namespace orvane
