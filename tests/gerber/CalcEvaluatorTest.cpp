/*
 * Runs text expressions through two evaluators, TCalcClass and TCalcClassGerber, and checks the
 * returned flag, the value written through the pointer and, where a row names one, the error code.
 * Tables of texts and outcomes go through ExpectCase: the common table runs against both classes,
 * the others against the class whose rules they describe. One evaluator object serves a whole
 * table, failing rows included, so a row also shows that earlier failures left nothing behind that
 * changes its answer. The remaining tests build their own texts to reach the limits on length,
 * nesting and tokens, or follow Gerber variables from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/gerber/TCalcClass.h"
#include "app/gerber/TCalcClassGerber.h"

namespace {

struct Case {
    const char* text;
    bool good;
    double value;  // when good
    // Zero in a failing row means that the code is not compared, as for sqrt(0-1) in the
    // calculator table.
    int error;     // when not good
};

void ExpectCase(bool good, double value, int error, const Case& c) {
    EXPECT_EQ(good, c.good) << c.text;
    if (c.good) {
        // With an infinite expectation the tolerance below would be infinite too and let a finite
        // result pass, so infinity is compared exactly.
        if (std::isinf(c.value)) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            // The tolerance grows with the expected value but never falls below 1e-12: 120 allows
            // 1.21e-10.
            EXPECT_NEAR(value, c.value, 1e-12 * (1.0 + std::fabs(c.value))) << c.text;
        }
    } else {
        // A failure has to overwrite the result with 0, not leave the caller's old number in it.
        EXPECT_EQ(value, 0.0) << c.text;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Cases that both evaluators answer alike.
const Case kCommonCases[] = {
    {"1+2*3", true, 7, 0},
    {"8-3-2", true, 3, 0},
    {"2^3^2", true, 64, 0},
    {"-2^2", true, -4, 0},
    {"2*-3", false, 0, kCalcNoOperand},
    {"2*(-3)", true, -6, 0},
    {"+5", true, 5, 0},
    {"(+5)", true, 5, 0},
    {"((1+2))", true, 3, 0},
    {"1+1==2", true, 1, 0},
    {"3&1==1", true, 1, 0},
    {"2.9&3", true, 2, 0},
    {"5~3", true, 6, 0},
    {"5|3", true, 7, 0},
    {"1&&0", true, 0, 0},
    {"0||2", true, 1, 0},
    {"2<=2", true, 1, 0},
    {"3=>4", true, 0, 0},
    {"1!=2", true, 1, 0},
    {"!(0)", true, 1, 0},
    {"!(5)", true, 0, 0},
    {"int(-1.5)", true, -2, 0},
    {"fact(5)", true, 120, 0},
    {"fact(3.9)", true, 6, 0},
    {"fact(-2)", true, 1, 0},
    {"fact(1e300)", true, kInf, 0},
    {"freemem(0)", true, 1048576, 0},
    {"abs(0-3)", true, 3, 0},
    {"sqrt(16)+log10(100)", true, 6, 0},
    {"'A'+1", true, 66, 0},
    {"'A", false, 0, kCalcLiteralOpen},
    {"1e3", true, 1000, 0},
    {"1.2.3", false, 0, kCalcTextLeft},
    {".5.3", true, 0.5, 0},
    {"2.5e-1*4", true, 1, 0},
    {"", true, 0, 0},
    {"(1+2", false, 0, kCalcUnbalanced},
    {"1)+(2", false, 0, kCalcUnmatchedParen},
    {"(2+1)+3)+(4", false, 0, kCalcUnmatchedParen},
    {"1+", false, 0, kCalcNoOperand},
    {"(1)2", false, 0, kCalcNoOperatorAfterParen},
};

// The table pins down rules that are easy to break. Powers group from the left, so 2^3^2 is
// (2^3)^2 = 64 and not 512; the sign in -2^2 applies after the power; 2.9&3 drops the fraction
// first and gives 2; int(-1.5) rounds down to -2. A text such as 1)+(2 has matching counts of
// parentheses and must still be refused.
TEST(TCalcClass, CommonCases) {
    TCalcClass calc(false);
    for (const Case& c : kCommonCases) {
        // No row expects 99, so a call that reports success without writing its result is caught.
        double value = 99;
        bool good = calc.Evaluate(c.text, &value);
        ExpectCase(good, value, calc.LastError(), c);
    }
}

TEST(TCalcClassGerber, CommonCases) {
    // No common row names a variable, so an empty parameter list, given as null with count 0, is
    // enough.
    TCalcClassGerber calc(nullptr, 0);
    for (const Case& c : kCommonCases) {
        double value = 99;
        bool good = calc.Evaluate(c.text, &value);
        ExpectCase(good, value, calc.LastError(), c);
    }
}

// Division by zero and a literal too large, such as 1e999, are good and give infinity, while
// exp(1000) and log(0) are failures. The units work through 25.4: 10*mm is 10 / 25.4 and 2*in is 2
// * 25.4 = 50.8.
TEST(TCalcClass, CalculatorCases) {
    const Case cases[] = {
        {"1/0", true, kInf, 0},
        {"1e", false, 0, kCalcTextLeft},
        {"1e999", true, kInf, 0},
        {"1e-999", true, 0, 0},
        {"10*mm", true, 0.3937007874015748, 0},
        {"2*in", true, 50.8, 0},
        {"2 pi", false, 0, kCalcTextLeft},
        {"%hff", true, 255, 0},
        {"%b101", true, 5, 0},
        {"%o17", true, 15, 0},
        {"%h", false, 0, kCalcNoOperand},
        {"'A' + 1", false, 0, kCalcTextLeft},
        {"  1 +   2  ", true, 3, 0},
        {"1 + 1 == 2", true, 1, 0},
        {"my(3)", true, 0, 0},
        {"my(13)", false, 0, kCalcIndexRange},
        {"my(0-1)", false, 0, kCalcIndexRange},
        {"my(1,2)", false, 0, kCalcIndexCount},
        {"my", false, 0, kCalcUnknownName},
        {"foo(1)", false, 0, kCalcUnknownFunction},
        {"foo", false, 0, kCalcUnknownName},
        {"$1", false, 0, kCalcNoOperand},
        {"sqrt(0-1)", false, 0, 0},
        {"log(0)", false, 0, 0},
        {"exp(1000)", false, 0, 0},
        {"exp(1)", true, std::exp(1.0), 0},
        {"sin(pi/2)", true, 1, 0},
        {"PI", true, 3.141592653589793, 0},
    };
    // With false the angles are radians, which the row sin(pi/2) = 1 relies on.
    TCalcClass calc(false);
    for (const Case& c : cases) {
        double value = 99;
        bool good = calc.Evaluate(c.text, &value);
        ExpectCase(good, value, calc.LastError(), c);
    }
}

// Degrees apply both to arguments, sin(90) = 1, and to results, atan(1) = 45. The rows also show
// that function names ignore case and may be followed by a blank.
TEST(TCalcClass, DegreesMode) {
    const Case cases[] = {
        {"sin(90)", true, 1, 0},    {"atan(1)", true, 45, 0}, {"SIN(30)", true, 0.5, 0},
        {"sin (30)", true, 0.5, 0}, {"cosh(0)", true, 1, 0},
    };
    TCalcClass calc(true);
    EXPECT_EQ(calc.AngleMode(), 2);
    for (const Case& c : cases) {
        double value = 99;
        bool good = calc.Evaluate(c.text, &value);
        ExpectCase(good, value, calc.LastError(), c);
    }
}

TEST(TCalcClass, TextLimits) {
    TCalcClass calc(false);
    double value = 5;
    // A null text counts as an empty one: it succeeds and replaces the 5 with 0.
    EXPECT_TRUE(calc.Evaluate(nullptr, &value));
    EXPECT_EQ(value, 0.0);
    // As a number these digits would merely overflow to infinity, which 1e999 shows to be a good
    // result, so only the length can cause the refusal.
    std::string longText(513, '1');
    EXPECT_FALSE(calc.Evaluate(longText.c_str(), &value));
    EXPECT_EQ(calc.LastError(), kCalcTextTooLong);
    // A failure leaves the object usable.
    EXPECT_TRUE(calc.Evaluate("2+2", &value));
    EXPECT_EQ(value, 4.0);
}

// Here x and X multiply, and 1/0 and sqrt(0-1) succeed with 0 where the calculator gives infinity
// or fails. Variable numbers outside 1 to 64 are unknown names, and so is $01 with its leading
// zero.
TEST(TCalcClassGerber, MacroCases) {
    const Case cases[] = {
        {"(($1+2))", false, 0, kCalcNoOperatorAfterParen},
        {"1/0", true, 0, 0},
        {"$1X2", true, 3, 0},
        {"$1 x 2", true, 3, 0},
        {"exp(1)", false, 0, kCalcNoOperand},
        {"(-$1)", true, -1.5, 0},
        {"$1x(-1)", false, 0, kCalcNoOperand},
        {"%hff", false, 0, kCalcNoOperand},
        {"%b101", false, 0, kCalcNoOperand},
        {"$0=1", false, 0, kCalcUnknownName},
        {"$65=1", false, 0, kCalcUnknownName},
        {"$100=1", false, 0, kCalcUnknownName},
        {"$01", false, 0, kCalcUnknownName},
        {"SIN(1)", false, 0, kCalcNoOperand},
        {"sqrt(0-1)", true, 0, 0},
        {"pi", false, 0, kCalcNoOperand},
    };
    // The first parameter becomes $1, so $1X2 is 1.5 * 2 = 3.
    const double parameters[] = {1.5};
    TCalcClassGerber calc(parameters, 1);
    for (const Case& c : cases) {
        double value = 99;
        bool good = calc.Evaluate(c.text, &value);
        ExpectCase(good, value, calc.LastError(), c);
    }
}

TEST(TCalcClassGerber, AssignmentsCarryToLaterLines) {
    const double parameters[] = {1.5, 4};
    TCalcClassGerber calc(parameters, 2);
    double value = 0;
    ASSERT_TRUE(calc.Evaluate("$3=$1x2", &value));
    EXPECT_EQ(value, 3.0);
    EXPECT_EQ(calc.Variable(3), 3.0);
    // Reads the $3 stored by the line before, so the order of the calls matters: 3 + 4 = 7.
    ASSERT_TRUE(calc.Evaluate("$3+$2", &value));
    EXPECT_EQ(value, 7.0);
    // A failed assignment keeps what the result held on entry.
    value = 42;
    EXPECT_FALSE(calc.Evaluate("$5=$99", &value));
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(calc.Variable(5), 42.0);
    // An empty right-hand side is evaluated like an empty text, giving 0 and success.
    EXPECT_TRUE(calc.Evaluate("$7=", &value));
    EXPECT_EQ(calc.Variable(7), 0.0);
}

TEST(TCalcClassGerber, ParametersBeyond64AreCut) {
    double parameters[70];
    // Each parameter equals its variable number, so a shifted copy would show at once.
    for (int i = 0; i < 70; ++i) parameters[i] = i + 1;
    TCalcClassGerber calc(parameters, 70);
    EXPECT_EQ(calc.Variable(64), 64.0);
    // A new list replaces the old one completely: $3 held 3 and must drop to 0.
    calc.SetParameters(parameters, 2);
    EXPECT_EQ(calc.Variable(2), 2.0);
    EXPECT_EQ(calc.Variable(3), 0.0);
}

TEST(TCalcClassGerber, OnlyTheFirst247CharactersCount) {
    TCalcClassGerber calc(nullptr, 0);
    std::string text(246, '1');
    text += "+5";  // the "+" is character 247, the "5" falls away
    double value = 0;
    EXPECT_FALSE(calc.Evaluate(text.c_str(), &value));
    // 245 zeros, "+" and "5" fill the 247 characters exactly, so the garbage behind them is not
    // read and the sum is 5.
    text = std::string(245, '0') + "+5" + "garbage";
    EXPECT_TRUE(calc.Evaluate(text.c_str(), &value));
    EXPECT_EQ(value, 5.0);
}

// Deep nesting and long operator chains are refused, never read or written
// past the token list.
TEST(CalcEvaluator, TokenListAndNestingAreBounded) {
    TCalcClass calc(false);
    double value = 0;
    // These 401 characters are as many as in the accepted chain below, so the depth is what gets
    // refused, not the length.
    std::string nested = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_FALSE(calc.Evaluate(nested.c_str(), &value));
    EXPECT_EQ(calc.LastError(), kCalcTooComplex);
    // The parentheses never go deeper than two here; it is the number of tokens in 80 groups that
    // is too large.
    std::string groups = "0";
    for (int i = 0; i < 80; ++i) groups += "+((1))";
    EXPECT_FALSE(calc.Evaluate(groups.c_str(), &value));
    EXPECT_EQ(calc.LastError(), kCalcTooComplex);
    std::string fits = "1";
    for (int i = 0; i < 200; ++i) fits += "+1";
    EXPECT_TRUE(calc.Evaluate(fits.c_str(), &value));
    EXPECT_EQ(value, 201.0);
    // An index whose rewritten text outgrows the text buffer.
    std::string index = "my(" + std::string(150, '(') + "0" + std::string(150, ')') + ")";
    EXPECT_FALSE(calc.Evaluate(index.c_str(), &value));
    std::string arrays;
    // Indexes nested within indexes must be bounded as well: 40 levels take only 161 characters.
    for (int i = 0; i < 40; ++i) arrays += "my(";
    arrays += "0" + std::string(40, ')');
    EXPECT_FALSE(calc.Evaluate(arrays.c_str(), &value));
    EXPECT_EQ(calc.LastError(), kCalcTooComplex);
}

}  // namespace
