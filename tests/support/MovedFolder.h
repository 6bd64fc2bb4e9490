#pragma once

#include "support/TempFolder.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// What a user leaves where a folder of a roll was, once it is moved away.
enum class LeftInPlace { nothing, linkToIt, file, danglingLink, linkToTheNext, emptyFolder };

// Every way a level can stand amiss, each with its name for a trace; a new empty folder in its
// place (`emptyFolder`) is amiss only at a roll's own level, where the roll's mark tells it apart.
inline const std::vector<std::pair<LeftInPlace, const char*>> everyWayLeft = {
    {LeftInPlace::nothing, "removed"},
    {LeftInPlace::linkToIt, "moved behind a link"},
    {LeftInPlace::file, "replaced by a file"},
    {LeftInPlace::danglingLink, "replaced by a link to nothing"},
    {LeftInPlace::linkToTheNext, "replaced by a link to the next folder"},
};

// The folder beside `at` that a link to the next one leads to (the next roll's name).
inline std::filesystem::path nextTo(const std::filesystem::path& at) {
    return at.parent_path() / (at.filename().string() + "_2");
}

// Moves the folder `at` to `aside` and leaves `left` in its place; a link to nothing leads to
// `nowhere`, which is never made.
inline void moveAway(const std::filesystem::path& at, const std::filesystem::path& aside, LeftInPlace left,
                     const std::filesystem::path& nowhere) {
    namespace fs = std::filesystem;
    fs::rename(at, aside);
    switch (left) {
        case LeftInPlace::nothing: break;
        case LeftInPlace::linkToIt: fs::create_directory_symlink(aside, at); break;
        case LeftInPlace::file: writeFile(at, std::string("not a folder")); break;
        case LeftInPlace::danglingLink: fs::create_directory_symlink(nowhere, at); break;
        case LeftInPlace::linkToTheNext:
            fs::create_directories(nextTo(at));
            fs::create_directory_symlink(nextTo(at), at);
            break;
        case LeftInPlace::emptyFolder: fs::create_directory(at); break;
    }
}

}  // namespace orvane::testing
