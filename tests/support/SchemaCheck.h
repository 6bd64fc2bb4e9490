#pragma once

#include "support/ProgramOutput.h"

#include <filesystem>
#include <string>

namespace orvane::testing {

// Runs xmllint on a file against an XSD below tests/data (no network). Returns the exit status;
// xmllint prints its complaints to this process's standard error.
inline int xmllintSchemaStatus(const std::filesystem::path& file, const std::string& schema) {
    const std::string xsd = std::string(ORVANE_TEST_DATA_DIR) + "/" + schema;
    return runForStatus({"xmllint", "--nonet", "--noout", "--schema", xsd, file.string()});
}

}  // namespace orvane::testing
