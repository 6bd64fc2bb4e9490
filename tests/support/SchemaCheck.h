#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace orvane::testing {

// Runs xmllint on a file against an XSD below tests/data (no network). Returns the exit status;
// xmllint prints its complaints to this process's standard error.
inline int xmllintSchemaStatus(const std::filesystem::path& file, const std::string& schema) {
    const std::string xsd = std::string(ORVANE_TEST_DATA_DIR) + "/" + schema;
    std::vector<std::string> args = {"xmllint", "--nonet", "--noout", "--schema", xsd, file.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvane::testing
