// Copper the first insulation tool cannot separate, on generated boards of
// both sides: rows of round, oblong, rectangular and rounded-rectangle pads
// and tracks above some rows, whose gaps are drawn from 0.15 to 0.30 mm,
// milled with tools of 0.1 to 0.4 mm.  What the window names is held against the written programs:
// rs274 reads their cuts, gerbv draws the copper files, and the material
// the cuts leave on the board tells which islands stay joined (an island
// count of its own).  Every place named lies in a gap narrower than the
// tool, the information box and the export name as many places as the
// programs leave, and no cut comes closer to copper than its radius less
// 0.01 mm: as imported, on a 2 x 2 panel, after an undo, a save and reopen
// and a recomputation.

#include "app/importers/LayerImport.h"  // before Qt: the drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>
// clang-format on

#include "app/dialogs/PanelizationSettings.h"
#include "app/dialogs/TFormCloning.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/GerbvPresence.h"
#include "tests/support/ProgramCuts.h"

namespace {

namespace fs = std::filesystem;
using namespace mivra::test;

constexpr double kMm = 1 / 25.4;
constexpr double kDpi = 4000;
// Two round marks of a size no pad has, at the board's corners: the cuts
// around them give each copy's frame.
constexpr double kMarkDiameterMm = 1.8;
// How far a named place may lie outside a gap narrower than the tool.
constexpr double kPlaceToleranceMm = 0.1;

struct Pad {
    char shape;         // 'C', 'O', 'R' or 'K' (a rectangle with rounded corners, as KiCad writes it)
    double x, y, w, h;  // mm, the files' frame
};

// A track of the tracks' width along a row, from x0 to x1 at y (mm).
struct Track {
    double x0, x1, y;
};
constexpr double kTrackWidthMm = 0.25;

// Where a gap is narrowest (mm): between two pads of a row, where both
// face each other; between a pad and a track, along the pad's width.
struct GapBox {
    double x0, y0, x1, y1;
    double Outside(double x, double y) const {
        return std::hypot(std::max({x0 - x, 0.0, x - x1}), std::max({y0 - y, 0.0, y - y1}));
    }
};

struct Board {
    std::vector<Pad> pads;  // the two marks first and last
    std::vector<Track> tracks;
    std::vector<GapBox> narrowGaps;  // the gaps narrower than the tool
};

// The straight part of a pad's side facing along X (mm): its half height
// less a rounded end.
double FlatHalfHeight(const Pad& p) {
    switch (p.shape) {
        case 'C':
        case 'O':
            return 0;
        case 'K':
            return p.h / 2 - std::min(p.w, p.h) / 4;
        default:
            return p.h / 2;
    }
}

// A gap of 0.15 to 0.30 mm that is not within 0.02 mm of the tool's
// diameter (where a tool passes or not by a rounding).
bool Ambiguous(double gap, double toolMm) {
    return std::fabs(gap - toolMm) < 0.02;
}

// Rows of pads with such gaps between them, and above half of the rows a
// track at such gaps from the pads below it.
Board MakeBoard(std::mt19937& random, double toolMm) {
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    Board board;
    double rowY = 3.5, right = 0;
    const int rows = 2 + static_cast<int>(random() % 2);
    for (int row = 0; row < rows; ++row, rowY += 3.2) {
        const size_t first = board.pads.size();
        double x = 3.0;
        const int pads = 3 + static_cast<int>(random() % 3);
        for (int p = 0; p < pads; ++p) {
            Pad pad{"CORK"[random() % 4], 0, rowY, 0, 0};
            if (pad.shape == 'C') {
                pad.w = pad.h = uniform(0.7, 1.4);
            } else if (pad.shape == 'O') {
                pad.h = uniform(0.7, 1.2);
                pad.w = pad.h + uniform(0.3, 0.8);
            } else if (pad.shape == 'R') {
                pad.w = uniform(0.6, 1.4);
                pad.h = uniform(0.8, 1.6);
            } else {
                pad.w = uniform(0.35, 0.9);
                pad.h = uniform(1.0, 1.8);
            }
            if (p > 0) {
                double gap = 0;
                do gap = uniform(0.15, 0.30);
                while (Ambiguous(gap, toolMm));
                if (gap < toolMm) {
                    const double half = std::min(FlatHalfHeight(board.pads.back()), FlatHalfHeight(pad));
                    board.narrowGaps.push_back({x, rowY - half, x + gap, rowY + half});
                }
                x += gap;
            }
            pad.x = x + pad.w / 2;
            x += pad.w;
            board.pads.push_back(pad);
        }
        right = std::max(right, x);
        if (random() % 2) continue;
        // The track's lower edge at a gap from the highest pad; none when
        // some pad would lie at an ambiguous gap from it.
        double top = 0;
        for (size_t p = first; p < board.pads.size(); ++p) top = std::max(top, board.pads[p].y + board.pads[p].h / 2);
        const double edge = top + uniform(0.15, 0.30);
        bool clear = true;
        for (size_t p = first; p < board.pads.size(); ++p) {
            const double gap = edge - (board.pads[p].y + board.pads[p].h / 2);
            clear = clear && !Ambiguous(gap, toolMm);
        }
        if (!clear) continue;
        board.tracks.push_back({2.4, x, edge + kTrackWidthMm / 2});
        for (size_t p = first; p < board.pads.size(); ++p) {
            const Pad& pad = board.pads[p];
            const double padTop = pad.y + pad.h / 2;
            if (edge - padTop < toolMm)
                board.narrowGaps.push_back({pad.x - pad.w / 2, padTop, pad.x + pad.w / 2, edge});
        }
    }
    board.pads.insert(board.pads.begin(), Pad{'C', 1.2, 1.2, kMarkDiameterMm, kMarkDiameterMm});
    board.pads.push_back(Pad{'C', right + 1.5, rowY - 1.0, kMarkDiameterMm, kMarkDiameterMm});
    return board;
}

void WriteGerber(const fs::path& path, const Board& board) {
    std::ofstream out(path);
    out << "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n"
           "%AMRoundRect*\n0 Rectangle with rounded corners*\n0 $1 Rounding radius*\n"
           "0 $2 $3 $4 $5 $6 $7 $8 $9 X,Y pos of 4 corners*\n4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*\n"
           "1,1,$1+$1,$2,$3*\n1,1,$1+$1,$4,$5*\n1,1,$1+$1,$6,$7*\n1,1,$1+$1,$8,$9*\n"
           "20,1,$1+$1,$2,$3,$4,$5,0*\n20,1,$1+$1,$4,$5,$6,$7,0*\n20,1,$1+$1,$6,$7,$8,$9,0*\n"
           "20,1,$1+$1,$8,$9,$2,$3,0*%\n";
    for (size_t i = 0; i < board.pads.size(); ++i) {
        const Pad& p = board.pads[i];
        char line[240];
        const double rc = std::min(p.w, p.h) / 4, cx = p.w / 2 - rc, cy = p.h / 2 - rc;
        if (p.shape == 'C')
            std::snprintf(line, sizeof line, "%%ADD%zuC,%.6f*%%\n", 10 + i, p.w);
        else if (p.shape == 'K')
            std::snprintf(line, sizeof line, "%%ADD%zuRoundRect,%.6fX%.6fX%.6fX%.6fX%.6fX%.6fX%.6fX%.6fX%.6f*%%\n",
                          10 + i, rc, -cx, cy, cx, cy, cx, -cy, -cx, -cy);
        else
            std::snprintf(line, sizeof line, "%%ADD%zu%c,%.6fX%.6f*%%\n", 10 + i, p.shape, p.w, p.h);
        out << line;
    }
    char track[64];
    std::snprintf(track, sizeof track, "%%ADD%zuC,%.6f*%%\n", 10 + board.pads.size(), kTrackWidthMm);
    out << track;
    for (size_t i = 0; i < board.pads.size(); ++i)
        out << "D" << 10 + i << "*\nX" << std::llround(board.pads[i].x * 1e6) << "Y"
            << std::llround(board.pads[i].y * 1e6) << "D03*\n";
    out << "D" << 10 + board.pads.size() << "*\n";
    for (const Track& t : board.tracks)
        out << "X" << std::llround(t.x0 * 1e6) << "Y" << std::llround(t.y * 1e6) << "D02*\nX"
            << std::llround(t.x1 * 1e6) << "Y" << std::llround(t.y * 1e6) << "D01*\n";
    out << "M02*\n";
}

// A copy's place in a program: program = file + shift (inches; a bottom
// program's Y negated first).
struct Frame {
    double sx, sy;
};

// Every copy the cuts go round: the centres of the arcs around a first
// mark with a second mark's centre where the file puts it from the first.
std::vector<Frame> CopyFrames(const std::vector<Cut>& cuts, const Board& board, double radiusIn) {
    std::vector<std::pair<double, double>> centres;
    for (const Cut& c : cuts) {
        if (!c.arc || std::fabs(std::hypot(c.x0 - c.cx, c.y0 - c.cy) - radiusIn) > 0.005 * kMm) continue;
        const bool known = std::any_of(centres.begin(), centres.end(), [&](const auto& f) {
            return std::hypot(f.first - c.cx, f.second - c.cy) < 0.01 * kMm;
        });
        if (!known) centres.push_back({c.cx, c.cy});
    }
    const Pad &first = board.pads.front(), &last = board.pads.back();
    const double dx = (last.x - first.x) * kMm, dy = (last.y - first.y) * kMm;
    std::vector<Frame> frames;
    for (const auto& [x, y] : centres)
        for (const auto& [ox, oy] : centres)
            if (std::hypot(ox - x - dx, oy - y - dy) < 0.001 * kMm)
                frames.push_back({x - first.x * kMm, y - first.y * kMm});
    return frames;
}

struct SideMeasure {
    std::vector<Frame> frames;
    int joined = 0;
    int lost = 0;
    int64_t touched = 0;
    double deepestMm = 0;
};

// One side's insulation program against its copper file, copy by copy.
SideMeasure MeasureSide(const std::string& rs274, const std::string& program, bool bottom, const fs::path& copper,
                        const Board& board, double toolMm, const fs::path& folder) {
    SideMeasure m;
    const fs::path path = folder / (bottom ? "bottom.ngc" : "top.ngc");
    std::ofstream(path, std::ios::binary) << program;
    const fs::path table = folder / "tools.tbl";
    {
        std::ofstream out(table);
        for (int t = 1; t <= 40; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    ReferenceRun run;
    EXPECT_TRUE(RunRs274(rs274, path.string(), &run, table.string()) && !run.refused) << run.error;
    const std::vector<Cut> cuts = CutsOf(run, bottom);
    const double r = toolMm / 2 * kMm;
    m.frames = CopyFrames(cuts, board, kMarkDiameterMm / 2 * kMm + r);
    FileBox pads;
    for (const Pad& p : board.pads)
        pads.Add((p.x - p.w / 2) * kMm, (p.y - p.h / 2) * kMm), pads.Add((p.x + p.w / 2) * kMm, (p.y + p.h / 2) * kMm);
    for (const Track& t : board.tracks) pads.Add(t.x0 * kMm, (t.y + kTrackWidthMm) * kMm);
    const FilePicture picture = DrawWithGerbv(copper.string(), pads.Grown(0.5 * kMm), kDpi, folder / "copper.png");
    EXPECT_GT(picture.grid.Count(), 0);
    const auto radius = [r](int) { return r; };
    for (const Frame& f : m.frames) {
        std::vector<Cut> moved = cuts;
        for (Cut& c : moved) {
            c.x0 -= f.sx, c.x1 -= f.sx, c.cx -= f.sx;
            c.y0 -= f.sy, c.y1 -= f.sy, c.cy -= f.sy;
        }
        const IslandMeasure islands = MeasureJoinedIslands(picture, moved, radius);
        const CutMeasure reach = MeasureCuts(picture, moved, radius, 0.01 * kMm);
        m.joined += islands.joined;
        m.lost += islands.lost;
        m.touched += reach.touched;
        m.deepestMm = std::max(m.deepestMm, reach.deepest * 25.4);
    }
    return m;
}

// The joined places the information box lists under the items of each
// file, in inches.
std::map<std::string, std::vector<std::pair<double, double>>> ListedPlaces(TFormCNC& w) {
    w.UpdateObjectInfo();
    const std::string text = w.findChild<QPlainTextEdit*>("MemoInfo")->toPlainText().toStdString();
    std::map<std::string, std::vector<std::pair<double, double>>> joins;
    const std::regex item(R"re(\[Obj\[[0-9]+\]: "([^"]+)"\])re");
    const std::regex place(
        R"(copper left joined \(a gap narrower than the first tool\) at X ([-0-9.]+) Y ([-0-9.]+) mm)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it) {
        const std::string rest = text.substr(it->position() + it->length());
        const std::string block = rest.substr(0, rest.find("[Obj["));
        auto& places = joins[(*it)[1]];
        for (auto p = std::sregex_iterator(block.begin(), block.end(), place); p != std::sregex_iterator(); ++p)
            places.push_back({std::stod((*p)[1]) * kMm, std::stod((*p)[2]) * kMm});
    }
    return joins;
}

// The count of joined places the export warns of before it writes (its
// dialog cancelled); 0 without a warning.
int WarnedPlaces(TFormCNC& w) {
    std::string warning;
    JobDialogs().gcodeExport = [&](QWidget*, GCodeExportRequest& request) {
        warning = request.joinedCopper;
        return false;
    };
    bool enter = false;
    w.ExportProgramsForCncMode(enter);
    JobDialogs().gcodeExport = nullptr;
    std::smatch m;
    return std::regex_search(warning, m, std::regex("Copper stays joined at ([0-9]+) places")) ? std::stoi(m[1]) : 0;
}

struct Job {
    Board top, bottom;
    double toolMm = 0;
    fs::path folder;
};

// What the window names against what its programs leave, on both sides.
void ExpectTheJoinedCopperNamed(TFormCNC& w, const Job& job, const std::string& rs274, size_t copies) {
    joblayer::WaitUntilIdle();
    const auto listed = ListedPlaces(w);
    ProgramSlots programs;
    w.BuildJobPrograms(programs);
    int joined = 0;
    for (const bool bottom : {false, true}) {
        SCOPED_TRACE(bottom ? "bottom" : "top");
        const Board& board = bottom ? job.bottom : job.top;
        const std::string name = bottom ? "bottom.gbr" : "top.gbr";
        const std::string* program = programs.Text(bottom ? kProcessInsulationBottom : kProcessInsulationTop);
        ASSERT_TRUE(program);
        const SideMeasure m = MeasureSide(rs274, *program, bottom, job.folder / name, board, job.toolMm, job.folder);
        ASSERT_EQ(m.frames.size(), copies) << "the copies the cuts go round";
        EXPECT_EQ(m.lost, 0);
        EXPECT_EQ(m.touched, 0) << "a cut reaches " << m.deepestMm << " mm into copper";
        const auto& places = listed.count(name) ? listed.at(name) : std::vector<std::pair<double, double>>{};
        EXPECT_EQ(static_cast<int>(places.size()), m.joined)
            << board.narrowGaps.size() << " gaps narrower than the tool";
        joined += m.joined;
        for (const auto& [px, py] : places) {
            double nearest = 1e9;
            for (const Frame& f : m.frames)
                for (const GapBox& gap : board.narrowGaps)
                    nearest = std::min(nearest, gap.Outside((px - f.sx) / kMm, ((bottom ? -py : py) - f.sy) / kMm));
            EXPECT_LE(nearest, kPlaceToleranceMm)
                << "a place at X " << px / kMm << " Y " << py / kMm << " mm, " << nearest << " mm outside every gap";
        }
    }
    EXPECT_EQ(WarnedPlaces(w), joined) << "the export's warning";
}

std::string ToolSettings(double toolMm) {
    char settings[400];
    std::snprintf(settings, sizeof settings,
                  "[SettingsVRKE]\r\nUnits[mm]=1\r\nRouteTool[mil]=%.6f\r\n[Tool1]\r\nOperation=1\r\nDiameter=%.8f"
                  "\r\nType=65536\r\nEnabled=1\r\n",
                  toolMm * kMm * 1000, toolMm * kMm);
    return settings;
}

bool ImportJob(TFormCNC& w, Job& job, std::mt19937& random) {
    job.top = MakeBoard(random, job.toolMm);
    job.bottom = MakeBoard(random, job.toolMm);
    WriteGerber(job.folder / "top.gbr", job.top);
    WriteGerber(job.folder / "bottom.gbr", job.bottom);
    LayerImportRequest request;
    request.topCopper = (job.folder / "top.gbr").string();
    request.bottomCopper = (job.folder / "bottom.gbr").string();
    return w.ImportLayerFile(request);
}

bool ReferencesMissing(std::string& rs274) {
    rs274 = FindRs274();
    return rs274.empty() || !GerbvPresent();
}
constexpr const char* kNoReferences = "rs274 (LinuxCNC) or gerbv is not installed (scripts/install-deps.sh --test)";

TEST(JoinedCopperIslands, ThePlacesNamedAreTheIslandsTheProgramsLeaveJoined) {
    std::string rs274;
    if (ReferencesMissing(rs274)) GTEST_SKIP() << kNoReferences;
    std::mt19937 random(130);
    for (const double toolMm : {0.1, 0.2, 0.3, 0.4}) {
        SCOPED_TRACE("tool " + std::to_string(toolMm) + " mm");
        ShownWindow shown(ToolSettings(toolMm));
        Job job{{}, {}, toolMm, shown.program.folder};
        ASSERT_TRUE(ImportJob(*shown.window, job, random));
        ExpectTheJoinedCopperNamed(*shown.window, job, rs274, 1);
    }
}

// A window with the panel dialog, a 0.25 mm tool and a generated job.
struct JoinedJobWindow {
    ShownWindow shown{ToolSettings(0.25)};
    TFormCNC& w = *shown.window;
    Job job{{}, {}, 0.25, shown.program.folder};
    explicit JoinedJobWindow(unsigned seed) {
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
        SetPanelizationDialogRunner(&RunPanelizationDialog);
        std::mt19937 random(seed);
        EXPECT_TRUE(ImportJob(w, job, random));
        EXPECT_FALSE(job.top.narrowGaps.empty() && job.bottom.narrowGaps.empty());
    }
    ~JoinedJobWindow() {
        SetPanelizationDialogRunner({});
        PanelizationValues() = PanelizationSettings();
        PanelizationOpened() = false;
    }
};

TEST(JoinedCopperIslands, APanelAndItsUndoNameThemAgain) {
    std::string rs274;
    if (ReferencesMissing(rs274)) GTEST_SKIP() << kNoReferences;
    JoinedJobWindow j(1300);
    {
        SCOPED_TRACE("a 2 x 2 panel");
        PaneliseWithTheDialogsDefaults(j.w);
        ExpectTheJoinedCopperNamed(j.w, j.job, rs274, 4);
    }
    SCOPED_TRACE("the panel undone");
    ProgramMainSettings().undoAsk = false;
    ASSERT_TRUE(j.w.UndoCommand());
    QCoreApplication::processEvents();
    ExpectTheJoinedCopperNamed(j.w, j.job, rs274, 1);
}

TEST(JoinedCopperIslands, AReopenAndARecomputationNameThemAgain) {
    std::string rs274;
    if (ReferencesMissing(rs274)) GTEST_SKIP() << kNoReferences;
    JoinedJobWindow j(1301);
    {
        SCOPED_TRACE("saved and reopened");
        const std::string project = (j.job.folder / "joined.MVJ").string();
        ASSERT_TRUE(j.w.SaveProjectAs(project));
        ASSERT_TRUE(j.w.ResetProject(false));
        ASSERT_TRUE(j.w.LoadProject(project, project, false, false));
        ExpectTheJoinedCopperNamed(j.w, j.job, rs274, 1);
    }
    SCOPED_TRACE("computed again");
    ASSERT_TRUE(j.w.RecomputeAllProcesses(false));
    ExpectTheJoinedCopperNamed(j.w, j.job, rs274, 1);
}

}  // namespace
