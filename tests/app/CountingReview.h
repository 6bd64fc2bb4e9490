#pragma once

#include "app/OrvaneViewModel.h"

namespace orvane::testing {

// A review server that only counts how often it was stopped.
class CountingReview : public app::ReviewServer {
public:
    void stop() override { ++stops; }
    int stops = 0;
};

}  // namespace orvane::testing
