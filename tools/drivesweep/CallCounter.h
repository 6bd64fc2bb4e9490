#pragma once

// Every entry of the file-system call table wrapped: the calls that change what is on a drive are
// counted, and a fault can be set to strike just before one of them.

#include "platform/fs/FileSystem.h"

#include <fcntl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

namespace orvane::drivesweep {

// How a call of the table is counted.
enum class Counted {
    never,        // reads, closes, hints: they leave a drive as it was
    always,       // makes, removes, renames, writes or flushes something
    whenWriting,  // an open: counted when it creates, truncates or opens for writing
};

// Every entry of FileSystem::SysCalls, with how it is counted. A new entry of the table goes here;
// the sweep refuses to run while the table holds entries this list does not name.
#define ORVANE_SWEEP_SYSCALLS(X)     \
    X(open, whenWriting)             \
    X(read, never)                   \
    X(write, always)                 \
    X(fsync, always)                 \
    X(close, never)                  \
    X(mkdir, always)                 \
    X(rmdir, always)                 \
    X(unlink, always)                \
    X(rename, always)                \
    X(renameNoReplace, always)       \
    X(link, always)                  \
    X(fadvise, never)                \
    X(mkdirat, always)               \
    X(unlinkat, always)              \
    X(openat, whenWriting)           \
    X(renameat, always)              \
    X(stat, never)                   \
    X(fstat, never)

// The calls counted so far and the fault that strikes before call number `target` (0: none).
struct CallLog {
    std::atomic<long> made{0};
    long target = 0;
    std::function<void(const std::string& call, const std::string& path)> fault{};
    // What call `target` was, once it struck.
    std::string struckCall{};
    std::string struckPath{};
};

CallLog& callLog();

// Whether the table holds exactly the entries ORVANE_SWEEP_SYSCALLS names.
bool wrapsWholeTable();
// The names ORVANE_SWEEP_SYSCALLS lists, for the report.
std::string wrappedNames();

// Swaps every entry of the table for its counting twin, and back to the kernel's calls at the end.
class CountedCalls {
public:
    explicit CountedCalls(long target, std::function<void(const std::string&, const std::string&)> fault = {});
    ~CountedCalls();
    CountedCalls(const CountedCalls&) = delete;
    CountedCalls& operator=(const CountedCalls&) = delete;

    long made() const noexcept { return callLog().made; }
    bool struck() const noexcept { return !callLog().struckCall.empty(); }
};

namespace detail {

// The flags of an open-like call: the first int after its path.
template <typename... Args>
int openFlags(Args... args) {
    int flags = 0;
    bool afterPath = false;
    bool found = false;
    const auto look = [&](auto arg) {
        using T = decltype(arg);
        if constexpr (std::is_same_v<T, const char*>) {
            afterPath = true;
        } else if constexpr (std::is_same_v<T, int>) {
            if (afterPath && !found) {
                flags = arg;
                found = true;
            }
        }
    };
    (look(args), ...);
    return flags;
}

// The first path a call names, for the report.
template <typename... Args>
std::string firstPath(Args... args) {
    std::string path;
    const auto look = [&](auto arg) {
        if constexpr (std::is_same_v<decltype(arg), const char*>)
            if (path.empty() && arg) path = arg;
    };
    (look(args), ...);
    return path;
}

void beforeCounted(const char* call, const std::string& path);

template <typename Pointer, Pointer FileSystem::SysCalls::*Entry, Counted How>
struct Twin;

template <typename R, typename... Args, R (*FileSystem::SysCalls::*Entry)(Args...), Counted How>
struct Twin<R (*)(Args...), Entry, How> {
    static inline const char* name = "";
    static R call(Args... args) {
        bool counts = How == Counted::always;
        if constexpr (How == Counted::whenWriting)
            counts = (openFlags(args...) & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0;
        if (counts) beforeCounted(name, firstPath(args...));
        return (FileSystem::defaultSysCalls().*Entry)(args...);
    }
};

}  // namespace detail

}  // namespace orvane::drivesweep
