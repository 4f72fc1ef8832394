// The clipping engine and offsetter against Clipper 6.4.2, same inputs in one
// run.  After the timings, one line per case: "ratio <case> <Clipper time /
// our time>" (above 1: faster than Clipper), and a "check" line with the
// ratio of the two results' areas.
//
// Offsets use the tool-path setting of 635 units arc deviation; round joins
// here take four times the steps that deviation alone allows, so Clipper is
// given a sixteenth of it: both then draw arcs with the same number of points.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "bench/BenchGerberCopper.h"
#include "bench/RatioReporter.h"
#include "tests/toolpath/ClipperReference.h"

namespace {

using namespace MvVCalcBIB;

// Works out at about 0.003937 inch. The radius is half of the 0.2 mm cutter width, and it is
// handed to both copper builders in WidenedCopper.
constexpr double kToolRadiusInch = 0.1 / 25.4;  // a 0.2 mm cutter
// 100000 units for 0.1 mm make one unit a nanometre, so the 635 units of arc deviation below are
// 0.635 micrometres. A change of unit would have to touch all these lengths together.
constexpr double kOffsetUnits = 100000;         // 0.1 mm
constexpr double kArcDeviation = 635;
constexpr double kChordUnits = 2540;  // 0.1 dot: chords of the widened shapes

using mivra::test::ToReference;

// Builds a new engine on each call, so a timed iteration pays for adding the paths as well as for
// the union itself. ReferenceUnion goes through the same steps with the same non-zero fill; a step
// added to one of the two belongs in the other too, or the ratio compares different work.
Paths OurUnion(const Paths& in) {
    MvVCalc engine;
    engine.AddPaths(in, RoleSubject, true);
    Paths out;
    engine.Execute(ClipUnion, out, FillNonZero, FillNonZero);
    return out;
}

ClipperLib::Paths ReferenceUnion(const ClipperLib::Paths& in) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(in, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

Paths OurOffset(const Paths& in, double delta) {
    MvVCalcOffset offsetter(2.0, kArcDeviation);
    offsetter.AddPaths(in, JoinRound, EndPolygon);
    Paths out;
    offsetter.Execute(out, delta);
    return out;
}

// The steps of a round join grow with the inverse square root of the deviation, so a sixteenth of
// it gives four times the steps. At a radius of 100000 units, pi / acos(1 - 635 / 100000) is about
// 28 steps a full circle, and with 635 / 16 = 39.7 units it is about 112. The 2.0 is the miter
// limit, which round joins do not use.
ClipperLib::Paths ReferenceOffset(const ClipperLib::Paths& in, double delta) {
    ClipperLib::ClipperOffset offsetter(2.0, kArcDeviation / 16);
    offsetter.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    offsetter.Execute(out, delta);
    return out;
}

using mivra::test::TotalArea;

// The seed is fixed, so runs of one build draw the same shapes and their times can be compared.
// Even indices give circles and odd ones rectangles, half of each for an even count. All shapes
// draw from one generator, so an extra draw anywhere shifts every shape after it.
Paths RandomRectanglesAndCircles(int count) {
    std::mt19937 rng(4);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const double side = 2.0e8;  // about 8 inches
    Paths shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double x = uniform(0, side), y = uniform(0, side);
        if (i % 2) {
            const double w = uniform(1e5, 1.5e6), h = uniform(1e5, 1.5e6);
            const auto x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
            // The largest corner is 2.0e8 + 1.5e6 = 2.015e8, well inside the 32-bit range of about
            // 2.147e9; a much larger side would overflow the cast.
            const auto x1 = static_cast<int32_t>(x + w), y1 = static_cast<int32_t>(y + h);
            shapes.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        } else {
            shapes.push_back(bench::CirclePath(x, y, uniform(1e5, 8e5), kChordUnits * 4));
        }
    }
    return shapes;
}

// Which dense layer: the first corpus file found, else a synthetic one.
Paths WidenedCopper(std::string& source) {
    // A corpus file that is absent, or that yields no shapes, passes the turn to the next name.
    // The source is set only together with the shapes returned, so the printed layer name matches
    // the data.
    for (const char* name :
         {"gerbv/example/hellboard/hellboard.front.gbr", "gerbv/example/protel-pnp/SE_SG_IF_V2.GTL"}) {
        const std::filesystem::path file = std::filesystem::path(MIVRA_CORPUS_DIR) / name;
        if (!std::filesystem::exists(file)) continue;
        Paths shapes = bench::WidenedGerberCopper(file.string(), kToolRadiusInch, kChordUnits);
        if (!shapes.empty()) {
            source = name;
            return shapes;
        }
    }
    source = "synthetic 120x120 pads";
    return bench::SyntheticWidenedCopper(120, kToolRadiusInch, kChordUnits);
}

// One input in the path types of both libraries, converted before any timing starts so that the
// conversion is not measured.
struct Case {
    std::string name;
    Paths ours;
    ClipperLib::Paths reference;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    std::string source;
    // Both cases are pushed before any benchmark is registered, because the lambdas below hold
    // references to the elements. A later push_back could move the elements and leave those
    // references dangling.
    std::vector<Case> unions;
    const Paths random = RandomRectanglesAndCircles(100000);
    unions.push_back({"union_100k_rects_circles", random, ToReference(random)});
    const Paths copper = WidenedCopper(source);
    unions.push_back({"union_widened_copper", copper, ToReference(copper)});
    std::printf("copper layer: %s, %zu shapes\n", source.c_str(), copper.size());

    // Both offsetters shrink and grow the same united copper.
    const Paths united = OurUnion(copper);
    // Converted from our own union rather than from Clipper's, so both offsetters start from one
    // outline and the area check shows offset differences alone.
    const ClipperLib::Paths unitedReference = ToReference(united);
    const std::vector<std::pair<std::string, double>> offsets = {{"offset_plus_0.1mm", kOffsetUnits},
                                                                 {"offset_minus_0.1mm", -kOffsetUnits}};

    std::vector<std::string> names;
    for (const Case& c : unions) {
        names.push_back(c.name);
        std::printf("check %s area_ratio %.6f\n", c.name.c_str(),
                    TotalArea(OurUnion(c.ours)) / TotalArea(ReferenceUnion(c.reference)));
        benchmark::RegisterBenchmark((c.name + "/ours").c_str(),
                                     [&c](benchmark::State& state) {
                                         for (auto _ : state) benchmark::DoNotOptimize(OurUnion(c.ours));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((c.name + "/clipper").c_str(),
                                     [&c](benchmark::State& state) {
                                         for (auto _ : state) benchmark::DoNotOptimize(ReferenceUnion(c.reference));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    for (const auto& [name, delta] : offsets) {
        names.push_back(name);
        std::printf("check %s area_ratio %.6f\n", name.c_str(),
                    TotalArea(OurOffset(united, delta)) / TotalArea(ReferenceOffset(unitedReference, delta)));
        // A lambda cannot capture a structured binding before C++20, so the distance is copied to
        // a plain variable and captured by value.
        const double d = delta;
        benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                     [&united, d](benchmark::State& state) {
                                         for (auto _ : state) benchmark::DoNotOptimize(OurOffset(united, d));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((name + "/clipper").c_str(),
                                     [&unitedReference, d](benchmark::State& state) {
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(ReferenceOffset(unitedReference, d));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& name : names) {
        const double ours = reporter.Time(name + "/ours");
        const double reference = reporter.Time(name + "/clipper");
        // Clipper's time is on top: 30 ms against 10 ms of ours prints 3.000. A case without two
        // times above zero prints no ratio.
        if (ours > 0 && reference > 0) std::printf("ratio %s %.3f\n", name.c_str(), reference / ours);
    }
    benchmark::Shutdown();
    return 0;
}
