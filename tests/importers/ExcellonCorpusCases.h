#pragma once
// The Excellon files of the corpus (and the KiCad-layout fixtures) with the
// format each is read with and what holds for it, shared by the tests that
// compare our reader with gerbv and those that write the files back.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "app/writers/DrillData.h"
#include "tests/support/TestEnvironment.h"

namespace excellon_test {

// What is compared with gerbv's export.
enum class Check {
    Holes,    // every hole and slot
    Sizes,    // the number of hits and their diameters: gerbv places them otherwise (note says why)
    NoHoles,  // the read succeeds without holes (note says why)
    Refused,  // the read fails (note says why)
    Routes,   // rout mode, which gerbv reads as holes: each straight cut is a slot (note says why)
};

struct CorpusCase {
    const char* file;  // "gerbv/..." below the corpus folder, any other below tests/data
    // Our format where the file declares none that we read: I.D, zeros, units.
    std::optional<ExcellonFormat> format;
    Check check;
    const char* note;
};

inline ExcellonFormat Format(int integer, int decimal, int zeros, int inches) {
    return ExcellonFormat{zeros, integer, decimal, 1, inches};
}

inline const CorpusCase kCorpusCases[] = {
    {"gerbv/test/inputs/test-drill-spaces.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/test/inputs/test-drill-leading-zero-1.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/test/inputs/test-drill-trailing-zero-1.exc", std::nullopt, Check::Holes, ""},
    // "M71" stands in the body, where unit lines have no effect.
    {"gerbv/test/inputs/test-drill-trailing-zero-suppression.exc", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"gerbv/test/inputs/test-drill-slot-drilled-g85.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/test/inputs/test-drill-repeat-1.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/test/inputs/Altium_inch_file_format.drl", Format(2, 3, 'L', 1), Check::Holes, ""},
    {"gerbv/test/inputs/Altium_file_format_inch.drl", Format(2, 3, 'L', 1), Check::Holes, ""},
    {"gerbv/test/inputs/LimeSDR-QPCIe_1v2-RoundHoles.drl", Format(4, 4, 'T', 0), Check::Sizes,
     "METRIC,LZ omits trailing zeros; gerbv right-aligns the short X numbers"},
    {"gerbv/test/inputs/test-out-of-bounds-drill-tool.exc", std::nullopt, Check::Refused, "a tool number above 999"},
    {"gerbv/test/inputs/empty.xnc", std::nullopt, Check::NoHoles, "a header and M30 only"},
    {"gerbv/example/hellboard/hellboard.plated-drill.cnc", std::nullopt, Check::Holes, ""},
    {"gerbv/example/nollezappare/ThruHolePlated.ncd", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"gerbv/example/protel-pnp/SE_SG_IF_V2.TXT", Format(2, 3, 'T', 1), Check::Sizes,
     "INCH,LZ omits trailing zeros; gerbv right-aligns the four-digit numbers"},
    {"gerbv/example/orcad/thruhole.tap", std::nullopt, Check::Holes, ""},
    {"gerbv/example/ekf2/drill0.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/example/ekf2/drill1.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/example/ekf2/drill20.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/example/ekf2/drill30.exc", std::nullopt, Check::Holes, ""},
    {"gerbv/example/amacro-ref/jj1.drl", Format(3, 3, 'L', 0), Check::Routes, "G00/M15/G01/M16 paths"},
    {"gerbv/example/numpres/numpres.pcb.output_plated-drill.grb", std::nullopt, Check::Holes, ""},
    {"gerbv/example/numpres/numpres.pcb.output_unplated-drill.grb", std::nullopt, Check::Holes, ""},
    // One board in KiCad 6's layout; the files name no digit counts, KiCad's are 3:3 and 2:4.
    {"excellon/board-mm-leading.drl", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"excellon/board-mm-trailing.drl", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"excellon/board-mm-decimal.drl", std::nullopt, Check::Holes, ""},
    {"excellon/board-in-leading.drl", Format(2, 4, 'L', 1), Check::Holes, ""},
    {"excellon/board-in-trailing.drl", Format(2, 4, 'L', 1), Check::Holes, ""},
    {"excellon/board-in-decimal.drl", std::nullopt, Check::Holes, ""},
    // KiCad 6's own drill files of the zone board: mm with zeros kept and
    // the oblong holes routed, inches with G85 slots.
    {"kicad-zones/board-mm.drl", Format(3, 3, 'L', 0), Check::Routes, "KiCad's routed oblong holes"},
    {"kicad-zones/board-in.drl", Format(2, 4, 'L', 1), Check::Holes, ""},
};

// The file of a case (below the corpus folder when it starts with "gerbv/",
// else below tests/data); nothing when the corpus is absent.
inline std::optional<std::filesystem::path> CasePath(const CorpusCase& c) {
    if (std::string(c.file).rfind("gerbv/", 0) != 0) return mivra::test::TestDataPath(c.file);
    return mivra::test::CorpusPath(c.file);
}

// The test name of a case: its file name in letters, digits and '_'.
inline std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    std::string name = std::filesystem::path(info.param.file).filename().string();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace excellon_test
