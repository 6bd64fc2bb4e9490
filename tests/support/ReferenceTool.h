#pragma once

#include "support/ProgramOutput.h"

#include <filesystem>
#include <optional>

namespace orvane::testing {

// The ASC MHL reference tool's "verify" (of its debugging commands): re-hashes a folder against its
// history without writing. Its exit status, 0 when every file matches and none is missing or new to
// the history (a marker or staging folder left in a roll is new to it); nothing where `peers`, the
// folder of the peer programs, does not hold the tool.
inline std::optional<int> referenceToolVerify(const std::filesystem::path& peers, const std::filesystem::path& folder) {
    std::error_code ignored;
    if (!std::filesystem::exists(peers / "ascmhl" / "ascmhl-tool", ignored)) return std::nullopt;
    int status = -1;
    (void)runProgram({"/usr/bin/env", "PYTHONPATH=" + (peers / "ascmhl").string(), "/usr/bin/python3", "-c",
                      "import sys; sys.argv[0] = 'ascmhl-debug'; import ascmhl.cli.ascmhl_debug as m; "
                      "m.mhldebugtool_cli()",
                      "verify", folder.string()},
                     &status);
    return status;
}

}  // namespace orvane::testing
