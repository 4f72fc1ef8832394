// Standard and stencil-design symbol names parsed into the aperture record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/TODBpp.h"

namespace mivra::test {
namespace {

// Checks how a symbol name becomes an aperture record: its kind, its parameter count, and a value
// and type character for each parameter. Tables of names go straight through
// ParseStandardSymbolName, once for names that parse and once for names that must be refused.
// IsStandardSymbolName is checked as a separate and looser question, and a last test reaches the
// parser through the converter's current token.
struct Parameter {
    double value;
    char type;
};

struct SymbolNameCase {
    const char* name;
    int32_t kind;
    std::vector<Parameter> parameters;  // the count is their number
};

TEST(OdbSymbolNames, ParsedNamesGiveKindParametersAndTypes) {
    // Lengths are divided by 1000, while angles ('_'), counts and percentages ('n') and corner
    // digits ('k') stay as written. So rect20x10xr2x3 gives 0.02, 0.01, a radius of 0.002 and the
    // corners 3. Stencil names have a fixed count: a radius left out still takes its place as
    // value 0 with type 0, as the fifth of the six parameters in fhplate10x20x3x4xro1 shows. In
    // the other names a missing optional part simply shortens the list.
    const SymbolNameCase cases[] = {
        {"r120", kSymbolRound, {{0.12, 0}}},
        {"rect20x10xr2x3", kSymbolRect, {{0.02, 0}, {0.01, 0}, {0.002, 'r'}, {3, 'k'}}},
        {"rect20x10xc2", kSymbolRect, {{0.02, 0}, {0.01, 0}, {0.002, 'c'}}},
        {"rect20x10_30", kSymbolRect, {{0.02, 0}, {0.01, 0}, {30, '_'}}},
        {"RECT20X10", kSymbolRect, {{0.02, 0}, {0.01, 0}}},
        {"thr60x40x45x4x10", kSymbolThr, {{0.06, 0}, {0.04, 0}, {45, '_'}, {4, 'n'}, {0.01, 0}}},
        {"oblong_ths100x50x0x4x10x20xr",
         kSymbolOblongThs,
         {{0.1, 0}, {0.05, 0}, {0, '_'}, {4, 'n'}, {0.01, 0}, {0.02, 0}, {0, 'r'}}},
        {"oblong_ths100x50x0x4x10x20xs",
         kSymbolOblongThs,
         {{0.1, 0}, {0.05, 0}, {0, '_'}, {4, 'n'}, {0.01, 0}, {0.02, 0}, {0, 's'}}},
        // "rc_ths" stands before "r" in the table.
        {"rc_ths60x40x0x4x10x5", kSymbolRcThs, {{0.06, 0}, {0.04, 0}, {0, '_'}, {4, 'n'}, {0.01, 0}, {0.005, 0}}},
        {"rc_ths60x40x0x4x10x5xr8x12",
         kSymbolRcThs,
         {{0.06, 0}, {0.04, 0}, {0, '_'}, {4, 'n'}, {0.01, 0}, {0.005, 0}, {0.008, 'r'}, {12, 'k'}}},
        {"s_ths60x40x45x4x10xr5x34",
         kSymbolSThs,
         {{0.06, 0}, {0.04, 0}, {45, '_'}, {4, 'n'}, {0.01, 0}, {0.005, 'r'}, {34, 'k'}}},
        {"donut_r10x5", kSymbolDonutR, {{0.01, 0}, {0.005, 0}}},
        {"donut_rc20x10x2xr3x14", kSymbolDonutRc, {{0.02, 0}, {0.01, 0}, {0.002, 0}, {0.003, 'r'}, {14, 'k'}}},
        {"donut_s20x10xr3x2", kSymbolDonutS, {{0.02, 0}, {0.01, 0}, {0.003, 'r'}, {2, 'k'}}},
        {"s_tho60x40x45x4x10", kSymbolSTho, {{0.06, 0}, {0.04, 0}, {45, '_'}, {4, 'n'}, {0.01, 0}}},
        {"el20x10", kSymbolEllipse, {{0.02, 0}, {0.01, 0}}},
        {"hex_s20x30x5", kSymbolHexS, {{0.02, 0}, {0.03, 0}, {0.005, 0}}},
        // At most the entry's number of parameters; an "x" with nothing after
        // it ends the list; the C library's reading of a number.
        {"r10x20", kSymbolRound, {{0.01, 0}}},
        {"rect10x", kSymbolRect, {{0.01, 0}}},
        {"s12abc", kSymbolSquare, {{0.012, 0}}},
        {"hplate10x20x3xra2xro1", kSymbolHplate, {{0.01, 0}, {0.02, 0}, {0.003, 0}, {0.002, 'a'}, {0.001, 'o'}}},
        {"hplate10x20x3", kSymbolHplate, {{0.01, 0}, {0.02, 0}, {0.003, 0}, {0, 0}, {0, 0}}},
        {"fhplate10x20x3x4xro1", kSymbolFhplate, {{0.01, 0}, {0.02, 0}, {0.003, 0}, {0.004, 0}, {0, 0}, {0.001, 'o'}}},
        {"radhplate10x20x3xra2", kSymbolRadhplate, {{0.01, 0}, {0.02, 0}, {0.003, 0}, {0.002, 'a'}}},
        {"cross200x150x40x50x30x70xsxra15",
         kSymbolCross,
         {{0.2, 0}, {0.15, 0}, {0.04, 0}, {0.05, 0}, {30, 'n'}, {70, 'n'}, {0, 's'}, {0.015, 'a'}}},
        {"dogbone200x150x40x50x50xr",
         kSymbolDogbone,
         {{0.2, 0}, {0.15, 0}, {0.04, 0}, {0.05, 0}, {50, 'n'}, {0, 'r'}, {0, 0}}},
        {"dpack200x150x20x30x3x2xra10",
         kSymbolDpack,
         {{0.2, 0}, {0.15, 0}, {0.02, 0}, {0.03, 0}, {3, 'n'}, {2, 'n'}, {0.01, 'a'}}},
        {"dshape10.5x20x3", kSymbolDshape, {{0.0105, 0}, {0.02, 0}, {0.003, 0}, {0, 0}}},
    };
    for (const SymbolNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ODB_APERTURE_STRUCT symbol;
        // Set beforehand to show that parsing leaves the D-code alone; the caller owns that
        // number.
        symbol.dCode = 17;
        ASSERT_TRUE(ParseStandardSymbolName(c.name, symbol));
        EXPECT_EQ(symbol.dCode, 17);
        EXPECT_EQ(symbol.kind, c.kind);
        // The count must match before the loop below uses it to index the record.
        ASSERT_EQ(symbol.count, static_cast<int>(c.parameters.size()));
        for (size_t i = 0; i < c.parameters.size(); ++i) {
            EXPECT_DOUBLE_EQ(symbol.params[i], c.parameters[i].value) << "parameter " << i + 1;
            EXPECT_EQ(symbol.types[i], c.parameters[i].type) << "parameter " << i + 1;
        }
    }
}

TEST(OdbSymbolNames, UnparsableNamesLeaveNoKind) {
    // The plain names use the C library's reading of a number, so r1e999 is read and refused as
    // infinite, whereas the stencil grammar already refuses the exponent in hplate1x2x1e5.
    const char* names[] = {
        "rx",                     // "r" must be followed by a digit
        "moire10x20",             // not in the table
        "hplate10x20",            // the stencil grammar asks for three numbers
        "hplate10x20x3xra2xra3",  // each extra radius once
        "radhplate10x20x3xro1",   // no outer radius here
        "hplate10x20x3xq",
        "hplate10x20x3y",
        "hplate10.5.5x20x3",
        "hplate1x2x1e5",             // digits and one point only
        "cross200x150x40x50x30x70",  // no end style
        "cross200x150x40x50x30x70xq",
        "r1e999",  // not finite
        "rnan",
        "",
        "x10",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ODB_APERTURE_STRUCT symbol;
        symbol.dCode = 12;
        EXPECT_FALSE(ParseStandardSymbolName(name, symbol));
        // A refusal must leave no partial record, even when it comes after several good numbers,
        // as in hplate10x20x3xq.
        EXPECT_EQ(symbol.kind, 0);
        EXPECT_EQ(symbol.count, 0);
        EXPECT_EQ(symbol.dCode, 12);
    }
    // A stencil number beyond 1e100 is refused.
    ODB_APERTURE_STRUCT symbol;
    // The number is 1 followed by 110 zeros, written out in digits because an exponent would be
    // refused by the grammar before its size mattered.
    EXPECT_FALSE(ParseStandardSymbolName("hplate1" + std::string(110, '0') + "x2x1", symbol));
}

// Only the start of the name counts here, so rx, moire10x20 and hplate10x20 are standard names
// although the parser refuses them above. A prefix further in does not count, as xr shows.
TEST(OdbSymbolNames, StandardNamePrefixes) {
    for (const char* name : {"rx", "moire10x20", "hplate10x20", "s", "sq", "null", "hole5", "bfr3", "OVAL_H"})
        EXPECT_TRUE(IsStandardSymbolName(name)) << name;
    for (const char* name : {"pad1", "user_sym", "", "xr"}) EXPECT_FALSE(IsStandardSymbolName(name)) << name;
}

TEST(OdbSymbolNames, ConverterParsesItsToken) {
    TODBpp converter;
    // The first NextToken stops on $3 and the second on the symbol name, which ParseStandardSymbol
    // then takes from the converter rather than from an argument. Dropping one call would hand it
    // the wrong token.
    converter.SetLine("$3 thr60x40x45x4x10 I");
    ASSERT_TRUE(converter.NextToken());
    ASSERT_TRUE(converter.NextToken());
    ODB_APERTURE_STRUCT symbol;
    ASSERT_TRUE(converter.ParseStandardSymbol(symbol));
    EXPECT_EQ(symbol.kind, kSymbolThr);
    EXPECT_EQ(symbol.count, 5);
}

}  // namespace
}  // namespace mivra::test
