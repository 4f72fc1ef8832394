// The job tool buttons of the tool bar: "Insulate", "Cut", "Drill tool
// table" (which carries the drill-layer pop-up menu) and "Rubout tool
// table", their captions and their hints, refreshed from the job's tools,
// the drill items' hole sizes and the usable rub-out tools; the commands
// that choose the insulation, cut and rub-out tools through the installed
// tool dialogs; the job tools' entries in the main settings file.

// The drill records name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/core/Length.h"
#include "app/importers/DrillLayerSource.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DrillData.h"
// clang-format off
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
// clang-format on

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "app/core/IniSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ModalBrackets.h"
#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/InsulationWidthRange.h"
#include "app/joblayer/RubOutTools.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/JobToolState.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/RubOutRegions.h"
#include "app/writers/DrillHits.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"

namespace {

// The project drill tools: the project drill tool list, kept to the hole
// sizes of the job's drill items; a size without an assigned tool shows as
// drilled by a drill of its own size.  By size.
std::vector<SizedTool> ProjectDrillTools(bool keepList = false) {
    const Tarray* held = GetToolStores().drillTools;
    // Even with keepList a missing or empty list is synchronised, so the flag saves work just when
    // there is something to keep.
    if (!keepList || !held || held->Count() == 0) SyncProjectDrillTools();
    std::vector<SizedTool> list;
    // Fetched again after the sync, since `held` may have been null or may no longer be the
    // current list.
    const Tarray* tools = GetToolStores().drillTools;
    std::vector<unsigned char> bytes(static_cast<size_t>(kDrillToolEntrySize));
    for (int k = 0; tools && k < tools->Count(); ++k) {
        // Entries are copied out as raw bytes and then decoded; one that cannot be fetched is left
        // out of the result.
        if (!tools->GetAt(k, bytes.data())) continue;
        const DrillToolEntry entry = LoadDrillToolEntry(bytes.data());
        SizedTool sized{entry.HoleDiameter, entry.Tool};
        if (sized.tool.Type == 0) sized.tool.Type = kToolTypeDrill;
        // Written as "not greater than" so that zero, negative and NaN diameters all fall back to
        // the hole size: a 0.04 hole whose tool has diameter 0 shows as drilled by a 0.04 tool.
        if (!(sized.tool.Diameter > 0)) sized.tool.Diameter = entry.HoleDiameter;
        list.push_back(sized);
    }
    return list;
}

// The usable rub-out tools with their records.
std::vector<SizedTool> UsableRuboutTools() {
    std::vector<SizedTool> tools;
    for (int i = 0; i < UsableRubOutToolCount(); ++i) {
        // Zeroed for each tool, so a field that neither call below fills reads as zero and not as
        // the previous tool's value.
        SizedTool sized{};
        int32_t holder = 0;
        UsableRubOutTool(i, sized.sizeInch);
        // The list index goes into the low bits of the key, so index 2 asks for kToolKeyRubout |
        // 2. The lookup therefore depends on the usable list being rebuilt first, as
        // UpdateRuboutToolsCaption does.
        GetToolByKey(kToolKeyRubout | i, sized.tool, holder);
        tools.push_back(sized);
    }
    return tools;
}

QString Text(const std::string& text) {
    // Each byte becomes one character: a byte above 127 is read as Latin-1, not as part of a UTF-8
    // sequence.
    return QString::fromLatin1(text.c_str());
}

// A V tool that would not cut the width it names is refused with a box
// (VToolWidthRefusal); true when refused.
bool RefusedVToolWidth(QWidget* owner, const std::string& title, const std::string& toolName, const ToolRecord& tool,
                       int operation, const std::string& keeps) {
    const std::string refusal = VToolWidthRefusal(tool, operation, toolName, ProgramMainSettings().unitsMm != 0);
    // An empty refusal text means that the tool is accepted.
    if (refusal.empty()) return false;
    // This just tells the user. `keeps` says what stays unchanged, and the caller has to put the
    // old tools back itself to make that true.
    ProjectDialogs().showError(owner, title, refusal + "\n" + keeps);
    return true;
}

}  // namespace

// The object names given here are the keys by which the menu commands and the caption updates find
// the buttons again, so a renamed button must be renamed there too. The drill and rub-out captions
// start empty and are filled by their update methods.
void TFormCNC::CreateJobToolButtons() {
    QToolButton* insulate = AddToolButton(PanelToolBar1, "TntSpeedButtonInsulateTool", "Insulate", "Insulate");
    QToolButton* cut = AddToolButton(PanelToolBar1, "TntSpeedButtonCutTool", "Cut", "Cut");
    QToolButton* stencil = AddToolButton(PanelToolBar1, "TntSpeedButtonStencilTool", "Stencil", "Stencil tool");
    QToolButton* drill = AddToolButton(PanelToolBar1, "TntSpeedButtonDrillToolTable", "Drill tool table", "");
    drill->setPopupMode(QToolButton::MenuButtonPopup);
    // The drill button gets its connections here and is therefore absent from the connect calls
    // below.
    ConnectDrillToolButton();
    QToolButton* rubout = AddToolButton(PanelToolBar1, "TntSpeedButtonRuboutToolTable", "Rubout tool table", "");
    connect(insulate, &QToolButton::clicked, this, [this] { TntSpeedButtonInsulateToolClick(); });
    connect(cut, &QToolButton::clicked, this, [this] { TntSpeedButtonCutToolClick(); });
    connect(stencil, &QToolButton::clicked, this, [this] { TntSpeedButtonStencilToolClick(); });
    connect(rubout, &QToolButton::clicked, this, [this] { TntSpeedButtonRuboutToolTableClick(); });
}

// The Tools menu's items press the matching tool-bar buttons; "Tool Table"
// shows the milling tool table.
void TFormCNC::ConnectToolMenuCommands() {
    const struct {
        const char* item;
        const char* button;
    } presses[] = {{"InsulateTools1", "TntSpeedButtonInsulateTool"},
                   {"CutTool1", "TntSpeedButtonCutTool"},
                   {"StencilTool1", "TntSpeedButtonStencilTool"},
                   {"RuboutToolTable1", "TntSpeedButtonRuboutToolTable"},
                   {"DrillToolTable1", "TntSpeedButtonDrillToolTable"}};
    for (const auto& press : presses) {
        auto* action = findChild<QAction*>(press.item);
        auto* button = findChild<QToolButton*>(press.button);
        // Going through click() keeps the button's state in force: Qt ignores a click on a
        // disabled button, so the drill entry does nothing while UpdateDrillToolsCaption has the
        // button disabled for want of tools.
        if (action && button) connect(action, &QAction::triggered, button, &QToolButton::click);
    }
    if (auto* table = findChild<QAction*>("ToolTable1"))
        connect(table, &QAction::triggered, this, [this] { ToolTable1Click(); });
}

void TFormCNC::ToolTable1Click() {
    // Holds the handler depth up until the method returns, dialog included.
    const DepthScope depth(MainHandlerDepth);
    if (const auto& show = InstalledJobToolDialogHooks().toolTable)
        show(this);
    else
        StandInCall("ShowToolTableDialog");
    // Runs with or without an installed dialog, so the window accepts input again on either path.
    setEnabled(true);
}

// The set-up dialog of a tool of the "Project Tools" list, by its kind.
bool TFormCNC::SetUpProjectTool(QWidget* form, int32_t key) {
    // Drops the low 16 bits, which carry the tool's index, and keeps the kind: kToolKeyRubout | 3
    // is handled as kToolKeyRubout.
    switch (key & ~0xFFFF) {
        case kToolKeyInsulation:
            return ChooseInsulationTools(form);
        case kToolKeyCut:
            // Three kinds share the cut tool dialog and differ just in the part it opens with.
            return ChooseCutTool(form, CutToolDialogStart::kCutTool);
        case kToolKeyDrillEp:
            return ChooseCutTool(form, CutToolDialogStart::kDrillEntryPointTool);
        case kToolKeyFinalCut:
            return ChooseCutTool(form, CutToolDialogStart::kFinalCutTool);
        case kToolKeyStencil:
            return ChooseStencilTool(form);
        case kToolKeyRubout:
            return ChooseRuboutTools(form);
        case kToolKeyDrill:
        case kToolKeyMarkingDrill:
            // The drill tools are chosen without `form`; both drill kinds lead to the same dialog.
            return ChooseDrillTools();
        default:
            return false;
    }
}

// ---- the job tools at start and close ----------------------------------------------

void TFormCNC::LoadJobTools() {
    // The entries must be read first: the stencil diameter and the slot table below are both taken
    // from the job they fill.
    ReadJobToolEntries(GetIniPath(), GetToolStores().job, MainJobToolState().defaultRouter);
    JobToolState& state = MainJobToolState();
    // The tool record holds inches and the stencil state holds mils, so 0.005 becomes 5.
    state.stencilDiameterMil = MilFromInch(GetToolStores().job.tools.singleTool.Diameter);
    state.stencilOffsetMil = ProgramMainSettings().stencilOffsetMil;
    InitJobToolSlotTable();
    SequenceStep("LoadJobTools");
}

void TFormCNC::SaveJobTools() {
    // Writes the same job settings and default router that LoadJobTools reads, to the same file.
    WriteJobToolEntries(GetIniPath(), GetToolStores().job, MainJobToolState().defaultRouter);
    SequenceStep("SaveJobTools");
}

// ---- choosing the tools ----------------------------------------------------------------

// The dialog edits the job's slots, which every layer, view and program
// reads; a refused choice puts the slots back as they were.
bool TFormCNC::ChooseInsulationTools(QWidget* form) {
    InitJobToolSlotTable();
    JobToolSettings& job = GetToolStores().job;
    // Serves twice: to restore the slots after a refusal, and to tell whether the dialog changed
    // anything.
    const JobToolSlots slotsBefore = job.slots;
    MainSettings& settings = ProgramMainSettings();
    // The options are copies, unlike the slots, which the dialog edits in place. They take effect
    // below, after a confirmed choice has passed the width checks.
    InsulationToolOptions options{settings.arcPrecision, ForcedInsulationOn(), problemDetector_};
    const InsulationToolOptions before = options;
    const auto& show = InstalledJobToolDialogHooks().insulationTools;
    bool confirmed = false;
    if (show)
        confirmed = show(form, job.slots, options);
    else
        StandInCall("ShowInsulationToolsDialog");
    if (confirmed) {
        InsulationToolEntry entries[8];
        // Tool and enabled flag are paired before sorting, so a flag moves along with its tool.
        for (int t = 0; t < 8; ++t) entries[t] = {job.slots.tool[t], job.slots.enabled[t]};
        bool sorted = false;
        SortInsulationTools(entries, &sorted);
        // Used as "return refuse();". The slot table is set up again after the slots are restored,
        // so it does not keep the refused tools.
        const auto refuse = [&] {
            job.slots = slotsBefore;
            InitJobToolSlotTable();
            return false;
        };
        // Slot 0's diameter is the insulation width every layer computes
        // with: a width the computation refuses would leave the programs
        // naming one tool and cut for another.  The job keeps its tools and
        // the user is told.
        const Length first = ToolDiameter(entries[0].tool);
        if (!InsulationWidthComputable(first)) {
            const bool metric = settings.unitsMm != 0;
            ProjectDialogs().showError(this, "Mivra -> Insulation tools",
                                       "The smallest insulation tool, " + ToolWidthText(first.Inch(), metric) +
                                           ", is not a size the insulation paths are computed for (" +
                                           InsulationWidthRangeText(metric) +
                                           ").\nThe insulation tools stay as they were.");
            return refuse();
        }
        for (int t = 0; t < 8; ++t) {
            // Slot 0 is checked even when it is not enabled, because its diameter sets the
            // insulation width. A disabled tool in another slot cannot cause a refusal.
            if (t > 0 && !entries[t].enabled) continue;
            if (RefusedVToolWidth(this, "Mivra -> Insulation tools", "insulation tool T" + std::to_string(t),
                                  entries[t].tool, kOperationRoute, "The insulation tools stay as they were."))
                return refuse();
        }
        BuildToolDiameterList(entries, nullptr);
        // Compares the slots byte for byte, so a change to any field counts, not just to a
        // diameter.
        const bool edited = std::memcmp(&job.slots, &slotsBefore, sizeof slotsBefore) != 0;
        const bool arcChanged = options.arcPrecision != before.arcPrecision;
        if (arcChanged) settings.arcPrecision = options.arcPrecision;
        const bool forcedChanged = options.forcedInsulation != before.forcedInsulation;
        // This switch and the problem detector below are changed through their buttons' own
        // handlers, and just when the dialog's value differs from the present one.
        if (forcedChanged) TntSpeedButtonForcedInsulationClick();
        if (options.designRuleViolations != problemDetector_) TntSpeedButtonProblemDetectorClick();
        // RecalculateAllObjects is reached just when the three flags before it are false, because
        // the test stops at the first true one. Do not count on it being called for each confirmed
        // dialog.
        if (sorted || edited || arcChanged || RecalculateAllObjects()) {
            // Insulation is computed before the processes are recomputed, and the change is
            // counted once both are done.
            ComputeInsulation();
            RecomputeAllProcesses(true);
            CountObjectChange();
        } else if (forcedChanged) {
            // With forced insulation as the sole change, a repaint takes the place of the
            // recomputation.
            InvalidateBoardView();
        }
        // Runs after each accepted choice, even one that changed nothing, and before the summaries
        // so that they show the synchronised rub-out tools.
        SyncRuboutToolsWithJobTools();
        UpdateToolSummaries();
        UpdateObjectInfo();
    }
    InitJobToolSlotTable();
    return confirmed;
}

bool TFormCNC::ChooseCutTool(QWidget* form, CutToolDialogStart start) {
    InitJobToolSlotTable();
    JobToolSettings& job = GetToolStores().job;
    const bool finalCut = start == CutToolDialogStart::kFinalCutTool;
    // A reference into the job, so the dialog edits the job's tool directly. The entry-point start
    // also passes the cut tool; the final cut start alone passes the other one.
    ToolRecord& tool = finalCut ? job.tools.finalCutTool : job.tools.cutTool;
    // Taken before the dialog runs. Whole structures are kept, since the dialog's changes can
    // reach beyond `tool`: the drill entry tool and the drill switch are compared further down.
    const JobTools toolsBefore = job.tools;
    const CutSettings cutBefore = job.cut;
    const uint8_t drillBefore = job.cut.drillEnabled;
    const double entryBefore = job.tools.drillEpTool.Diameter;
    const auto& show = InstalledJobToolDialogHooks().cutTool;
    bool confirmed = false;
    if (show)
        confirmed = show(form, tool, start);
    else
        StandInCall("ShowSingleToolDialog");
    if (confirmed && RefusedVToolWidth(this, "Mivra -> Cut tool", finalCut ? "final cut tool" : "cut tool", tool,
                                       kOperationCut, "The tool stays as it was.")) {
        // Assigning the whole structure also restores what `tool` refers to. With `confirmed`
        // cleared, control falls through to the slot table set-up and returns false.
        job.tools = toolsBefore;
        job.cut = cutBefore;
        confirmed = false;
    }
    if (confirmed) {
        const Length cut = JobCutWidth();
        // Measured against the cut tool as it was before the dialog, whichever tool was being
        // edited.
        const bool cutChanged = cut != ToolDiameter(toolsBefore.cutTool);
        // A width of zero skips the computation and is accepted. A failed computation undoes the
        // choice just when the width changed; with an unchanged width the other edits are kept.
        if (cut > Length() && !ComputeMechanicalCut(cutChanged, true, cut) && cutChanged) {
            // The drill entry tool and the cut settings go back together with the cut tool, so
            // nothing from the refused dialog remains.
            job.tools = toolsBefore;
            job.cut = cutBefore;
            ProjectDialogs().showError(
                this, "Mivra -> Cut tool",
                "The cut tool, " + ToolWidthText(cut.Inch(), ProgramMainSettings().unitsMm != 0) +
                    ", is not a size the cut paths are computed for.\nThe tool stays as it was.");
            InitJobToolSlotTable();
            return false;
        }
        // The entry drill is no part of the cut width, so a change to it is caught separately: it
        // counts as an object change and repaints the board.
        if (job.cut.drillEnabled != drillBefore || job.tools.drillEpTool.Diameter != entryBefore) {
            CountObjectChange();
            InvalidateBoardView();
        }
        UpdateToolSummaries();
        UpdateObjectInfo();
    }
    InitJobToolSlotTable();
    return confirmed;
}

// The dialog is shown over the main window, so `form` is not used. True means that the table
// reported at least one change.
bool TFormCNC::ChooseRuboutTools(QWidget* /*form*/) {
    SelectPassDepth(kOperationRubout);
    const auto& show = InstalledJobToolDialogHooks().ruboutToolTable;
    double widthInch = 0;
    int changes = 0;
    if (show)
        changes = show(this, &widthInch);
    else
        StandInCall("ShowRuboutToolTableDialog");
    // The argument means "skip the recomputation": no changes refresh the list and the caption,
    // while 2 changes also recompute the toolpaths. Without an installed dialog the count stays 0.
    UpdateRuboutToolsCaption(changes == 0);
    return changes > 0;
}

void TFormCNC::TntSpeedButtonInsulateToolClick() {
    const DepthScope depth(MainHandlerDepth);
    ChooseInsulationTools(this);
    setEnabled(true);
}

void TFormCNC::TntSpeedButtonCutToolClick() {
    const DepthScope depth(MainHandlerDepth);
    // The result is not needed here, since ChooseCutTool refreshes the captions itself.
    ChooseCutTool(this, CutToolDialogStart::kCutTool);
    setEnabled(true);
}

// The button shows the rub-out tools dialog; a confirmed change recomputes
// the rub-out of the items with regions.
void TFormCNC::TntSpeedButtonRuboutToolTableClick() {
    const DepthScope depth(MainHandlerDepth);
    // The rub-out pass depth is selected before the dialog opens, as in ChooseRuboutTools.
    SelectPassDepth(kOperationRubout);
    const auto& show = InstalledJobToolDialogHooks().ruboutTools;
    bool confirmed = false, changed = false;
    if (show)
        changed = show(this, &confirmed);
    else
        StandInCall("ShowRuboutToolsDialog");
    // The two flags are separate: the dialog returns whether something changed and reports the
    // confirmation through the pointer. Either one is enough to refresh the board.
    if (confirmed || changed) {
        // Toolpaths are recomputed just on confirmation. A change without it still rebuilds the
        // tool list, and the rub-out below is computed in both cases.
        UpdateRuboutToolsCaption(!confirmed);
        if (AnyRuboutRegions()) ComputeAllRubOuts(1, true);
        InvalidateBoardView();
    } else {
        UpdateRuboutToolsCaption(true);
    }
    setEnabled(true);
}

void TFormCNC::UpdateDrillToolsCaption(bool keepDrillList) {
    auto* button = findChild<QToolButton*>("TntSpeedButtonDrillToolTable");
    // Leaves before ProjectDrillTools is called, so without the button the drill list is not
    // synchronised here either.
    if (!button) return;
    const std::vector<SizedTool> tools = ProjectDrillTools(keepDrillList);
    button->setText(Text(FormatDrillToolsText(tools, ProgramMainSettings().unitsMm != 0)));
    button->setToolTip(Text(FormatDrillToolsHint(tools)));
    // With no drill tools the button is disabled, which also stops the menu entry that presses it.
    button->setEnabled(!tools.empty());
}

void TFormCNC::UpdateRuboutToolsCaption(bool skipRecompute) {
    // Must come first: the recomputation and the caption both work from the usable tools. These
    // two steps take place even when the button does not exist.
    RebuildUsableRuboutTools();
    if (!skipRecompute) RecomputeAllToolpaths();
    auto* button = findChild<QToolButton*>("TntSpeedButtonRuboutToolTable");
    if (!button) return;
    const std::vector<SizedTool> tools = UsableRuboutTools();
    std::vector<double> diameters;
    // The caption needs just the sizes, while the hint is made from the full records.
    for (const SizedTool& tool : tools) diameters.push_back(tool.sizeInch);
    button->setText(Text(FormatRuboutToolsText(diameters, ProgramMainSettings().unitsMm != 0)));
    button->setToolTip(Text(FormatRuboutToolsHint(tools)));
}

// Refreshes the captions and hints of the job tool buttons in one pass. `keepDrillList` is handed
// on to the drill caption, where true avoids synchronising a list that already has entries.
void TFormCNC::UpdateToolSummaries(bool keepDrillList) {
    InitJobToolSlotTable();
    // Has to be a named variable: it stays alive until the method ends and so covers the hints
    // built below, where an unnamed temporary would be gone at once.
    const SetToolScope numbers = ShownToolNumbers();
    const JobToolSettings& job = GetToolStores().job;
    // True skips the toolpath recomputation, so refreshing the summaries does not start one;
    // callers that changed a tool have done their own computing before.
    UpdateRuboutToolsCaption(true);
    UpdateDrillToolsCaption(keepDrillList);
    if (auto* insulate = findChild<QToolButton*>("TntSpeedButtonInsulateTool"))
        insulate->setToolTip(Text(FormatInsulationToolsHint(job.slots)));
    UpdateInsulateCaption();
    UpdateStencilToolHint();
    UpdateStencilCaption();
    if (auto* cut = findChild<QToolButton*>("TntSpeedButtonCutTool"))
        cut->setToolTip(Text(FormatCutToolHint(job.tools.cutTool)));
    UpdateCutCaption();
    // Comes last, after the single buttons have been brought up to date.
    UpdateProjectToolsButton();
}
