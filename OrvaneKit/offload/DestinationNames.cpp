#include "offload/DestinationNames.h"

#include "offload/ASCMHLWriter.h"
#include "offload/MountedVolume.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Error.h"
#include "platform/core/Folding.h"
#include "platform/fs/FileHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orvane::OffloadEngine {

namespace fs = std::filesystem;

namespace {

// The names Windows keeps for devices, in any case, alone or before a dot: "AUX", "aux.wav", "COM1.tar.gz".
bool isDeviceName(std::string_view name) {
    const std::string stem = Ascii::lowercased(name.substr(0, name.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// Characters exFAT and FAT do not allow in a name; control characters are refused as well. NTFS
// mounted with windows_names also refuses the device names and a name ending in a dot or a space.
bool mayBeRefusedName(std::string_view name) {
    if (isDeviceName(name) || name.ends_with('.') || name.ends_with(' ')) return true;
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || std::string_view(":?*|\\\"<>").find(c) != std::string_view::npos;
    });
}

// Where the last name of a "/"-separated card path begins.
std::size_t leafStart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// What one pass over the card's paths finds.
struct CardNames {
    std::vector<std::vector<std::string>> alike;  // only when case was folded
    // Top-level names of the card the roll's own history folder is taken for, when case was folded.
    std::vector<std::string> alikeToHistory;
    // Each distinct name some drives refuse, and the card paths that end in it.
    std::map<std::string, std::vector<std::string>> refusable;
};

// Names are compared within their folder, spelled exactly: items below "DCIM" and "dcim" are in
// two folders here, so that pair of folders counts once. The card's top-level names share the
// roll's top with its history folder; a card's own "ascmhl" is the history the roll continues.
CardNames examineNames(const std::vector<CardEntry>& entries, const std::vector<std::string>& folders, bool foldCase) {
    CardNames found;
    std::unordered_map<std::string, const std::string*> firstOf;  // folder + folded name -> first path
    if (foldCase) firstOf.reserve(entries.size() + folders.size());
    std::map<const std::string*, std::vector<std::string>> groups;
    std::string key;
    const auto examine = [&](const std::string& path) {
        const std::size_t leaf = leafStart(path);
        const std::string_view name = std::string_view(path).substr(leaf);
        if (mayBeRefusedName(name)) found.refusable[std::string(name)].push_back(path);
        if (!foldCase) return;
        key.assign(path, 0, leaf);
        key += Unicode::foldedCase(name);
        if (leaf == 0 && key == ASCMHLWriter::historyFolderName && name != ASCMHLWriter::historyFolderName)
            found.alikeToHistory.push_back(path);
        const auto [at, added] = firstOf.try_emplace(key, &path);
        if (added || *at->second == path) return;
        auto& group = groups[at->second];
        if (group.empty()) group.push_back(*at->second);
        group.push_back(path);
    };
    for (const auto& folder : folders) examine(folder);
    for (const auto& entry : entries) examine(entry.relativePath);
    for (auto& [first, group] : groups) {
        std::sort(group.begin(), group.end());
        found.alike.push_back(std::move(group));
    }
    std::sort(found.alike.begin(), found.alike.end());
    std::sort(found.alikeToHistory.begin(), found.alikeToHistory.end());
    return found;
}

constexpr std::string_view probePrefix = ".orvane-probe-";
constexpr std::string_view caseProbe = "case-probe";
constexpr std::string_view plainProbe = "plain-probe";

// A folder name mkdtemp gives for the probe's pattern.
bool isProbeFolderName(std::string_view name) {
    if (!name.starts_with(probePrefix) || name.size() != probePrefix.size() + 6) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(probePrefix.size()), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (Ascii::lowered(c) >= 'a' && Ascii::lowered(c) <= 'z');
    });
}

struct ListingCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The names in the folder open at `fd`, but "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<std::string>> namesIn(int fd) {
    const int listed = ::dup(fd);
    if (listed < 0) return std::nullopt;
    const std::unique_ptr<DIR, ListingCloser> dir(::fdopendir(listed));
    if (!dir) {
        ::close(listed);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return std::nullopt;
    return names;
}

// Probe folders left by a run that was killed while it probed: each is removed when it holds
// nothing but empty files of names a probe makes, and no probe at work holds its lock. Anything
// else, a link or a folder in it included, keeps it as it is.
void removeLeftoverProbes(const fs::path& folder) {
    const FileHandle parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) return;
    const auto names = namesIn(parent.fd());
    if (!names) return;
    for (const auto& name : *names) {
        if (!isProbeFolderName(name)) continue;
        FileHandle probe(::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!probe.isOpen()) continue;
        try {
            if (!probe.tryLockExclusive()) continue;
        } catch (const Error&) {
            continue;  // without a lock, a probe at work cannot be told apart
        }
        const auto inside = namesIn(probe.fd());
        if (!inside) continue;
        const bool onlyProbes = std::all_of(inside->begin(), inside->end(), [&](const std::string& item) {
            struct stat info {};
            if (::fstatat(probe.fd(), item.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
            return S_ISREG(info.st_mode) && info.st_size == 0 &&
                   (item == caseProbe || item == plainProbe || mayBeRefusedName(item));
        });
        if (!onlyProbes) continue;
        for (const auto& item : *inside) (void)::unlinkat(probe.fd(), item.c_str(), 0);
        (void)::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR);
    }
}

// A hidden folder of our own on the destination's drive, where names are tried; removed with what
// was made in it.
class NameProbe {
public:
    explicit NameProbe(const fs::path& folder) {
        removeLeftoverProbes(folder);
        std::string pattern = (folder / (std::string(probePrefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Held while it works, so that another run's probe never takes it for a leftover.
        if (fd_ >= 0) (void)::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~NameProbe() {
        if (fd_ >= 0) {
            for (const auto& name : made_) (void)::unlinkat(fd_, name.c_str(), 0);
            ::close(fd_);
        }
        if (!path_.empty()) (void)::rmdir(path_.c_str());
    }
    NameProbe(const NameProbe&) = delete;
    NameProbe& operator=(const NameProbe&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }

    // Makes an empty file of exactly that name in the probe: 0, or the drive's refusal.
    int make(const std::string& name) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
        int fd = -1;
        do fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return errno;
        ::close(fd);
        made_.push_back(name);
        return 0;
    }

    // Whether a file made under a lower-case name is found under the upper-case one; nothing when
    // the drive does not answer.
    std::optional<bool> tellsCaseApart() {
        if (make(std::string(caseProbe)) != 0) return std::nullopt;
        struct stat info {};
        if (::fstatat(fd_, "CASE-PROBE", &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
        if (errno == ENOENT) return true;
        return std::nullopt;
    }

    // Whether the drive refuses a file of that name, which is removed again when made; nothing
    // when a plain name is refused as well (a drive that is full, or going).
    std::optional<bool> refuses(const std::string& name) {
        const int refusal = make(name);
        if (refusal == 0) {
            if (::unlinkat(fd_, name.c_str(), 0) == 0) made_.pop_back();
            return false;
        }
        if (refusal == EEXIST) return false;
        const std::string plain(plainProbe);
        if (make(plain) != 0) return std::nullopt;
        if (::unlinkat(fd_, plain.c_str(), 0) == 0) made_.pop_back();
        return true;
    }

private:
    fs::path path_;
    int fd_ = -1;
    std::vector<std::string> made_;
};

// The destination, or the nearest folder above it that exists, where its missing folders will be made.
fs::path nearestExisting(const fs::path& destination) {
    std::error_code ignored;
    fs::path at = fs::absolute(destination, ignored).lexically_normal();
    if (at.has_relative_path() && at.filename().empty()) at = at.parent_path();
    while (at.has_relative_path() && fs::status(at, ignored).type() == fs::file_type::not_found) at = at.parent_path();
    return at;
}

// The first few items, each already quoted: "“a”, “b” and “c”", "“a”, “b”, “c” and 2 more". Groups
// that hold "and" themselves are set apart by "; " alone.
std::string listed(const std::vector<std::string>& items, bool groups = false) {
    constexpr std::size_t shown = 3;
    const std::size_t named = std::min(items.size(), shown);
    const std::string separator = groups ? "; " : ", ";
    std::string text;
    for (std::size_t k = 0; k < named; ++k) {
        if (k > 0) text += !groups && k + 1 == items.size() ? " and " : separator;
        text += items[k];
    }
    if (items.size() > shown) text += (groups ? "; and " : " and ") + std::to_string(items.size() - shown) + " more";
    return text;
}

std::string quoted(const std::string& path) { return "\u201C" + path + "\u201D"; }

// The kinds of drive to suggest: never the refusing drive's own `format` (as blkid names it), and
// not NTFS once its file system refused names: the desktop mounts NTFS with windows_names, which
// refuses them too.
std::string kindsHolding(const std::string& format, bool namesRefused) {
    std::vector<std::string> kinds;
    if (format != "ext4") kinds.emplace_back("ext4");
    if (!namesRefused && !format.starts_with("ntfs")) kinds.emplace_back("NTFS");
    std::string text;
    for (const auto& kind : kinds) text += (text.empty() ? "" : " or ") + kind;
    return text;
}

}  // namespace

std::vector<std::vector<std::string>> namesAlikeButForCase(const std::vector<CardEntry>& entries,
                                                          const std::vector<std::string>& folders) {
    return examineNames(entries, folders, true).alike;
}

void refuseNamesTheDriveCannotHold(const std::vector<CardEntry>& entries, const std::vector<std::string>& folders,
                                   const NamesDestination& where) {
    NameProbe probe(nearestExisting(where.destination));
    if (!probe.isOpen()) return;
    const std::optional<bool> tellsCaseApart = probe.tellsCaseApart();
    if (!tellsCaseApart) return;
    CardNames names = examineNames(entries, folders, !*tellsCaseApart);

    std::vector<std::string> refused;
    for (const auto& [name, paths] : names.refusable) {
        const std::optional<bool> refuses = probe.refuses(name);
        if (!refuses) break;  // what the drive refuses then tells nothing of the names
        if (*refuses) refused.insert(refused.end(), paths.begin(), paths.end());
    }
    const bool caseClash = !names.alike.empty() || !names.alikeToHistory.empty();
    if (!caseClash && refused.empty()) return;

    const auto quotedEach = [](const std::vector<std::string>& paths) {
        std::vector<std::string> each;
        for (const auto& path : paths) each.push_back(quoted(path));
        return listed(each);
    };
    const auto ofTheCard = [](std::size_t count) {
        return std::string(count == 1 ? "this name" : "these names") + " of the card: ";
    };
    const std::string card = where.card.empty() ? "card" : "card " + quoted(where.card);
    std::string sentence = "The " + card + " cannot be offloaded to " + where.drive + " at " +
                           where.destination.string() + ": its ";
    if (caseClash) sentence += "drive does not tell upper from lower case, and ";
    if (!names.alike.empty()) {
        std::vector<std::string> groups;
        for (const auto& group : names.alike) groups.push_back(quotedEach(group));
        sentence += "these names of the card differ only in case: " + listed(groups, true) + ".";
    }
    if (!names.alikeToHistory.empty()) {
        sentence += std::string(names.alike.empty() ? "the" : " The") + " roll\u2019s ASC MHL history folder " +
                    quoted(ASCMHLWriter::historyFolderName) + (names.alike.empty() ? "" : " also") +
                    " differs only in case from " + ofTheCard(names.alikeToHistory.size()) +
                    quotedEach(names.alikeToHistory) + ".";
    }
    if (!refused.empty()) {
        std::sort(refused.begin(), refused.end());
        sentence += std::string(caseClash ? " Its " : "") + "file system " + (caseClash ? "also " : "") +
                    "does not allow " + ofTheCard(refused.size()) + quotedEach(refused) + ".";
    }
    const auto volume = MountedVolume::of(where.destination, where.roots);
    const std::string kinds = kindsHolding(volume ? volume->format : std::string(), !refused.empty());
    throw Error::failure(sentence + " Choose a destination on a drive formatted to hold such names" +
                         (kinds.empty() ? "" : " (" + kinds + ", for example)") + ", then offload the card again.");
}

}  // namespace orvane::OffloadEngine
