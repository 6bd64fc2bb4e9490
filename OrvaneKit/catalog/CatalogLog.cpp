#include "catalog/CatalogLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"

namespace orvane::catalogLog {

namespace fs = std::filesystem;

namespace {

// The log's layout as SQLite documents it: a 32-byte header (magic, version, page size, checkpoint
// number, two salts, checksum), then frames of a 24-byte header (page number, database size after
// a commit or 0, the two salts, checksum) and one page.
constexpr std::size_t headerSize = 32;
constexpr std::size_t frameHeaderSize = 24;
constexpr std::uint32_t magic = 0x377f0682;
// This program's catalogs use SQLite's default page; it frames the log when its header is damaged.
constexpr std::uint32_t defaultPageSize = 4096;
// The byte of the index file that every connection holds a shared lock on while it has the log open.
constexpr off_t connectionsLock = 128;

std::uint32_t big32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]};
}

// SQLite's running checksum over 8-byte steps, in the byte order the magic number names.
struct Checksum {
    std::uint32_t first = 0, second = 0;
    void add(bool bigEndian, const unsigned char* bytes, std::size_t size) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            first += (bigEndian ? big32(bytes + i) : little32(bytes + i)) + second;
            second += (bigEndian ? big32(bytes + i + 4) : little32(bytes + i + 4)) + first;
        }
    }
    bool matches(const unsigned char* stored) const { return first == big32(stored) && second == big32(stored + 4); }
};

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return stamp;
}

// Whether a connection has the log open, here or in another process: each holds a lock on one
// byte of the index file. The system's list of locks tells without opening the file, whose closing
// would drop the locks SQLite holds on it in this process. Locks are matched by inode alone (some file
// systems give them another device number); when the list cannot be read, the log counts as open.
bool connectionsOpen(const fs::path& index) {
    struct stat info {};
    if (::stat(index.c_str(), &info) != 0) return errno != ENOENT;
    std::ifstream locks("/proc/locks");
    if (!locks) return true;
    std::string line;
    while (std::getline(locks, line)) {
        // "1: POSIX  ADVISORY  READ 1234 08:02:1048713 128 128", a waiter with "->" after the number.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            if (word != "->") words.push_back(word);
        if (words.size() < 8) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(words[5].c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 || inode != info.st_ino) continue;
        const long long start = std::atoll(words[6].c_str());
        const bool toEnd = words[7] == "EOF";
        if (start <= connectionsLock && (toEnd || std::atoll(words[7].c_str()) >= connectionsLock)) return true;
    }
    return false;
}

std::optional<std::string> readWhole(const fs::path& path) {
    FileSystem::Descriptor file{FileSystem::openFile(path.string(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = FileSystem::readSome(file.fd, buffer, sizeof buffer);
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// A new file beside the log holding its bytes, under a name no SQLite file takes.
fs::path writeCopy(const fs::path& log, std::string_view bytes) {
    const std::string base = log.string() + " kept " + utcStamp();
    for (int attempt = 1;; ++attempt) {
        const fs::path copy = attempt == 1 ? fs::path(base) : fs::path(base + " " + std::to_string(attempt));
        FileSystem::Descriptor file{
            FileSystem::openFile(copy.string(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644)};
        if (file.fd < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            throw Error::posix(errno, copy.string());
        }
        int error = FileSystem::writeAll(file.fd, bytes.data(), bytes.size());
        if (error == 0) error = FileSystem::fullFlush(file.fd);
        if (const int closed = file.close(); error == 0) error = closed;
        if (error == 0) error = FileSystem::flushFolder(log.parent_path().empty() ? "." : log.parent_path().string());
        if (error != 0) {
            (void)FileSystem::removeFile(copy.string());
            throw Error::posix(error, copy.string());
        }
        return copy;
    }
}

}  // namespace

bool savesBeyondRecovery(std::string_view log) {
    if (log.size() < headerSize) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(log.data());
    const std::uint32_t pageSize = big32(header + 8);
    const bool sizeValid = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    const bool bigEndian = (big32(header) & 1) != 0;
    const std::size_t frameSize = (sizeValid ? pageSize : defaultPageSize) + frameHeaderSize;
    const std::size_t frames = (log.size() - headerSize) / frameSize;
    if (frames == 0) return false;
    const auto frame = [&](std::size_t index) { return header + headerSize + index * frameSize; };

    Checksum sum;
    sum.add(bigEndian, header, 24);
    const bool headerValid = (big32(header) & ~1u) == magic && sizeValid && sum.matches(header + 24);
    // With a damaged header recovery keeps no frame; the log's generation is then the first frame's.
    std::uint32_t salt1 = big32((headerValid ? header + 16 : frame(0) + 8));
    std::uint32_t salt2 = big32((headerValid ? header + 20 : frame(0) + 12));
    std::size_t stop = 0;
    bool stopContinuesChain = false;
    if (headerValid) {
        for (; stop < frames; ++stop) {
            const unsigned char* at = frame(stop);
            Checksum next = sum;
            next.add(bigEndian, at, 8);
            next.add(bigEndian, at + frameHeaderSize, pageSize);
            const bool chained = next.matches(at + 16);
            if (big32(at + 8) == salt1 && big32(at + 12) == salt2 && big32(at) != 0 && chained) {
                sum = next;
                continue;
            }
            // Its checksum continuing the chain marks a frame of this generation whose salts alone changed.
            stopContinuesChain = chained;
            break;
        }
        if (stop == frames) return false;
    }
    // A frame of this generation keeps at least one of its salts through damage of eight bytes.
    for (std::size_t index = stop; index < frames; ++index) {
        const unsigned char* at = frame(index);
        const bool thisGeneration =
            big32(at + 8) == salt1 || big32(at + 12) == salt2 || (index == stop && stopContinuesChain);
        if (thisGeneration && big32(at + 4) != 0) return true;
    }
    return false;
}

std::optional<fs::path> keepLostSaves(const fs::path& database) {
    const fs::path log = database.string() + "-wal";
    struct stat info {};
    if (::lstat(log.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) < headerSize + frameHeaderSize)
        return std::nullopt;
    // Recovery runs only for the first connection; while one is open its log is live.
    if (connectionsOpen(database.string() + "-shm")) return std::nullopt;
    const auto bytes = readWhole(log);
    if (!bytes || !savesBeyondRecovery(*bytes)) return std::nullopt;
    return writeCopy(log, *bytes);
}

}  // namespace orvane::catalogLog
