// Every standard and stencil-design symbol, with corner, end-style and own
// rotation variants, at every orientation code (8 and 9 at 30 degrees), in
// inch and millimetre jobs: written by mvtool odb-symbol (run in-process),
// rendered at 4,000 dpi by gerbv and by our own Gerber reader.  Both renders
// must cover the area of the symbol as its ODB++ definition gives it
// (formulas, or the shape built with Clipper 6.4.2) within 1 %, lie in the
// box of the shape turned as the code says, agree with each other except
// within one dot of an edge, and gerbv must not complain about an aperture
// or a macro.
//
// Cost: mvtool runs in this process; gerbv once for the ten files of a
// symbol and unit, each in a cell just large enough for the symbol at any
// turn (a gerbv picture costs in the number of files times its size); a
// millimetre file written exactly as its inch twin is not rendered again.
// Up to four threads take the symbols in turn.

#include <gtest/gtest.h>
#include <stdio.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/gerber/CNCGerber.h"
#include "tests/odbpp/InProcessCommand.h"
#include "tests/odbpp/SymbolReference.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"
#include "tools/mvtool/Commands.h"

namespace mivra::test {
namespace {

namespace ref = reference;
using ref::Paths;

constexpr double kDpi = 4000;
constexpr double kDot = 1 / kDpi;
constexpr int kCodes = 10;
constexpr double kAngle = 30;  // of codes 8 and 9
// A sharp tip narrower than a dot over its last dots may be left out.
constexpr double kBoxSlackDots = 3;
constexpr int kColumns = 5;  // cells of a gerbv picture

struct Shape {
    Paths polygons;
    double area;  // square inches
};

Shape Built(const Paths& polygons) {
    return {polygons, ref::Area(polygons)};
}

Shape WithArea(const Paths& polygons, double area) {
    return {polygons, area};
}

struct SymbolCase {
    const char* name;  // lengths in mils between braces
    std::function<Shape()> shape;
};

const double kPi = ref::kPi;

// Dimensions in mils; areas from formulas where the shape has one.
const std::vector<SymbolCase>& Cases() {
    using namespace reference;
    static const std::vector<SymbolCase> cases = {
        {"rect{100}x{60}", [] { return WithArea(Rect(0, 0, 0.1, 0.06), 0.006); }},
        {"rect{100}x{60}xr{15}", [] { return WithArea(CornerRect(0.1, 0.06, 0.015, 0), 0.006 - (4 - kPi) * 225e-6); }},
        {"rect{100}x{60}xr{15}x13",
         [] { return WithArea(CornerRect(0.1, 0.06, 0.015, 13), 0.006 - 2 * (1 - kPi / 4) * 225e-6); }},
        {"rect{100}x{60}xc{15}x24", [] { return WithArea(CornerRect(0.1, 0.06, 0.015, 24, true), 0.006 - 225e-6); }},
        {"rect{100}x{60}_30", [] { return WithArea(Turned(Rect(0, 0, 0.1, 0.06), 30), 0.006); }},
        {"s{80}", [] { return WithArea(Rect(0, 0, 0.08, 0.08), 0.0064); }},
        {"r{100}", [] { return WithArea(Circle(0, 0, 0.05), kPi * 0.0025); }},
        {"oval{100}x{50}", [] { return WithArea(Stadium(0, 0, 0.1, 0.05), 0.05 * 0.05 + kPi * 0.025 * 0.025); }},
        {"oval{50}x{100}", [] { return WithArea(Stadium(0, 0, 0.05, 0.1), 0.05 * 0.05 + kPi * 0.025 * 0.025); }},
        {"donut_r{100}x{60}",
         [] { return WithArea(Minus(Circle(0, 0, 0.05), Circle(0, 0, 0.03)), kPi * (0.0025 - 0.0009)); }},
        {"oct{100}x{80}x{25}",
         [] {
             return WithArea(Polygon({{-0.05, 0.015},
                                      {-0.025, 0.04},
                                      {0.025, 0.04},
                                      {0.05, 0.015},
                                      {0.05, -0.015},
                                      {0.025, -0.04},
                                      {-0.025, -0.04},
                                      {-0.05, -0.015}}),
                             0.008 - 2 * 0.025 * 0.025);
         }},
        {"di{100}x{60}",
         [] {
             return WithArea(Polygon({{-0.05, 0}, {0, -0.03}, {0.05, 0}, {0, 0.03}}), 0.003);
         }},
        {"donut_s{100}x{60}", [] { return WithArea(Minus(Rect(0, 0, 0.1, 0.1), Rect(0, 0, 0.06, 0.06)), 0.0064); }},
        {"donut_s{100}x{60}xr{20}x14",
         [] {
             return WithArea(Minus(CornerRect(0.1, 0.1, 0.02, 14), Rect(0, 0, 0.06, 0.06)),
                             0.0064 - 2 * (1 - kPi / 4) * 0.0004);
         }},
        {"tri{100}x{80}",
         [] {
             return WithArea(Polygon({{-0.05, -0.04}, {0.05, -0.04}, {0, 0.04}}), 0.004);
         }},
        {"donut_sr{100}x{60}",
         [] { return WithArea(Minus(Rect(0, 0, 0.1, 0.1), Circle(0, 0, 0.03)), 0.01 - kPi * 0.0009); }},
        {"donut_rc{100}x{70}x{15}",
         [] { return WithArea(Minus(Rect(0, 0, 0.1, 0.07), Rect(0, 0, 0.07, 0.04)), 0.007 - 0.0028); }},
        {"donut_rc{100}x{70}x{15}xr{25}x13",
         [] { return Built(Minus(CornerRect(0.1, 0.07, 0.025, 13), CornerRect(0.07, 0.04, 0.01, 13))); }},
        {"donut_o{100}x{60}x{15}",
         [] {
             return WithArea(Minus(Stadium(0, 0, 0.1, 0.06), Stadium(0, 0, 0.07, 0.03)),
                             0.04 * 0.06 + kPi * 0.0009 - (0.04 * 0.03 + kPi * 0.000225));
         }},
        {"hex_l{100}x{70}x{25}",
         [] {
             return WithArea(
                 Polygon({{-0.025, 0.035}, {0.025, 0.035}, {0.05, 0}, {0.025, -0.035}, {-0.025, -0.035}, {-0.05, 0}}),
                 0.007 - 0.025 * 0.07);
         }},
        {"hex_s{70}x{100}x{25}",
         [] {
             return WithArea(
                 Polygon({{0, 0.05}, {0.035, 0.025}, {0.035, -0.025}, {0, -0.05}, {-0.035, -0.025}, {-0.035, 0.025}}),
                 0.007 - 0.025 * 0.07);
         }},
        {"oval_h{100}x{60}",
         [] {
             return WithArea(
                 Union({Rect(-0.015, 0, 0.07, 0.06), Intersect(Circle(0.02, 0, 0.03), Rect(0.035, 0, 0.03, 0.06))}),
                 0.07 * 0.06 + kPi * 0.0009 / 2);
         }},
        {"el{100}x{60}", [] { return WithArea(Ellipse(0, 0, 0.05, 0.03), kPi * 0.05 * 0.03); }},
        {"thr{100}x{60}x45x4x{12}", [] { return Built(RoundedRing(0.1, 0.06, 45, 4, 0.012)); }},
        {"thr{100}x{70}x30x3x{10}", [] { return Built(RoundedRing(0.1, 0.07, 30, 3, 0.01)); }},
        {"ths{100}x{60}x45x4x{12}",
         [] { return Built(Minus(Minus(Circle(0, 0, 0.05), Circle(0, 0, 0.03)), Spokes(45, 4, 0.012))); }},
        {"ths{100}x{70}x30x3x{10}",
         [] { return Built(Minus(Minus(Circle(0, 0, 0.05), Circle(0, 0, 0.035)), Spokes(30, 3, 0.01))); }},
        {"s_ths{100}x{70}x45x4x{12}",
         [] { return Built(Minus(Minus(Rect(0, 0, 0.1, 0.1), Rect(0, 0, 0.07, 0.07)), Spokes(45, 4, 0.012))); }},
        {"s_ths{100}x{70}x0x4x{12}xr{25}x13",
         [] {
             return Built(
                 Minus(Minus(CornerRect(0.1, 0.1, 0.025, 13), CornerRect(0.07, 0.07, 0.01, 13)), Spokes(0, 4, 0.012)));
         }},
        {"s_tho{100}x{70}x45x4x{12}", [] { return Built(OpenBars(0.1, 0.1, 0.07, 0.07, 0.012, false)); }},
        {"s_thr{100}x{70}x45x4x{12}", [] { return Built(OpenBars(0.1, 0.1, 0.07, 0.07, 0.012, true)); }},
        {"sr_ths{100}x{70}x45x4x{12}",
         [] { return Built(Minus(Minus(Rect(0, 0, 0.1, 0.1), Circle(0, 0, 0.035)), Spokes(45, 4, 0.012))); }},
        // The rectangle's spokes start at the middle of its end squares.
        {"rc_ths{120}x{70}x0x4x{12}x{15}",
         [] {
             const Paths spokes = Union({Bar(0.025, 0, 0, 1, 0.012), Bar(0, 0, 90, 1, 0.012),
                                         Bar(-0.025, 0, 180, 1, 0.012), Bar(0, 0, 270, 1, 0.012)});
             return Built(Minus(Minus(Rect(0, 0, 0.12, 0.07), Rect(0, 0, 0.09, 0.04)), spokes));
         }},
        {"rc_ths{120}x{70}x45x4x{12}x{15}xr{25}x13",
         [] {
             const Paths spokes = Union({Bar(0.025, 0, 45, 1, 0.012), Bar(-0.025, 0, 135, 1, 0.012),
                                         Bar(-0.025, 0, 225, 1, 0.012), Bar(0.025, 0, 315, 1, 0.012)});
             return Built(Minus(Minus(CornerRect(0.12, 0.07, 0.025, 13), CornerRect(0.09, 0.04, 0.01, 13)), spokes));
         }},
        {"rc_tho{120}x{70}x0x4x{12}x{15}", [] { return Built(OpenBars(0.12, 0.07, 0.09, 0.04, 0.012, false)); }},
        {"o_ths{120}x{70}x0x4x{12}x{15}",
         [] {
             const Paths spokes = Union({Bar(0.025, 0, 0, 1, 0.012), Bar(0, 0, 90, 1, 0.012),
                                         Bar(-0.025, 0, 180, 1, 0.012), Bar(0, 0, 270, 1, 0.012)});
             return Built(Minus(Minus(Stadium(0, 0, 0.12, 0.07), Stadium(0, 0, 0.09, 0.04)), spokes));
         }},
        {"oblong_ths{120}x{70}x45x4x{12}x{15}xr",
         [] {
             return Built(Minus(Minus(Stadium(0, 0, 0.12, 0.07), Stadium(0, 0, 0.09, 0.04)), Spokes(45, 4, 0.012)));
         }},
        {"oblong_ths{120}x{70}x0x2x{12}x{15}xs",
         [] { return Built(Minus(Minus(Rect(0, 0, 0.12, 0.07), Rect(0, 0, 0.09, 0.04)), Spokes(0, 2, 0.012))); }},
        // Stencil-design symbols: fillets of one radius are the opening (convex
        // corners) and closing (concave corners) by that radius.
        {"hplate{100}x{60}x{30}xra{10}xro{10}",
         [] {
             return Built(
                 Opening(Polygon({{-0.05, -0.03}, {0.02, -0.03}, {0.05, 0}, {0.02, 0.03}, {-0.05, 0.03}}), 0.01));
         }},
        {"hplate{100}x{60}x{100}",
         [] {
             return WithArea(Polygon({{-0.05, -0.03}, {0.05, 0}, {-0.05, 0.03}}), 0.003);
         }},
        {"rhplate{100}x{60}x{25}xra{8}",
         [] {
             return Built(
                 Opening(Polygon({{-0.05, -0.03}, {0.05, -0.03}, {0.025, 0}, {0.05, 0.03}, {-0.05, 0.03}}), 0.008));
         }},
        {"fhplate{100}x{60}x{20}x{12}xra{8}xro{8}",
         [] {
             return Built(Opening(
                 Polygon({{-0.05, -0.03}, {0.03, -0.03}, {0.05, -0.018}, {0.05, 0.018}, {0.03, 0.03}, {-0.05, 0.03}}),
                 0.008));
         }},
        // Lobes of radius (H - q)/4 at the right, a notch of diameter q between them.
        {"radhplate{100}x{60}x{20}xra{10}",
         [] {
             // The plate to x0 = 0.04 with its left corners rounded.
             const Paths body = Union({Opening(Rect(-0.005, 0, 0.09, 0.06), 0.01), Rect(0.01, 0, 0.06, 0.06)});
             return Built(
                 Minus(Union({body, Circle(0.04, -0.02, 0.01), Circle(0.04, 0.02, 0.01)}), Circle(0.04, 0, 0.01)));
         }},
        // The right side is the arc through (a - q, ±b) and (a, 0).
        {"dshape{100}x{60}x{25}xra{10}",
         [] {
             const double q = 0.025, b = 0.03, rc = (q * q + b * b) / (2 * q);
             // The plate to a - q = 0.025 with its left corners rounded.
             const Paths body = Union({Opening(Rect(-0.0125, 0, 0.075, 0.06), 0.01), Rect(0.0, 0, 0.05, 0.06)});
             return Built(Union({body, Intersect(Circle(0.05 - rc, 0, rc), Rect(0.0375, 0, 0.025, 0.06))}));
         }},
        {"cross{110}x{90}x{25}x{30}x30x60xsxra{6}",
         [] {
             // Crossing at 30 % and 60 %: the vertical bar at x -0.016, the horizontal at y 0.0065.
             const Paths bars = Union({Rect(0, 0.0065, 0.11, 0.025), Rect(-0.016, 0, 0.03, 0.09)});
             return Built(Closing(Opening(bars, 0.006), 0.006));
         }},
        {"cross{110}x{90}x{25}x{30}x50x50xrxra{8}",
         [] {
             const Paths bars = Union({Stadium(0, 0, 0.11, 0.025), Stadium(0, 0, 0.03, 0.09)});
             return Built(Closing(bars, 0.008));
         }},
        {"dogbone{110}x{90}x{25}x{30}x40xsxra{8}",
         [] {
             const Paths bars =
                 Union({Rect(0, -0.0325, 0.11, 0.025), Rect(0, 0.0325, 0.11, 0.025), Rect(-0.008, 0, 0.03, 0.065)});
             return Built(Closing(Opening(bars, 0.008), 0.008));
         }},
        {"dogbone{110}x{90}x{25}x{30}x50xr",
         [] {
             return Built(
                 Union({Stadium(0, -0.0325, 0.11, 0.025), Stadium(0, 0.0325, 0.11, 0.025), Rect(0, 0, 0.03, 0.065)}));
         }},
        {"dpack{110}x{80}x{10}x{15}x3x2xra{8}",
         [] {
             Paths pads;
             for (int row = 0; row < 2; ++row)
                 for (int column = 0; column < 3; ++column) {
                     const Paths pad =
                         Opening(Rect(-0.04 + column * 0.04, -0.02375 + row * 0.0475, 0.03, 0.0325), 0.008);
                     pads.insert(pads.end(), pad.begin(), pad.end());
                 }
             return WithArea(pads, 6 * (0.03 * 0.0325 - (4 - kPi) * 64e-6));
         }},
    };
    return cases;
}

// The name with its lengths in mils, or in micrometres for a millimetre job.
std::string NameIn(const char* pattern, bool millimetres) {
    std::string name;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '{') {
            name += *p;
            continue;
        }
        const char* end = std::strchr(p, '}');
        const double mils = std::stod(std::string(p + 1, end));
        char number[32];
        std::snprintf(number, sizeof number, "%g", millimetres ? mils * 25.4 : mils);
        name += number;
        p = end;
    }
    return name;
}

// mvtool odb-symbol in this process: its exit code and output lines.
int RunOdbSymbol(const std::vector<std::string>& arguments, std::string& output) {
    return RunInProcess(OdbSymbolCommand, arguments, output);
}

struct Cell {
    const char* name;
    std::string file;
    int code;
    bool millimetres;
};

struct Outcome {
    std::vector<std::string> failures;
    int cells = 0;
    int sameAsInch = 0;         // millimetre files written exactly as their inch twins
    double worstAreaError = 0;  // relative
};

std::string Describe(const std::string& name, const Cell& cell) {
    std::ostringstream text;
    text << name << " (" << (cell.millimetres ? "mm" : "inch") << ") at code " << cell.code;
    return text.str();
}

// The copper of a picture: its dots and their box (inclusive).
struct Copper {
    int64_t dots = 0;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
};

Copper Measure(const CopperGrid& grid) {
    Copper copper;
    for (int y = 0; y < grid.height; ++y) {
        const uint8_t* row = grid.cells.data() + static_cast<size_t>(y) * grid.width;
        for (int x = 0; x < grid.width; ++x) {
            if (!row[x]) continue;
            ++copper.dots;
            copper.x0 = std::min(copper.x0, x), copper.x1 = std::max(copper.x1, x);
            copper.y0 = std::min(copper.y0, y), copper.y1 = std::max(copper.y1, y);
        }
    }
    return copper;
}

// The area of the copper within 1 % of the shape's, its box that of the
// shape turned as the code says (in dots of the cell, y down).
void CheckCopper(const CopperGrid& grid, double area, const ref::Box& box, double halfCell, const std::string& what,
                 Outcome& outcome) {
    const Copper copper = Measure(grid);
    const double covered = static_cast<double>(copper.dots) * kDot * kDot;
    const double error = std::fabs(covered - area) / area;
    outcome.worstAreaError = std::max(outcome.worstAreaError, error);
    if (error > 0.01) {
        std::ostringstream text;
        text << what << ": area " << covered << " square inches, the shape's " << area;
        outcome.failures.push_back(text.str());
    }
    const double expected[4] = {
        std::ceil((box.minX + halfCell) * kDpi - 0.5), std::ceil((halfCell - box.maxY) * kDpi - 0.5),
        std::floor((box.maxX + halfCell) * kDpi - 0.5), std::floor((halfCell - box.minY) * kDpi - 0.5)};
    const int found[4] = {copper.x0, copper.y0, copper.x1, copper.y1};
    for (int i = 0; i < 4; ++i)
        if (std::fabs(found[i] - expected[i]) > kBoxSlackDots) {
            std::ostringstream text;
            text << what << ": box edge " << i << " at dot " << found[i] << ", the shape's at " << expected[i];
            outcome.failures.push_back(text.str());
            return;
        }
}

// Our reader's picture of the file in the frame, copper as 1.
CopperGrid OwnGrid(const std::string& file, const Frame& frame, double dpi) {
    CopperGrid grid = RenderOwn(file, frame, dpi);
    for (uint8_t& cell : grid.cells) cell = !cell;  // the drawing sets copper dots, read as clear
    return grid;
}

bool Complains(const std::string& messages) {
    static const std::regex complaint("aperture|macro|unknown|undefined", std::regex::icase);
    return std::regex_search(messages, complaint);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture of white copper on black read into a grid, thresholded at half grey.
CopperGrid ReadPicture(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_Grayscale8);
    CopperGrid grid{image.width(), image.height(),
                    std::vector<uint8_t>(static_cast<size_t>(image.width()) * image.height())};
    for (int y = 0; y < grid.height; ++y) {
        const uchar* row = image.constScanLine(y);
        uint8_t* cells = grid.cells.data() + static_cast<size_t>(y) * grid.width;
        for (int x = 0; x < grid.width; ++x) cells[x] = row[x] >= 128;
    }
    return grid;
}

// The square of `size` dots from (x0, y0).
CopperGrid Crop(const CopperGrid& grid, int x0, int y0, int size) {
    CopperGrid cell{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size)};
    for (int y = 0; y < size; ++y)
        std::copy_n(grid.cells.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y0 + y) * grid.width + x0), size,
                    cell.cells.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * size));
    return cell;
}

void CheckCell(const Shape& shape, const Cell& cell, const CopperGrid& gerbv, double halfCell, Outcome& outcome) {
    const std::string what = Describe(cell.name, cell);
    const CopperGrid ours = OwnGrid(cell.file, Frame{-halfCell, -halfCell, 2 * halfCell, 2 * halfCell}, kDpi);
    if (ours.width == 0) {
        outcome.failures.push_back(what + ": our reader did not render it");
        return;
    }
    const ref::Box box = ref::OrientedBox(shape.polygons, cell.code, kAngle);
    CheckCopper(gerbv, shape.area, box, halfCell, what + " by gerbv", outcome);
    CheckCopper(ours, shape.area, box, halfCell, what + " by our renderer", outcome);
    // Over gerbv's cell: our picture's rows are whole words wide.
    if (const FarDifference d = DifferingAwayFromEdges(gerbv, ours, gerbv.width, gerbv.height); d.count) {
        std::ostringstream text;
        text << what << ": " << d.count << " dots differ from gerbv's away from the edges, first at (" << d.firstX
             << ", " << d.firstY << ")";
        outcome.failures.push_back(text.str());
    }
    ++outcome.cells;
}

// The cells rendered by one gerbv run, each file in its own cell of one
// picture (a project file moves each), then checked one by one.
void CheckCells(const Shape& shape, const std::vector<Cell>& cells, double halfCell,
                const std::filesystem::path& folder, Outcome& outcome) {
    if (cells.empty()) return;
    const double cellSize = 2 * halfCell;
    const int cellDots = static_cast<int>(std::lround(cellSize * kDpi));
    const int rows = (static_cast<int>(cells.size()) + kColumns - 1) / kColumns;
    std::ostringstream project;
    project << std::fixed << std::setprecision(8) << "(gerbv-file-version! \"2.0A\")\n";
    for (size_t i = 0; i < cells.size(); ++i)
        project << "(define-layer! " << i << " (cons 'filename \"" << cells[i].file
                << "\")(cons 'visible #t)(cons 'color #(65535 65535 65535))(cons 'translate #("
                << (static_cast<double>(i % kColumns) * cellSize + halfCell) << " "
                << (static_cast<double>(i / kColumns) * cellSize + halfCell) << ")))\n";
    const std::filesystem::path projectFile = folder / "cells.gvp", picture = folder / "cells.png";
    std::ofstream(projectFile) << project.str();
    char window[160];
    std::snprintf(window, sizeof window, "-O 0x0 -W %.6fx%.6f", kColumns * cellSize, rows * cellSize);
    const CommandResult run =
        RunCommand("timeout 300 gerbv -x png -B 0 -D 4000 " + std::string(window) + " -b '#000000' -o " +
                   Quoted(picture.string()) + " -p " + Quoted(projectFile.string()) + " 2>&1");
    const CopperGrid all = run.exitCode == 0 ? ReadPicture(picture.string()) : CopperGrid{};
    if (all.width != kColumns * cellDots || all.height != rows * cellDots || Complains(run.output)) {
        outcome.failures.push_back(std::string(cells[0].name) + ": gerbv gave a picture of " +
                                   std::to_string(all.width) + " x " + std::to_string(all.height) + " (exit " +
                                   std::to_string(run.exitCode) + ") and said: " + run.output);
        return;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        const int column = static_cast<int>(i) % kColumns, row = static_cast<int>(i) / kColumns;
        CheckCell(shape, cells[i], Crop(all, column * cellDots, (rows - 1 - row) * cellDots, cellDots), halfCell,
                  outcome);
    }
}

void CheckSymbol(const SymbolCase& symbol, const std::filesystem::path& folder, Outcome& outcome) {
    const Shape shape = symbol.shape();
    // A square cell holds the shape at any turn with a margin; half a cell
    // is a whole number of dots.
    double reach = 0;
    for (const ClipperLib::Path& path : shape.polygons)
        for (const ClipperLib::IntPoint& p : path)
            reach =
                std::max(reach, std::hypot(static_cast<double>(p.X), static_cast<double>(p.Y)) / ref::kUnitsPerInch);
    const double halfCell = std::ceil((reach + 0.003) * kDpi) * kDot;
    std::string inchTexts[kCodes];
    for (int unit = 0; unit < 2; ++unit) {
        const bool millimetres = unit == 1;
        const std::string name = NameIn(symbol.name, millimetres);
        std::vector<Cell> cells;
        for (int code = 0; code < kCodes; ++code) {
            const Cell cell{symbol.name, (folder / (std::to_string(unit * kCodes + code) + ".gbr")).string(), code,
                            millimetres};
            std::vector<std::string> arguments = {name, cell.file, "--orient", std::to_string(code)};
            if (millimetres) arguments.push_back("--mm");
            if (code >= 8) arguments.insert(arguments.end(), {"--angle", "30"});
            std::string output;
            if (RunOdbSymbol(arguments, output) != 0 || output.find("diagnostic") != std::string::npos) {
                outcome.failures.push_back(Describe(symbol.name, cell) + ": odb-symbol said " + output);
                continue;
            }
            const std::string text = FileText(cell.file);
            if (!millimetres) {
                inchTexts[code] = text;
            } else if (text == inchTexts[code]) {
                // The very text of the inch file: the same pictures.
                ++outcome.sameAsInch;
                ++outcome.cells;
                continue;
            }
            cells.push_back(cell);
        }
        CheckCells(shape, cells, halfCell, folder, outcome);
    }
}

TEST(SymbolRender, ReferenceShapesHaveTheirFormulaAreas) {
    // The shapes the test builds agree with the formulas it states.
    for (const SymbolCase& symbol : Cases()) {
        const Shape shape = symbol.shape();
        EXPECT_NEAR(ref::Area(shape.polygons), shape.area, shape.area * 1e-3) << symbol.name;
        EXPECT_GT(shape.area, 0) << symbol.name;
    }
}

TEST(SymbolRender, EverySymbolAtEveryOrientationAsGerbvAndOurRendererSeeIt) {
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv is not installed (scripts/install-deps.sh --test)";
    TestEnvironment env;
    const std::vector<SymbolCase>& cases = Cases();
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<size_t> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();) {
                const std::filesystem::path folder = env.root() / ("symbol" + std::to_string(i));
                std::filesystem::create_directories(folder);
                CheckSymbol(cases[i], folder, outcomes[i]);
                std::filesystem::remove_all(folder);
            }
        });
    for (std::thread& thread : threads) thread.join();
    int cells = 0, sameAsInch = 0;
    double worst = 0;
    for (const Outcome& outcome : outcomes) {
        cells += outcome.cells;
        sameAsInch += outcome.sameAsInch;
        worst = std::max(worst, outcome.worstAreaError);
        for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
    }
    EXPECT_EQ(cells, static_cast<int>(cases.size()) * 2 * kCodes);
    RecordProperty("worst_area_error_percent", std::to_string(worst * 100));
    std::printf(
        "%d symbol files checked (%d millimetre files written as their inch twins); largest area "
        "difference %.3f %%\n",
        cells, sameAsInch, worst * 100);
}

// A hole not smaller than the pad: written as it stands, and our reader
// takes the aperture (as a pad without a hole).
TEST(SymbolRender, DonutWithHoleNotSmallerThanThePadIsRead) {
    TestEnvironment env;
    for (const char* name : {"donut_r100x100", "donut_r100x120"}) {
        const std::string file = (env.root() / (std::string(name) + ".gbr")).string();
        std::string output;
        ASSERT_EQ(RunOdbSymbol({name, file}, output), 0) << output;
        const CopperGrid ours = OwnGrid(file, Frame{-0.1, -0.1, 0.2, 0.2}, 1000);
        ASSERT_GT(ours.width, 0) << name;
        EXPECT_NEAR(static_cast<double>(ours.Count()) * 1e-6, kPi * 0.0025, kPi * 0.0025 * 0.02) << name;
    }
}

}  // namespace
}  // namespace mivra::test
