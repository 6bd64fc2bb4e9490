#include "selftest/WorkflowSuite.h"
namespace orvane::selftest::workflow {
void verifyCatalogRecovery(const fs::path&, Reporter&) {}
void deferredAnalysis(State&, Reporter&) {}
}
