// bench_preview: the layer preview window (1024 x 768) holding hellboard's
// front and back copper, offscreen:
//   BM_RepaintFit, BM_Repaint2000  a whole repaint of the paint box (target
//                                  under 30 ms)
//   BM_RubberMove                  one move of the region-delete rectangle
//                                  with the hit test of both layers (target
//                                  under 16 ms)
// and gerbv exporting both layers to a PNG of the paint box's size, best of
// three, in the same run:
//   ratio preview_repaint_fit <gerbv time / our fit repaint time>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "bench/RatioReporter.h"
#include "bench/ReferenceTiming.h"
#include "platform/ProcessStart.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFront = fs::path(MIVRA_CORPUS_DIR) / "gerbv/example/hellboard/hellboard.front.gbr";
const fs::path kBack = fs::path(MIVRA_CORPUS_DIR) / "gerbv/example/hellboard/hellboard.back.gbr";

struct Preview {
    TGerberView front, back;
    std::unique_ptr<QWidget> host;
    TFormPaintView* view = nullptr;
};

Preview* LoadPreview() {
    static Preview preview;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!fs::exists(kFront) || !fs::exists(kBack)) return nullptr;
        if (!preview.front.LoadGerber(kFront.string(), 0, false) || !preview.back.LoadGerber(kBack.string(), 0, false))
            return nullptr;
        preview.host = std::make_unique<QWidget>();
        preview.host->resize(1024, 768);
        preview.view = CreatePaintView(preview.host.get(), {}, 0);
        preview.view->AddView(&preview.back, PreviewRole::kBottom);
        preview.view->AddView(&preview.front, PreviewRole::kTop);
        preview.host->show();
        QApplication::processEvents();
    }
    return preview.view ? &preview : nullptr;
}

void RepaintAt(benchmark::State& state, double zoom) {
    Preview* preview = LoadPreview();
    if (!preview) {
        state.SkipWithError("corpus absent");
        return;
    }
    preview->view->FitToWindow();
    if (zoom > 0) preview->view->SetZoom(zoom, false);
    for (auto _ : state) preview->view->Repaint();
}

void BM_RepaintFit(benchmark::State& state) {
    RepaintAt(state, 0);
}
BENCHMARK(BM_RepaintFit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_Repaint2000(benchmark::State& state) {
    RepaintAt(state, 2000);
}
BENCHMARK(BM_Repaint2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_RubberMove(benchmark::State& state) {
    Preview* preview = LoadPreview();
    if (!preview) {
        state.SkipWithError("corpus absent");
        return;
    }
    TFormPaintView& view = *preview->view;
    view.FitToWindow();
    view.SetSelectedView(1);
    auto* region = view.findChild<QToolButton*>("TntSpeedButtonSelectGerber");
    auto* all = view.findChild<QToolButton*>("TntSpeedButtonAllLayers");
    if (!region->isChecked()) region->click();
    if (!all->isChecked()) all->click();
    QWidget* box = view.PaintBox();
    const QPoint start(box->width() / 4, box->height() / 4);
    QMouseEvent press(QEvent::MouseButtonPress, start, box->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    int k = 0;
    for (auto _ : state) {
        ++k;
        const QPoint to(box->width() / 2 + k % 40, box->height() / 2 + k % 30);
        QMouseEvent move(QEvent::MouseMove, to, box->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
    }
    // Marks only: the button is never released, nothing is deleted.
}
BENCHMARK(BM_RubberMove)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// gerbv's best of three PNG exports of both layers at the paint box's size.
double GerbvSeconds(int width, int height) {
    const std::string png = (fs::temp_directory_path() / "bench_preview_gerbv.png").string();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return bench::BestOfThreeSeconds(
        {"gerbv", "-x", "png", "-w", size, "-B", "0", "-o", png, kBack.string(), kFront.string()}, png);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_RepaintFit") / 1000;  // ms to s
    Preview* preview = LoadPreview();
    const double gerbv =
        preview ? GerbvSeconds(preview->view->PaintBox()->width(), preview->view->PaintBox()->height()) : -1;
    if (gerbv > 0 && ours > 0)
        std::printf("ratio preview_repaint_fit %.2f\n", gerbv / ours);
    else
        std::printf("ratio preview_repaint_fit unavailable (corpus or gerbv absent)\n");
    std::fflush(stdout);
    // The window goes before the application object.
    if (preview) preview->host.reset();
    benchmark::Shutdown();
    return 0;
}
