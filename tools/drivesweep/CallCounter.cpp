/*
 * Installs a counting twin in every entry of the process's file-system call table and keeps one
 * log for the whole process. The CountedCalls constructor resets the log and swaps the entries.
 * Each twin that counts calls beforeCounted, which numbers the call and runs the fault once the
 * number reaches the target. The destructor puts the default table back.
 */
#include "CallCounter.h"

namespace orvane::drivesweep {

namespace {

using Table = FileSystem::SysCalls;

template <typename Pointer, Pointer Table::*Entry, Counted How>
void install(Table& table, const char* name) {
    using Wrapped = detail::Twin<Pointer, Entry, How>;
    // `name` is a static of each template instance, so each entry keeps its own name for the
    // report.
    Wrapped::name = name;
    table.*Entry = &Wrapped::call;
}

// Each entry of the X-macro list expands to "+1", so wrappedCount is the number of entries the
// list names.
#define ORVANE_SWEEP_COUNT(entry, how) +1
constexpr std::size_t wrappedCount = 0 ORVANE_SWEEP_SYSCALLS(ORVANE_SWEEP_COUNT);
#undef ORVANE_SWEEP_COUNT

}  // namespace

CallLog& callLog() {
    static CallLog log;
    return log;
}

// Compares the table's size with the listed count times the size of a function pointer, so an
// entry added to the table but not to the list makes the sizes differ.
bool wrapsWholeTable() { return sizeof(Table) == wrappedCount * sizeof(void (*)()); }

std::string wrappedNames() {
    std::string names;
#define ORVANE_SWEEP_NAME(entry, how) names += std::string(names.empty() ? "" : " ") + #entry;
    ORVANE_SWEEP_SYSCALLS(ORVANE_SWEEP_NAME)
#undef ORVANE_SWEEP_NAME
    return names;
}

namespace detail {

void beforeCounted(const char* call, const std::string& path) {
    CallLog& log = callLog();
    const long number = ++log.made;
    // `made` is at least 1 after the increment, so a target of 0 never strikes. Only the one call
    // whose number equals the target strikes; later calls pass through.
    if (number != log.target || !log.fault) return;
    log.struckCall = call;
    log.struckPath = path;
    log.fault(call, path);
}

}  // namespace detail

CountedCalls::CountedCalls(long target, std::function<void(const std::string&, const std::string&)> fault) {
    CallLog& log = callLog();
    log.made = 0;
    log.target = target;
    log.fault = std::move(fault);
    log.struckCall.clear();
    log.struckPath.clear();
    Table& table = FileSystem::sysCalls();
#define ORVANE_SWEEP_INSTALL(entry, how) \
    install<decltype(Table::entry), &Table::entry, Counted::how>(table, #entry);
    ORVANE_SWEEP_SYSCALLS(ORVANE_SWEEP_INSTALL)
#undef ORVANE_SWEEP_INSTALL
}

CountedCalls::~CountedCalls() {
    // Restores the kernel's calls and clears the fault, so calls made after the scope are neither
    // counted into a fault nor struck.
    FileSystem::sysCalls() = FileSystem::defaultSysCalls();
    callLog().fault = nullptr;
    callLog().target = 0;
}

}  // namespace orvane::drivesweep
