/*
 * Tests the JSON form and equality of two stored records, CardVerification and TakeGroup. It
 * checks which keys are written and which ones reading requires. It also checks how an optional
 * that is absent differs from one that is present but empty, and how NaN behaves under equality
 * and under the writer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/CardVerification.h"
#include "model/TakeGroup.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "support/ThrownError.h"

using namespace orvane;

TEST(CardVerification, OptionalKeysAndIdentity) {
    const CardVerification bare{.source = Url::fileURL("/media/A001"), .primary = Url::fileURL("/dest/Shoot/A001"),
                                .files = 12, .safe = true, .reason = "All copies verified."};
    const Json::Value j = Json::toValue(bare);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // A bare verification writes only its five set fields, in this order; the optional keys such
    // as backup and recorderWarnings are left out rather than written as null.
    EXPECT_EQ(keys, (std::vector<std::string>{"source", "primary", "files", "safe", "reason"}));

    Json::Value nullBackup = j;
    nullBackup["backup"] = nullptr;
    // Reading accepts an explicit null for an optional key and treats it as absent, so the result
    // equals the bare record.
    EXPECT_EQ(Json::fromValue<CardVerification>(nullBackup), bare);
    Json::Value noReason = j;
    noReason.erase("reason");
    // reason is required: reading a record without it throws Error.
    EXPECT_THROW((void)Json::fromValue<CardVerification>(noReason), Error);

    CardVerification warned = bare;
    warned.recorderWarnings = std::vector<std::string>{};
    // An empty warnings list is a present value: it is written as [] and makes the record unequal
    // to one where the list is absent.
    EXPECT_EQ(Json::toValue(warned)["recorderWarnings"], Json::Value::array());
    EXPECT_NE(warned, bare);
    EXPECT_EQ(Json::decode<CardVerification>(Json::encode(warned)), warned);

    CardVerification unsafe = bare;
    unsafe.safe = false;
    // id() does not depend on safe: flipping it keeps the id, while the records still compare
    // unequal.
    EXPECT_EQ(unsafe.id(), bare.id());
    EXPECT_NE(unsafe, bare);
}

TEST(TakeGroup, JsonAndNaN) {
    const TakeGroup group{.id = Uuid::random(), .label = "Line 01", .canonicalLine = "we open at dawn",
                          .clipIDs = {}, .heroClipID = Uuid::random(), .averageDuration = 8.5, .hasCrewPraise = true};
    EXPECT_EQ(Json::decode<TakeGroup>(Json::encode(group)), group);
    Json::Value noHero = Json::toValue(group);
    noHero.erase("heroClipID");
    // heroClipID is required when reading a TakeGroup.
    EXPECT_THROW((void)Json::fromValue<TakeGroup>(noHero), Error);

    TakeGroup nan = group;
    nan.averageDuration = NAN;
    // Stored records compare NaN fields as the same value, so that a shoot equals its own copy.
    EXPECT_EQ(nan, TakeGroup(nan));
    // A NaN can be held and compared but not encoded; the error message names the type and the
    // field.
    EXPECT_EQ(orvane::testing::thrownError([&] { (void)Json::encode(nan); }).message(),
              "TakeGroup.averageDuration: a number that is not finite cannot be written");
}
