// Bookmarks come back from the settings file: any bytes must resolve or fail cleanly.
#include "platform/core/Error.h"
#include "platform/disks/Bookmark.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty mount table: only the parsing and the last-known-path step run.
    const orvane::DiskRoots roots{.mountInfo = "/nonexistent/mountinfo", .sysfs = "/nonexistent", .dev = "/nonexistent"};
    try {
        (void)orvane::Bookmark::resolve(orvane::Bytes(data, data + size), roots);
    } catch (const orvane::Error&) {
    }
    return 0;
}
