#pragma once
// The panel fixture (tests/data/mainwindow/panel-board: two copper sides,
// an 80 x 60 mm outline with rounded corners, 33 holes in six sizes, 0.800
// and 0.813 mm among them) and what the panel tests read back: the
// fixture's own hole list, the plunges of a drill program as rs274 reads
// it, the grid of copies that holds them, and the boxes of a cut program's
// contours.  Inches throughout; the fixture's files count Y up.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/dialogs/TFormCloning.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {

// A length in the dialog's display unit, and back to inches.
inline QString ShownLength(double inches) {
    return ProgramMainSettings().unitsMm == 1 ? QString::number(inches * 25.4, 'f', 3)
                                              : QString::number(inches, 'f', 4);
}
inline double ReadShownLength(const QString& text) {
    return text.toDouble() / (ProgramMainSettings().unitsMm == 1 ? 25.4 : 1);
}

inline std::filesystem::path PanelBoardFile(const std::string& name) {
    return TestDataPath("mainwindow/panel-board/" + name);
}

// Copper top and bottom, the outline and the drill file, as one import.
inline bool ImportPanelBoard(TFormCNC& w) {
    LayerImportRequest request;
    request.topCopper = PanelBoardFile("board-F_Cu.gbr").string();
    request.bottomCopper = PanelBoardFile("board-B_Cu.gbr").string();
    request.mechanical1 = PanelBoardFile("board-Edge_Cuts.gbr").string();
    request.drills[0] = PanelBoardFile("board.drl").string();
    return w.ImportLayerFile(request);
}

// The drill tool table confirmed after an edit: the project's hole sizes
// get machine numbers 1, 2, ... in the order of size.
inline void NumberTheDrillTools(TFormCNC& w) {
    JobDialogs().drillToolTable = [](QWidget*, DrillToolTableRequest& request) {
        if (request.renumber) request.renumber();
        return true;
    };
    w.ChooseDrillTools();
}

// Select All, then Panelization with the dialog's "Number of copies" as it
// opens (2 x 2), applied and closed.
inline void PaneliseWithTheDialogsDefaults(TFormCNC& w) {
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<TFormCloning*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            dialog->findChild<QTabWidget*>("TntPageControlMode")->setCurrentIndex(1);  // "Number of copies"
            dialog->findChild<QToolButton*>("TntSpeedButtonApply")->click();
            dialog->findChild<QToolButton*>("TntSpeedButtonCancel")->click();
        }
    });
    w.SelectAll2Click();
    w.findChild<QAction*>("Panelization1")->trigger();
    QCoreApplication::processEvents();
}

// The programs written on entering CNC mode into `folder`, by file name.
inline std::map<std::string, std::string> ExportOnEnteringCncMode(TFormCNC& w, const std::filesystem::path& folder) {
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    std::map<std::string, std::string> programs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        programs[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return programs;
}

// The outline's box as drawn (its 0.1 mm line), in the files' frame.
struct PanelBoxInch {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline PanelBoxInch PanelBoardOutline() {
    return {99.95 / 25.4, -110.05 / 25.4, 180.05 / 25.4, -49.95 / 25.4};
}

inline bool BoxesMeet(const PanelBoxInch& a, const PanelBoxInch& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

struct BoardHole {
    double x = 0, y = 0, d = 0;
};

// The fixture's drill file read here: inch, decimal, no slots.
inline std::vector<BoardHole> PanelBoardHoles() {
    std::ifstream in(PanelBoardFile("board.drl"));
    std::map<int, double> sizes;
    std::vector<BoardHole> holes;
    double current = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1 && line[0] == 'T') {
            const size_t c = line.find('C');
            const int tool = std::atoi(line.c_str() + 1);
            if (c != std::string::npos)
                sizes[tool] = std::atof(line.c_str() + c + 1);
            else
                current = sizes[tool];
        } else if (line.size() > 1 && line[0] == 'X') {
            const size_t y = line.find('Y');
            holes.push_back({std::atof(line.c_str() + 1), std::atof(line.c_str() + y + 1), current});
        }
    }
    return holes;
}

// A drill position as rs274 reads the program: where a feed goes down
// below the surface, and the tool then in the spindle.
struct Plunge {
    double x = 0, y = 0;
    int tool = 0;
};

// rs274's reading of a program text; a tool table T0 ... T99 of its own.
inline ReferenceRun ReadWithRs274(const std::string& rs274, const std::string& text,
                                  const std::filesystem::path& folder) {
    const std::filesystem::path program = folder / "read.ngc", table = folder / "tools.tbl";
    WriteFileBytes(program, text);
    {
        std::ofstream out(table);
        for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    ReferenceRun run;
    if (!RunRs274(rs274, program.string(), &run, table.string())) run.refused = true;
    return run;
}

inline std::vector<Plunge> Plunges(const std::string& rs274, const std::string& text,
                                   const std::filesystem::path& folder) {
    const ReferenceRun run = ReadWithRs274(rs274, text, folder);
    std::vector<Plunge> plunges;
    if (run.refused) return plunges;
    double z = 1e9;
    for (const ReferenceMove& move : run.moves) {
        if (move.kind == 'F' && move.z < -1e-4 && move.z < z - 1e-6) plunges.push_back({move.x, move.y, move.tool});
        z = move.z;
    }
    return plunges;
}

// The shift that takes every fixture hole to one of the plunges, from
// their lowest corners; false when some hole is not there.
inline bool ShiftOfHoles(const std::vector<BoardHole>& holes, const std::vector<Plunge>& plunges, double& dx,
                         double& dy) {
    if (holes.empty() || plunges.empty()) return false;
    double hx = 1e9, hy = 1e9, px = 1e9, py = 1e9;
    for (const BoardHole& h : holes) hx = std::min(hx, h.x), hy = std::min(hy, h.y);
    for (const Plunge& p : plunges) px = std::min(px, p.x), py = std::min(py, p.y);
    dx = px - hx, dy = py - hy;
    for (const BoardHole& h : holes)
        if (std::none_of(plunges.begin(), plunges.end(),
                         [&](const Plunge& p) { return std::hypot(p.x - h.x - dx, p.y - h.y - dy) < 1e-4; }))
            return false;
    return true;
}

// Copies of the fixture at cells (i, j), 0 <= i < countA, 0 <= j < countB,
// moved by (tx + i x pitchA, ty + j x pitchB): the placement (tx, ty) that
// matches the most plunges, each plunge matched once.
struct GridMatch {
    bool found = false;  // every hole of every copy is there
    size_t matched = 0;
    double tx = 0, ty = 0;
    std::vector<Plunge> unmatched;
    std::vector<double> diameters;  // per plunge; 0 for an unmatched one
};

// `near`: how far a plunge may lie from its hole.
inline GridMatch MatchGridAt(const std::vector<BoardHole>& holes, const std::vector<Plunge>& plunges, int countA,
                             int countB, double pitchA, double pitchB, double tx, double ty, double near = 1e-4) {
    GridMatch match;
    match.tx = tx, match.ty = ty;
    match.diameters.assign(plunges.size(), 0);
    std::vector<bool> used(plunges.size());
    size_t missing = 0;
    for (int i = 0; i < countA; ++i)
        for (int j = 0; j < countB; ++j)
            for (const BoardHole& h : holes) {
                const double x = h.x + tx + i * pitchA, y = h.y + ty + j * pitchB;
                bool hit = false;
                for (size_t k = 0; k < plunges.size() && !hit; ++k) {
                    if (used[k] || std::hypot(plunges[k].x - x, plunges[k].y - y) >= near) continue;
                    used[k] = hit = true;
                    match.diameters[k] = h.d;
                    ++match.matched;
                }
                if (!hit) ++missing;
            }
    for (size_t k = 0; k < plunges.size(); ++k)
        if (!used[k]) match.unmatched.push_back(plunges[k]);
    match.found = missing == 0;
    return match;
}

inline GridMatch MatchGrid(const std::vector<BoardHole>& holes, const std::vector<Plunge>& plunges, int countA,
                           int countB, double pitchA, double pitchB, double near = 1e-4) {
    GridMatch best;
    if (holes.empty()) return best;
    // Cell (0, 0) is the lowest and leftmost copy: its first hole is one of
    // the plunges.
    for (const Plunge& p : plunges) {
        GridMatch match =
            MatchGridAt(holes, plunges, countA, countB, pitchA, pitchB, p.x - holes[0].x, p.y - holes[0].y, near);
        if (match.matched > best.matched) best = std::move(match);
        if (best.found) break;
    }
    return best;
}

// The box of the copies' outlines.
inline PanelBoxInch CellsBox(const GridMatch& grid, int countA, int countB, double pitchA, double pitchB) {
    const PanelBoxInch o = PanelBoardOutline();
    return {o.x0 + grid.tx, o.y0 + grid.ty, o.x1 + grid.tx + (countA - 1) * pitchA,
            o.y1 + grid.ty + (countB - 1) * pitchB};
}

// The boxes of a cut program's contours as rs274 reads it: the feeds and
// arcs between two traverses, arcs by their end points and their circle's
// extreme points they pass; a contour cut again at the next depth counts
// once.
inline std::vector<PanelBoxInch> CutContourBoxes(const std::string& rs274, const std::string& text,
                                                 const std::filesystem::path& folder) {
    const ReferenceRun run = ReadWithRs274(rs274, text, folder);
    std::vector<PanelBoxInch> boxes;
    if (run.refused) return boxes;
    bool open = false;
    PanelBoxInch box;
    double x = 0, y = 0;
    auto add = [&](double px, double py) {
        box = {std::min(box.x0, px), std::min(box.y0, py), std::max(box.x1, px), std::max(box.y1, py)};
    };
    auto close = [&] {
        if (!open) return;
        open = false;
        for (const PanelBoxInch& b : boxes)
            if (std::abs(b.x0 - box.x0) < 1e-3 && std::abs(b.y0 - box.y0) < 1e-3 && std::abs(b.x1 - box.x1) < 1e-3 &&
                std::abs(b.y1 - box.y1) < 1e-3)
                return;
        boxes.push_back(box);
    };
    for (const ReferenceMove& move : run.moves) {
        if (move.kind == 'T' || (move.kind != 'A' && std::abs(move.x - x) < 1e-9 && std::abs(move.y - y) < 1e-9)) {
            if (move.kind == 'T') close();
            x = move.x, y = move.y;
            continue;
        }
        if (!open) {
            open = true;
            box = {x, y, x, y};
        }
        add(move.x, move.y);
        if (move.kind == 'A' && move.plane == 1) {
            // The circle's extreme points the arc passes.
            const double r = std::hypot(x - move.cx, y - move.cy);
            const double a0 = std::atan2(y - move.cy, x - move.cx), a1 = std::atan2(move.y - move.cy, move.x - move.cx);
            for (int q = 0; q < 4; ++q) {
                const double a = q * M_PI / 2;
                double from = a0, to = a1;
                if (move.turn < 0) std::swap(from, to);
                auto norm = [](double v) { return std::fmod(std::fmod(v, 2 * M_PI) + 2 * M_PI, 2 * M_PI); };
                if (norm(a - from) <= norm(to - from) || std::abs(move.turn) > 1)
                    add(move.cx + r * std::cos(a), move.cy + r * std::sin(a));
            }
        }
        x = move.x, y = move.y;
    }
    close();
    return boxes;
}

}  // namespace mivra::test
