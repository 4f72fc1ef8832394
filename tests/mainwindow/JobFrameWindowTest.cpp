// The programs the main window builds for one imported set lie in one frame.
// KiCad's files of the zone board (top copper with its pour, the outline,
// KiCad's millimetre drill file with zeros kept and routed slots) are
// imported as one set; CNC mode builds the top side's isolation, drill and
// cut programs.  The window puts the set on its
// desk, so only one shift is found, from the drill program alone: the one
// that puts its plunges on the pads gerbv exports.  With that shift, read by
// rs274 and held against gerbv's pictures of the files: every plunge lies
// within 0.01 mm of a pad's centre (a slot's row: its mean), the isolation
// tool reaches no copper more than a dot deep and runs along its edges, and
// the cut-out runs at the cut tool's radius all round the outline's drawing.

#include "app/core/ToolKey.h"
#include "app/importers/LayerImport.h"  // before Qt: the drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QToolButton>
// clang-format on

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/GerbvPresence.h"
#include "tests/support/ProgramCuts.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace mivra::test;

constexpr double kDpi = 2000;
constexpr double kJobDot = 0.001;
constexpr double kHoleTolerance = 0.01 / 25.4;

// The tools a program changes to, by number, with the diameter its tool
// comment names ("T1 M06 ( Tool 0: 0.0080\"/...").
std::map<int, double> ToolDiameters(const std::string& program) {
    std::map<int, double> tools;
    const std::regex change(R"re(T([0-9]+) M06 \( Tool [0-9]+: (?:T[0-9]+ )?([0-9.]+)")re");
    for (std::sregex_iterator it(program.begin(), program.end(), change), end; it != end; ++it)
        tools[std::stoi((*it)[1])] = std::stod((*it)[2]);
    return tools;
}

struct Shift {
    double x = 0, y = 0;
    int matched = -1;
};

// The shift from the files' frame to the program's that puts the most
// plunges within the tolerance of a pad's centre, tried from the first
// plunges on every pad.
Shift FindShift(const std::vector<std::pair<double, double>>& plunges, const std::vector<Flash>& pads) {
    Shift best;
    for (size_t p = 0; p < std::min<size_t>(plunges.size(), 4); ++p)
        for (const Flash& pad : pads) {
            Shift s{plunges[p].first - pad.x, plunges[p].second - pad.y, 0};
            for (const auto& [x, y] : plunges)
                for (const Flash& other : pads)
                    if (std::hypot(x - s.x - other.x, y - s.y - other.y) <= kHoleTolerance) {
                        ++s.matched;
                        break;
                    }
            if (s.matched > best.matched) best = s;
        }
    return best;
}

void Move(std::vector<Cut>& cuts, const Shift& s) {
    for (Cut& c : cuts) {
        c.x0 -= s.x, c.x1 -= s.x, c.cx -= s.x;
        c.y0 -= s.y, c.y1 -= s.y, c.cy -= s.y;
    }
}

TEST(JobFrameWindow, TheProgramsOfOneImportedSetLieInOneFrame) {
    const std::string rs274 = FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (scripts/install-deps.sh --test)";
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    ResetToolStores();
    SetJobLayerSettings(JobLayerSettings{});
    ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n");
    TFormCNC& w = *shown.window;
    const auto data = [](const char* name) { return TestDataPath(std::string("kicad-zones/") + name).string(); };
    LayerImportRequest request;
    request.topCopper = data("F_Cu.gbr");
    request.mechanical1 = data("Edge_Cuts.gbr");
    request.drills[0] = data("board-mm.drl");
    ASSERT_TRUE(w.ImportLayerFile(request));
    joblayer::WaitUntilIdle();
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());

    const fs::path folder = shown.program.folder;
    const fs::path table = folder / "tools.tbl";
    {
        std::ofstream out(table);
        for (int t = 1; t <= 40; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    auto read = [&](int32_t code, const char* name, ReferenceRun& run) {
        const std::string* text = w.Programs().Text(code);
        if (!text) return false;
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << *text;
        return RunRs274(rs274, path.string(), &run, table.string()) && !run.refused;
    };
    ReferenceRun drill, isolation, cut;
    ASSERT_TRUE(read(kProcessDrillTop, "drill.ngc", drill)) << drill.error;
    ASSERT_TRUE(read(kProcessInsulationTop, "isolation.ngc", isolation)) << isolation.error;
    ASSERT_TRUE(read(kProcessCutTop, "cut.ngc", cut)) << cut.error;

    // The frame, from the drill program alone; then every hole on its pad.
    const std::vector<Flash> pads = GerbvFlashes(data("F_Cu.gbr"), folder / "flashes.gbx");
    ASSERT_FALSE(pads.empty());
    std::vector<std::pair<double, double>> plunges = Plunges(drill, false);
    const Shift shift = FindShift(plunges, pads);
    for (auto& [x, y] : plunges) x -= shift.x, y -= shift.y;
    const HoleMeasure holes = MeasureHoles(plunges, pads, kHoleTolerance);
    std::printf("window: shift %.5f %.5f, %d plunges, %d pads drilled, worst centre %.5f mm, stray %d\n", shift.x,
                shift.y, holes.plunges, holes.padsDrilled, holes.worstCentre * 25.4, holes.stray);
    EXPECT_EQ(holes.stray, 0) << "first " << holes.firstStray;
    EXPECT_EQ(holes.padsDrilled, 17);

    // Each program numbers its own tools.
    auto radiusIn = [&](int32_t code) {
        const std::map<int, double> tools = ToolDiameters(*w.Programs().Text(code));
        return [tools](int tool) { return tools.count(tool) ? tools.at(tool) / 2 : 0.0; };
    };
    std::vector<Cut> isolationCuts = CutsOf(isolation, false), cutOut = CutsOf(cut, false);
    ASSERT_FALSE(isolationCuts.empty());
    ASSERT_FALSE(cutOut.empty());
    for (std::vector<Cut>* cuts : {&isolationCuts, &cutOut}) Move(*cuts, shift);
    FileBox box;
    AddCuts(box, isolationCuts);
    const FilePicture copper = DrawWithGerbv(data("F_Cu.gbr"), box.Grown(0.02), kDpi, folder / "copper.png");
    ASSERT_GT(copper.grid.Count(), 0);
    const CutMeasure isolated = MeasureCuts(copper, isolationCuts, radiusIn(kProcessInsulationTop), kJobDot);
    std::printf("window: isolation cuts %.4f %% of the copper (touched %lld, deepest %.2f dots, edges along %.4f)\n",
                100 * isolated.CutShare(), static_cast<long long>(isolated.touched), isolated.deepest / kJobDot,
                isolated.EdgeShare());
    EXPECT_EQ(isolated.touched, 0) << "first at " << isolated.firstTouchX << " " << isolated.firstTouchY;
    EXPECT_GE(isolated.EdgeShare(), 0.95);

    FileBox outlineBox;
    AddCuts(outlineBox, cutOut);
    const FilePicture outline =
        DrawWithGerbv(data("Edge_Cuts.gbr"), outlineBox.Grown(0.02), kDpi, folder / "outline.png");
    ASSERT_GT(outline.grid.Count(), 0);
    const double cutRadius = radiusIn(kProcessCutTop)(cut.moves.empty() ? -1 : cut.moves.back().tool);
    ASSERT_GT(cutRadius, 0);
    const CutOutMeasure around = MeasureCutOut(outline, cutOut, cutRadius, kJobDot / 2);
    std::printf("window: cut-out off its radius by %.2f dots at most, along %lld of %lld outline edge dots\n",
                around.worstOff / kJobDot, static_cast<long long>(around.outlineEdgeCut),
                static_cast<long long>(around.outlineEdge));
    EXPECT_LE(around.worstOff, 1.5 * kJobDot);
    EXPECT_EQ(around.outlineEdgeCut, around.outlineEdge);
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
}

}  // namespace
