/*
 * Tests that the memory and file settings stores keep each value's type, refuse values that have
 * no JSON form, and, for the file store, replace the file through a staging name, keep the old
 * file and value when a write fails, set a damaged file aside under a new name, and find the
 * default path through XDG_CONFIG_HOME. Failures are simulated by swapping system calls through
 * ScopedSysCalls for the length of a scope.
 */
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/settings/FileSettingsStore.h"
#include "platform/settings/MemorySettingsStore.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

using namespace orvane;
namespace fs = std::filesystem;
using orvane::testing::readFile;
using orvane::testing::TempFolder;
using orvane::testing::writeFile;

namespace {

std::string text(const fs::path& path) {
    const auto bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Sorted, so comparisons do not depend on directory order.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The int64 maximum would lose precision if stored as a double, and 3.0 checks that a whole double
// stays a double.
void storeEveryType(SettingsStore& store) {
    store.setBool("KeepAwake", false);
    store.setInt("Count", std::numeric_limits<std::int64_t>::max());
    store.setInt("Small", 1);
    store.setDouble("Ratio", 0.1);
    store.setDouble("Whole", 3.0);
    store.setString("DailyCodec", "Off");
    store.setJson("ShootPresets", SettingsStore::Value::parse(R"([{"name":"Day"}])"));
}

// Reads are strict by type: a Boolean is not a number and a double is not an int, but an int reads
// as a double (Small gives 1.0).
void expectEveryType(const SettingsStore& store) {
    EXPECT_EQ(store.boolValue("KeepAwake"), false);
    EXPECT_EQ(store.intValue("KeepAwake"), std::nullopt);  // a Boolean is never a number
    EXPECT_EQ(store.intValue("Count"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(store.boolValue("Small"), std::nullopt);  // nor a number a Boolean
    EXPECT_EQ(store.doubleValue("Small"), 1.0);
    EXPECT_EQ(store.doubleValue("Ratio"), 0.1);
    EXPECT_EQ(store.doubleValue("Whole"), 3.0);
    EXPECT_EQ(store.intValue("Whole"), std::nullopt);
    EXPECT_EQ(store.stringValue("DailyCodec"), "Off");
    EXPECT_EQ(store.jsonValue("ShootPresets"), SettingsStore::Value::parse(R"([{"name":"Day"}])"));
    EXPECT_EQ(store.boolValue("Absent"), std::nullopt);
}

}  // namespace

// The inner scope closes the first FileSettingsStore before the reopen, so the second one reads
// only what reached the file, in folders that did not exist before.
TEST(SettingsStore, ValuesKeepTheirTypeInMemoryAndThroughTheFile) {
    MemorySettingsStore memory;
    storeEveryType(memory);
    expectEveryType(memory);
    memory.remove("KeepAwake");
    EXPECT_EQ(memory.boolValue("KeepAwake"), std::nullopt);

    TempFolder temp;
    const fs::path file = temp / "config/Orvane/settings.json";
    {
        FileSettingsStore store(file);
        EXPECT_EQ(store.problem(), std::nullopt);
        storeEveryType(store);
    }
    FileSettingsStore reopened(file);
    EXPECT_FALSE(reopened.problem());
    expectEveryType(reopened);
    EXPECT_NE(text(file).find("\"KeepAwake\": false"), std::string::npos) << text(file);
    EXPECT_NE(text(file).find("\"Whole\": 3.0"), std::string::npos) << text(file);
}

TEST(SettingsStore, RefusesValuesWithoutAJsonForm) {
    MemorySettingsStore store;
    // NaN and infinity cannot be written as JSON numbers; each must throw, and nothing may be
    // stored for Ratio.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(store.setDouble("Ratio", bad), Error);
    }
    EXPECT_THROW(store.setString("Name", std::string("\xC3\x28")), Error);
    EXPECT_EQ(store.value("Ratio"), std::nullopt);
}

// A different inode after the second write shows the file was replaced by a rename, not rewritten
// in place; the listing shows no staging file is left. Keys come out sorted, with two-space
// indentation and a final newline.
TEST(FileSettingsStore, WritesThroughAStagingNameAndLeavesNothingBehind) {
    TempFolder temp;
    const fs::path file = temp / "settings.json";
    FileSettingsStore store(file);
    store.setBool("KeepAwake", true);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    store.setString("DailyCodec", "ProRes");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file was rewritten in place, not replaced";
    EXPECT_EQ(names(temp.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(text(file), "{\n  \"DailyCodec\": \"ProRes\",\n  \"KeepAwake\": true\n}\n");
}

TEST(FileSettingsStore, FailedWriteKeepsTheOldFileAndTheOldValue) {
    TempFolder temp;
    const fs::path file = temp / "settings.json";
    FileSettingsStore store(file);
    store.setBool("KeepAwake", true);
    const std::string saved = text(file);
    {
        orvane::testing::ScopedSysCalls calls;
        // Every write fails with ENOSPC while `calls` lives; the Error must carry that errno.
        calls->write = [](int, const void*, std::size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        const Error e = orvane::testing::thrownError([&] { store.setBool("KeepAwake", false); });
        EXPECT_EQ(e.domain(), SettingsStore::errorDomain);
        EXPECT_EQ(e.errnum(), ENOSPC);
    }
    // The failed write leaves the file, the in-memory value and the folder as they were.
    EXPECT_EQ(text(file), saved);
    EXPECT_EQ(store.boolValue("KeepAwake"), true);
    EXPECT_EQ(names(temp.path()), std::vector<std::string>{"settings.json"});
}

// Each damaged text, whether cut off or valid JSON that is not an object, is reported as a problem
// and is not read; the file stays untouched until the first write, which moves it aside and saves
// the new value.
TEST(FileSettingsStore, DamagedFileIsSetAsideNeverOverwritten) {
    // Also in a folder without a no-replace rename or hard links (exFAT through FUSE).
    for (const bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks);
        TempFolder temp;
        const fs::path file = temp / "settings.json";
        orvane::testing::ScopedSysCalls calls;
        // The second pass runs the same steps with the seam that the comment above describes.
        if (!hardLinks) orvane::testing::withoutNoReplaceRenameOrHardLinks(orvane::FileSystem::sysCalls());
        for (const std::string& damaged : {std::string("{\"KeepAwake\": tru"), std::string("[true]")}) {
            SCOPED_TRACE(damaged);
            writeFile(file, damaged);
            FileSettingsStore store(file);
            ASSERT_TRUE(store.problem());
            EXPECT_EQ(store.boolValue("KeepAwake"), std::nullopt);
            EXPECT_EQ(text(file), damaged) << "reading alone changes nothing";

            store.setBool("KeepAwake", false);
            EXPECT_EQ(FileSettingsStore(file).boolValue("KeepAwake"), false);
            ASSERT_TRUE(store.problem());
            EXPECT_NE(store.problem()->message().find("settings.damaged"), std::string::npos) << store.problem()->message();
        }
        // Both damaged files are kept, the second beside the first.
        EXPECT_EQ(text(temp / "settings.damaged.json"), "{\"KeepAwake\": tru");
        // The second damaged file gets "-2" instead of overwriting the first one set aside.
        EXPECT_EQ(text(temp / "settings.damaged-2.json"), "[true]");
    }
}

// An absolute XDG_CONFIG_HOME is used as given; a relative one is ignored and the path falls back
// under a ".config" folder. The variable's old value is put back at the end.
TEST(FileSettingsStore, DefaultPathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(FileSettingsStore::defaultPath(), "/srv/config/Orvane/settings.json");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(FileSettingsStore::defaultPath().filename(), "settings.json");
    EXPECT_EQ(FileSettingsStore::defaultPath().parent_path().parent_path().filename(), ".config");
    if (old) {
        ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
