/*
 * Runs the launcher script in a child bash whose PATH leads first to scripts that log each package
 * query, CMake configure and build to one file. The program itself only echoes its arguments and
 * exits 3. The first launch queries packages, configures and builds. The second, with the build
 * files and the deps-checked file left behind, only builds, and rewriting that file brings back
 * the package query without a configure.
 */
#include "ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using orvane::testing::runChild;
using orvane::testing::TempFolder;

void writeScript(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// scripts/run against stand-ins for the package query, CMake and the program, which note each call.
TEST(Launcher, AnUpToDateBuildIsNeitherCheckedNorConfiguredAgain) {
    TempFolder temp;
    const fs::path bin = temp / "bin";
    const fs::path build = temp / "build";
    const fs::path log = temp / "calls";
    writeScript(bin / "dpkg-query", "echo dpkg-query >> '" + log.string() + "'\nprintf 'install ok installed'\n");
    writeScript(bin / "locale", "echo de_DE.utf8\n");
    // The fake cmake tells configure from build by finding " -S " or " --build " among its
    // space-padded arguments. Configuring creates CMakeCache.txt and build.ninja, whose presence
    // the second launch relies on to skip configuring.
    writeScript(bin / "cmake", "case \" $* \" in\n"
                               "  *' -S '*) echo configure >> '" + log.string() + "'\n"
                               "            touch '" + (build / "CMakeCache.txt").string() + "' '" +
                                   (build / "build.ninja").string() + "' ;;\n"
                               "  *' --build '*) echo build >> '" + log.string() + "' ;;\n"
                               "esac\n");
    // The exit code 3 and the echoed arguments show that the launcher ran the built program with
    // --self-test and passed its status through.
    writeScript(build / "OrvaneApp/orvane", "echo \"orvane $*\"\nexit 3\n");

    const auto launch = [&] {
        return runChild([&] {
            ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
            ::setenv("ORVANE_BUILD_DIR", build.c_str(), 1);
            const std::string script = std::string(ORVANE_SOURCE_DIR) + "/scripts/run";
            ::execl("/bin/bash", "bash", script.c_str(), "--self-test", static_cast<char*>(nullptr));
            ::_exit(97);
        });
    };
    const auto countOf = [&](const std::string& call) {
        const std::string text = contents(log);
        std::size_t count = 0;
        // Restarting the search one past each match counts every occurrence of the name followed
        // by a newline. A missing log reads as empty and counts zero.
        for (std::size_t at = text.find(call + "\n"); at != std::string::npos; at = text.find(call + "\n", at + 1))
            ++count;
        return count;
    };

    const auto first = launch();
    EXPECT_EQ(first.status, 3) << first.err;
    EXPECT_EQ(first.out, "orvane --self-test\n");
    EXPECT_GT(countOf("dpkg-query"), 0u);
    EXPECT_EQ(countOf("configure"), 1u);
    EXPECT_EQ(countOf("build"), 1u);

    // Removing the log makes the second launch's calls the only ones recorded, so the whole file
    // can be compared.
    fs::remove(log);
    const auto second = launch();
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_EQ(second.out, "orvane --self-test\n");
    EXPECT_EQ(contents(log), "build\n") << "only the build is brought up to date";

    // A changed package list is checked again.
    std::ofstream(build / ".orvane-deps-checked") << "an older list\n";
    fs::remove(log);
    EXPECT_EQ(launch().status, 3);
    EXPECT_GT(countOf("dpkg-query"), 0u);
    EXPECT_EQ(countOf("configure"), 0u);
}

}  // namespace
}  // namespace orvane::app
