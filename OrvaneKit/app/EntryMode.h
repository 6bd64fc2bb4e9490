#pragma once

#include <string>
#include <vector>

namespace orvane::app {

enum class EntryKind { selfTest, makeDemo, windowed };

struct EntryMode {
    EntryKind kind = EntryKind::windowed;
    std::string folder;  // the argument after "--make-demo", unchanged

    bool operator==(const EntryMode&) const = default;
};

// The whole command line, program path first. Arguments are compared whole and case-sensitively.
EntryMode chooseEntryMode(const std::vector<std::string>& arguments);

}  // namespace orvane::app
