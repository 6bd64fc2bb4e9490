#include "offload/DestinationNames.h"

#include "offload/ASCMHLWriter.h"
#include "offload/MountedVolume.h"
#include "platform/core/AsciiText.h"
#include "platform/core/Date.h"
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
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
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

// Characters exFAT and FAT do not allow in a name; control characters are refused as well.
bool holdsRefusedCharacter(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || std::string_view(":?*|\\\"<>").find(c) != std::string_view::npos;
    });
}

// ext4 holds 255 bytes, exFAT and NTFS 255 UTF-16 units, never more than a name's UTF-8 bytes: no
// drive refuses a shorter name for its length.
constexpr std::size_t longestNameAnyDriveHolds = 255;

// The UTF-16 units of a UTF-8 name: one for each character, two beyond the first plane.
std::size_t utf16Units(std::string_view name) {
    return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char c) {
               return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
           })) +
           static_cast<std::size_t>(
               std::count_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; }));
}

// The longest name a drive holds, in what it counts.
struct NameLimit {
    std::size_t longest = 0;
    bool countsBytes = true;  // ext4; UTF-16 units on exFAT and NTFS
};

std::size_t measured(std::string_view name, const NameLimit& limit) {
    return limit.countsBytes ? name.size() : utf16Units(name);
}

// Names some drive may refuse, tried on the destination's. NTFS mounted with windows_names also
// refuses the device names and a name ending in a dot or a space.
bool mayBeRefusedName(std::string_view name) {
    if (isDeviceName(name) || name.ends_with('.') || name.ends_with(' ')) return true;
    return name.size() > longestNameAnyDriveHolds || holdsRefusedCharacter(name);
}

// What a refused name holds that its drive does not allow, judged by the drive's answer.
enum class Refusal { tooLong, character, deviceName, endsInDotOrSpace };

Refusal refusalOf(std::string_view name, int refusal) {
    if (refusal == ENAMETOOLONG) return Refusal::tooLong;
    if (holdsRefusedCharacter(name)) return Refusal::character;
    if (isDeviceName(name)) return Refusal::deviceName;
    if (name.ends_with('.') || name.ends_with(' ')) return Refusal::endsInDotOrSpace;
    return Refusal::tooLong;
}

std::string describe(Refusal refusal) {
    switch (refusal) {
        case Refusal::tooLong: return "a name longer than the drive holds";
        case Refusal::character: return "a name with a character the drive refuses";
        case Refusal::deviceName: return "a name Windows keeps for a device";
        case Refusal::endsInDotOrSpace: return "a name ending in a dot or a space";
    }
    return {};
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
// The names that measure the longest name a drive holds begin so.
constexpr std::string_view lengthProbe = "length-probe";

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

// Probe folders left by a run that was killed while it probed, in the folder open at `parent`:
// each is removed when it holds nothing but empty files of names a probe makes, and no probe at
// work holds its lock. Anything else, a link or a folder in it included, keeps it as it is.
void removeLeftoverProbes(const FileHandle& parent) {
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
                   (item == caseProbe || item == plainProbe || item.starts_with(lengthProbe) ||
                    mayBeRefusedName(item));
        });
        if (!onlyProbes) continue;
        for (const auto& item : *inside) (void)::unlinkat(probe.fd(), item.c_str(), 0);
        (void)::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR);
    }
}

// The folder's own lock, for the work of a probe in it; waited for a while, as another probe
// holds it only as long as its few files take. False where it cannot be had.
bool lockAwhile(const FileHandle& folder, const fs::path& path) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (bool told = false;; told = true) {
        if (::flock(folder.fd(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (!told && probeFolderBusyHook) probeFolderBusyHook(path);
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(2ms);
    }
}

// A hidden folder of our own on the destination's drive, where names are tried; removed with what
// was made in it.
class NameProbe {
public:
    explicit NameProbe(const fs::path& folder) : parent_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // The folder's lock is held from the sweep of leftovers until this probe's folder is
        // removed: no other probe sweeps there meanwhile, so none takes this one for a leftover,
        // whether it is just made or making its files. Where the lock cannot be had, nothing is
        // swept, as no probe at work could be told from a leftover, and this probe holds its own
        // folder's lock instead, which a sweep passes by.
        const bool locked = parent_.isOpen() && lockAwhile(parent_, folder);
        if (locked) removeLeftoverProbes(parent_);
        std::string pattern = (folder / (std::string(probePrefix) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        if (probeFolderMadeHook) probeFolderMadeHook(path_);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0 && !locked) (void)::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~NameProbe() {
        // Removed while still locked, so that no sweep meets it empty and unlocked.
        if (fd_ >= 0)
            for (const auto& name : made_) (void)::unlinkat(fd_, name.c_str(), 0);
        if (!path_.empty()) (void)::rmdir(path_.c_str());
        if (fd_ >= 0) ::close(fd_);
        // The folder's lock goes with parent_, after.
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
        if (probeFileMadeHook) probeFileMadeHook(path_, name);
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

    // The drive's refusal of a file of that name, 0 when it takes it (the file is removed again);
    // nothing when a plain name is refused as well (a drive that is full, or going).
    std::optional<int> refusal(const std::string& name) {
        const int refusal = make(name);
        if (refusal == 0) {
            if (::unlinkat(fd_, name.c_str(), 0) == 0) made_.pop_back();
            return 0;
        }
        if (refusal == EEXIST) return 0;
        const std::string plain(plainProbe);
        if (make(plain) != 0) return std::nullopt;
        if (::unlinkat(fd_, plain.c_str(), 0) == 0) made_.pop_back();
        return refusal;
    }

    // The longest name the drive holds, and whether it counts bytes (ext4) or UTF-16 units (exFAT,
    // NTFS): tried with names of plain letters, then with one of accented letters of two bytes
    // each, longer than that in bytes and not in units. Nothing when the drive does not answer.
    std::optional<NameLimit> limit() {
        std::size_t held = lengthProbe.size(), refused = 1025;  // FUSE refuses names beyond 1024 bytes
        while (refused - held > 1) {
            const std::size_t length = held + (refused - held) / 2;
            const std::optional<int> answer = refusal(std::string(lengthProbe) + std::string(length - lengthProbe.size(), 'x'));
            if (!answer) return std::nullopt;
            (*answer == 0 ? held : refused) = length;
        }
        if (held == lengthProbe.size()) return std::nullopt;
        std::string accented(lengthProbe);
        while (accented.size() <= held) accented += "\u00E9";
        const std::optional<int> answer = refusal(accented);
        if (!answer) return std::nullopt;
        return NameLimit{.longest = held, .countsBytes = *answer != 0};
    }

private:
    FileHandle parent_;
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

// The kinds of drive to suggest: never the refusing drive's own `format` (as blkid names it); not
// ext4 for a name longer than its 255 bytes; not NTFS once names were refused for what they hold
// (the desktop mounts NTFS with windows_names, which refuses them too), or for a length beyond its
// 255 UTF-16 units.
std::string kindsHolding(const std::string& format, bool ext4Holds, bool ntfsHolds) {
    std::vector<std::string> kinds;
    if (ext4Holds && format != "ext4") kinds.emplace_back("ext4");
    if (ntfsHolds && !format.starts_with("ntfs")) kinds.emplace_back("NTFS");
    std::string text;
    for (const auto& kind : kinds) text += (text.empty() ? "" : " or ") + kind;
    return text;
}

// Whether anything stands at a path, a link included; a name too long to look up is not there.
bool standsAt(const fs::path& at) {
    std::error_code ignored;
    const fs::file_type type = fs::symlink_status(at, ignored).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

// The roll folder's name as the claim takes it: the card's folder name, or the first of "_2",
// "_3", … that is free in the shoot folder of every destination; a roll that holds the run's own
// marker, or that its journal claimed, is taken up again under its name (a run stopped before
// both rolls were marked leaves them claimed but unmarked).
std::string rollTaken(const NamesDestination& where) {
    const auto claimed = [&](const fs::path& roll) {
        return std::any_of(where.claimedRolls.begin(), where.claimedRolls.end(),
                           [&](const fs::path& claim) { return claim.lexically_normal() == roll.lexically_normal(); });
    };
    for (std::int64_t k = 1; k < 100000; ++k) {
        const std::string name = k == 1 ? where.rollFolder : where.rollFolder + "_" + std::to_string(k);
        const fs::path here = where.destination / where.shootFolder / name;
        if (claimed(here)) return name;
        if (!where.rollMarker.empty() && standsAt(here / where.rollMarker)) return name;
        if (standsAt(here)) continue;
        if (std::none_of(where.otherDestinations.begin(), where.otherDestinations.end(),
                         [&](const fs::path& other) { return standsAt(other / where.shootFolder / name); }))
            return name;
    }
    return where.rollFolder;
}

// The sequence number of the manifest the roll's history gets: one past the highest of the
// history the card brings ("ascmhl/0007_A001_….mhl"), which the roll continues; 1 without one.
std::int64_t nextGeneration(const std::vector<CardEntry>& entries) {
    const std::string folder = std::string(ASCMHLWriter::historyFolderName) + "/";
    std::int64_t highest = 0;
    for (const auto& entry : entries) {
        std::string_view name = entry.relativePath;
        if (!name.starts_with(folder) || !name.ends_with(".mhl")) continue;
        name.remove_prefix(folder.size());
        const std::size_t digits = name.find_first_not_of("0123456789");
        if (digits == 0 || digits > 15 || name.find('/') != std::string_view::npos || name[digits] != '_') continue;
        highest = std::max<std::int64_t>(highest, std::stoll(std::string(name.substr(0, digits))));
    }
    return highest + 1;
}

// The text with its first letter upper-case.
std::string capitalized(std::string text) {
    if (!text.empty()) text[0] = Ascii::uppered(text[0]);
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

    // Each name is tried once: 0 where the drive takes it, its refusal else. Once the drive tells
    // nothing of names, the rest is taken as held. What other kinds of drive hold is judged by
    // every name that is to be made here.
    std::map<std::string, int> tried;
    bool answering = true;
    bool ext4Holds = true, ntfsHolds = true;
    const auto tryName = [&](const std::string& name) {
        if (!mayBeRefusedName(name)) return 0;
        if (name.size() > longestNameAnyDriveHolds) ext4Holds = false;
        if (utf16Units(name) > longestNameAnyDriveHolds) ntfsHolds = false;
        if (!answering) return 0;
        if (const auto at = tried.find(name); at != tried.end()) return at->second;
        const std::optional<int> answer = probe.refusal(name);
        answering = answer.has_value();
        const int error = answer.value_or(0);
        if (error != 0 && refusalOf(name, error) != Refusal::tooLong) ntfsHolds = false;
        return tried[name] = error;
    };

    // What the run makes, each only where it is still to be made: the folders, then the file of
    // the roll's history.
    struct RefusedFolder {
        std::string named;  // "shoot folder “Day 1.”"
        Refusal why;
    };
    std::vector<RefusedFolder> refusedFolders;
    const std::string card = where.card.empty() ? "card" : "card " + quoted(where.card);
    const auto judgeFolder = [&](const std::string& name, const fs::path& at, const std::string& what) {
        // Judged unless it is seen there: a name too long for the drive cannot even be looked up.
        if (name.empty() || standsAt(at)) return false;
        const int error = tryName(name);
        if (error) refusedFolders.push_back({what + quoted(name), refusalOf(name, error)});
        return error != 0;
    };
    const fs::path shootAt = where.destination / where.shootFolder;
    const bool shootRefused = judgeFolder(where.shootFolder, shootAt, "shoot folder ");
    const std::string roll = where.rollFolder.empty() ? std::string() : rollTaken(where);
    // The roll folder refused for its length, or for what it holds.
    bool rollFolderTooLong = false, rollFolderHeld = false;
    if (judgeFolder(roll, shootAt / roll, "roll folder ")) {
        (refusedFolders.back().why == Refusal::tooLong ? rollFolderTooLong : rollFolderHeld) = true;
        refusedFolders.back().named += " of the " + card;
    }
    // The history's file is named from the roll, and written through a hidden temporary never
    // longer than it (StagingFile): the file's name is the longest the roll needs.
    std::string historyFile;
    if (where.history && !roll.empty()) {
        const std::string file = ASCMHLWriter::manifestFileName(nextGeneration(entries), roll, Date::now());
        if (tryName(file) != 0) historyFile = file;
    }
    // A roll folder too long for the drive is said by its history, with the longest card name.
    if (!historyFile.empty() && rollFolderTooLong) refusedFolders.pop_back();
    const bool rollTooLong = rollFolderTooLong || !historyFile.empty();
    const bool rollRefused = rollTooLong || rollFolderHeld;
    // The longest card name the roll takes, in what the drive counts: its longest name less the
    // roll's suffix and the characters of the history file's name around the roll's (all ASCII).
    std::optional<NameLimit> limit;
    std::size_t longestCard = 0;
    if (rollTooLong) limit = probe.limit();
    if (limit) {
        std::size_t around = roll.size() - where.rollFolder.size();
        if (!historyFile.empty()) around += historyFile.size() - ASCMHLWriter::sanitizedRootName(roll).size();
        longestCard = limit->longest > around ? limit->longest - around : 0;
    }

    std::vector<std::string> refused, tooLong;
    for (const auto& [name, paths] : names.refusable) {
        const int error = tryName(name);
        if (error == 0) continue;
        auto& into = refusalOf(name, error) == Refusal::tooLong ? tooLong : refused;
        into.insert(into.end(), paths.begin(), paths.end());
    }
    const bool caseClash = !names.alike.empty() || !names.alikeToHistory.empty();
    const bool cardRefused = caseClash || !refused.empty() || !tooLong.empty();
    if (!cardRefused && refusedFolders.empty() && historyFile.empty()) return;

    const auto quotedEach = [](const std::vector<std::string>& paths) {
        std::vector<std::string> each;
        for (const auto& path : paths) each.push_back(quoted(path));
        return listed(each);
    };
    const auto ofTheCard = [](std::size_t count) {
        return std::string(count == 1 ? "this name" : "these names") + " of the card: ";
    };
    const std::string unit = limit && !limit->countsBytes ? " characters" : " bytes";
    // "The drive holds names of at most 255 bytes: a card’s name may be at most 227 bytes there; this one is 228."
    const auto longestSentence = [&] {
        if (!limit) return std::string();
        const std::string name = where.card.empty() ? where.rollFolder : where.card;
        const bool wider = limit->countsBytes && utf16Units(name) != name.size();
        return " The drive holds names of at most " + std::to_string(limit->longest) + unit +
               ": a card\u2019s name may be at most " + std::to_string(longestCard) + unit + " there" +
               (roll == where.rollFolder ? ""
                                         : ", as the roll takes the suffix " + quoted(roll.substr(where.rollFolder.size())) +
                                               " beside a roll of the card\u2019s name already there") +
               "; this one is " + std::to_string(measured(name, *limit)) +
               (wider ? " (letters beyond A to Z take two to four bytes each)." : ".");
    };
    const std::string at = where.drive + " at " + where.destination.string();
    std::string sentence;
    const auto cannotBeMade = [&](const std::string& what) {
        return sentence.empty() ? "The " + what + " cannot be made on " + at : " The " + what + " cannot be made there either";
    };
    for (const auto& folder : refusedFolders) {
        sentence += cannotBeMade(folder.named) + ": its file system does not allow this name (" + describe(folder.why) +
                    ").";
        if (folder.why == Refusal::tooLong && folder.named.starts_with("roll ")) sentence += longestSentence();
    }
    if (!historyFile.empty()) {
        sentence += cannotBeMade("ASC MHL history file " +
                                 quoted(std::string(ASCMHLWriter::historyFolderName) + "/" + historyFile) + " of the " +
                                 card) +
                    ": its file system does not allow this name (" + describe(Refusal::tooLong) + ")." +
                    longestSentence();
    }
    if (cardRefused) {
        sentence += sentence.empty() ? "The " + card + " cannot be offloaded to " + at + ": its "
                                     : " The " + card + " cannot be offloaded there either: its ";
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
        if (!tooLong.empty()) {
            std::sort(tooLong.begin(), tooLong.end());
            sentence += std::string(caseClash || !refused.empty() ? " Nor does its file system hold"
                                                                  : "file system does not hold") +
                        " names as long as " + (tooLong.size() == 1 ? "this one" : "these") + " of the card: " +
                        quotedEach(tooLong) + ".";
        }
    }

    // Another kind of drive is suggested only where one holds every name to be made here; where
    // none does, renaming is the only way out.
    const auto volume = MountedVolume::of(where.destination, where.roots);
    const std::string kinds = kindsHolding(volume ? volume->format : std::string(), ext4Holds, ntfsHolds);
    const std::string destination = "a destination on a drive formatted to hold such names" +
                                    (kinds.empty() ? "" : " (" + kinds + ", for example)");
    // Folders are named as Orvane makes them: renaming what they come from is a way out. Names of
    // the card Orvane does not rename: another drive is the way out, where there is one.
    std::string step;
    if (cardRefused && !kinds.empty()) {
        step = "Choose " + destination;
    } else {
        std::vector<std::string> renames;
        if (shootRefused && rollRefused && !limit) {
            renames.emplace_back("give the shoot and the card\u2019s folder names the drive takes");
        } else {
            if (shootRefused) renames.emplace_back("give the shoot a name the drive takes");
            if (rollRefused && !limit) renames.emplace_back("rename the card\u2019s folder to a name the drive takes");
            if (rollRefused && limit) {
                renames.emplace_back("rename the card\u2019s folder to a name " +
                                     std::string(rollFolderHeld ? "the drive takes " : "") + "of at most " +
                                     std::to_string(longestCard) + unit);
            }
        }
        if (cardRefused) renames.emplace_back("rename the card\u2019s files and folders named above");
        for (std::size_t k = 0; k < renames.size(); ++k)
            step += (k == 0 ? "" : k + 1 == renames.size() ? " and " : ", ") + renames[k];
        step = capitalized(step);
        if (!kinds.empty()) step += ", or choose " + destination;
    }
    throw Error::failure(sentence + " " + step + ", then offload the card again.");
}

}  // namespace orvane::OffloadEngine
