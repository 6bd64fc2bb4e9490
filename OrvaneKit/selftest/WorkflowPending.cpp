/*
 * Gives deferredAnalysis an empty body that runs no analysis and reports no checks.
 */
#include "selftest/WorkflowSuite.h"
namespace orvane::selftest::workflow {
void deferredAnalysis(State&, Reporter&) {}
}
