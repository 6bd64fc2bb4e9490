#include <gtest/gtest.h>

#include <string>

#include "platform/core/Json.h"
#include "support/ThrownError.h"

using namespace orvane;
using orvane::testing::thrownError;

namespace {

// A journal-like object whose "sourceRoot" holds `depth` nested arrays (the object itself is one level).
std::string nested(std::size_t depth) {
    return R"({"sourceRoot":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}  // namespace

TEST(Json, HostileNestingIsRefusedWithAClearError) {
    for (const std::size_t depth : {Json::maxDepth, std::size_t{60000}}) {
        const Error e = thrownError([&] { (void)Json::parse(nested(depth), "OffloadJob"); });
        EXPECT_EQ(e.domain(), Json::errorDomain);
        EXPECT_EQ(e.code(), Json::invalidJSON);
        EXPECT_TRUE(e.message().starts_with("OffloadJob: not valid JSON (nested deeper than 256 levels")) << e.message();
    }
    EXPECT_NO_THROW((void)Json::parse(nested(Json::maxDepth - 1), "OffloadJob"));
    // Brackets inside texts are not nesting.
    EXPECT_NO_THROW((void)Json::parse(R"({"name":")" + std::string(1000, '[') + R"(\"["})", "OffloadJob"));
}
