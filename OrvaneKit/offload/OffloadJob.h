#pragma once

#include "platform/core/Error.h"

#include <string>

namespace orvane {

// The resumable journal of one offload run.
struct OffloadJob {
    // The program-wide error maker: domain "Orvane.Offload", code 8, the sentence unchanged.
    // The caller throws the returned value.
    static Error failure(std::string message);
};

}  // namespace orvane
