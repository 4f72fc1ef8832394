// bench_print: hellboard's front copper drawn into a print picture and
// replayed onto an image at 1,000 dpi (recorded and replayed in each run),
// against gerbv's PNG export at 1,000 dpi measured in the same run:
//   ratio picture_1000dpi <gerbv time / our time>
// and a 1920 x 1080 board canvas repaint of 10,000 components with their
// texts (the target is under 30 ms).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/PickAndPlaceList.h"
#include "bench/RatioReporter.h"
#include "bench/ReferenceTiming.h"
#include "platform/ProcessStart.h"

namespace fs = std::filesystem;

namespace {

const fs::path kHellboard = fs::path(MIVRA_CORPUS_DIR) / "gerbv/example/hellboard/hellboard.front.gbr";

// Members are destroyed in reverse order: the layer, which was made from the other two, goes
// first, then the arc registry, then the reader.
struct Hellboard {
    std::unique_ptr<CNCGerber> reader;
    std::unique_ptr<Tarray> arcSources;
    std::unique_ptr<CNCVector> layer;
};

// Loads once and remembers the outcome. The layer is assigned last, so a null layer marks any
// failure, even when the reader was already created, and a later call then returns null without
// parsing again.
Hellboard* LoadHellboard() {
    static Hellboard board;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!fs::exists(kHellboard)) return nullptr;
        board.reader = std::make_unique<CNCGerber>(kHellboard.string(), true, false);
        if (!board.reader->Parse(1000, 0, false, false, 0, false) || !board.reader->Layer()) return nullptr;
        board.arcSources = NewArcSourceRegistry();
        // The registry is passed as a plain pointer; board keeps it alive beside the layer.
        board.layer = NewGerberToolLayer(*board.reader->Layer(), 0, board.arcSources.get());
        // The same 1000 dots per inch that the file was parsed with above.
        board.layer->Resolution = 1000;
    }
    return board.layer ? &board : nullptr;
}

void BM_PictureReplayed1000dpi(benchmark::State& state) {
    Hellboard* board = LoadHellboard();
    if (!board) {
        state.SkipWithError("corpus absent");
        return;
    }
    // Parsing lies outside the loop. Each pass records a new picture and replays it into a new
    // image, so both costs are in the time compared with gerbv.
    for (auto _ : state) {
        auto picture = PictureOfLayer(*board->layer, false, false);
        QImage image = ReplayedImage(*picture, 1000, 2, false);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PictureReplayed1000dpi)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Components10000Repaint(benchmark::State& state) {
    TPickAndPlaceClass list;
    // The flags name the groups of columns that the loop below fills in.
    list.FoundColumns = kPnpColumnFootprint | kPnpColumnsMiddle | kPnpColumnsReference | kPnpColumnsPad |
                       kPnpColumnComment | kPnpColumnsBodySize;
    // A 100 x 100 grid with 0.05 in pitch, from 0.1 to 5.05 in: component 4321 has its middle at
    // (1.15, 2.25).
    for (int i = 0; i < 10000; ++i) {
        // Zeroed first, so fields not set below have a known value.
        PNP_COMPONENT_STRUCT c{};
        std::snprintf(c.Designator, sizeof c.Designator, "R%d", i);
        std::strcpy(c.Footprint, "0805");
        c.MidX = c.RefX = 0.1 + (i % 100) * 0.05;
        c.MidY = c.RefY = 0.1 + (i / 100) * 0.05;
        c.PadX = c.MidX + 0.02;
        c.PadY = c.MidY;
        c.Layer = 'T';
        // Cycles through 0, 90, 180 and 270 degrees, so the repaint covers all four quarter turns.
        c.Rotation = (i % 4) * 90;
        c.SizeX = 0.08;
        c.SizeY = 0.05;
        list.Items.push_back(c);
    }
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    // With the view scale below, the farthest middle at 5.05 in is 5050 dots, or 1010 pixels,
    // which is less than the image height of 1080.
    layer.Resolution = 1000;
    // 5 x 5 inches fitted into 1920 x 1080: 0.2 pixels a dot, font 8 pixels.
    layer.View.ViewScaleX = layer.View.ViewScaleY = 0.2;
    layer.ScreenOriginX = layer.ScreenOriginY = 0.5;
    // The layer gets the address of the local list. The list is declared before the layer and so
    // outlives it.
    layer.PickAndPlaceList = &list;
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        // Clearing the image belongs to a whole repaint and is therefore timed.
        image.fill(Qt::black);
        QImageCanvas canvas(&image);
        // The order matters: the global canvas is set before drawing begins and cleared only after
        // it ends, because canvas is destroyed at the end of each pass.
        BoardCanvas = &canvas;
        BeginCanvasDrawing();
        layer.DrawComponents(0);
        EndCanvasDrawing();
        BoardCanvas = nullptr;
    }
}
BENCHMARK(BM_Components10000Repaint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// gerbv's best of three PNG exports at 1,000 dpi, seconds; -1 on failure.
double GerbvSeconds() {
    // The same resolution as our replay, with gerbv's border set to 0 so that it adds no margin to
    // the exported area.
    const std::string png = (fs::temp_directory_path() / "bench_print_gerbv.png").string();
    return bench::BestOfThreeSeconds({"gerbv", "-x", "png", "-D", "1000", "-B", "0", "-o", png, kHellboard.string()},
                                     png);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt needs a QGuiApplication for drawing text, even onto an image, and the components carry
    // texts.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_PictureReplayed1000dpi") / 1000;  // ms to s
    // The corpus check comes first, so gerbv is not started for an absent file. If a filter left
    // the picture benchmark out, the layer is loaded here.
    const double gerbv = LoadHellboard() ? GerbvSeconds() : -1;
    // Both times must be positive, which rules out gerbv's -1 and a division by zero. For example,
    // 0.8 s for gerbv and 200 ms for ours print 4.00; above 1 means ours is faster.
    if (gerbv > 0 && ours > 0) {
        std::printf("ratio picture_1000dpi %.2f\n", gerbv / ours);
    } else {
        std::printf("ratio picture_1000dpi unavailable (corpus or gerbv absent)\n");
    }
    std::printf("components_10000_repaint_ms %.2f\n", reporter.Time("BM_Components10000Repaint"));
    benchmark::Shutdown();
    return 0;
}
