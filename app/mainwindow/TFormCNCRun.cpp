// The run control of the CNC panel: the "RUN (G0)" and "Stop" buttons over
// the program's run thread, the program editor's menu with its runs from and
// to the caret's line, the run state the panel reads, the programs
// and the process list of CNC mode, the run's share of the timer (the
// position queue into the raw spindle path, the operator prompt, the
// progress bar), and the actions queued for the end of a run.

// The job's drill records name a field "slots", which Qt's keywords would
// swallow: they come before the toolkit's headers.
#include "app/importers/DrillLayerSource.h"
#include "app/writers/DrillProgramBuilder.h"
// clang-format off
#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <bit>
#include <utility>
// clang-format on

#include "app/consoles/TtyConsoles.h"
#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/RubOutTools.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/GCodeView.h"
#include "app/mainwindow/MainCommandRules.h"
#include "app/mainwindow/MainWindowMachineHost.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramInputsKey.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormSurfaceTransFiducials.h"
#include "app/objects/CNCObj.h"
#include "app/objects/MillingPrograms.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WindowClipping.h"

namespace {

// The output placement of a layer on the machine: the drawing puts a layer
// point at its view place (the item's place, the route margin of a tool
// layer and the layer's origin) plus the point, Y down from the line the
// whole desk height above the usable bottom edge; the writers add the
// output shift and the origin to the point and count inches from the
// usable corner, Y up, as the board view does.  So the program lands where
// the item's copper, holes and tool paths are drawn.  The bottom side's
// programs are the top's turned over about the central line, where the
// registration pins are drilled.
void PlaceSidesOnMachine(CNCVector& layer, const BoardViewState& view) {
    layer.LayerHeight = view.deskHeightIn;
    layer.BottomOffsetY = BottomSideOffsetIn(view, GetDeskTop(view, ProgramMainSettings().centralLineOffsetYInch));
}

void PlaceOnMachine(CNCVector& layer, const BoardViewState& view) {
    layer.OutputShiftX = -layer.OriginX;
    layer.OutputShiftY = -layer.OriginY;
    PlaceSidesOnMachine(layer, view);
}

void PlaceAtViewPlace(CNCVector& layer, const BoardViewState& view) {
    layer.OutputShiftX = layer.View.ViewItemX - layer.OriginX;
    layer.OutputShiftY = layer.View.ViewItemY - layer.OriginY;
    PlaceSidesOnMachine(layer, view);
}

// The job's programs as the main window builds them: the drill and
// countersink programs from the drill items of the object table, the
// milling programs from the items' tool paths.
class JobProgramBuilders : public MillingJobBuilders {
public:
    JobProgramBuilders(std::vector<DrillJobLayer> drills, const BoardViewState& view)
        : MillingJobBuilders([drills] { return drills; }, ProgramSettings()), view_(view) {}
    int DefDrillLayer() const override { return ProgramMainSettings().defDrillLayer; }

protected:
    void PlaceItem(CNCObj& item) override {
        item.UpdateView(nullptr);
        CNCObject* layer = item.Layer();
        if (!layer) return;
        if (CNCVector* copper = layer->CopperLayer()) {
            if (layer->Drill())
                PlaceAtViewPlace(*copper, view_);
            else
                PlaceOnMachine(*copper, view_);
        }
        for (int t = 0; t < CNCObject::kTools; ++t)
            if (CNCVector* tool = layer->GetToolLayer(t)) PlaceAtViewPlace(*tool, view_);
    }

private:
    static MillingProgramSettings ProgramSettings() {
        MillingProgramSettings settings;
        settings.insulationAscending = ProgramMainSettings().ito;
        settings.finalCutFeedRate = GetToolStores().job.tools.finalCutTool.FeedRate;
        return settings;
    }
    const BoardViewState& view_;
};

// The enabled drill items, with their views brought up to date and their
// output placed on the machine when `placeNow` (else only when read).
std::vector<DrillJobLayer> JobDrillLayers(const BoardViewState& view, bool placeNow = true) {
    std::vector<DrillJobLayer> layers;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCObject* layer = item ? item->Layer() : nullptr;
        TDrill* drill = layer ? DrillOfSource(layer->Drill()) : nullptr;
        CNCVector* copper = layer ? layer->CopperLayer() : nullptr;
        if (!drill || !copper) continue;
        // Copies share the layer: each is placed anew when its holes are read.
        auto place = [item, copper, &view] {
            item->UpdateView(nullptr);
            PlaceAtViewPlace(*copper, view);
        };
        if (placeNow) place();
        layers.push_back({copper, drill, layer->LayerGroup == 1 ? 1 : 0, item->enabled != 0, place});
    }
    return layers;
}

}  // namespace

bool TFormCNC::ProgramRunning() const {
    return runner_ && runner_->IsGCodeRunning();
}

bool TFormCNC::RunCleanUpPhase() const {
    return runner_ && runner_->CleanUpPhase();
}

void TFormCNC::ReadRunPanelInput(ControlPanelInput& in) const {
    in.rawPathHasPoints = ProgramSpindlePath().Count() > 0;
    if (!runner_) return;
    in.toolChangePending = runner_->ToolChangeState() != 0;
    in.toolChangeRunning = in.toolChangeRunning || runner_->ToolChangeInProgress() || runner_->ProcedureRunning();
    in.mdiRun = runner_->MdiRun();
}

void TFormCNC::RequestRunStop() {
    MachineFlags().stopRequest = ProgramRunning();
}

namespace {

RunSettings RunSettingsOfMainSettings() {
    const MainSettings& s = ProgramMainSettings();
    RunSettings settings;
    settings.gcodeMillimetres = s.gcodeUnitsMm == 1;
    settings.doNotReturn = s.dnrt;
    settings.parkAtParkPosition = s.gppae;
    settings.toolChangeMode = s.toolChangeModeVRKE;
    settings.zeroAtToolChange = s.z0m;
    settings.depthLimiter = s.depthLimiter;
    settings.spindleClockwise = s.kinematics.spindleCw;
    settings.slowVacuum = s.slowVacuum;
    return settings;
}

}  // namespace

// The run thread, its settings from the main settings, and the position
// queue that brings the machine's positions back to the board view.
void TFormCNC::CreateRunner() {
    ResetPositionQueue();
    ProgramSpindlePath().Reset();
    runner_ = std::make_unique<GCodeRunner>(MachineLayer(), MachineFlags(), *machineHost_);
    runner_->SetSettings(RunSettingsOfMainSettings());
    LoadToolChangeProcedure();
}

// Without the file the built-in procedure runs.
void TFormCNC::LoadToolChangeProcedure() {
    if (!runner_) return;
    char snippet[kDataPathSize] = "";
    GetDataPath(snippet, sizeof snippet, "ToolChange.GMC");
    if (snippet[0]) runner_->LoadToolChangeSnippet(snippet);
}

bool TFormCNC::ApplySettingsBeforeRun() {
    if (!runner_ || ProgramRunning() || (runner_->Started() && !runner_->Finished())) return false;
    ApplySettingsToMachineLayer();
    runner_->SetSettings(RunSettingsOfMainSettings());
    return true;
}

void TFormCNC::CloseRunner() {
    if (runner_) runner_->Close();
}

void TFormCNC::DestroyRunner() {
    runner_.reset();
    FreePositionQueue();
    ProgramSpindlePath().Free();
}

// ---- programs and the process list ---------------------------------------------

// The process list offers every process of the whole job, so the first
// build runs without the work regions; the program texts then respect them.
void TFormCNC::BuildProgramsForCncMode() {
    JobProgramBuilders builders(JobDrillLayers(view_), view_);
    DepthScope generation(ProgramGenerationDepth);
    SuspendWorkRegions();
    BuildAllPrograms(builders, programSlots_);
    FillProcessList();
    if (ResumeWorkRegions()) {
        BuildAllPrograms(builders, programSlots_);
        ComboBoxCNCProcessChange();
    }
    AddCutoutsOfCurrentJob();
}

std::vector<ToolRecord> TFormCNC::SetToolsOfJob(const std::string& inputs) const {
    std::vector<ToolRecord> tools;
    setTools_.Get(
        inputs,
        [this](std::vector<ToolRecord>& made) {
            JobProgramBuilders builders(JobDrillLayers(view_, false), view_);
            made = builders.SetTools();
            return true;
        },
        tools);
    return tools;
}

SetToolScope TFormCNC::ShownToolNumbers() const {
    return ShownToolNumbers(ProgramInputsKey(view_));
}

SetToolScope TFormCNC::ShownToolNumbers(const std::string& inputs) const {
    const JobToolSettings& job = GetToolStores().job;
    std::vector<ToolRecord> others;
    for (int slot = 0; slot < 8; ++slot)
        if (job.slots.enabled[slot]) others.push_back(job.slots.tool[slot]);
    others.push_back(job.tools.cutTool);
    if (job.cut.finalCutEnabled) others.push_back(job.tools.finalCutTool);
    others.push_back(job.tools.singleTool);
    for (int i = 0; i < UsableRubOutToolCount(); ++i) {
        ToolRecord tool{};
        int32_t holder = 0;
        if (GetToolByKey(kToolKeyRubout | i, tool, holder)) others.push_back(tool);
    }
    others.push_back(job.tools.markingDrillTool);
    others.push_back(job.tools.drillEpTool);
    return SetToolScope(SetToolsOfJob(inputs), others);
}

void TFormCNC::BuildJobPrograms(ProgramSlots& slots, const ProgramScope& scope) {
    const bool wholeJob = scope.item == 0 && scope.process == 0;
    JobProgramBuilders builders(wholeJob ? JobDrillLayers(view_) : std::vector<DrillJobLayer>{}, view_);
    builders.SetScope(scope);
    DepthScope generation(ProgramGenerationDepth);
    BuildAllPrograms(builders, slots);
}

void TFormCNC::FillProcessList() {
    const QSignalBlocker quiet(ComboBoxCNCProcess);
    ComboBoxCNCProcess->clear();
    for (const ProcessListEntry& entry : MakeProcessList(programSlots_, ProgramMainSettings().drillFirst))
        ComboBoxCNCProcess->addItem(QString::fromUtf8(entry.text), entry.code);
    if (ComboBoxCNCProcess->count() > 0) ComboBoxCNCProcess->setCurrentIndex(0);
}

void TFormCNC::ComboBoxCNCProcessChange() {
    if (ComboBoxCNCProcess->currentIndex() < 0) return;
    LoadSelectedProgram(ComboBoxCNCProcess->currentData().toInt());
}

void TFormCNC::LoadSelectedProgram(int32_t code) {
    // Fiducial pairs belong to one board side: a process of the other side clears them.
    int side = 0;
    if (GetSelectedProcessKinds(static_cast<uint32_t>(code), side)) {
        if (fiducialSide_ >= 0 && side != fiducialSide_ && CurrentSurfaceTransform()) {
            CurrentSurfaceTransform()->Clear();
            RefreshFiducialTransformWindow();
        }
        fiducialSide_ = side;
    }
    MemoG->setPlainText(QString::fromLatin1(SelectedProgramText(programSlots_, code).c_str()));
    IsProgramSelectable(static_cast<uint32_t>(code));
    ShowEditorProgram();
}

// ---- run and stop -------------------------------------------------------------

void TFormCNC::TntSpeedButtonRunG0Click() {
    RunProgram();
    const double r = ProgramMainSettings().machineResolutionDpi;
    DebugPrintf("RES: %.3f %.3f %.3f %.3f\r\n", r, r, r, r);
}

bool TFormCNC::RunProgram() {
    return StartEditorRun(RunRange::kWhole, 0);
}

void TFormCNC::RunfromLine1Click() {
    if (PartialRunAllowed()) StartEditorRun(RunRange::kFromLine, EditorCaretLine());
}

void TFormCNC::RuntoCursor1Click() {
    if (PartialRunAllowed()) StartEditorRun(RunRange::kToLine, EditorCaretLine());
}

bool TFormCNC::PartialRunAllowed() const {
    return runner_ && !MemoG->document()->isEmpty() && !ProgramRunning() && !MachineFlags().emergencyStop &&
           !MachineLayer().FeedHoldIsOn();
}

// The line of the caret, the end of a selection: the lines the run reads
// are the editor's blocks, as the text handed to the run splits them.
int32_t TFormCNC::EditorCaretLine() const {
    return MemoG->document()->findBlock(MemoG->textCursor().selectionEnd()).blockNumber();
}

bool TFormCNC::StartEditorRun(RunRange range, int32_t line) {
    if (!runner_) return false;
    ClearAfterProgramActions();
    ClearUndoHistory();
    EndMeasure();
    ProgramSpindlePath().Clear();
    InvalidateBoardView();
    chaseMouse_ = false;
    DropRunPath();
    ApplySettingsBeforeRun();
    const std::string text = MemoG->toPlainText().toLatin1().toStdString();
    bool started = false;
    switch (range) {
        case RunRange::kWhole:
            started = runner_->RunProgram(text);
            break;
        case RunRange::kFromLine:
            started = runner_->RunFromLine(text, line);
            break;
        case RunRange::kToLine:
            started = runner_->RunToLine(text, line);
            break;
    }
    controlPanelPending_ = true;
    UpdateControlPanel();
    return started;
}

// Paste and Select All are the view's own; the run entries and the
// run-time balloon follow them.
void TFormCNC::CreateEditorMenu() {
    auto* editor = qobject_cast<GCodeView*>(MemoG);
    if (!editor) return;
    auto entry = [this, editor](const char* text, const char* name, void (TFormCNC::*handler)()) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        editor->AddMenuAction(action);
        return action;
    };
    QAction* runFrom = entry("Run from Cursor", "RunfromLine1", &TFormCNC::RunfromLine1Click);
    QAction* runTo = entry("Run to Cursor", "RuntoCursor1", &TFormCNC::RuntoCursor1Click);
    QAction* runTime = entry("Run time info", "Runtimeinfo1", &TFormCNC::Runtimeinfo1Click);
    editor->SetBeforeMenu([this, runFrom, runTo, runTime] {
        const bool runnable = PartialRunAllowed();
        runFrom->setEnabled(runnable);
        runTo->setEnabled(runnable);
        runTime->setVisible(ProgramMainSettings().runTimeInfo);
        runTime->setEnabled(MemoG->toPlainText().size() > 2);
    });
}

void TFormCNC::TntSpeedButtonGStopClick() {
    ClearAfterProgramActions();
    if (!runner_ || !runner_->Stop()) return;
    stopPressed_ = true;
    Simulator().SimFlush();
    SelectProgramUpTo(runner_->LineReachedAtStop());
    controlPanelPending_ = true;
}

void TFormCNC::GotoLastExecutedLine() {
    if (runner_) SelectProgramUpTo(runner_->LastExecutedLine());
}

// The editor text up to the line is selected, so the caret and the view
// show where the run ended.
void TFormCNC::SelectProgramUpTo(int32_t line) {
    const QTextBlock block = MemoG->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    QTextCursor cursor(MemoG->document());
    cursor.setPosition(0);
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    MemoG->setTextCursor(cursor);
}

// The console names the line the machine reached when the run stopped, with
// its text, and the editor selects up to it.
void TFormCNC::ReportStopLine() {
    const int line = runner_->LineReachedAtStop();
    SelectProgramUpTo(line);
    const QTextBlock block = MemoG->document()->findBlockByNumber(line);
    const std::string text = block.isValid() ? block.text().toStdString() : std::string();
    if (logConsole_) TTY_Printf(logConsole_, "Stopped at line %d: %s\n", line + 1, text.c_str());
}

// A run the interpreter stopped at a line it refused: the editor shows the
// line, and the operator is told which and why.
intptr_t TFormCNC::OnRunFinished() {
    consoleBacklog_.FlushTo(logConsole_);
    KeepRunPath();
    InvalidateBoardView();
    controlPanelPending_ = true;
    const std::string error = runner_ ? runner_->RunError() : std::string();
    if (std::exchange(stopPressed_, false) && runner_ && error.empty() && !runner_->LastRunWasMdi()) ReportStopLine();
    if (!error.empty()) {
        if (!runner_->LastRunWasMdi()) GotoLastExecutedLine();
        ProjectDialogs().showError(this, "Mivra -> Program Stopped", error);
    }
    return 0;
}

// The operator's answer to the run thread's prompt (a tool change or a
// program stop): OK goes on, Cancel stops the run.
intptr_t TFormCNC::OnToolChangePrompt() {
    if (!runner_ || runner_->PromptRequest() == PromptKind::None) {
        promptOpen_ = false;
        return 0;
    }
    const QString text = QString::fromLatin1(runner_->PromptText().c_str());
    const auto answer = QMessageBox::information(this, "Mivra", text, QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Ok)
        runner_->AnswerPrompt();
    else
        TntSpeedButtonGStopClick();
    promptOpen_ = false;
    return 0;
}

// The run's duties of a CNC tick: new positions into the raw spindle path
// and onto the board, the prompt, the progress and a dropped tool change.
void TFormCNC::ServeRunTick() {
    RawSpindlePath& path = ProgramSpindlePath();
    if (busyDepth_ == 0 && DrainPositionQueue() &&
        (path.Count() != path.drawnCount || path.ChangeCounter() != path.drawnChanges))
        InvalidateSpindlePathChange();
    AdvanceRunPath();
    if (!runner_) return;
    if (runner_->PromptRequest() != PromptKind::None && !promptOpen_) {
        promptOpen_ = true;
        PostToMainWindow(UM_TOOL_CHANGE_PROMPT, 0, 0);
    }
    if (ProgramRunning()) ProgressBar->setValue(runner_->Progress());
    if (MachineFlags().emergencyStop && runner_->ToolChangeState() != 0) {
        runner_->DropToolChange();
        MachineFlags().panelRefresh = true;
    }
    if (runner_->TakePanelRefreshRequest()) MachineFlags().panelRefresh = true;
}

// ---- after-program actions ---------------------------------------------------

void TFormCNC::ClearAfterProgramActions() {
    afterProgramActions_ = 0;
    afterProgramCount_ = 0;
}

void TFormCNC::RunAfterProgramActions() {
    if (afterProgramActions_ == 0 || ProgramRunning()) return;
    if (!MachineFlags().emergencyStop && !MachineFlags().stopRequest && (afterProgramActions_ & 1))
        TntSpeedButtonParkClick();
    ClearAfterProgramActions();
}

intptr_t TFormCNC::OnAfterProgram() {
    if (!MachineFlags().emergencyStop) RunAfterProgramActions();
    ClearAfterProgramActions();
    return 0;
}
