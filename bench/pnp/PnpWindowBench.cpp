// bench_pnp_window: one board item whose list holds 10,000 components of
// one footprint and comment, in the window "Pick & Place":
//   designators_10000_fill_ms  the group chosen: its 10,000 entries listed
//                              sorted, selected, the lists' selection sets
//                              and the view brought up to date (target
//                              under 100 ms)
//   lists_10000_fill_ms        the window's lists filled from the board

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/importers/PnpLayerSource.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/pnp/qt/PnpWindowHost.h"
#include "app/pnp/qt/TFormFilterPNP.h"
#include "bench/RatioReporter.h"

namespace fs = std::filesystem;

namespace {

// The main window without a window: nothing posted, a view of 1920 x 1080.
struct QuietHost : PnpWindowHost {
    void Post(uint32_t, uintptr_t, intptr_t) override {}
    intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
    // Hands the side back unchanged, so the query leaves the caller's choice as it was.
    char QueryMainPnpSetting(char side) override { return side; }
    // The view is the same at every call, so that passes are timed under equal conditions.
    ViewRecord CurrentView() override {
        ViewRecord view;
        view.ViewScaleX = view.ViewScaleY = 0.05;
        return view;
    }
    QSize BoardViewSize() override { return {1920, 1080}; }
    bool ScrollMainView(int, int) override { return true; }
    double GetMainViewScale() override { return 100; }
    void SetMainViewScale(int, double) override {}
    bool DisplayUnitIsMm() override { return true; }
    bool CncModeActive() override { return false; }
    void RaiseRefreshRequest() override {}
};

// The lambda initialises a static, so the list is built once and both benchmarks share one window.
// A null result is kept too: after a failed read the second benchmark is skipped without another
// attempt.
TFormFilterPNP* OpenWindowOverTenThousand() {
    static TFormFilterPNP* window = [] {
        const fs::path path = fs::temp_directory_path() / "bench_pnp_window.csv";
        {
            // The inner block closes the stream, so all rows are on disk before the list is
            // opened.
            std::ofstream out(path);
            out << "Designator,Footprint,Mid X,Mid Y,Layer,Rotation,Comment\n";
            // Rows lie on a 100 x 100 grid with 0.1 in pitch: i = 4321 is R4322 at 2.1in, 4.3in.
            // Equal footprint and comment put them all in one group.
            for (int i = 0; i < 10000; ++i)
                out << "R" << i + 1 << ",0603," << (i % 100) * 0.1 << "in," << (i / 100) * 0.1 << "in,T,0,10k\n";
        }
        std::string error;
        auto source = OpenPnpLayerSource(path.string(), 0, &error);
        // Removed before the null check, so the temporary file goes whether or not the list was
        // read. The import below has to work from the opened source alone.
        fs::remove(path);
        if (!source) {
            std::fprintf(stderr, "list not read: %s\n", error.c_str());
            return static_cast<TFormFilterPNP*>(nullptr);
        }
        auto* item = new CNCObj;
        AddObjectToTable(item);
        // The source is moved into the item here; from now on it is reached through the item's
        // layer, as two lines below.
        item->ImportPickAndPlace(std::move(source), false, 0, 0);
        item->placeListNumber = 1;
        PickAndPlaceOfSource(item->Layer()->PickAndPlace())->ObjectId = 1;
        // The host has to be in place before the window opens, as the window asks it for the view
        // and settings.
        SetPnpWindowHost(std::make_unique<QuietHost>());
        ShowPickAndPlaceWindow(nullptr);
        return FormFilterPNP;
    }();
    return window;
}

void BM_DesignatorListOfTenThousand(benchmark::State& state) {
    TFormFilterPNP* window = OpenWindowOverTenThousand();
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    // Calls the click handler directly, so no mouse event or event loop time is counted.
    for (auto _ : state) window->ListBoxCommentFootPrintClick();
    // Checked after the loop, outside the timing, so a wrongly filled list is reported as an error
    // instead of a plausible time.
    if (window->ListBoxDesignator->count() != 10000) state.SkipWithError("not 10,000 entries");
}
BENCHMARK(BM_DesignatorListOfTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ComponentListsOfTenThousand(benchmark::State& state) {
    TFormFilterPNP* window = OpenWindowOverTenThousand();
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    // Refills the same open window on each pass; opening it is not part of the time.
    for (auto _ : state) window->FillComponentLists();
}
BENCHMARK(BM_ComponentListsOfTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which loads the platform plugin as it is
    // constructed. A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions, since the reporter finds the times by them.
    // The values are milliseconds, the unit set at registration.
    std::printf("designators_10000_fill_ms %.2f\n", reporter.Time("BM_DesignatorListOfTenThousand"));
    std::printf("lists_10000_fill_ms %.2f\n", reporter.Time("BM_ComponentListsOfTenThousand"));
    // The window shows an item of the table, so it closes first; both go while the application
    // object still exists.
    ClosePickAndPlaceWindow();
    FreeObjectTable();
    benchmark::Shutdown();
    return 0;
}
