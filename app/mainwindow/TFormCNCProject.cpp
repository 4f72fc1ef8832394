// Project files of the main window: Save As, Open, Import, New Project, the
// recent list, the automatic copy at close and the removal of the work
// files.  The file itself is written and read by the window-free project
// library; this file adds the questions, the dialogs, the recent list and
// the refresh of the window.

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileSystem.h"
#include "app/core/IniSettings.h"
#include "app/core/JobToolWidths.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ProgramClock.h"
#include "app/core/ToolKey.h"
#include "app/core/WorkFolder.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/joblayer/RubOutTools.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/mainwindow/TFormSurfaceTransFiducials.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "app/project/RecentFiles.h"
#include "app/project/UndoJournal.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr const char* kRecentSection = "Recent";
constexpr const char* kRecentItems[] = {"File11", "File21", "File31", "File41", "File51", "File61", "File71", "File81"};

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string NameOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The job settings as the program holds them now; what the program keeps
// nowhere else stays in the window's copy.
void TakeProgramSettings(ProjectSettings& s, bool forcedInsulation) {
    const MainSettings& m = ProgramMainSettings();
    const JobLayerSettings job = CurrentJobLayerSettings();
    s.insulationToolMil = JobInsulationWidth().Mil();
    s.cutToolMil = JobCutWidth().Mil();
    s.stencilToolMil = m.stencilToolTipMil;
    s.stencilOffsetMil = m.stencilOffsetMil;
    s.resolutionDpi = MainSettings::kRasterDpi;
    s.breakoutTabInch = m.breakoutTabWorkingIn;
    s.deskWidthInch = m.deskWidthIn;
    s.deskHeightInch = m.deskHeightIn;
    s.cornerPrecision = m.crnrPrecision;
    s.hatchDirection = m.rohd;
    s.machineProfile = m.configProfile;
    s.limitRuboutToMechanical = m.mro;
    s.excludeRuboutRegions = m.exRo;
    s.positiveRuboutRegions = m.ropol;
    s.markingDrill = m.sde;
    s.ruboutType = job.fullRubOut ? 1 : 2;
    s.forcedInsulation = forcedInsulation;
}

// A file that keeps no tool table of its own names the insulation and cut
// tools' sizes in its header alone: the job's tools take them.
void GiveProgramSettings(const ProjectSettings& s, const AppliedProjectSettings& applied, bool import,
                         bool toolsRestored) {
    MainSettings& m = ProgramMainSettings();
    JobLayerSettings job = CurrentJobLayerSettings();
    job.fullRubOut = s.ruboutType != 2;
    if (!import) {
        if (!toolsRestored) {
            SetToolDiameter(GetToolStores().job.slots.tool[0], Length::FromMil(s.insulationToolMil));
            SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(s.cutToolMil));
        }
        m.stencilToolTipMil = s.stencilToolMil;
        m.stencilOffsetMil = s.stencilOffsetMil;
        TakeMainStencilOffset(m, job);
        m.breakoutTabWorkingIn = s.breakoutTabInch;
        WriterGlobals.Programs.BreakoutTabSize = s.breakoutTabInch;
        m.mro = job.rubOutToMechanical = s.limitRuboutToMechanical;
        m.exRo = job.excludeRubOutRegions = s.excludeRuboutRegions;
        m.ropol = job.positiveRubOutRegions = s.positiveRuboutRegions;
        m.sde = s.markingDrill;
        std::vector<double> diameters;
        for (const RuboutToolRecord& tool : s.ruboutTools) diameters.push_back(RuboutToolDiameter(tool));
        SetUsableRubOutTools(diameters);
        if (applied.switchProfile && SwitchMachineProfile(applied.profile, m.machineResolutionDpi))
            m.configProfile = applied.profile;
    }
    SetJobLayerSettings(job);
}

}  // namespace

// ---- writing ------------------------------------------------------------------------

bool TFormCNC::WriteProjectFile(const std::string& path, bool selectedOnly, bool reportFailure) {
    TakeProgramSettings(*jobSettings_, ForcedInsulationOn());
    const ProjectWriteResult result = ::WriteProjectFile(path, selectedOnly, *jobSettings_, toolHost_.get());
    if (reportFailure && (result == ProjectWriteResult::WriteFailed || result == ProjectWriteResult::NotBuilt))
        ProjectDialogs().showError(this, "Mivra -> Write error!", path);
    return result == ProjectWriteResult::Written;
}

bool TFormCNC::SaveProjectAs(const std::string& path) {
    const bool written = WriteProjectFile(path, false);
    if (written)
        AddRecentFile(path, true);
    else
        RemoveRecentFile(path);
    return written;
}

// ---- loading ------------------------------------------------------------------------

// The load with the overlays taken away and the ones that were shown drawn
// again (no frame appears that was not there), with the progress window
// (unless suppressed); the coordinates are reset after a load that worked.
// A file that is not whole is refused before any of that.
bool TFormCNC::ImportProjectData(const std::string& path, bool import) {
    if (CheckProjectFile(path).kind != kLoadNone) return false;
    const int overlays = SuspendOverlays();
    const bool progress = ProgressWindowSuppressDepth == 0;
    if (progress) ShowProcessForm(this);
    const bool loaded = ReadProjectIntoJob(path, import);
    ResumeOverlays(overlays);
    if (loaded) ResetCoordinates();
    if (progress) HideProcessForm();
    return loaded;
}

// The record loop, then what follows it: the settings, the drill side, the
// forced insulation, the tool slots, every item computed again.  An open
// loads into an empty table; the job it replaces is kept aside and put back
// whole when the file is refused or a record fails to load (the loader takes
// back what it added), so that nothing of the job changes then.  A whole
// file without items still replaces the job and gives its settings.
bool TFormCNC::ReadProjectIntoJob(const std::string& path, bool import) {
    BeginLongOperation();
    TakeProgramSettings(*jobSettings_, ForcedInsulationOn());
    char dataFolder[kDataPathSize] = {};
    GetDataPath(dataFolder, sizeof dataFolder, nullptr);
    const int32_t changes = ObjectChangeCount.load();
    const MainSettings settings = ProgramMainSettings();  // the tool host writes into them
    ObjectTableSnapshot replaced;
    if (!import) replaced = TakeObjectTable();
    const ProjectLoad load = ReadProjectRecords(path, import, *jobSettings_, toolHost_.get());
    if (load.kind != kLoadNone) {
        if (!import) RestoreObjectTable(replaced);
        ObjectChangeCount = changes;
        ProgramMainSettings() = settings;
        EndLongOperation();
        InvalidateBoardView();
        return false;
    }
    if (!import) {
        FreeObjectTableSnapshot(replaced);
        // The drill tools of the job replaced go, unless the file brought its own.
        if (!load.drillTableRead) toolHost_->ClearProjectToolList();
    }
    const AppliedProjectSettings applied = ApplyProjectSettings(*jobSettings_, load, import, dataFolder);
    GiveProgramSettings(*jobSettings_, applied, import, load.toolSettingsRestored);
    if (applied.toolsChanged) ReloadAtResolution();
    if (load.succeeded && !load.drillLayerSet) {
        for (int i = 0; i < ObjectCount; ++i) {
            if (!HasVectorData(ObjectTable[i])) continue;
            ProgramMainSettings().defDrillLayer = ObjectTable[i]->layerGroup == 1 ? 1 : 0;
            break;
        }
    }
    FinishObjectJobs();
    if (!import) {
        ResetForcedInsulation();
        if (applied.forcedInsulation) TntSpeedButtonForcedInsulationClick();
    }
    UpdateUnitsLabel();
    toolHost_->InitToolSlotTable();
    if (applied.deskSizeChanged) CheckRegistrationPins(kPinScopeAll, false, nullptr, nullptr);
    RecomputeAllProcesses(true);
    RebuildObjectList();
    UpdateAllObjectViews();
    EndLongOperation();
    InvalidateBoardView();
    return load.succeeded;
}

bool TFormCNC::LoadProject(const std::string& path, const std::string& recentPath, bool keepJournal, bool import) {
    const int overlays = SuspendOverlays();
    const uint32_t start = GetTicks2ms();
    const bool loaded = ImportProjectData(path, import);
    DebugPrintf("LoadProject %i ms\r\n", static_cast<int>((GetTicks2ms() - start) * 2));
    DeselectHoles(true);
    // A file refused, or one that failed to load, changed nothing of the job.
    const bool replaced = !import && (loaded || LastProjectLoadKind() == kLoadNone);
    if (!keepJournal) {
        if (loaded)
            AddRecentFile(recentPath, true);
        else
            RemoveRecentFile(recentPath);
        if (replaced) ClearUndoHistory();
    }
    if (replaced && !keepJournal) {
        AfterJobReplaced();
        // The work regions were drawn over the job replaced.  A snapshot of
        // the journal keeps them, as its region steps stay too.
        ClearContoursandHolesAll1Click();
    }
    // The panorama and the tool buttons show the job now held, the drill
    // tools as the project carries them; a refused file left them as they were.
    if (loaded || replaced) {
        PaintBoxPanorame->update();
        UpdateToolSummaries(true);
    }
    UpdateCaptions(true);
    if (loaded && !import && !keepJournal) ObjectChangeCount = 0;
    // The journal reports its own snapshots.
    if (!loaded && !keepJournal) {
        const std::string message =
            ProjectLoadMessage(LastProjectLoadKind(), LastProjectLoadCode(), path, LastProjectLoadProblem());
        if (!message.empty()) ProjectDialogs().showError(this, "Mivra -> Error!", message);
    }
    ResumeOverlays(overlays);
    return loaded;
}

// ---- commands -----------------------------------------------------------------------

bool TFormCNC::JobChanged() const {
    return ObjectChangeCount.load() != 0 && ObjectCount > 0;
}

namespace {

enum class SaveAnswer { Saved, SaveFailed, DontSave, Cancelled };

SaveAnswer AskToSave(TFormCNC& window, bool offerCancel) {
    const ProjectDialogHooks::Answer answer =
        ProjectDialogs().ask(&window, "Mivra -> Warning!",
                             "The current project was changed!\r\n\r\nDo you want to save the project?", offerCancel);
    if (answer == ProjectDialogHooks::Yes)
        return window.SaveProjectAsDialog() ? SaveAnswer::Saved : SaveAnswer::SaveFailed;
    return answer == ProjectDialogHooks::Cancel && offerCancel ? SaveAnswer::Cancelled : SaveAnswer::DontSave;
}

}  // namespace

bool TFormCNC::AskSaveChanges(bool* cancelled) {
    const SaveAnswer answer = AskToSave(*this, cancelled != nullptr);
    // A Save As cancelled or failed after Yes stops the caller as Cancel does:
    // going on would lose the changes.
    if (cancelled) *cancelled = answer == SaveAnswer::Cancelled || answer == SaveAnswer::SaveFailed;
    return answer == SaveAnswer::Saved;
}

// Opening a changed job asks Yes, No or Cancel: Cancel, or a Save As that was
// cancelled or failed, leaves the job as it is.  A file that is refused or
// fails to load leaves the job as it is too (its import step is taken back).
bool TFormCNC::OpenProjectDialog(bool import) {
    const std::string chosen = ProjectDialogs().chooseFile(this, import ? "Import Mivra Project" : "Open Mivra Project",
                                                           false, ProgramMainSettings().openPath, "");
    if (chosen.empty()) return true;
    if (!import && ObjectCount > 0 && JobChanged()) {
        const SaveAnswer answer = AskToSave(*this, true);
        if (answer == SaveAnswer::Cancelled || answer == SaveAnswer::SaveFailed) return true;
    }
    // A file refused before anything changes records no step (which would
    // also drop the redo steps).
    const bool recorded =
        import && CheckProjectFile(chosen).kind == kLoadNone && RecordUndoStep(UndoOperation::kImport);
    ProgramMainSettings().openPath = FolderOf(chosen);
    const bool loaded = LoadProject(chosen, chosen, false, import);
    DebugPrintf("%s %s: %s\r\n", import ? "Import" : "Open", chosen.c_str(), loaded ? "done" : "failed");
    if (loaded) {
        currentProjectPath_ = chosen;
        ObjectChangeCount = 0;
    } else if (recorded) {
        DropLastUndoStep(UndoOperation::kImport);
    }
    UpdateCaptions(true);
    return true;
}

bool TFormCNC::SaveProjectAsDialog() {
    const std::string chosen = ProjectDialogs().chooseFile(this, "Save As Mivra Project", true,
                                                           ProgramMainSettings().openPath, NameOf(currentProjectPath_));
    if (chosen.empty()) return false;
    currentProjectPath_ = chosen;
    const bool saved = SaveProjectAs(chosen);
    if (saved) ProgramMainSettings().openPath = FolderOf(chosen);
    ObjectChangeCount = 0;
    UpdateCaptions(true);
    return saved;
}

bool TFormCNC::NewProject() {
    if (ObjectCount > 0 && JobChanged()) {
        bool cancelled = false;
        if (!AskSaveChanges(&cancelled) && cancelled) return false;
    }
    ObjectChangeCount = 0;
    SetUndoKeepHistory(true);
    const bool reset = ResetProject(false);
    SetUndoKeepHistory(false);
    // The new job has no file yet: nothing written for it may take the
    // old job's name.
    currentProjectPath_.clear();
    UpdateCaptions(true);
    // A new job has neither fiducial pairs nor work regions.
    DestroySurfaceTransform();
    if (TFormSurfaceTransFiducials* window = FiducialTransformWindow()) window->close();
    ClearContoursandHolesAll1Click();
    return reset;
}

// Every item goes, as the undo step "New Project" (a file of the items, so
// that the step can bring them back).
bool TFormCNC::ResetProject(bool) {
    DeselectHoles(false);
    if (ObjectCount == 0) return false;
    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 1;
    RecordUndoStep(UndoOperation::kNewProject);
    FreeObjectTable();
    ClearObjectTable();
    ResetForcedInsulation();
    toolHost_->ClearProjectToolList();
    RebuildObjectList();
    ObjectChangeCount = 0;
    AfterJobReplaced();
    PaintBoxPanorame->update();
    UpdateObjectInfo();
    UpdateToolSummaries();
    InvalidateBoardView();
    BuildMenus();
    return true;
}

// ---- the recent list ----------------------------------------------------------------

bool TFormCNC::AddRecentFile(const std::string& path, bool refreshMenu) {
    if (path.empty() || !recent_->Add(path)) return false;
    if (refreshMenu) RefreshRecentMenu();
    return true;
}

bool TFormCNC::RemoveRecentFile(const std::string& path) {
    if (!recent_->Remove(path)) return false;
    RefreshRecentMenu();
    return true;
}

const std::vector<std::string>& TFormCNC::RecentEntries() const {
    return recent_->Entries();
}

void TFormCNC::LoadRecentFiles() {
    recent_->Load([](const std::string& key) {
        char value[kDataPathSize] = {};
        IniReadUtf8String(kRecentSection, key.c_str(), value, sizeof value, "");
        return std::string(value);
    });
    RefreshRecentMenu();
}

void TFormCNC::SaveRecentFiles() {
    recent_->Save([](const std::string& key, const std::string& value) {
        IniWriteUtf8String(kRecentSection, key.c_str(), value.c_str());
    });
}

void TFormCNC::RefreshRecentMenu() {
    // A listed project that is no file any more leaves the list: the menu
    // offers only what can open.
    const std::vector<std::string> listed = recent_->Entries();
    for (const std::string& path : listed)
        if (!PathExists(path.c_str())) recent_->Remove(path);
    const std::string autoSave = MakeAutoSavePath("Mivra");
    const std::vector<std::string>& entries = recent_->Entries();
    for (int i = 0; i < RecentFiles::kMaxEntries; ++i) {
        QAction* item = findChild<QAction*>(kRecentItems[i]);
        if (!item) continue;
        const bool used = i < static_cast<int>(entries.size());
        if (used) item->setText(QString::fromStdString(RecentFiles::Caption(i + 1, entries[i], autoSave)));
        item->setVisible(used);
    }
}

bool TFormCNC::OpenRecentEntry(int tag) {
    ++MainHandlerDepth;
    bool loaded = false;
    const std::string* entry = recent_->Entry(tag);
    bool cancelled = false;
    if (entry && !(JobChanged() && !AskSaveChanges(&cancelled) && cancelled)) {
        const std::string path = *entry;  // the list changes below
        loaded = LoadProject(path, path, false, false);
        if (loaded) currentProjectPath_ = path;
    }
    --MainHandlerDepth;
    return loaded;
}

// ---- the automatic copy and the work files ---------------------------------------------

std::string TFormCNC::MakeAutoSavePath(const char* name) {
    char folder[kDataPathSize] = {};
    if (!MakeWorkSubfolder(folder, sizeof folder, "AutoSave")) return {};
    return std::string(folder) + "/" + name + ".MVJ";
}

bool TFormCNC::AutoSaveProject(const char* name) {
    if (ObjectCount == 0) return false;
    const std::string path = MakeAutoSavePath(name);
    return !path.empty() && SaveProjectAs(path);
}

// At close: the automatic copy, the recent list, the undo steps and every
// "~*" work file and folder (project writes and loads, the journal's folder).
void TFormCNC::CloseProjectFiles() {
    AutoSaveProject("Mivra");
    SaveRecentFiles();
    ShutdownUndoJournal();
    SetUndoJournalHost(nullptr);
}

// ---- the object list and the commands ------------------------------------------------

void TFormCNC::RebuildObjectList() {
    RebuildObjectTree();
    UpdateObjectInfo();
}

// Each command raises the dialog depth around its work and refreshes the
// captions afterwards; a menu item and its tool button run the same one.
void TFormCNC::ConnectProjectCommands() {
    auto command = [this](std::function<void()> handler) {
        return [this, handler] {
            ++MainHandlerDepth;
            handler();
            --MainHandlerDepth;
            UpdateCaptions(true);
        };
    };
    auto both = [&](const char* item, const char* tool, std::function<void()> handler) {
        if (QAction* action = findChild<QAction*>(item)) connect(action, &QAction::triggered, this, command(handler));
        if (QToolButton* button = tool ? findChild<QToolButton*>(tool) : nullptr)
            connect(button, &QToolButton::clicked, this, command(handler));
    };
    ConnectForcedInsulationButton();
    both("NewProject1", nullptr, [this] { NewProject(); });
    both("OpenProject1", "TntSpeedButtonOpenProject", [this] { OpenProjectDialog(false); });
    both("ImportProject1", "TntSpeedButtonImportProject", [this] { OpenProjectDialog(true); });
    both("SaveAsProject1", "TntSpeedButtonSaveAsProject", [this] {
        SaveProjectAsDialog();
        ClearUndoHistory();
    });
    for (int i = 0; i < RecentFiles::kMaxEntries; ++i)
        if (QAction* action = findChild<QAction*>(kRecentItems[i]))
            connect(action, &QAction::triggered, this, [this, i] {
                OpenRecentEntry(i + 1);
                UpdateCaptions(true);
            });
    // The list is looked over each time its menu opens.
    if (QAction* first = findChild<QAction*>(kRecentItems[0]))
        for (QObject* owner : first->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner))
                connect(menu, &QMenu::aboutToShow, this, [this] { RefreshRecentMenu(); });
}
