/*
 * Holds at most one sleep inhibitor token: begin takes it unless one is held and returns the
 * inhibitor's Error instead of throwing, and finish, also run by the destructor, ends it and
 * clears the token so it ends once.
 */
#include "offload/OffloadActivity.h"

#include <stdexcept>

namespace orvane {

OffloadActivity::OffloadActivity(std::shared_ptr<SleepInhibitor> inhibitor) : inhibitor_(std::move(inhibitor)) {
    if (!inhibitor_) throw std::invalid_argument("An offload activity needs a sleep inhibitor.");
}

OffloadActivity::~OffloadActivity() { finish(); }

std::optional<Error> OffloadActivity::begin() {
    if (token_) return std::nullopt;
    try {
        token_ = inhibitor_->begin(kReason);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

void OffloadActivity::finish() noexcept {
    if (!token_) return;
    inhibitor_->end(*token_);
    token_.reset();
}

}  // namespace orvane
