#pragma once

#include <string>

namespace orvane::testing {

// The folder of the production suite's stored examples, with its closing slash.
inline const std::string kData = std::string(ORVANE_TEST_DATA_DIR) + "/production/";

}  // namespace orvane::testing
