#include "ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace orvane::testing {
namespace {
namespace fs = std::filesystem;

void script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0755);
}

// The package script on a machine where everything is present and the German locale comes first
// in a list longer than a pipe holds: it changes nothing and says nothing. Commands that would change the system only
// record that they were called.
TEST(InstallDeps, AnInstalledLocaleIsFoundInALongList) {
    TempFolder temp;
    const fs::path bin = temp / "bin";
    fs::create_directories(bin);
    const std::string record = (temp / "changes").string();
    script(bin / "locale", "echo C.utf8\necho de_DE.utf8\nyes xx_XX.utf8 | head -n 20000\n");
    script(bin / "dpkg-query", "printf 'install ok installed'\n");
    for (const char* changing : {"sudo", "apt-get", "locale-gen"})
        script(bin / changing, "echo \"$0 $*\" >>'" + record + "'\n");
    script(bin / "tee", "echo \"tee $*\" >>'" + record + "'\ncat >/dev/null\n");
    script(bin / "sed", "if [ \"$1\" = -i ]; then echo \"sed $*\" >>'" + record + "'; exit 0; fi\nexec /usr/bin/sed \"$@\"\n");
    const std::string installDeps = std::string(ORVANE_SOURCE_DIR) + "/scripts/install-deps";
    const std::string path = bin.string() + ":/usr/bin:/bin";

    const auto outcome = runChild([&] {
        ::setenv("PATH", path.c_str(), 1);
        ::execl("/bin/bash", "bash", installDeps.c_str(), static_cast<char*>(nullptr));
        ::_exit(97);
    });
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(record)) << "nothing is installed or generated";
}

}  // namespace
}  // namespace orvane::testing
