#include "selftest/SelfTestSuites.h"

namespace orvane::selftest {

void workflowSuite(Reporter&, const std::filesystem::path&) {}

}  // namespace orvane::selftest
