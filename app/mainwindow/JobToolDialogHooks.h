#pragma once
// The tool dialogs live above the main window: the program installs the
// functions that show them, and the job tool commands run those functions
// on the job's tools.  A dialog nobody installed is a logged stand-in that
// reports "not confirmed".

#include <functional>
#include <string>

#include "app/core/ToolRecord.h"
#include "app/core/ToolSlotTables.h"

class QWidget;

// What the insulation tools dialog edits beside the eight slots.
struct InsulationToolOptions {
    double arcPrecision = 0.1;  // "arc_precision"
    bool forcedInsulation = false;
    bool designRuleViolations = false;  // the window's problem detector
};

// The narrowest place of the stencil layers: its width (inches, 0 when they
// draw nothing) and what draws it there, for the user ("D12 at X 12.300 mm,
// Y 4.500 mm of F_Paste.gbr", the file's own coordinates).
struct StencilFeature {
    double widthInch = 0;
    std::string place;
};

struct JobToolDialogHooks {
    // The eight insulation slots; true when confirmed.
    std::function<bool(QWidget* owner, ToolSlotArray& toolSlots, InsulationToolOptions& options)> insulationTools;
    // One single tool (kind 8: the cut or final-cut tool) in the single-tool
    // editor; `variant` names the caller's kind.  True when confirmed.
    std::function<bool(QWidget* owner, ToolRecord& tool, int variant)> cutTool;
    // The rub-out tool list in its table; the change count.
    std::function<int(QWidget* owner, double* insulationWidthInch)> ruboutToolTable;
    // The rub-out tools dialog; true when it reports a change, *confirmed
    // when it was confirmed.
    std::function<bool(QWidget* owner, bool* confirmed)> ruboutTools;
    // The stencil tool; true when confirmed (the record is the edited copy).
    // The narrowest place of the stencil layers bounds the tool the dialog
    // names.
    std::function<bool(QWidget* owner, ToolRecord& tool, const StencilFeature& narrowest)> stencilTool;
    // The milling tool table, without a tool to return.
    std::function<void(QWidget* owner)> toolTable;
};

void SetJobToolDialogHooks(JobToolDialogHooks hooks);
const JobToolDialogHooks& InstalledJobToolDialogHooks();
