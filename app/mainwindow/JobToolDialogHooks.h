#pragma once
// The tool dialogs live above the main window: the program installs the
// functions that show them, and the job tool commands run those functions
// on the job's tools.  A dialog nobody installed is a logged stand-in that
// reports "not confirmed".

#include <functional>
#include <string>

#include "app/core/JobToolSettings.h"
#include "app/core/ToolRecord.h"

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

// Where the cut tool's dialog opens: on the cut tool, on the cut tool with
// the drill-entry-point tool's editor opened at once, or on the final
// cutting tool alone.
enum class CutToolDialogStart { kCutTool, kDrillEntryPointTool, kFinalCutTool };

struct JobToolDialogHooks {
    // The job's eight insulation slots, changed only when confirmed (true).
    std::function<bool(QWidget* owner, JobToolSlots& slots, InsulationToolOptions& options)> insulationTools;
    // The cut or final cutting tool in the single-tool editor, opened as
    // `start` says.  True when confirmed.
    std::function<bool(QWidget* owner, ToolRecord& tool, CutToolDialogStart start)> cutTool;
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
