#pragma once
// The job's tools as the main window keeps them consistent and summarises
// them on its tool buttons: the normalisation of the tool slots and single
// tools, the derived diameter tables of the board view, and the captions and
// hints of the "Insulate", "Cut", "Drill tool table" and "Rubout tool
// table" buttons.  Widget-free: the window sets the texts it gets here.
//
// Lengths in captions are millimetres with three decimals or mils with one.

#include <string>
#include <vector>

#include "app/core/JobToolSettings.h"
#include "app/writers/DrillData.h"

// Diameters of the slots and of the cut and stencil tools in mils and in
// machine dots (mils x resolution x 0.001).
// Normalises the job tools: the stencil tool takes the diameter of the
// stencil computation (mils, 0 for its own) where they differ, a cut tool
// without type becomes a router, slots, stencil and marking tools without
// type become V90, a default router that is not a router with a positive
// diameter is cleared.  True when a tool changed.
bool InitToolSlotTable(JobToolSettings& job, ToolRecord& defaultRouter, double stencilDiameterMil);

// A tool with the size it serves: a project drill list entry (the hole
// size) or a usable rub-out tool (its rub-out diameter), in inches.
struct SizedTool {
    double sizeInch;
    ToolRecord tool;
};

// The captions: "drill tools: " + the entries ("%.3f(r%.3f)" for a router,
// the hole size for a drill of the hole's own size, "F%.3f(Z%.3f)" for a V
// tool, "%.3f(d%.3f)" for another drill) or "none"; "rubout tools: " + the
// diameters from the last to the first, or "none".  Labels come already
// translated.
std::string FormatDrillToolsText(const std::vector<SizedTool>& tools, bool metric,
                                 const std::string& label = "drill tools", const std::string& none = "none");
std::string FormatRuboutToolsText(const std::vector<double>& diametersInch, bool metric,
                                  const std::string& label = "rubout tools", const std::string& none = "none");

// "T%i %.4f\"/%.3fmm %s S%.0f FR%.1f PR%.1f %s" and the tool's depth tag,
// under the operation's profile.
std::string FormatInsulationToolLine(int number, ToolRecord tool, double diameterInch, int operation);
// The hints of the four buttons; each tool by the number its program calls
// it (ToolNumberInSet: the open set's number, else its own or its place).
std::string FormatInsulationToolsHint(const JobToolSlots& slots);
std::string FormatCutToolHint(const ToolRecord& cutTool);
// "stencil tool:\r\n", the stencil tool's line (its called number, stencil profile)
// with its depth tag, "\r\n" and "stencil tool offset: %.1fmil/%.3fmm".
std::string FormatStencilToolText(const ToolRecord& stencilTool, double offsetMil);
std::string FormatDrillToolsHint(const std::vector<SizedTool>& tools);
// Rub-out tools: diameter and record of each usable tool; the insulation
// tools that also rub out under the route profile.
std::string FormatRuboutToolsHint(const std::vector<SizedTool>& tools);
