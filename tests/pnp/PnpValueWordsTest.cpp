// The unit and side words of list fields, read whatever the user's locale:
// a Turkish locale's tolower leaves 'I' as it is (UTF-8) or makes it a
// dotless i (ISO-8859-9), so "MIL" or "TOPSIDE" must not go through it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/pnp/PnpValueText.h"
#include "tests/support/CaseLocales.h"

namespace {

void ExpectWordsRead() {
    const struct {
        const char* field;
        double value;
        PnpLengthUnit unit;
    } lengths[] = {
        {"12MIL", 12, PnpLengthUnit::Mil}, {"12 Mils", 12, PnpLengthUnit::Mil},  {"1.5 IN", 1.5, PnpLengthUnit::Inch},
        {"2INCH", 2, PnpLengthUnit::Inch}, {"3 INCHES", 3, PnpLengthUnit::Inch}, {"4.25MM", 4.25, PnpLengthUnit::Mm},
        {"5", 5, PnpLengthUnit::ListUnit},
    };
    for (const auto& c : lengths) {
        const std::optional<PnpLength> length = WholeLength(c.field);
        ASSERT_TRUE(length.has_value()) << c.field;
        EXPECT_EQ(length->value, c.value) << c.field;
        EXPECT_EQ(length->unit, c.unit) << c.field;
    }
    for (const char* field : {"12 M\xC4L", "1 \xDDN", "1 \xFDn"}) EXPECT_FALSE(WholeLength(field)) << field;
    const struct {
        const char* field;
        PnpSide side;
    } sides[] = {
        {"TOPSIDE", PnpSide::Top},       {"TopSide", PnpSide::Top}, {"COMPONENT", PnpSide::Top},
        {"BOTTOMSIDE", PnpSide::Bottom}, {"B.Cu", PnpSide::Bottom}, {"SOLDER", PnpSide::Bottom},
    };
    for (const auto& c : sides) {
        const std::optional<PnpSide> side = SideWord(c.field);
        ASSERT_TRUE(side.has_value()) << c.field;
        EXPECT_EQ(*side, c.side) << c.field;
    }
    EXPECT_FALSE(
        SideWord("TOPS\xDD"
                 "DE"));
}

TEST(PnpValueWords, UnitAndSideWordsIgnoreTheLocale) {
    ExpectWordsRead();
    if (mivra::test::ForEachCaseLocale(ExpectWordsRead) == 0) GTEST_SKIP() << mivra::test::kNoCaseLocale;
}

}  // namespace
