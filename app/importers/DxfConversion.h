#pragma once
// What the DXF import makes of a prepared drawing: the operator's choices
// (layers to roles, hole sizes to drilling and countersinking, mill
// programs) and the two conversions, "Import" (files the main window takes
// in as board items) and "Export Gerbers" (Gerber and drill files for the
// Gerber and drill import).  File names are "<base> Cut.GBR", "<base>
// Drill.DRL", "<base> Countersink (Top).DRL", "<base> Countersink
// (Bottom).DRL", "<base> Info.GBR" and "<base> <program>.GBR" or ".PNC".

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/importers/DxfDrawing.h"

constexpr int kDxfProgramSlots = 32;
constexpr int kDxfExtraSlots = 13;
constexpr int kDxfInfoSlot = 1;  // the extra slot of the info Gerber

// A mill program: insulation at a depth (inches, below 32) or engraving
// (32 or more) on one side (1 top, 2 bottom), and its layers.
struct DxfMillProgram {
    DxfLayerTable layers;
    double value = 0;
    std::string name;
    int side = 1;
};
// The program key: value and side, 0 when the value forms no program.
int64_t DxfProgramKey(double value, int side);
using DxfProgramTable = std::map<int64_t, DxfMillProgram>;
// The name of a program the operator added: "Mill 0.0100 (Top)",
// "Engraving 32.0000 (Bottom)".
std::string DxfAddedProgramName(double value, int side);

struct DxfChoices {
    DxfLayerTable cut, info;
    DxfHoleTable drill, countersink;
    DxfProgramTable programs;
};

struct DxfWrittenProgram {
    std::string path;
    double value = 0;
    int side = 1;
};

struct DxfOutputSet {
    std::string cut, drill, countersinkTop, countersinkBottom;
    std::vector<DxfWrittenProgram> programs;  // at most kDxfProgramSlots
    std::array<std::string, kDxfExtraSlots> extras;
    double widthInch = 0, heightInch = 0;
    bool programsDropped = false;  // more program files than slots: the rest were not written
    // Every written file with its role, in writing order.
    std::vector<std::pair<std::string, std::string>> files;
};

// "Import": cut, drill, countersink top and bottom, info, then one file
// per program with layers.  True when any file was written.
bool DxfWriteImportFiles(DXF_CClass& model, const DxfChoices& choices, const std::string& folder,
                         const std::string& baseName, DxfOutputSet& out);
// "Export Gerbers": info, cut, drill, countersink top and bottom, then a
// negative and a positive Gerber of each insulation program with layers.
bool DxfWriteGerberExport(DXF_CClass& model, const DxfChoices& choices, const std::string& folder,
                          const std::string& baseName, DxfOutputSet& out);

// The drawing's size in inches (extents times the unit factor, 0 when empty).
void DxfDrawingSize(const DXF_CClass& model, double& widthInch, double& heightInch);
