// The reference points of G28 (#5161..#5163) and G30 (#5181..#5183) against
// rs274: a point a program stores is a place on the machine, whatever the
// units in force when it was stored or when G28/G30 goes there, with and
// without axis words, in G90 and G91, with an offset in force.  Both keep
// the point in the machine's inches, whatever the program's units: the
// same text goes to both.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/machine/Rs274Reference.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OwnRun;
using mivra::test::ReferenceMove;
using mivra::test::ReferenceRun;

struct ReferenceCase {
    const char* name;
    const char* storeUnits;  // the units in force when the point is stored
    const char* useUnits;    // and when G28/G30 runs
    int code;                // 28 or 30
    const char* words;       // the G28/G30 line's axis words, in inches ("" for none)
    bool incremental;
    bool offset;  // a G10 L2 offset of the coordinate system in force
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.name;
}

// The place stored, in inches: G28's and G30's.
constexpr double kPoint[2][3] = {{1.5, 2.25, 0.4}, {3.1, 0.7, 0.3}};

// A length in inches written in `units` ("G20" or "G21").
std::string Length(double inches, const std::string& units) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", units == "G21" ? inches * 25.4 : inches);
    return text;
}

// The case's program, the point stored in inches.
std::string ProgramOf(const ReferenceCase& c) {
    const int set = c.code == 28 ? 0 : 1;
    const int base = c.code == 28 ? 5161 : 5181;
    const std::string store = c.storeUnits, use = c.useUnits;
    std::string text = store + " G90 G17 F30\n";
    for (int axis = 0; axis < 3; ++axis) {
        char line[64];
        std::snprintf(line, sizeof line, "#%d = %.6f\n", base + axis, kPoint[set][axis]);
        text += line;
    }
    if (c.offset) text += "G10 L2 P1 X" + Length(0.6, store) + " Y" + Length(-0.3, store) + "\n";
    text += "G00 X" + Length(2, store) + " Y" + Length(1.2, store) + " Z" + Length(0.2, store) + "\n";
    text += "G01 Z" + Length(-0.02, store) + "\n";
    text += use + "\n";
    // Axis words as "X0.5 Z0.1" in inches, written in the units in force.
    std::string words;
    for (const char* at = c.words; *at;) {
        const char axis = *at++;
        char* end = nullptr;
        const double value = std::strtod(at, &end);
        words += std::string(" ") + axis + Length(value, use);
        at = end;
        while (*at == ' ') ++at;
    }
    text += std::string(c.incremental ? "G91 " : "G90 ") + "G" + std::to_string(c.code) + words + "\n";
    text += "G90 G01 X" + Length(2.5, use) + "\n";
    text += "G00 Z" + Length(0.3, use) + "\nM2\n";
    return text;
}

// The table: every combination of the units that matter, and the forms of
// the line.
const ReferenceCase kCases[] = {
    {"inch_stored_inch_used_every_axis", "G20", "G20", 28, "", false, false},
    {"mm_stored_mm_used_every_axis", "G21", "G21", 28, "", false, false},
    {"mm_stored_inch_used_every_axis", "G21", "G20", 28, "", false, false},
    {"inch_stored_mm_used_every_axis", "G20", "G21", 30, "", false, false},
    {"inch_stored_inch_used_z_word", "G20", "G20", 28, "Z0.3", false, false},
    {"mm_stored_mm_used_incremental_z", "G21", "G21", 30, "Z0.2", true, false},
    {"mm_stored_inch_used_x_and_y", "G21", "G20", 28, "X2.5 Y1.5", false, false},
    {"inch_stored_mm_used_incremental_y_z", "G20", "G21", 28, "Y0.4 Z0.1", true, false},
    {"inch_stored_mm_used_x_with_an_offset", "G20", "G21", 30, "X1", false, true},
    {"mm_stored_inch_used_every_axis_with_an_offset", "G21", "G20", 28, "", false, true},
};

class ReferencePoints : public ::testing::TestWithParam<ReferenceCase> {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = environment_.root() / name;
        mivra::test::WriteFileBytes(path, text);
        return path.string();
    }
    mivra::test::TestEnvironment environment_;
};

TEST_P(ReferencePoints, GoToTheStoredPlaceAsRs274Goes) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    const ReferenceCase& c = GetParam();
    const std::string ours = ProgramOf(c);
    const std::string path = Write("program.ngc", ours);
    ReferenceRun reference;
    ASSERT_TRUE(mivra::test::RunRs274(rs274, path, &reference)) << reference.error;
    ASSERT_FALSE(reference.refused) << reference.error << ours;
    const OwnRun own = mivra::test::RunOwnInterpreter(path);
    ASSERT_TRUE(own.done) << "error " << own.lastCode << " at line " << own.lineNumber << "\n" << ours;
    ASSERT_EQ(own.moves.size(), reference.moves.size()) << ours;
    for (size_t i = 0; i < own.moves.size(); ++i) {
        const ReferenceMove& r = reference.moves[i];
        const ReferenceMove& o = own.moves[i];
        const double tolerance = r.tolerance + 1e-9;
        EXPECT_TRUE(r.kind == o.kind && std::fabs(r.x - o.x) <= tolerance && std::fabs(r.y - o.y) <= tolerance &&
                    std::fabs(r.z - o.z) <= tolerance)
            << "move " << i << ": rs274 " << r.kind << " " << r.x << " " << r.y << " " << r.z << ", ours " << o.kind
            << " " << o.x << " " << o.y << " " << o.z << "\n"
            << ours;
    }
    // The stored place is reached: the reference point's axes of the line
    // (every axis without words) end there, on the machine.
    const int set = c.code == 28 ? 0 : 1;
    bool reached = false;
    for (const ReferenceMove& o : own.moves) {
        const double at[3] = {o.x, o.y, o.z};
        bool here = o.kind == 'T';
        for (int axis = 0; axis < 3; ++axis) {
            const bool named = !*c.words || std::string(c.words).find("XYZ"[axis]) != std::string::npos;
            if (named) here = here && std::fabs(at[axis] - kPoint[set][axis]) < 1e-4;
        }
        reached = reached || here;
    }
    EXPECT_TRUE(reached) << ours;
}

std::string CaseName(const ::testing::TestParamInfo<ReferenceCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ReferencePoints, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
