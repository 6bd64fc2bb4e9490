/*
 * Writes the demo shoot's DIT report as a PDF under `root`, reads the file back, and passes the
 * check only when the file is larger than 2000 bytes and starts with "%PDF-".
 */
#include "delivery/DITReportGenerator.h"
#include "platform/core/Utf8.h"
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestGroups.h"

#include <string>
#include <string_view>

namespace orvane::selftest {

void reportCheck(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot) {
    const std::filesystem::path file = root / "DIT_Report.pdf";
    (void)DITReportGenerator::writePDF({.session = demoShoot, .destination = file, .projectFPS = std::nullopt});
    const std::string bytes = FileSystem::readContents(file);
    // A tiny file fails without its header being looked at.
    reporter.check("PDF DIT Report generated with valid PDF header",
                   bytes.size() > 2000 && Utf8::repaired(std::string_view(bytes).substr(0, 5)) == "%PDF-");
}

}  // namespace orvane::selftest
