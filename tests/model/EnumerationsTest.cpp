/*
 * Exercises the text-enum helpers on four model enums. Parsing must match stored text exactly.
 * Every case must round-trip through its raw value. The test also pins ShotBin's seven-entry
 * table, with its order and display attributes, and which quality flags count as fatal garbage.
 */
#include <gtest/gtest.h>

#include "model/CrewReactionSentiment.h"
#include "model/CullDecision.h"
#include "model/QualityFlag.h"
#include "model/ShotBin.h"
#include "platform/core/Enum.h"

using namespace orvane;

TEST(Enumerations, RawValueParsingIsExact) {
    EXPECT_EQ(enumFromRawValue<ShotBin>("Golden Hour"), ShotBin::goldenHour);
    EXPECT_EQ(enumFromRawValue<QualityFlag>("Blown Exposure"), QualityFlag::overexposed);
    EXPECT_EQ(enumFromRawValue<CullDecision>("bestTake"), CullDecision::bestTake);
    EXPECT_EQ(enumFromRawValue<CrewReactionSentiment>("direction"), CrewReactionSentiment::direction);
    // Each near miss differs from stored text by letter case, trailing space, emptiness or
    // punctuation, or uses the case identifier instead of its raw value.
    for (const char* text : {"golden hour", "Golden Hour ", "", "Close Up", "close-up", "goldenHour"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(enumFromRawValue<ShotBin>(text));
    }
    // A case identifier is rejected where the raw value differs from it, and the match is
    // case-sensitive even where they agree.
    EXPECT_FALSE(enumFromRawValue<QualityFlag>("overexposed"));
    EXPECT_FALSE(enumFromRawValue<CullDecision>("BestTake"));
    EXPECT_FALSE(enumFromRawValue<CullDecision>("best Take"));
}

TEST(Enumerations, EveryStoredTextParsesBackToItsCase) {
    auto check = [](auto all) {
        for (const auto e : all) {
            SCOPED_TRACE(std::string(rawValue(e)));
            // e is declared const auto, so decltype(e) is const-qualified. remove_const_t yields
            // the plain enum type to use as the template argument.
            EXPECT_EQ(enumFromRawValue<std::remove_const_t<decltype(e)>>(rawValue(e)), e);
        }
    };
    check(allCases<ShotBin>());
    check(allCases<QualityFlag>());
    check(allCases<CullDecision>());
    check(allCases<CrewReactionSentiment>());
}

TEST(Enumerations, BinTable) {
    const auto& bins = allCases<ShotBin>();
    ASSERT_EQ(bins.size(), 7u);
    EXPECT_EQ(bins.front(), ShotBin::interviews);
    EXPECT_EQ(bins.back(), ShotBin::garbage);
    // sortOrder counts from zero: garbage is the last of seven, so 6.
    EXPECT_EQ(sortOrder(ShotBin::garbage), 6);
    EXPECT_EQ(rawValue(ShotBin::bRoll), "B-Roll");
    EXPECT_EQ(id(ShotBin::closeUp), "Close-Up");
    EXPECT_EQ(symbol(ShotBin::drone), "airplane");
    EXPECT_EQ(nleColorLabel(ShotBin::goldenHour), "Mango");
    EXPECT_EQ(resolveColorName(ShotBin::interviews), "Teal");
}

TEST(Enumerations, ExactlyFourFlagsAreFatal) {
    std::vector<QualityFlag> fatal;
    for (const auto f : allCases<QualityFlag>())
        if (isFatalGarbage(f)) fatal.push_back(f);
    // Flags are pushed in allCases order, so this list also fixes their relative order.
    EXPECT_EQ(fatal, (std::vector{QualityFlag::outOfFocus, QualityFlag::tripodSetup, QualityFlag::pocketShot,
                                  QualityFlag::accidentalShort}));
    EXPECT_EQ(rawValue(QualityFlag::accidentalShort), "Accidental Trigger");
    EXPECT_EQ(symbol(QualityFlag::visualAnalysisUnavailable), "eye.slash");
}
