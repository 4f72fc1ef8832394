// Every Excellon file of the corpus against gerbv: gerbv exports the file
// as RS-274X, our Gerber reader reads that export, and its flashes and
// strokes must be our holes and slots (positions within 1e-5 in, diameters
// within 1e-4 in, as gerbv writes four decimals).  Files that declare no
// usable format get it from the table; files that must fail say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Utf8Files.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "platform/ProcessStart.h"
#include "tests/importers/ExcellonTestSupport.h"

namespace {

using excellon_test::GerbvHits;
using excellon_test::GerbvInstalled;
using excellon_test::Hit;

// What is compared with gerbv's export.
enum class Check {
    Holes,    // every hole and slot
    Sizes,    // the number of hits and their diameters: gerbv places them otherwise (note says why)
    NoHoles,  // the read succeeds without holes (note says why)
    Refused,  // the read fails (note says why)
};

struct CorpusCase {
    const char* file;  // below the corpus folder, or "excellon/..." below tests/data
    // Our format where the file declares none that we read: I.D, zeros, units.
    std::optional<ExcellonFormat> format;
    Check check;
    const char* note;
};

ExcellonFormat Format(int integer, int decimal, int zeros, int inches) {
    return ExcellonFormat{zeros, integer, decimal, 1, inches};
}

const CorpusCase kCases[] = {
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
    {"gerbv/example/ekf2/drill0.exc", std::nullopt, Check::NoHoles, "a second M48 header: its '%' ends the body"},
    {"gerbv/example/ekf2/drill1.exc", std::nullopt, Check::NoHoles, "a second M48 header: its '%' ends the body"},
    {"gerbv/example/ekf2/drill20.exc", std::nullopt, Check::NoHoles, "a second M48 header: its '%' ends the body"},
    {"gerbv/example/ekf2/drill30.exc", std::nullopt, Check::NoHoles, "a second M48 header: its '%' ends the body"},
    {"gerbv/example/amacro-ref/jj1.drl", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"gerbv/example/numpres/numpres.pcb.output_plated-drill.grb", std::nullopt, Check::Holes, ""},
    {"gerbv/example/numpres/numpres.pcb.output_unplated-drill.grb", std::nullopt, Check::Holes, ""},
    // One board in KiCad 6's layout; the files name no digit counts, KiCad's are 3:3 and 2:4.
    {"excellon/board-mm-leading.drl", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"excellon/board-mm-trailing.drl", Format(3, 3, 'L', 0), Check::Holes, ""},
    {"excellon/board-mm-decimal.drl", std::nullopt, Check::Holes, ""},
    {"excellon/board-in-leading.drl", Format(2, 4, 'L', 1), Check::Holes, ""},
    {"excellon/board-in-trailing.drl", Format(2, 4, 'L', 1), Check::Holes, ""},
    {"excellon/board-in-decimal.drl", std::nullopt, Check::Holes, ""},
};

bool Near(const Hit& a, const Hit& b) {
    constexpr double kPosition = 1e-5, kDiameter = 1e-4;
    auto same = [](double p, double q, double tolerance) { return std::fabs(p - q) <= tolerance; };
    const bool forward = same(a.x0, b.x0, kPosition) && same(a.y0, b.y0, kPosition) && same(a.x1, b.x1, kPosition) &&
                         same(a.y1, b.y1, kPosition);
    const bool backward = same(a.x0, b.x1, kPosition) && same(a.y0, b.y1, kPosition) && same(a.x1, b.x0, kPosition) &&
                          same(a.y1, b.y0, kPosition);
    return (forward || backward) && same(a.diameter, b.diameter, kDiameter);
}

std::vector<Hit> OurHits(const TDrill& drill) {
    std::vector<Hit> hits;
    for (const DrillHole& hole : excellon_test::Holes(drill))
        hits.push_back({hole.X, -hole.Y, hole.EndX, -hole.EndY, hole.Diameter});
    return hits;
}

std::string Describe(const Hit& h) {
    char text[160];
    std::snprintf(text, sizeof text, "(%.6f %.6f)-(%.6f %.6f) d %.5f", h.x0, h.y0, h.x1, h.y1, h.diameter);
    return text;
}

class ExcellonCorpus : public ::testing::TestWithParam<CorpusCase> {
protected:
    void SetUp() override { ExcellonDefaults() = ExcellonFormat{}; }
    void TearDown() override { ExcellonDefaults() = ExcellonFormat{}; }
    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_P(ExcellonCorpus, HolesMatchGerbvsExport) {
    const CorpusCase& c = GetParam();
    const bool fixture = std::string(c.file).rfind("excellon/", 0) == 0;
    const auto path = fixture ? std::optional(mivra::test::TestDataPath(c.file)) : mivra::test::CorpusPath(c.file);
    if (!path) GTEST_SKIP() << "corpus file absent: " << c.file;
    TDrill drill(path->string().c_str(), 0);
    if (c.format) drill.SetFormat(*c.format);
    const bool read = drill.Read();
    if (c.check == Check::Refused) {
        EXPECT_FALSE(read) << "expected refusal: " << c.note;
        return;
    }
    ASSERT_TRUE(read);
    if (c.check == Check::NoHoles) {
        EXPECT_EQ(drill.Holes()->Count(), 0) << c.note;
        return;
    }
    if (!GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    const auto reference = GerbvHits(*path, env_.root());
    ASSERT_TRUE(reference) << "gerbv could not export " << c.file;
    if (c.check == Check::Sizes) {
        std::vector<double> ourSizes, theirSizes;
        for (const Hit& hit : OurHits(drill)) ourSizes.push_back(std::round(hit.diameter * 1e4));
        for (const Hit& hit : *reference) theirSizes.push_back(std::round(hit.diameter * 1e4));
        std::sort(ourSizes.begin(), ourSizes.end());
        std::sort(theirSizes.begin(), theirSizes.end());
        EXPECT_EQ(ourSizes, theirSizes) << c.note;
        return;
    }
    std::vector<Hit> theirs = *reference;
    const std::vector<Hit> ours = OurHits(drill);
    EXPECT_EQ(ours.size(), theirs.size());
    int unmatched = 0;
    for (const Hit& hit : ours) {
        const auto found = std::find_if(theirs.begin(), theirs.end(), [&](const Hit& h) { return Near(hit, h); });
        if (found == theirs.end()) {
            if (++unmatched <= 5) ADD_FAILURE() << "not in gerbv's export: " << Describe(hit);
            continue;
        }
        theirs.erase(found);
    }
    for (size_t i = 0; i < theirs.size() && i < 5; ++i)
        ADD_FAILURE() << "only in gerbv's export: " << Describe(theirs[i]);
}

INSTANTIATE_TEST_SUITE_P(Files, ExcellonCorpus, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             std::string name = std::filesystem::path(info.param.file).filename().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });
