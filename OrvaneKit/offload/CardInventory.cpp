#include "offload/CardInventory.h"

#include "platform/core/AsciiText.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace orvane::OffloadEngine {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string lowerExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return Ascii::lowercased(name.substr(dot + 1));
}

bool isSkipped(std::string_view name) {
    return ignoredSystemNames().contains(name) || name.starts_with("._");
}

// Whether the folder is the root of a mounted file system: a drive offloaded whole, not a folder
// on one. Asked of the system, or else told by its parent lying on another device (or being
// itself, at "/").
bool isFileSystemRoot(const std::string& folder, const struct stat& info) {
    struct statx mount {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_NO_AUTOMOUNT, STATX_INO, &mount) == 0 &&
        (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat parent {};
    if (::stat((folder + "/..").c_str(), &parent) != 0) return false;
    return parent.st_dev != info.st_dev || parent.st_ino == info.st_ino;
}

// Whether this user may list the folder and reach what it holds; only a refusal says no.
bool mayList(const std::string& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0) return true;
    return errno != EACCES && errno != EPERM;
}

// A name must travel into the XML manifests unchanged: valid UTF-8, no control characters
// (C0, DEL, C1) and no non-characters U+FFFE/U+FFFF, which XML 1.0 cannot carry.
bool isManifestSafe(std::string_view name) {
    return Utf8::forEachScalar(name, [](char32_t cp) {
        return !(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF);
    });
}

}  // namespace

std::string printable(std::string_view path) {
    std::string shown;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        shown.push_back(b < 0x20 || b == 0x7F ? '?' : c);
    }
    if (!isManifestSafe(shown))
        for (char& c : shown)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return shown;
}

namespace {

Error incomplete(const std::string& path) {
    return OffloadErrors::offload(OffloadErrors::Code::incompleteInventory,
                                  "Cannot inventory " + path + ". The card scan is incomplete.");
}

// A root that cannot be listed names itself and says why: the system's own text names no path.
Error unlistableRoot(Error error, const std::string& path, const std::string& why) {
    if (error.errnum() && OffloadErrors::saysMountLeftBehind(*error.errnum()))
        return OffloadErrors::cardLeftBehind(*error.errnum(), printable(path));
    return Error(error.domain(), error.code(), "Could not read camera card at " + printable(path) + ". " + why,
                 error.path(), error.errnum());
}

// A file-system error met in the walk, raised as it is, unless it says the card's mount is left
// behind: then it is the card that went, named by its root with the step that brings it back.
Error walkFailure(int errnum, const std::string& path, const std::string& root) {
    if (OffloadErrors::saysMountLeftBehind(errnum)) return OffloadErrors::cardLeftBehind(errnum, printable(root));
    return OffloadErrors::posixAt(errnum, path);
}

// The system's text as a sentence: "no such file" becomes "No such file."
std::string sentence(std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text.ends_with('.') ? text : text + ".";
}

}  // namespace

const std::set<std::string, std::less<>>& videoExtensions() {
    static const std::set<std::string, std::less<>> set = {"mov", "mp4", "m4v", "mxf", "braw", "r3d",
                                                           "mts", "m2ts", "avi", "mkv", "crm", "ari"};
    return set;
}

bool isRecorderSound(const std::filesystem::path& file) {
    const std::string extension = Ascii::lowercased(file.extension().string());
    return extension == ".wav" || extension == ".wave" || extension == ".bwf";
}

const std::set<std::string, std::less<>>& ignoredSystemNames() {
    static const std::set<std::string, std::less<>> set = {
        ".fseventsd", ".Spotlight-V100", ".Trashes", ".TemporaryItems", ".DocumentRevisions-V100",
        ".DS_Store", "System Volume Information"};
    return set;
}

std::vector<CardEntry> scanCard(const std::filesystem::path& root) { return scanCardWithFolders(root).entries; }

CardScan scanCardWithFolders(const std::filesystem::path& root) {
    std::error_code failure;
    const std::filesystem::path resolved = std::filesystem::canonical(root, failure);
    if (failure) {
        const Error error = OffloadErrors::posixAt(failure.value(), root.string());
        std::error_code ignored;
        const std::filesystem::path shown = std::filesystem::absolute(root, ignored).lexically_normal();
        throw unlistableRoot(error, (shown.empty() ? root : shown).string(), sentence(failure.message()));
    }
    const std::string rootPath = resolved.string();

    struct stat rootStat {};
    if (::stat(rootPath.c_str(), &rootStat) != 0) {
        const int error = errno;
        throw unlistableRoot(OffloadErrors::posixAt(error, rootPath), rootPath,
                             sentence(std::error_code(error, std::generic_category()).message()));
    }
    if (!S_ISDIR(rootStat.st_mode))
        throw unlistableRoot(OffloadErrors::fileReadUnknown(rootPath), rootPath, "It is a file, not a folder.");

    const std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
    // A drive's own folder, where its file system check puts what it recovers, usually readable by
    // root alone: copied like any folder by a user who may read it, passed over (and told) for
    // one who may not, where it would stop the scan. Deeper, or at the top of a card that is a
    // folder on a drive, a folder of that name is the card's and must be read.
    const bool driveRoot = isFileSystemRoot(rootPath, rootStat);
    std::vector<CardEntry> entries;
    std::vector<std::string> folders;
    std::vector<std::string> unreadable;
    // Folders still to list; links are never followed, so the walk cannot loop.
    std::vector<std::string> pending = {rootPath};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        DirHandle dir(::opendir(folder.c_str()));
        if (!dir) {
            const int error = errno;
            if (OffloadErrors::saysMountLeftBehind(error)) throw walkFailure(error, folder, rootPath);
            if (folder == rootPath)
                throw OffloadErrors::offload(OffloadErrors::Code::unreadableCard,
                                             "Could not read camera card at " + rootPath + ".");
            throw walkFailure(error, folder, rootPath);
        }
        const std::string base = folder.ends_with('/') ? folder : folder + "/";
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(dir.get());
            if (!item) {
                if (const int error = errno; error != 0) throw walkFailure(error, folder, rootPath);
                break;
            }
            const std::string_view name = item->d_name;
            if (name == "." || name == ".." || isSkipped(name)) continue;
            const std::string path = base + std::string(name);

            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                const int error = errno;
                throw walkFailure(error, path, rootPath);
            }
            if (!isManifestSafe(name)) {
                throw Error(OffloadErrors::offloadDomain, OffloadErrors::Code::incompleteInventory,
                            "Cannot inventory " + printable(path) +
                                ". Its name contains control characters or text that is not valid UTF-8.",
                            path);
            }
            if (S_ISDIR(info.st_mode)) {
                if (driveRoot && folder == rootPath && name == "lost+found" && !mayList(path)) {
                    unreadable.push_back(path.substr(prefix.size()));
                    continue;
                }
                folders.push_back(path.substr(prefix.size()));
                pending.push_back(path);
                continue;
            }
            if (!S_ISREG(info.st_mode)) throw incomplete(path);
            if (!path.starts_with(prefix)) throw OffloadErrors::fileReadInvalidFileName(path);

            entries.push_back(CardEntry{
                .sourceURL = path,
                .relativePath = path.substr(prefix.size()),
                .size = static_cast<std::int64_t>(info.st_size),
                .modifiedDate = Date::fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                                                      static_cast<double>(info.st_mtim.tv_nsec) / 1e9),
                .isVideo = videoExtensions().contains(lowerExtension(name)),
            });
        }
    }

    const auto inOrder = [](const std::string& a, const std::string& b) {
        const int order = Unicode::localizedStandardCompare(a, b);
        return order != 0 ? order < 0 : a < b;
    };
    std::sort(entries.begin(), entries.end(),
              [&](const CardEntry& a, const CardEntry& b) { return inOrder(a.relativePath, b.relativePath); });
    std::sort(folders.begin(), folders.end(), inOrder);
    return {std::move(entries), std::move(folders), std::move(unreadable)};
}

std::string sanitizeFolderName(std::string_view name) {
    static constexpr std::string_view forbidden = "/:\\*?\"<>|";
    std::string result;
    std::string chunk;
    auto flush = [&] {
        if (chunk.empty()) return;
        if (!result.empty()) result.push_back('_');
        result += chunk;
        chunk.clear();
    };
    for (const char c : name) {
        if (forbidden.find(c) != std::string_view::npos) {
            flush();
        } else {
            chunk.push_back(c);
        }
    }
    flush();
    if (result.empty() || result == "." || result == "..") return "Untitled_Shoot";
    return result;
}

}  // namespace orvane::OffloadEngine
