#pragma once

#include "platform/core/Error.h"

#include <gtest/gtest.h>

namespace orvane::testing {

// The error a call throws; a call that does not throw fails the test.
template <typename F>
Error thrownError(F&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no error was thrown";
    return Error("", 0, "");
}

}  // namespace orvane::testing
