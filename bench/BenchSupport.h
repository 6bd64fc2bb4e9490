#pragma once

// Helpers shared by the benchmark programs: putting files out of the page cache and proving it,
// finding fixtures, and running the by-hand comparison commands.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace bench {

// What one eviction did: the files and bytes it asked the kernel to forget, and what mincore still
// found cached afterwards.
struct Eviction {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::size_t unchecked = 0;         // files that could not be opened or mapped to check
    std::size_t stillCached = 0;       // files with a page left in the cache
    std::uint64_t cachedBytes = 0;     // bytes of those pages
    bool confirmed() const { return unchecked == 0 && stillCached == 0; }

    Eviction& operator+=(const Eviction& other) {
        files += other.files;
        bytes += other.bytes;
        unchecked += other.unchecked;
        stillCached += other.stillCached;
        cachedBytes += other.cachedBytes;
        return *this;
    }
    std::string describe() const {
        char text[256];
        if (confirmed())
            std::snprintf(text, sizeof text, "%zu files, %.1f MiB evicted; mincore: none cached (confirmed cold)", files,
                          static_cast<double>(bytes) / (1 << 20));
        else
            std::snprintf(text, sizeof text,
                          "%zu files, %.1f MiB evicted; NOT CONFIRMED COLD: mincore found %.1f MiB still cached in %zu "
                          "files, %zu files could not be checked",
                          files, static_cast<double>(bytes) / (1 << 20), static_cast<double>(cachedBytes) / (1 << 20),
                          stillCached, unchecked);
        return text;
    }
};

namespace detail {

// Bytes of the open file `fd` (of `size` bytes) that mincore finds in the page cache; -1 when it
// cannot be checked.
inline std::int64_t cachedBytes(int fd, std::uint64_t size) {
    if (size == 0) return 0;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return -1;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    std::int64_t cached = -1;
    if (::mincore(map, size, resident.data()) == 0) {
        cached = 0;
        for (const unsigned char r : resident)
            if (r & 1) cached += static_cast<std::int64_t>(page);
    }
    ::munmap(map, size);
    return cached;
}

inline void evictFile(const std::filesystem::path& file, Eviction& report) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) ::close(fd);
        ++report.files;
        ++report.unchecked;
        return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Dirty pages stay; the caller synced, and a second pass catches pages written back meanwhile.
    std::int64_t cached = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        cached = cachedBytes(fd, size);
        if (cached <= 0) break;
        (void)::fdatasync(fd);
    }
    ::close(fd);
    ++report.files;
    report.bytes += size;
    if (cached < 0) {
        ++report.unchecked;
    } else if (cached > 0) {
        ++report.stillCached;
        report.cachedBytes += static_cast<std::uint64_t>(cached);
    }
}

}  // namespace detail

// Flushes everything to the drives, then asks the kernel to forget every file given and every file
// under each folder given (paths that do not exist are passed over), and checks each with mincore.
// Writing to /proc/sys/vm/drop_caches is no proof: in a container it succeeds and changes nothing.
inline Eviction evict(std::initializer_list<std::filesystem::path> paths) {
    namespace fs = std::filesystem;
    ::sync();
    Eviction report;
    for (const fs::path& path : paths) {
        std::error_code error;
        const auto status = fs::symlink_status(path, error);
        if (error) continue;
        if (fs::is_regular_file(status)) {
            detail::evictFile(path, report);
            continue;
        }
        if (!fs::is_directory(status)) continue;
        for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (it->is_regular_file(error) && !it->is_symlink(error)) detail::evictFile(it->path(), report);
        }
    }
    return report;
}

// Bytes that mincore finds in the page cache of every regular file under the folders given, without
// evicting anything; files that cannot be checked count nothing.
inline std::uint64_t cachedUnder(std::initializer_list<std::filesystem::path> folders) {
    namespace fs = std::filesystem;
    std::uint64_t total = 0;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
            const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            if (::fstat(fd, &info) == 0) {
                const std::int64_t cached = detail::cachedBytes(fd, static_cast<std::uint64_t>(info.st_size));
                if (cached > 0) total += static_cast<std::uint64_t>(cached);
            }
            ::close(fd);
        }
    }
    return total;
}

// Eviction reports gathered over a run: printed once at the end, with a plain word when any side
// could not be shown to start cold.
struct EvictionLog {
    std::size_t sides = 0;
    std::size_t confirmedSides = 0;
    Eviction last{};
    Eviction worst{};

    void add(const Eviction& e) {
        ++sides;
        if (e.confirmed()) ++confirmedSides;
        else if (worst.confirmed() || e.cachedBytes > worst.cachedBytes) worst = e;
        last = e;
    }
    void print(const char* what) const {
        std::printf("page cache: %s evicted before each of %zu runs with posix_fadvise(DONTNEED) after sync, checked "
                    "with mincore\n",
                    what, sides);
        std::printf("  last run: %s\n", last.describe().c_str());
        if (confirmedSides == sides)
            std::printf("  cold start confirmed for all %zu runs\n", sides);
        else
            std::printf("  COLD START NOT CONFIRMED for %zu of %zu runs; worst: %s\n", sides - confirmedSides, sides,
                        worst.describe().c_str());
    }
};

// The machine's load average over 1, 5 and 15 minutes, as " 1.02 0.88 0.61".
inline std::string loadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) return " unknown";
    char text[64];
    std::snprintf(text, sizeof text, " %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// The middle of a set of timings (the mean of the two middle ones for an even count).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A fixture file the benches read: beside the executable first, then in the source tree recorded
// when the build was configured. Throws when neither has it.
inline std::filesystem::path fixture(const std::filesystem::path& relative) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> candidates;
    if (!error) candidates.push_back(self.parent_path() / relative.filename());
#ifdef ORVANE_SOURCE_DIR
    candidates.push_back(fs::path(ORVANE_SOURCE_DIR) / relative);
#endif
    for (const auto& c : candidates)
        if (fs::is_regular_file(c, error)) return c;
    std::string looked;
    for (const auto& c : candidates) looked += "\n  " + c.string();
    throw std::runtime_error("cannot find the fixture " + relative.string() + "; looked in:" + looked);
}

// Runs a program by argument list (no shell), its output discarded; false when it fails.
// Standard error is discarded too: xxhsum draws progress there, and success is the exit status.
inline bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private folder for one benchmark's files, made in `parent` (the temporary folder unless given),
// removed with everything in it at the end.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() : ScratchFolder(std::filesystem::temp_directory_path(), "orvane-bench") {}
    ScratchFolder(const std::filesystem::path& parent, const std::string& prefix) {
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent.string());
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

}  // namespace bench
