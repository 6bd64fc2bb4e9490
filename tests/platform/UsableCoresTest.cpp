/*
 * Checks that usableCores follows the calling thread's affinity mask, both while PinnedCores
 * narrows it to one or two processors and after the pin leaves scope.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include "platform/concurrency/UsableCores.h"
#include "support/PinnedCores.h"

using namespace orvane;

TEST(UsableCores, CountsTheProcessorsThisThreadMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    const auto whole = static_cast<std::size_t>(CPU_COUNT(&all));
    EXPECT_EQ(usableCores(), whole);
    for (const int narrowed : {1, 2}) {
        orvane::testing::PinnedCores pin(narrowed);
        ASSERT_TRUE(pin.pinned());
        EXPECT_EQ(usableCores(), static_cast<std::size_t>(pin.count())) << narrowed << " of " << whole;
    }
    EXPECT_EQ(usableCores(), whole);
}
