#pragma once

#include <string>

#include "platform/core/Uuid.h"

namespace orvane {

// A take offered on the review page.
struct DirectorReviewItem {
    Uuid id{};
    std::string name{};
    // Seconds; bounds the second of a note.
    double duration = 0;

    friend bool operator==(const DirectorReviewItem&, const DirectorReviewItem&) = default;
};

// A note posted back from the page.
struct DirectorReviewFeedback {
    Uuid clip{};
    double second = 0;
    std::string text{};
    bool circled = false;

    friend bool operator==(const DirectorReviewFeedback&, const DirectorReviewFeedback&) = default;
};

}  // namespace orvane
