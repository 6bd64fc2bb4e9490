#include "selftest/ProductionSubSuites.h"

// Until these suites join the run they report nothing.
namespace orvane::selftest {

void peopleSuite(Reporter&, const std::filesystem::path&, const ShootSession&, const std::optional<VideoClip>&,
                 const std::filesystem::path&) {}

void cameraSyncChecks(Reporter&, const std::filesystem::path&, const ShootSession&, const std::optional<VideoClip>&,
                      const std::filesystem::path&) {}

void rollSuite(Reporter&, const std::filesystem::path&, const ShootSession&, const std::optional<VideoClip>&) {}

}  // namespace orvane::selftest
