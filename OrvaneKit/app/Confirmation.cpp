/*
 * Tells whether a message's user-perceived character count reaches the scrolling confirmation
 * threshold.
 */
#include "app/Confirmation.h"

#include "platform/core/Graphemes.h"

namespace orvane::app {

bool confirmationScrolls(std::string_view message) {
    return Unicode::graphemeCount(message) >= scrollingConfirmationLength;
}

}  // namespace orvane::app
