// The programs of one job against the job's own files, each read by a program
// of its own, so that no frame of ours is shared: LinuxCNC's rs274 reads the
// programs, gerbv draws the copper and the outline at 1,000 dpi and exports
// the copper's pads.  Boards of several design tools: a KiCad 6 board with
// pours (its Gerbers, and its inch DXF plots converted by mvtool dxf), with
// KiCad's millimetre drill file (zeros kept, oblong holes routed); a board
// in EasyEDA's layout with its "METRIC,LZ,000.000" drill file; the
// Protel/Altium board of the corpus.  mvtool job-programs writes every
// program in the files' frame (the bottom side with Y negated), so:
//   - the isolation and rub-out tools reach no copper more than a dot deep,
//     and run along the copper's edges;
//   - every plunge of the drill program lies within 0.01 mm of a pad's
//     centre (a slot's row of plunges: their mean), and every hole of the
//     file is drilled;
//   - the cut-out runs at the cut tool's radius from the outline's drawing,
//     all round it, and reaches no copper.
// The same for mvtool gcode-isolate with two tools and a rub-out tool, in the
// frame it names ("origin").

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mvtool/RunMvtool.h"
#include "tests/support/GerbvPresence.h"
#include "tests/support/ProgramCuts.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace mivra::test;

// The pictures' resolution; the programs' dot (the job's resolution) is
// the depth a tool may reach into the copper, and the cut-out's tolerance.
constexpr double kDpi = 2000;
constexpr double kJobDot = 0.001;
constexpr double kHoleTolerance = 0.01 / 25.4;
constexpr double kIsolationTool = 0.008;
constexpr double kCutTool = 0.0394;  // the job's default cut tool

bool HaveReferences(std::string& missing) {
    if (FindRs274().empty()) missing = "LinuxCNC's rs274 is not installed (scripts/install-deps.sh --test)";
    if (!GerbvPresent()) missing = "gerbv is not installed";
    return missing.empty();
}

std::string ToolTable(const fs::path& folder) {
    const fs::path path = folder / "tools.tbl";
    std::ofstream table(path);
    for (int t = 1; t <= 40; ++t) table << "T" << t << " P" << t << " D0.01 ;\n";
    return path.string();
}

// The words after "key" on the report line that starts with it.
std::vector<std::string> ReportLine(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != key) continue;
        std::vector<std::string> rest;
        for (std::string word; words >> word;) rest.push_back(word);
        return rest;
    }
    return {};
}

struct JobFiles {
    std::string name;
    std::string top, bottom, outline, drill;  // what the job is made from
    std::string topCopper, bottomCopper;      // the Gerbers gerbv draws as the copper
    bool rubout = true;
    double dpi = kDpi;
    // The share of the copper's edge dots the isolation runs along, and of
    // the outline's outer edge dots the cut-out runs along: all but where
    // drawings lie closer than the tool's width.
    double edgeShare = 0.95;
    double cutOutShare = 1.0;
};

struct ReadProgram {
    bool present = false;
    ReferenceRun run;
};

ReadProgram Read(const fs::path& folder, const std::string& name, const std::string& tools) {
    ReadProgram p;
    const fs::path path = folder / (name + ".ngc");
    if (!fs::exists(path)) return p;
    p.present = RunRs274(FindRs274(), path.string(), &p.run, tools);
    return p;
}

// The isolation and rub-out programs of a side against its copper.
void CheckCopperSide(const JobFiles& job, const fs::path& folder, const std::string& tools, bool bottom,
                     const std::string& copperFile, const std::vector<Cut>& cutOut) {
    const std::string side = bottom ? "Bottom" : "Top";
    SCOPED_TRACE(job.name + " " + side);
    const ReadProgram isolation = Read(folder, "Insulation_" + side, tools);
    ASSERT_TRUE(isolation.present) << "no isolation program of the " << side;
    EXPECT_FALSE(isolation.run.refused) << isolation.run.error;
    std::vector<Cut> cuts = CutsOf(isolation.run, bottom);
    ASSERT_FALSE(cuts.empty());
    std::vector<Cut> all = cuts;
    if (job.rubout) {
        const ReadProgram rubout = Read(folder, "Rubout_" + side, tools);
        ASSERT_TRUE(rubout.present) << "no rub-out program of the " << side;
        EXPECT_FALSE(rubout.run.refused) << rubout.run.error;
        const std::vector<Cut> more = CutsOf(rubout.run, bottom);
        EXPECT_FALSE(more.empty());
        all.insert(all.end(), more.begin(), more.end());
    }
    FileBox box;
    AddCuts(box, all);
    const FilePicture copper = DrawWithGerbv(copperFile, box.Grown(0.02), job.dpi, folder / (side + ".png"));
    ASSERT_GT(copper.grid.Count(), 0) << "gerbv drew no copper of " << copperFile;

    const CutMeasure isolated = MeasureCuts(
        copper, cuts, [](int) { return kIsolationTool / 2; }, kJobDot);
    const CutMeasure everything = MeasureCuts(
        copper, all, [](int) { return kIsolationTool / 2; }, kJobDot);
    std::printf(
        "%s %s: copper cut %.4f %% (isolation %.4f %%), touched beyond a dot %lld dots, deepest %.2f dots, "
        "edges along the isolation %.4f\n",
        job.name.c_str(), side.c_str(), 100 * everything.CutShare(), 100 * isolated.CutShare(),
        static_cast<long long>(everything.touched), everything.deepest / kJobDot, isolated.EdgeShare());
    EXPECT_EQ(everything.touched, 0) << "first at " << everything.firstTouchX << " " << everything.firstTouchY;
    EXPECT_GE(isolated.EdgeShare(), job.edgeShare);
    if (!cutOut.empty() && !bottom) {
        const CutMeasure cutOutCopper = MeasureCuts(
            copper, cutOut, [](int) { return kCutTool / 2; }, kJobDot);
        EXPECT_EQ(cutOutCopper.touched, 0)
            << "the cut-out reaches copper at " << cutOutCopper.firstTouchX << " " << cutOutCopper.firstTouchY;
    }
}

void CheckFrameJob(const JobFiles& job) {
    std::string missing;
    if (!HaveReferences(missing)) GTEST_SKIP() << missing;
    TestEnvironment env;
    const fs::path folder = env.root();
    std::string arguments = "job-programs --top '" + job.top + "' --bottom '" + job.bottom + "' --outline '" +
                            job.outline + "' --drill '" + job.drill + "' --tools " + std::to_string(kIsolationTool);
    if (job.rubout) arguments += " --rubout-all";
    const Result result = RunMvtool(arguments + " '" + folder.string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string tools = ToolTable(folder);

    // The drill program: every plunge on a pad's centre or in a row about it.
    const ReadProgram drill = Read(folder, "Drill_Top", tools);
    ASSERT_TRUE(drill.present) << result.output;
    EXPECT_FALSE(drill.run.refused) << drill.run.error;
    std::vector<Flash> pads = GerbvFlashes(job.topCopper, folder / "top-flashes.gbx");
    const std::vector<Flash> bottomPads = GerbvFlashes(job.bottomCopper, folder / "bottom-flashes.gbx");
    pads.insert(pads.end(), bottomPads.begin(), bottomPads.end());
    ASSERT_FALSE(pads.empty());
    const HoleMeasure holes = MeasureHoles(Plunges(drill.run, false), pads, kHoleTolerance);
    const std::vector<std::string> drillLine = ReportLine(result.output, "drill");
    ASSERT_GE(drillLine.size(), 3u) << result.output;
    const int fileHoles = std::stoi(drillLine[2]);
    std::printf("%s: %d plunges, %d holes of the file, %d pads drilled, worst centre %.5f mm, stray %d\n",
                job.name.c_str(), holes.plunges, fileHoles, holes.padsDrilled, holes.worstCentre * 25.4, holes.stray);
    EXPECT_EQ(holes.stray, 0) << "first " << holes.firstStray;
    EXPECT_LE(holes.worstCentre, kHoleTolerance);
    EXPECT_EQ(holes.padsDrilled, fileHoles) << "every hole of the file, on a pad of its own";

    // The cut-out: at the tool's radius all round the outline's drawing.
    const ReadProgram cut = Read(folder, "Cut_Top", tools);
    ASSERT_TRUE(cut.present) << result.output;
    EXPECT_FALSE(cut.run.refused) << cut.run.error;
    const std::vector<Cut> cutOut = CutsOf(cut.run, false);
    ASSERT_FALSE(cutOut.empty());
    FileBox box;
    AddCuts(box, cutOut);
    const FilePicture outline = DrawWithGerbv(job.outline, box.Grown(0.02), job.dpi, folder / "outline.png");
    ASSERT_GT(outline.grid.Count(), 0);
    const CutOutMeasure around = MeasureCutOut(outline, cutOut, kCutTool / 2, kJobDot / 2);
    std::printf("%s: cut-out off its radius by %.2f dots at most, along %lld of %lld outline edge dots\n",
                job.name.c_str(), around.worstOff / kJobDot, static_cast<long long>(around.outlineEdgeCut),
                static_cast<long long>(around.outlineEdge));
    EXPECT_LE(around.worstOff, 1.5 * kJobDot);
    EXPECT_GE(static_cast<double>(around.outlineEdgeCut), job.cutOutShare * static_cast<double>(around.outlineEdge));

    CheckCopperSide(job, folder, tools, false, job.topCopper, cutOut);
    CheckCopperSide(job, folder, tools, true, job.bottomCopper, cutOut);
}

std::string DataFile(const std::string& name) {
    return TestDataPath(name).string();
}

TEST(JobFrame, KicadBoardWithPoursAndKeptZerosMillimetreDrills) {
    const std::string d = "kicad-zones/";
    CheckFrameJob({"kicad", DataFile(d + "F_Cu.gbr"), DataFile(d + "B_Cu.gbr"), DataFile(d + "Edge_Cuts.gbr"),
                   DataFile(d + "board-mm.drl"), DataFile(d + "F_Cu.gbr"), DataFile(d + "B_Cu.gbr")});
}

// The copper from KiCad's inch DXF plots (the drill marks' circles taken as
// holes, the drawing's own origin kept), against KiCad's Gerbers.
TEST(JobFrame, KicadInchDxfPlotsAgainstKicadsGerbers) {
    TestEnvironment env;
    const std::string d = "kicad-zones/";
    std::string layers[2];
    for (int i = 0; i < 2; ++i) {
        const std::string plot = DataFile(d + (i == 0 ? "F_Cu-in.dxf" : "B_Cu-in.dxf"));
        const fs::path out = env.root() / (i == 0 ? "top" : "bottom");
        const Result made =
            RunMvtool("dxf '" + plot + "' --origin --mill BLACK:0.01:top --drill 0.015748 '" + out.string() + "'");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // "file mill-pos PATH", the path with its blanks.
        const std::string key = "file mill-pos ";
        const size_t at = made.output.find(key);
        ASSERT_NE(at, std::string::npos) << made.output;
        layers[i] = made.output.substr(at + key.size(), made.output.find('\n', at) - at - key.size());
    }
    CheckFrameJob({"kicad-dxf", layers[0], layers[1], DataFile(d + "Edge_Cuts.gbr"), DataFile(d + "board-in.drl"),
                   DataFile(d + "F_Cu.gbr"), DataFile(d + "B_Cu.gbr")});
}

TEST(JobFrame, EasyedaBoardWithItsMetricDrillHeader) {
    const std::string d = "easyeda/";
    CheckFrameJob({"easyeda", DataFile(d + "Gerber_TopLayer.GTL"), DataFile(d + "Gerber_BottomLayer.GBL"),
                   DataFile(d + "Gerber_BoardOutline.GKO"), DataFile(d + "Drill_PTH_Through.DRL"),
                   DataFile(d + "Gerber_TopLayer.GTL"), DataFile(d + "Gerber_BottomLayer.GBL")});
}

TEST(JobFrame, CorpusProtelBoard) {
    const std::string d = "gerbv/example/protel-pnp/SE_SG_IF_V2.";
    const auto top = CorpusPath(d + "GTL"), bottom = CorpusPath(d + "GBL"), outline = CorpusPath(d + "GM1"),
               drill = CorpusPath(d + "TXT");
    if (!top || !bottom || !outline || !drill) GTEST_SKIP() << "corpus absent: " << d << "*";
    // A large board: no rub-out, pictures at 1,000 dpi.  Its pours are
    // hatched, with windows narrower than the tool, and its outline layer
    // holds a text whose letters lie closer than the cut tool.
    CheckFrameJob({"protel", top->string(), bottom->string(), outline->string(), drill->string(), top->string(),
                   bottom->string(), false, 1000, 0.25, 0.85});
}

// gcode-isolate with two isolation tools and a rub-out tool: every tool in
// the one frame it names.
TEST(JobFrame, MultiToolGcodeIsolateOfTheKicadBoard) {
    std::string missing;
    if (!HaveReferences(missing)) GTEST_SKIP() << missing;
    TestEnvironment env;
    const std::string copperFile = DataFile("kicad-zones/F_Cu.gbr");
    const fs::path program = env.root() / "isolate.gnc";
    const Result result =
        RunMvtool("gcode-isolate '" + copperFile + "' --tools 8,16 --rubout 32 '" + program.string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> origin = ReportLine(result.output, "origin");
    ASSERT_EQ(origin.size(), 2u) << result.output;
    const double ox = std::stod(origin[0]), oy = std::stod(origin[1]);
    ReferenceRun run;
    ASSERT_TRUE(RunRs274(FindRs274(), program.string(), &run, ToolTable(env.root())));
    EXPECT_FALSE(run.refused) << run.error;
    std::vector<Cut> cuts = CutsOf(run, false);
    ASSERT_FALSE(cuts.empty());
    for (Cut& c : cuts) {
        c.x0 -= ox, c.x1 -= ox, c.cx -= ox;
        c.y0 -= oy, c.y1 -= oy, c.cy -= oy;
    }
    // Tools 1 and 2 isolate, tool 3 rubs out.
    const double radius[] = {0, 0.004, 0.008, 0.016};
    auto toolRadius = [&](int tool) { return tool >= 1 && tool <= 3 ? radius[tool] : 0.0; };
    FileBox box;
    AddCuts(box, cuts);
    const FilePicture copper = DrawWithGerbv(copperFile, box.Grown(0.1), kDpi, env.root() / "copper.png");
    ASSERT_GT(copper.grid.Count(), 0);
    for (int tool = 1; tool <= 3; ++tool) {
        std::vector<Cut> own;
        for (const Cut& c : cuts)
            if (c.tool == tool) own.push_back(c);
        SCOPED_TRACE("tool " + std::to_string(tool));
        ASSERT_FALSE(own.empty());
        const CutMeasure m = MeasureCuts(copper, own, toolRadius, kJobDot);
        std::printf(
            "gcode-isolate tool %d: copper cut %.4f %%, touched beyond a dot %lld, deepest %.2f dots, edges along "
            "%.4f\n",
            tool, 100 * m.CutShare(), static_cast<long long>(m.touched), m.deepest / kJobDot, m.EdgeShare());
        EXPECT_EQ(m.touched, 0) << "first at " << m.firstTouchX << " " << m.firstTouchY;
        // The wider tool fits into fewer of the copper's gaps.
        if (tool <= 2) {
            EXPECT_GE(m.EdgeShare(), tool == 1 ? 0.95 : 0.85);
        }
    }
}

}  // namespace
