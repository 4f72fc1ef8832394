// The board view's drawing of the densest corpus layer (most drawing
// elements among the largest files) on a 1920 x 1080 picture:
//   fitted_repaint   the whole layer fitted into the picture, desk cleared
//                    and the layer drawn filled (target: under 50 ms)
//   pan_1to1         one pixel a dot, the view moved 37 pixels a frame over
//                    the layer, elements outside the clip rectangle skipped
//                    (target: under 16 ms)
// and gerbv exporting a PNG of the same size (fitted, and at 1000 dpi) in
// the same run:  ratio <case> <gerbv time / our time>.

#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/boarddraw/GCodePathDrawing.h"
#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/TRect.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"
#include "app/toolpath/GerberToolLayer.h"
#include "bench/CorpusGerberFiles.h"
#include "bench/RatioReporter.h"
#include "bench/ReferenceTiming.h"
#include "platform/ProcessStart.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kCandidates = 12;

struct DenseLayer {
    std::string path;
    std::unique_ptr<CNCGerber> reader;
    std::unique_ptr<CNCVector> layer;
    int elements = 0;
};

DenseLayer& Dense() {
    static DenseLayer dense;
    return dense;
}

// Of the largest Gerber files, the one with the most drawing elements.
bool FindDenseLayer() {
    const std::vector<fs::path> files = bench::CorpusGerberFilesLargestFirst(fs::path(MIVRA_CORPUS_DIR) / "gerbv");
    DenseLayer& dense = Dense();
    for (size_t i = 0; i < files.size() && i < kCandidates; ++i) {
        auto reader = std::make_unique<CNCGerber>(files[i].string(), true, false);
        if (!reader->Parse(1000, 0, false, false, 0, false) || !reader->Layer()) continue;
        const int count = reader->Layer()->shapes ? reader->Layer()->shapes->Count() : 0;
        if (count <= dense.elements) continue;
        dense.path = files[i].string();
        dense.elements = count;
        dense.reader = std::move(reader);
    }
    if (!dense.reader) return false;
    dense.layer = NewGerberToolLayer(*dense.reader->Layer(), 0, nullptr);
    return true;
}

// Draws the layer filled at `zoom` with layer point (left, top) at the
// picture's corner; with clip, elements off the picture are skipped.
void Repaint(QImage& image, double zoom, double left, double top, bool clip) {
    CNCVector& layer = *Dense().layer;
    image.fill(QColorFromColorWord(MapColor(kColorDesktop)));
    QImageCanvas canvas(&image);
    BoardCanvas = &canvas;
    ViewRecord view;
    view.ViewFlags = kViewFilled;
    view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = zoom;
    view.ViewInverseScale = 1 / zoom;
    view.ViewItemX = -left;
    view.ViewItemY = -top;
    view.ViewCanvas = &canvas;
    SetupLayerDrawContext(layer, LayerKind::kNone, view);
    const TRect rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                     static_cast<int32_t>(left + kWidth / zoom) + 1, static_cast<int32_t>(top + kHeight / zoom) + 1};
    layer.Draw(kViewFirstPass | kViewSecondPass, clip ? &rect : nullptr, 0, 0);
    BoardCanvas = nullptr;
}

double FittedZoom() {
    const Gerber& g = *Dense().reader->Layer();
    return std::min(kWidth / (g.maxX - g.minX), kHeight / (g.maxY - g.minY));
}

void BM_fitted_repaint(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const Gerber& g = *Dense().reader->Layer();
    const double zoom = FittedZoom();
    for (auto _ : state) Repaint(image, zoom, g.minX, g.minY, false);
    state.counters["elements"] = Dense().elements;
}

void BM_pan_1to1(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const Gerber& g = *Dense().reader->Layer();
    const double spanX = std::max(1.0, g.maxX - g.minX - kWidth), spanY = std::max(1.0, g.maxY - g.minY - kHeight);
    int frame = 0;
    for (auto _ : state) {
        const double step = 37.0 * frame++;
        Repaint(image, 1.0, g.minX + std::fmod(step, spanX), g.minY + std::fmod(step * 0.5, spanY), true);
    }
}

// A program of 10^6 canonical records over a 10 x 8 inch board: rows of
// feeds with a rapid and an arc at each row end, as an isolation program
// lays them.
CanonRecordList& MillionRecordProgram() {
    static std::unique_ptr<CanonRecordList> records = [] {
        auto r = std::make_unique<CanonRecordList>();
        double x = 0, y = 0;
        for (int i = 0; i < 1000000; ++i) {
            CanonRecord c{};
            if (i % 100 == 99) {
                const double ny = y + 0.008;
                c = {x, y, x, ny, x, y + 0.004, 0, 0, (i / 100) % 2 ? 1 : -1, CANON_ARC_FEED};
                y = ny;
            } else if (i % 100 == 0) {
                c = {x, y + 0.001, 0, 0, 0, 0, 0, 0, 0, CANON_STRAIGHT_RAPID};
            } else {
                x = ((i / 100) % 2) ? 10 - (i % 100) * 0.1 : (i % 100) * 0.1;
                c = {x, y, -0.002, 0, 0, 0, 0, 0, 0, CANON_STRAIGHT_FEED};
            }
            r->Append(c);
        }
        return r;
    }();
    return *records;
}

// A repaint of the whole program at the zoom that fits the board.
void BM_gcode_path_1M(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    CanonRecordList& records = MillionRecordProgram();
    GCodePathView view;
    view.dotsPerInch = 1000;
    view.pixelsPerDot = std::min(kWidth / 10.5, kHeight / 8.5) / 1000;
    view.deskHeightIn = 8.2;
    view.originX = 10;
    for (auto _ : state) {
        image.fill(Qt::black);
        QImageCanvas canvas(&image);
        BoardCanvas = &canvas;
        benchmark::DoNotOptimize(DrawGCodePath(&records, 0, 1, records.Count(), view));
        BoardCanvas = nullptr;
    }
    state.counters["records"] = records.Count();
}

// gerbv's best of three PNG exports of the layer, seconds; -1 on failure.
double GerbvSeconds(const std::vector<std::string>& scaleArguments) {
    const std::string png = (fs::temp_directory_path() / "bench_board_draw_gerbv.png").string();
    std::vector<std::string> command = {
        "gerbv", "-x", "png", "-w", "1920x1080", "--background=#000000", "--foreground=#ffffffff", "-o", png};
    command.insert(command.end(), scaleArguments.begin(), scaleArguments.end());
    command.push_back(Dense().path);
    return bench::BestOfThreeSeconds(command, png);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ResetColorMap();
    benchmark::RegisterBenchmark("gcode_path_1M", BM_gcode_path_1M)->Unit(benchmark::kMillisecond);
    if (!FindDenseLayer()) {
        std::printf("corpus absent or no layer reads: only the G-code path measured\n");
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        return 0;
    }
    std::printf("layer %s elements %d\n", Dense().path.c_str(), Dense().elements);
    benchmark::RegisterBenchmark("fitted_repaint", BM_fitted_repaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pan_1to1", BM_pan_1to1)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours[2] = {reporter.Time("fitted_repaint") * 1e-3, reporter.Time("pan_1to1") * 1e-3};
    const double gerbv[2] = {GerbvSeconds({}), GerbvSeconds({"--dpi=1000"})};
    const char* names[2] = {"fitted_repaint", "pan_1to1"};
    for (int i = 0; i < 2; ++i) {
        if (gerbv[i] > 0 && ours[i] > 0)
            std::printf("ratio %s %.2f\n", names[i], gerbv[i] / ours[i]);
        else
            std::printf("ratio %s unavailable (gerbv absent or failed)\n", names[i]);
    }
    benchmark::Shutdown();
    return 0;
}
