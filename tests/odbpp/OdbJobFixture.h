#pragma once
// A small ODB++ job written by the tests: matrix, misc/info, one step "pcb"
// with its header and profile, EDA data, the standard font, and layer
// folders of each kind the step conversion tells apart.

#include <filesystem>
#include <string>

#include "tests/odbpp/OdbTestFiles.h"

namespace mivra::test {

inline std::string MatrixLayerBlock(int row, const char* type, const char* name) {
    return "LAYER {\n    ROW=" + std::to_string(row) + "\n    CONTEXT=BOARD\n    TYPE=" + type + "\n    NAME=" + name +
           "\n    POLARITY=POSITIVE\n    START_NAME=\n    END_NAME=\n}\n\n";
}

// The job below `root`: layer folders comp_+_top (components and
// features), drill (features and tools), inner1 and top_layer (features),
// notes (empty).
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
    fs::create_directories(layers / "notes");
}

}  // namespace mivra::test
