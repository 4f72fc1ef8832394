// bench_stencil: wall time of a whole stencil evaluation (normalisation,
// analyzer, grouping) at 1, 2 and 8 threads on
//   panel:  the KiCad paste layers of the tests (StickHub and the coldfire
//           kit, 635 apertures) panelised 32 times, about 20,000 apertures;
//   bga:    10,000 circles of 64 vertices and QFN pads in four turns;
//   nearmiss: 2,000 rectangles and rounded rectangles of equal area, which
//           pass every prefilter of one another's groups;
// the relation sweep alone (RelateContours) on the evaluated panel and bga
// layers, on 5,000 rings with an island in each hole and on 10,000 pads in
// one column;
// and NormalizeContour on one outline of 1,000, 10,000 and 50,000 vertices
// (a circle with a wavy rim).  Prints `speedup <case> <time at 1 thread /
// time at 8>` and `growth normalize <exponent>` from one size to the next.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "app/stencil/ContourGeometry.h"
#include "app/stencil/ContourRelations.h"
#include "app/stencil/PasteLayer.h"
#include "app/stencil/StencilEvaluation.h"

namespace {

using namespace StencilReport;
using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// Builds layers of polygons, from files or by formula, and times evaluation, relations and
// normalisation on them. Evaluate and Normalize leave their best times in two maps, from which
// main prints the speedup and growth lines once all benchmarks have run; a case that was filtered
// out has no entry there. Relate needs an evaluated layer, so it runs one evaluation before its
// timed loop. The layer builders write their sizes as plain numbers, and kScale goes only into the
// settings.
constexpr double kScale = kPasteUnitsPerMm;

Path Circle(double cx, double cy, double r, int n, double phase = 0, double wave = 0) {
    Path path;
    // The points run counter-clockwise and the first is not repeated at the end. With r 50e6 and
    // wave 0.01 the rim swings by 0.5e6 either way, 40 times around.
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * M_PI * i / n;
        const double ri = r * (1 + wave * std::sin(40 * a));
        path.emplace_back(static_cast<int32_t>(std::lround(cx + ri * std::cos(a))),
                          static_cast<int32_t>(std::lround(cy + ri * std::sin(a))));
    }
    return path;
}

// The outline is made around the origin, turned by angle and then moved to (cx, cy),
// counter-clockwise. With r above 0, steps must be at least 1, since it divides the arc angle; the
// result has 4 * (steps + 1) points, 28 for 6 steps.
Path Box(double cx, double cy, double w, double h, double angle, double r = 0, int steps = 0) {
    Path path;
    const double c = std::cos(angle), s = std::sin(angle);
    auto put = [&](double x, double y) {
        path.emplace_back(static_cast<int32_t>(std::lround(cx + x * c - y * s)),
                          static_cast<int32_t>(std::lround(cy + x * s + y * c)));
    };
    if (r <= 0) {
        put(-w / 2, -h / 2), put(w / 2, -h / 2), put(w / 2, h / 2), put(-w / 2, h / 2);
        return path;
    }
    // Each row is a corner's arc centre and start angle, from the lower right onwards. An arc
    // covers a quarter turn and ends where the next straight side begins, so the sides need no
    // points of their own.
    const double corners[4][3] = {{w / 2 - r, -h / 2 + r, -M_PI / 2},
                                  {w / 2 - r, h / 2 - r, 0},
                                  {-w / 2 + r, h / 2 - r, M_PI / 2},
                                  {-w / 2 + r, -h / 2 + r, M_PI}};
    for (const auto& k : corners)
        for (int i = 0; i <= steps; ++i) {
            const double a = k[2] + (M_PI / 2) * i / steps;
            put(k[0] + r * std::cos(a), k[1] + r * std::sin(a));
        }
    return path;
}

Paths PanelLayer() {
    Paths board, polygons;
    std::string error;
    for (const char* name : {"StickHub", "coldfire"}) {
        if (!ReadPasteLayer(std::string(MIVRA_SOURCE_DIR) + "/tests/data/stencil/" + name + "-F_Paste.gbr", polygons,
                            error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            // Without its input files the panel cannot be built, so the whole run ends here, not
            // just this case.
            std::exit(1);
        }
        board.insert(board.end(), polygons.begin(), polygons.end());
    }
    Paths panel;
    for (int tile = 0; tile < 32; ++tile)
        for (const Path& path : board) {
            Path moved = path;
            // The tiles lie in 8 columns and 4 rows. The largest shift, 7 * 130 * 1000000 =
            // 910,000,000, fits a 32-bit int; a shift of 17 columns would not.
            for (IntPoint& p : moved) p.X += (tile % 8) * 130 * 1000000, p.Y += (tile / 8) * 130 * 1000000;
            panel.push_back(std::move(moved));
        }
    return panel;
}

Paths BgaLayer() {
    Paths paths;
    for (int i = 0; i < 10000; ++i) paths.push_back(Circle((i % 100) * 0.8e6, (i / 100) * 0.8e6, 0.2e6, 64));
    for (int q = 0; q < 4; ++q)
        for (int pad = 0; pad < 64; ++pad) {
            const double turn = q * M_PI / 2;
            const double cx = 90e6 + q * 10e6, cy = 20e6;
            // The integer division gives the side, 0 to 3, and 7.5 centres its 16 pads. For q 0
            // and pad 16, side is 1 and along is -3.75e6, which puts the pad at (3.75e6, 4e6) from
            // the centre.
            const double side = pad / 16, along = (pad % 16 - 7.5) * 0.5e6;
            const double a = turn + side * M_PI / 2;
            const double x = 4e6 * std::cos(a) - along * std::sin(a), y = 4e6 * std::sin(a) + along * std::cos(a);
            paths.push_back(Box(cx + x, cy + y, 0.8e6, 0.25e6, a, 0.05e6, 6));
        }
    return paths;
}

Paths NearMissLayer() {
    // Equal areas: the rounded rectangle is longer by what its corners lose.
    const double w = 1e6, h = 0.5e6, r = 0.1e6;
    // The corners lose (4 - pi) * r * r, about 8.58e9, so the length grows by about 17,168. The
    // arcs are chords, which leaves the area about 0.04 percent short.
    const double wr = w + (4 - M_PI) * r * r / h;
    Paths paths;
    for (int i = 0; i < 2000; ++i) {
        const double x = (i % 50) * 2e6, y = (i / 50) * 2e6;
        // Shapes alternate and the angle repeats every 7, so both shapes occur at all seven
        // angles.
        paths.push_back(i % 2 ? Box(x, y, wr, h, 0.1 * (i % 7), r, 8) : Box(x, y, w, h, 0.1 * (i % 7)));
    }
    return paths;
}

// Rings (an outer ring and its hole) with a dot in each hole.
Paths RingsLayer() {
    Paths paths;
    for (int i = 0; i < 5000; ++i) {
        const double x = (i % 100) * 3e6, y = (i / 100) * 3e6;
        paths.push_back(Circle(x, y, 1.2e6, 64));
        Path hole = Circle(x, y, 0.8e6, 64);
        // Circle runs counter-clockwise; the hole must run the other way from its outer ring.
        MvVCalcBIB::ReversePath(hole);
        paths.push_back(std::move(hole));
        // The dot reaches at most 0.5e6 from the ring's centre, well inside the hole's 0.8e6.
        paths.push_back(Circle(x + 0.2e6, y, 0.3e6, 32));
    }
    return paths;
}

Paths ColumnLayer() {
    Paths paths;
    for (int i = 0; i < 10000; ++i) paths.push_back(Box(0, i * 0.5e6, 1e6, 0.25e6, 0));
    return paths;
}

const Paths& Layer(const std::string& name) {
    // A layer is built on first use and kept until exit, so cases share it. References into a
    // std::map stay valid when other layers are added.
    static std::map<std::string, Paths> layers;
    auto it = layers.find(name);
    // Only the builder that the name selects runs. A name not listed, misspelled ones included,
    // gets the near-miss layer.
    if (it == layers.end())
        it = layers
                 .emplace(name, name == "panel"    ? PanelLayer()
                                : name == "bga"    ? BgaLayer()
                                : name == "rings"  ? RingsLayer()
                                : name == "column" ? ColumnLayer()
                                                   : NearMissLayer())
                 .first;
    return it->second;
}

std::map<std::string, std::map<int, double>> evaluationSeconds;

// Seconds from the start to the first progress report of each stage.
struct StageClock {
    // The clock starts when the object is made, so make it right before the evaluation.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::map<int, double> stageStart;
    static bool Report(double stage, double, double, void* data) {
        auto* clock = static_cast<StageClock*>(data);
        // emplace leaves an existing entry alone, so later reports of a stage do not move its
        // start.
        clock->stageStart.emplace(
            static_cast<int>(stage),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - clock->start).count());
        return true;
    }
};

void Evaluate(benchmark::State& state, const std::string& name) {
    const int threads = static_cast<int>(state.range(0));
    const Paths& polygons = Layer(name);
    size_t groups = 0, apertures = 0;
    double best = 1e300;
    for (auto _ : state) {
        // Each pass starts from a new Analysis, because the evaluation stores its results in it.
        Analysis analysis;
        analysis.settings = DefaultSettings(StencilUserValues{}, kScale);
        AddApertures(analysis, polygons);
        RunOptions options;
        options.threads = threads;
        StageClock clock;
        options.progress = StageClock::Report;
        options.progressData = &clock;
        RunEvaluation(analysis, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock.start).count();
        // The counters come from the fastest pass, so that the parts belong to the time that is
        // kept.
        if (seconds < best) {
            best = seconds;
            // Preparation and analysis, then the grouping.
            state.counters["prepare_s"] = clock.stageStart[2] - clock.stageStart[1];
            // With stage 1 first reported at 0.1 s, stage 2 at 1.5 s and the end at 2.0 s,
            // prepare_s is 1.4 and group_s 0.5; the first 0.1 s is in neither.
            state.counters["group_s"] = seconds - clock.stageStart[2];
        }
        groups = analysis.groups.size();
        apertures = analysis.contours.size();
    }
    state.counters["apertures"] = static_cast<double>(apertures);
    state.counters["groups"] = static_cast<double>(groups);
    evaluationSeconds[name][threads] = best;
}

// The sweep on an evaluated layer; a layer's relations are found again on
// every pass (the notes stop growing at their limit).
void Relate(benchmark::State& state, const std::string& name) {
    Analysis analysis;
    analysis.settings = DefaultSettings(StencilUserValues{}, kScale);
    AddApertures(analysis, Layer(name));
    RunOptions options;
    options.threads = 8;
    RunEvaluation(analysis, options);
    for (auto _ : state) RelateContours(analysis);
    size_t nested = 0;
    // A container of 0 or more is counted as nested, so a negative one means none.
    for (const Contour& c : analysis.contours) nested += c.container >= 0;
    state.counters["apertures"] = static_cast<double>(analysis.contours.size());
    state.counters["nested"] = static_cast<double>(nested);
}

// Keyed by vertex count, so that the map's order puts neighbouring sizes side by side for the
// growth lines.
std::map<int, double> normalizeSeconds;

void Normalize(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Path outline = Circle(0, 0, 50e6, n, 0, 0.01);
    const Settings settings = DefaultSettings(StencilUserValues{}, kScale);
    double best = 1e300;
    for (auto _ : state) {
        Contour contour;
        contour.inputPath = outline;
        std::string diagnostic;
        // The clock starts after the outline is copied, so the copy is not in the best time.
        const auto start = std::chrono::steady_clock::now();
        if (!NormalizeContour(contour, settings, diagnostic)) state.SkipWithError(diagnostic.c_str());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    normalizeSeconds[n] = best;
}

}  // namespace

int main(int argc, char** argv) {
    // The lambda copies name, as it runs long after this loop has ended. Real time is used because
    // the work of other threads does not show in the main thread's CPU time.
    for (const char* name : {"panel", "bga", "nearmiss"})
        benchmark::RegisterBenchmark((std::string("evaluate/") + name).c_str(),
                                     [name](benchmark::State& s) { Evaluate(s, name); })
            ->Arg(1)
            ->Arg(2)
            ->Arg(8)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (const char* name : {"panel", "bga", "rings", "column"})
        benchmark::RegisterBenchmark((std::string("relate/") + name).c_str(), [name](benchmark::State& s) {
            Relate(s, name);
        })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("normalize", Normalize)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(50000)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, times] : evaluationSeconds)
        if (times.count(1) && times.count(8)) std::printf("speedup %s %.2f\n", name.c_str(), times.at(1) / times.at(8));
    // The test against end comes first, since std::next must not be called on end of an empty map.
    for (auto it = normalizeSeconds.begin(); it != normalizeSeconds.end() && std::next(it) != normalizeSeconds.end();
         ++it) {
        const auto next = std::next(it);
        // The exponent is log(time ratio) / log(size ratio): ten times the vertices in 12 times
        // the time gives 1.08, where linear growth gives 1 and quadratic 2.
        std::printf("growth normalize %d-%d %.2f\n", it->first, next->first,
                    std::log(next->second / it->second) / std::log(static_cast<double>(next->first) / it->first));
    }
    return 0;
}
