/*
 * Checks fixed-point text for doubles at the edges of their range and under a locale that writes a
 * decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/NumberText.h"

namespace {

using mivra::platform::FixedText;

TEST(NumberText, FixedTextHoldsEveryDoubleWhole) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    // -1.5 and 2.5 lie exactly halfway and go to the even neighbour, -2 and 2; the negative count
    // of decimals acts as 0.
    const Case cases[] = {
        {0.2, 3, "0.200"},
        {-1.5, 0, "-2"},
        {1e22, 0, "1" + std::string(22, '0')},
        {-std::numeric_limits<double>::max(), 6, ""},  // length checked below
        {0.125, 40, "0.12500000000000000"},            // decimals clamped to 17
        {2.5, -3, "2"},
        {std::numeric_limits<double>::infinity(), 6, "inf"},
        {std::nan(""), 6, "nan"},
    };
    for (const Case& c : cases) {
        std::string text = FixedText(c.value, c.decimals);
        if (c.text.empty()) {
            // Sign, 309 integer digits, point and six decimals make 317 characters.
            EXPECT_EQ(text.size(), 1u + 309u + 1u + 6u) << c.value;
            EXPECT_EQ(text.substr(0, 4), "-179");
        } else {
            EXPECT_EQ(text, c.text) << c.value;
        }
    }
}

TEST(NumberText, FixedTextIgnoresTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the returned string.
    std::string kept = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale is installed";
    EXPECT_EQ(FixedText(1.25, 2), "1.25");
    // The locale belongs to the whole process, so later tests need it put back.
    std::setlocale(LC_NUMERIC, kept.c_str());
}

}  // namespace
