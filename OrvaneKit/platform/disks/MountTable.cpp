/*
 * Turns /proc/self/mountinfo text into Entry records and answers which mount holds a path or sits
 * on a given mount point. parse splits the text into lines. parseLine splits each line on spaces,
 * locates the "-" separator before the file-system type and decodes octal escapes; malformed lines
 * are dropped. read loads the whole file before parsing. containing and at then search the parsed
 * table, relying on its order, in which later lines stand for later mounts.
 */
#include "platform/disks/MountTable.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvane::MountTable {

namespace {

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(std::string_view field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash, so i + 3 has to be in range. Example:
        // "\040" gives (0<<6)|(4<<3)|0 = 32, a space, so "my\040card" becomes "my card". A
        // backslash without three octal digits after it is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" takes the piece after the last separator. Empty pieces (from leading, trailing or
    // doubled separators) are skipped, so "a,,b" gives {"a", "b"}.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool parseNumber(const std::string& text, unsigned& value) {
    // At most nine digits keeps the value below 10^9, which fits a 32-bit unsigned without
    // overflow.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

std::optional<Entry> parseLine(std::string_view line) {
    const std::vector<std::string> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // The fields are mount id, parent id, major:minor, root, mount point and options, then
    // optional fields, then "-" followed by type, source and superblock options. The check
    // requires at least six fields before the dash and three after it.
    if (fields.size() < 10 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 4) {
        return std::nullopt;
    }
    Entry entry;
    const std::string& numbers = fields[2];
    const std::size_t colon = numbers.find(':');
    if (colon == std::string::npos || !parseNumber(numbers.substr(0, colon), entry.major) ||
        !parseNumber(numbers.substr(colon + 1), entry.minor)) {
        return std::nullopt;
    }
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.options = split(fields[5], ',');
    entry.fsType = unescape(dash[1]);
    entry.source = unescape(dash[2]);
    entry.superOptions = split(dash[3], ',');
    // The mount point must be absolute, because holds() and the path arithmetic of callers depend
    // on a leading "/".
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') return std::nullopt;
    return entry;
}

bool holds(const std::string& mountPoint, const std::string& path) {
    // The root mount holds every absolute path.
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    // Checking the next character stops "/media/card" from holding "/media/cards".
    return path == mountPoint || (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
                                  path[mountPoint.size()] == '/');
}

}  // namespace

bool Entry::isReadOnly() const noexcept {
    const auto ro = [](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), "ro") != list.end();
    };
    // Read-only if "ro" appears in either the per-mount or the superblock options.
    return ro(options) || ro(superOptions);
}

bool Entry::isNetwork() const noexcept {
    static constexpr std::string_view network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs",
                                                    "afs", "9p",  "ceph", "glusterfs", "sshfs", "davfs"};
    // A FUSE driver on a block device (ntfs-3g, exfat-fuse) is a local drive like any other; the
    // rest of FUSE (sshfs and the like) has no disk of its own.
    if (fsType == "fuseblk") return false;
    // rfind at position 0 is a prefix test, so "fuse" and "fuse.sshfs" match here, while "fuseblk"
    // has already returned.
    if (fsType.rfind("fuse", 0) == 0) return true;
    return std::find(std::begin(network), std::end(network), fsType) != std::end(network);
}

std::vector<Entry> parse(std::string_view text) {
    std::vector<Entry> table;
    for (const std::string& line : split(text, '\n')) {
        if (auto entry = parseLine(line)) table.push_back(std::move(*entry));
    }
    return table;
}

std::vector<Entry> read(const std::filesystem::path& mountInfo) {
    std::ifstream in(mountInfo);
    // A missing or unreadable file gives an empty table, not an error.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::optional<Entry> containing(const std::vector<Entry>& table, const std::string& path) {
    const Entry* best = nullptr;
    for (const Entry& entry : table) {
        // The ">=" lets a later line on an equally long mount point replace an earlier one, so the
        // newest mount stacked on a point wins. A longer point beats its ancestors.
        if (holds(entry.mountPoint, path) && (!best || entry.mountPoint.size() >= best->mountPoint.size())) {
            best = &entry;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<Entry> at(const std::vector<Entry>& table, const std::string& mountPoint) {
    // Searching from the end returns the newest mount on that point.
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->mountPoint == mountPoint) return *it;
    }
    return std::nullopt;
}

}  // namespace orvane::MountTable
