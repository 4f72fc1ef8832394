#pragma once
// A small ODB++ job written by the tests: matrix, misc/info, one step "pcb"
// with its header and profile, EDA data, the standard font, and layer
// folders of each kind the step conversion tells apart.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/odbpp/OdbTestFiles.h"

namespace mivra::test {

inline std::string MatrixLayerBlock(int row, const char* type, const char* name) {
    return "LAYER {\n    ROW=" + std::to_string(row) + "\n    CONTEXT=BOARD\n    TYPE=" + type + "\n    NAME=" + name +
           "\n    POLARITY=POSITIVE\n    START_NAME=\n    END_NAME=\n}\n\n";
}

// A standard font of our own: cells 0.3 wide and high, capitals and digits
// 0.2 wide from Y 0 to 0.3, "g" reaching down to -0.1, "." a stroke of no
// length; strokes 0.012 inch wide.
inline std::string FixtureStandardFont() {
    struct Glyph {
        char c;
        std::vector<std::array<double, 4>> strokes;
    };
    const Glyph glyphs[] = {
        {'A', {{0, 0, 0.1, 0.3}, {0.1, 0.3, 0.2, 0}, {0.05, 0.15, 0.15, 0.15}}},
        {'B',
         {{0, 0, 0, 0.3},
          {0, 0.3, 0.15, 0.3},
          {0.15, 0.3, 0.15, 0.15},
          {0, 0.15, 0.2, 0.15},
          {0.2, 0.15, 0.2, 0},
          {0.2, 0, 0, 0}}},
        {'F', {{0, 0, 0, 0.3}, {0, 0.3, 0.2, 0.3}, {0, 0.15, 0.15, 0.15}}},
        {'H', {{0, 0, 0, 0.3}, {0.2, 0, 0.2, 0.3}, {0, 0.15, 0.2, 0.15}}},
        {'M', {{0, 0, 0, 0.3}, {0, 0.3, 0.1, 0.15}, {0.1, 0.15, 0.2, 0.3}, {0.2, 0.3, 0.2, 0}}},
        {'1', {{0.1, 0, 0.1, 0.3}, {0.1, 0.3, 0.05, 0.25}}},
        {'2', {{0, 0.3, 0.2, 0.3}, {0.2, 0.3, 0.2, 0.15}, {0.2, 0.15, 0, 0.15}, {0, 0.15, 0, 0}, {0, 0, 0.2, 0}}},
        {'3', {{0, 0.3, 0.2, 0.3}, {0.2, 0.3, 0.2, 0}, {0.2, 0, 0, 0}, {0.05, 0.15, 0.2, 0.15}}},
        {'4', {{0, 0.3, 0, 0.15}, {0, 0.15, 0.2, 0.15}, {0.15, 0.3, 0.15, 0}}},
        {'5', {{0.2, 0.3, 0, 0.3}, {0, 0.3, 0, 0.15}, {0, 0.15, 0.2, 0.15}, {0.2, 0.15, 0.2, 0}, {0.2, 0, 0, 0}}},
        {'g',
         {{0.2, 0.2, 0.2, -0.1}, {0.2, -0.1, 0, -0.1}, {0, 0.2, 0.2, 0.2}, {0, 0.2, 0, 0.05}, {0, 0.05, 0.2, 0.05}}},
        {'.', {{0.1, 0, 0.1, 0}}},
    };
    std::string text = "XSIZE 0.300000\nYSIZE 0.300000\nOFFSET 0.000000\n";
    char buffer[160];
    for (const Glyph& glyph : glyphs) {
        text += std::string("CHAR ") + glyph.c + "\n";
        for (const auto& s : glyph.strokes) {
            std::snprintf(buffer, sizeof buffer, "LINE %f %f %f %f P R 0.012000\n", s[0], s[1], s[2], s[3]);
            text += buffer;
        }
        text += "ECHAR\n";
    }
    return text;
}

// The job below `root`: layer folders bottom_layer, comp_+_top (components
// and features), drill (features and tools), inner1 and top_layer
// (features), notes (empty).
inline void WriteFixtureJob(const fs::path& root) {
    WriteText(root / "matrix" / "matrix",
              "STEP {\n    COL=1\n    NAME=PCB\n}\n\n" + MatrixLayerBlock(1, "COMPONENT", "COMP_+_TOP") +
                  MatrixLayerBlock(2, "SIGNAL", "TOP_LAYER") + MatrixLayerBlock(3, "SIGNAL", "INNER1") +
                  MatrixLayerBlock(4, "SIGNAL", "BOTTOM_LAYER") + MatrixLayerBlock(5, "DRILL", "DRILL"));
    WriteText(root / "misc" / "info", "UNITS=MM\nODB_SOURCE=Test\n");
    WriteText(root / "fonts" / "standard", "XSIZE 0.3\n");
    const fs::path step = root / "steps" / "pcb";
    WriteText(step / "stephdr", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\n");
    WriteText(step / "profile", "UNITS=MM\n#\nS P 0\nOB 0 0 I\nOS 10 0\nOE\nSE\n");
    WriteText(step / "eda" / "data", "UNITS=MM\nPKG R0603 1.6 -0.8 -0.4 0.8 0.4\n");
    const fs::path layers = step / "layers";
    WriteText(layers / "comp_+_top" / "components", "UNITS=MM\nCMP 0 1 2 0 N R1 10k\n");
    WriteText(layers / "comp_+_top" / "features", "UNITS=MM\n");
    WriteText(layers / "drill" / "features", "UNITS=MM\n$0 r300\nP 1 1 0 P 0 0\n");
    WriteText(layers / "drill" / "tools", "UNITS=MM\n");
    WriteText(layers / "inner1" / "features", "UNITS=MM\n$0 r100\nL 0 0 1 1 0 P 0\n");
    WriteText(layers / "top_layer" / "features", "UNITS=MM\n$0 r100\nL 0 0 1 1 0 P 0\n");
    WriteText(layers / "bottom_layer" / "features", "UNITS=MM\n$0 r100\nL 0 1 1 0 0 P 0\n");
    fs::create_directories(layers / "notes");
}

// A job of one step "pcb" in inches whose layers hold every record kind:
// top_layer with pads of standard symbols at several orientations, a user-
// defined symbol placed turned and mirrored, lines, arcs, a surface with a
// hole, a TEXT in the fixture font and a BARCODE; a drill layer (features
// and tools) with round, oval and "hole" symbols, ".drill" values, a line
// and an arc; the profile a 2 x 1.5 inch rectangle.
inline void WriteRecordKindsJob(const fs::path& root) {
    WriteText(root / "matrix" / "matrix", "STEP {\n    COL=1\n    NAME=PCB\n}\n\n" +
                                              MatrixLayerBlock(1, "SIGNAL", "TOP_LAYER") +
                                              MatrixLayerBlock(2, "DRILL", "DRILL"));
    WriteText(root / "misc" / "info", "UNITS=INCH\nJOB_NAME=kinds\n");
    WriteText(root / "fonts" / "standard", FixtureStandardFont());
    WriteText(root / "symbols" / "tri_mm" / "features",
              "UNITS=MM\n$0 r254\n$1 rect508x254\nP 1.27 0 1 P 0 0\nL 0 0 0 1.27 0 P 0\n"
              "S P 0\nOB 0 0 I\nOS 2.54 0\nOS 0 2.54\nOE\nSE\n");
    const fs::path step = root / "steps" / "pcb";
    WriteText(step / "stephdr", "UNITS=INCH\nX_DATUM=0\nY_DATUM=0\n");
    WriteText(step / "profile", "UNITS=INCH\nS P 0\nOB 0 0 I\nOS 0 1.5\nOS 2 1.5\nOS 2 0\nOE\nSE\n");
    const fs::path layers = step / "layers";
    WriteText(layers / "top_layer" / "features",
              "UNITS=INCH\n"
              "$0 r20\n$1 rect60x30\n$2 oval30x70\n$3 tri_mm\n$4 s40\n$5 rect50x30xr10\n"
              "@0 .smd\n&0 text\n"
              "P 0.2 0.2 1 P 0 0\nP 0.4 0.2 1 P 0 1\nP 0.6 0.2 1 P 0 8 30\nP 0.8 0.2 2 P 0 9 45\n"
              "P 1.0 0.2 4 P 0 0\nP 1.2 0.2 5 P 0 6\n"
              "P 0.3 1.2 3 P 0 0\nP 0.6 1.2 3 P 0 5\nP 0.9 1.2 3 P 0 8 60\n"
              "L 0.1 0.5 0.9 0.5 0 P 0\nL 1.0 0.5 1.4 0.7 4 P 0\n"
              "A 1.5 0.3 1.7 0.5 1.7 0.3 0 P 0 Y\n"
              "S P 0\nOB 1.2 0.9 I\nOS 1.2 1.4\nOS 1.9 1.4\nOS 1.9 0.9\nOE\n"
              "OB 1.4 1.0 H\nOS 1.6 1.0\nOC 1.6 1.2 1.6 1.1 N\nOS 1.4 1.2\nOE\nSE\n"
              "P 1.5 1.1 0 N 0 0\n"
              "T 0.1 0.8 standard P 0 0.1 0.15 1 'AB12' 1\n"
              "B 0.2 0.65 UPC39 standard P 0 E 0.005 0.1 N N N N B '12'\n");
    WriteText(layers / "drill" / "features",
              "UNITS=INCH\n$0 r31.5\n$1 oval40x80\n$2 hole25xnx2x2\n$3 r20\n@0 .drill\n"
              "P 0.2 0.2 0 P 0 0 ;0=0\nP 0.4 0.2 0 P 0 0 ;0=0\nP 0.6 0.3 1 P 0 1 ;0=0\n"
              "P 0.8 0.3 2 P 0 0\nL 1.0 0.2 1.3 0.2 3 P 0 ;0=1\n"
              "A 1.55 1.0 1.55 1.0 1.5 1.0 3 P 0 Y ;0=0\n");
    WriteText(layers / "drill" / "tools", "UNITS=INCH\n");
}

// A STEP-REPEAT block of a step header.
inline std::string RepeatBlock(const std::string& name, double x, double y, double dx, double dy, int nx, int ny,
                               double angle = 0, const char* mirror = "NO") {
    char text[512];
    std::snprintf(text, sizeof text,
                  "STEP-REPEAT {\n   NAME=%s\n   X=%g\n   Y=%g\n   DX=%g\n   DY=%g\n   NX=%i\n   NY=%i\n"
                  "   ANGLE=%g\n   FLIP=NO\n   MIRROR=%s\n}\n",
                  name.c_str(), x, y, dx, dy, nx, ny, angle, mirror);
    return text;
}

// For panels: a step with a profile (a 1 x 0.5 inch outline) and a top copper layer
// with one pad at (0.2, 0.1) inch, its lengths in the units given.
inline void WritePanelStep(const fs::path& job, const std::string& name, const std::string& header, bool mm = false) {
    const double k = mm ? 25.4 : 1.0;
    const char* units = mm ? "UNITS=MM\n" : "UNITS=INCH\n";
    const fs::path step = job / "steps" / name;
    WriteText(step / "stephdr", std::string(units) + header);
    WriteText(job / "matrix" / "matrix", MatrixLayerBlock(1, "SIGNAL", "TOP_LAYER"));
    char text[512];
    std::snprintf(text, sizeof text, "%s#\nS P 0\nOB 0 0 I\nOS %g 0\nOS %g %g\nOS 0 %g\nOE\nSE\n", units, k, k, 0.5 * k,
                  0.5 * k);
    WriteText(step / "profile", text);
    std::snprintf(text, sizeof text, "%s$0 r%g\n#\nP %g %g 0 P 0 0\n", units, mm ? 254.0 : 10.0, 0.2 * k, 0.1 * k);
    WriteText(step / "layers" / "top_layer" / "features", text);
}

}  // namespace mivra::test
