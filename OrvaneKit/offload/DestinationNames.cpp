#include "offload/DestinationNames.h"

#include "platform/core/Error.h"
#include "platform/core/Folding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orvane::OffloadEngine {

namespace fs = std::filesystem;

namespace {

// Characters exFAT and FAT do not allow in a name; control characters are refused as well.
bool mayBeRefusedName(std::string_view name) {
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
    // Each distinct name some drives refuse, and the card paths that end in it.
    std::map<std::string, std::vector<std::string>> refusable;
};

// Names are compared within their folder, spelled exactly: items below "DCIM" and "dcim" are in
// two folders here, so that pair of folders counts once.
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
    return found;
}

// A hidden folder of our own on the destination's drive, where names are tried; removed with what
// was made in it.
class NameProbe {
public:
    explicit NameProbe(const fs::path& folder) {
        std::string pattern = (folder / ".orvane-probe-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        if (make("case-probe") != 0) return std::nullopt;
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
        const std::string plain = "plain-probe";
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

}  // namespace

std::vector<std::vector<std::string>> namesAlikeButForCase(const std::vector<CardEntry>& entries,
                                                          const std::vector<std::string>& folders) {
    return examineNames(entries, folders, true).alike;
}

void refuseNamesTheDriveCannotHold(const std::vector<CardEntry>& entries, const std::vector<std::string>& folders,
                                   const fs::path& destination, const std::string& drive) {
    NameProbe probe(nearestExisting(destination));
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
    if (names.alike.empty() && refused.empty()) return;

    std::string sentence = "The card cannot be offloaded to " + drive + " at " + destination.string() + ": its ";
    if (!names.alike.empty()) {
        std::vector<std::string> groups;
        for (const auto& group : names.alike) {
            std::vector<std::string> each;
            for (const auto& path : group) each.push_back(quoted(path));
            groups.push_back(listed(each));
        }
        sentence += "drive does not tell upper from lower case, and these names of the card differ only in case: " +
                    listed(groups, true) + ".";
        if (!refused.empty()) sentence += " Its ";
    }
    if (!refused.empty()) {
        std::sort(refused.begin(), refused.end());
        std::vector<std::string> each;
        for (const auto& path : refused) each.push_back(quoted(path));
        sentence += std::string("file system ") + (names.alike.empty() ? "" : "also ") +
                    "does not allow a character found in " +
                    (refused.size() == 1 ? "this name" : "these names") + " of the card: " + listed(each) + ".";
    }
    throw Error::failure(sentence +
                         " Choose a destination on a drive formatted to hold such names (ext4 or NTFS, for example), "
                         "then offload the card again.");
}

}  // namespace orvane::OffloadEngine
