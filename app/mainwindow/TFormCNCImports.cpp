// The import commands of the main window: Gerber and drill, CAM350, ODB++
// (archive and folder) and DXF; the default Gerber import profiles; and the
// job brought to the fixed raster resolution by saving and reloading it.
// Each import records one undo step (Import) before the job changes.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/ModalBrackets.h"
#include "app/core/PathParts.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "app/writers/OperationSettings.h"

namespace {

// Remembered for the session, not saved.
struct ImportFolders {
    // Each field holds the folder last used by one command. An empty cam350 is filled from the
    // saved openPath2 setting before its dialog opens; the two ODB++ folders are handed to their
    // dialogs even when empty.
    std::string cam350, odbArchive, odbJob;
};

// The static is built on the first call and lives until the program ends. Callers get a reference,
// so ImportCAM3501Click can bind to one field and change the remembered folder through it.
ImportFolders& Folders() {
    static ImportFolders folders;
    return folders;
}

// Yields the parent folder without a trailing separator: "jobs/a.cam" gives "jobs". A bare file
// name gives an empty string, which for CAM350 means that the next import starts from openPath2
// again.
std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// True for regular files only, so an empty path or a folder counts as missing. The error_code
// overload turns an unreadable path into false instead of an exception, which lets callers test
// optional file slots without a try block.
bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The wait cursor for the life of the object.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so scopes may nest: ImportOdbArchive still holds its
    // own when ImportOdbProject opens a second one. Each constructor needs exactly one matching
    // restore, which the destructor gives on early returns and exceptions too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A modal bracket that closes on every path.
struct ModalScope {
    ModalScope() { EnterModal(); }
    ~ModalScope() { LeaveModal(); }
};

// Holds the callback that AddDxfLayerExtentRegion runs for each layer it is given. It is empty
// until SetDxfLayerMadeForTesting sets it, and it is shared by the whole process, not kept per
// window.
std::function<void(CNCObj&)>& DxfLayerMadeHook() {
    static std::function<void(CNCObj&)> hook;
    return hook;
}

// Stands in for ImportProjectData in ReloadAtResolution while it is set. An empty function means
// the real merge runs.
std::function<bool(TFormCNC&, const std::string&)>& ReloadMerge() {
    static std::function<bool(TFormCNC&, const std::string&)> merge;
    return merge;
}

}  // namespace

// ---- menus and buttons --------------------------------------------------------------

void TFormCNC::ConnectImportCommands() {
    // The menu is looked for under the menu bar first and then anywhere in the window. When
    // neither search finds it, the CAM350 and ODB++ items are not created, but the buttons and the
    // message handler below are still connected.
    QMenu* file = menuBar() ? menuBar()->findChild<QMenu*>("File1") : nullptr;
    if (!file) file = findChild<QMenu*>("File1");
    QAction* gerber = findChild<QAction*>("ImportGerber1");
    if (file) {
        // After "Import Gerber && Drill ...": CAM350, the ODB++ archive and
        // the ODB++ folder submenu.
        QAction* before = nullptr;
        // The list is a copy taken before anything is inserted, so the search sees just the menu's
        // earlier items. The loop stops one short of the end because it reads actions[i + 1]. If
        // the Gerber item is last or absent, before stays null, and Qt then appends the new items
        // at the end.
        const QList<QAction*> actions = file->actions();
        for (int i = 0; i + 1 < actions.size(); ++i)
            if (actions[i] == gerber) before = actions[i + 1];
        // Every new item goes in front of the same action, so the items appear in the order of the
        // calls: CAM350, the archive, then the folder submenu. The file menu is their parent and
        // deletes them.
        auto add = [&](const char* name, const char* text) {
            auto* action = new QAction(QString::fromUtf8(text), file);
            action->setObjectName(name);
            file->insertAction(before, action);
            return action;
        };
        connect(add("ImportCAM3501", "Import CAM350 ..."), &QAction::triggered, this, [this] { ImportCAM3501Click(); });
        connect(add("ImportODBCompressed1", "Import ODB++ PCB Archive (zip, tar, tgz, tar.gz) ..."),
                &QAction::triggered, this, [this] { ImportODBCompressed1Click(); });
        auto* odb = new QMenu(QStringLiteral("Import OBD++"), file);
        odb->menuAction()->setObjectName("ImportOBD1");
        file->insertMenu(before, odb);
        QAction* folder = odb->addAction(QStringLiteral("Folder ..."));
        folder->setObjectName("ImportODBFolder1");
        connect(folder, &QAction::triggered, this, [this] { ImportODBFolder1Click(); });
    }
    if (gerber) connect(gerber, &QAction::triggered, this, [this] { ImportGerberDrillExporer1Click(); });
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonImportGerber"))
        connect(button, &QToolButton::clicked, this, [this] { ImportGerberDrillExporer1Click(); });
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonImportODBpp1"))
        connect(button, &QToolButton::clicked, this, [this] { TntSpeedButtonImportODBpp1Click(); });
    if (QAction* dxf = findChild<QAction*>("ImportDXF1"))
        connect(dxf, &QAction::triggered, this, [this] { ImportDXF1Click(); });
    if (auto* button = findChild<QToolButton*>("TntSpeedButtonImportDXF"))
        connect(button, &QToolButton::clicked, this, [this] { TntSpeedButtonImportDXFClick(); });
    // Lets a posted window message start the same command as the menu item and the button. The two
    // message parameters are ignored and the answer is 0 whatever the import does.
    RegisterMessageHandler(UM_IMPORT_GERBER_DRILL, [this](uintptr_t, intptr_t) {
        ImportGerberDrillExporer1Click();
        return intptr_t{0};
    });
}

// ---- Gerber and drill ------------------------------------------------------------------

void TFormCNC::ImportGerberDrillExporer1Click() {
    // Nothing is imported while the window is in CNC mode. After that the order is dialog, undo
    // step, import, machine profile; cancelling the dialog leaves neither an undo step nor a
    // changed drill side.
    if (CncMode()) return;
    const DepthScope handler(MainHandlerDepth);
    const DepthScope loading(JobLoadDepth);
    bool imported = false;
    try {
        GerberImportChoice choice;
        bool confirmed = false;
        {
            // The inner block ends the modal bracket as soon as the dialog closes, so the import
            // itself runs outside it. With no dialog installed, the command acts as if it had been
            // cancelled.
            const ModalScope modal;
            confirmed = ImportDialogs().gerberDialog && ImportDialogs().gerberDialog(this, choice);
        }
        if (confirmed) {
            ProgramMainSettings().defDrillLayer = choice.drillSide;
            RecordUndoStep(UndoOperation::kImport);
            UpdateUndoMenu();
            choice.request.showProgress = true;
            imported = ImportLayerFile(choice.request);
            // The machine profile follows only a successful import, so a failed one keeps the
            // current machine. An empty choice selects Default.mpf. Because imported is already
            // set by then, an exception from the switch still leads to the board view being set
            // below.
            if (imported)
                SwitchMachineProfile(choice.profile.empty() ? "Default.mpf" : choice.profile,
                                     ProgramMainSettings().machineResolutionDpi);
        }
    } catch (const std::exception& error) {
        DebugPrintf("Gerber import: %s\r\n", error.what());
    }
    if (imported) SetBoardView(0);
    UpdateCaptions(true);
}

// ---- CAM350 -----------------------------------------------------------------------------

void TFormCNC::ImportCAM3501Click() {
    const DepthScope handler(MainHandlerDepth);
    // A reference into the session folders: the assignments below are what the next CAM350 import
    // starts from.
    std::string& folder = Folders().cam350;
    if (folder.empty()) folder = ProgramMainSettings().openPath2;
    const std::string path =
        ImportDialogs().chooseFile
            ? ImportDialogs().chooseFile(this, "Open CAM350 file", "CAM350 files  (*.CAM)|*.CAM", folder)
            : std::string();
    bool imported = false;
    if (!path.empty()) {
        // The folder is remembered before the file is checked and before the dialog runs, so a
        // cancelled or failed import still moves the next file dialog there.
        folder = FolderOf(path);
        if (FileExists(path)) {
            const ModalScope modal;
            try {
                CamImportResult result;
                // Two answers are needed: the dialog must return true and the result must be
                // marked accepted. Otherwise no undo step is recorded and the job is not touched.
                if (ImportDialogs().cam350Dialog && ImportDialogs().cam350Dialog(this, path, result) &&
                    result.accepted) {
                    // The default drill side changes only when the file really brought drill data
                    // with a path; an import of copper alone keeps the earlier default.
                    if (result.drillPresent && !result.drillPath.empty())
                        ProgramMainSettings().defDrillLayer = result.drillSide;
                    RecordUndoStep(UndoOperation::kImport);
                    UpdateUndoMenu();
                    // The dialog's result is copied field by field into the common request, so the
                    // layers go through the same ImportLayerFile as Gerber and DXF. The single
                    // drill file takes slot 0 and the other drill slots keep their defaults.
                    LayerImportRequest request;
                    request.showProgress = true;
                    request.topCopper = result.top;
                    request.bottomCopper = result.bottom;
                    request.mechanical1 = result.mech;
                    request.mechanical2 = result.secondMech;
                    request.stencilTop = result.stencilTop;
                    request.stencilBottom = result.stencilBottom;
                    request.drills[0] = result.drillPath;
                    request.mirrorFlags = result.mirrorFlags;
                    imported = ImportLayerFile(request);
                }
            } catch (const std::exception& error) {
                DebugPrintf("CAM350 import: %s\r\n", error.what());
                LoggedBeep(0);
            }
        }
    }
    if (imported) SetBoardView(0);
    UpdateCaptions(true);
}

// ---- ODB++ ------------------------------------------------------------------------------

void TFormCNC::ImportODBCompressed1Click() {
    const DepthScope handler(MainHandlerDepth);
    const std::string path =
        ImportDialogs().chooseFile
            ? ImportDialogs().chooseFile(this, "Import ODB++ (ZIP)",
                                         "ZIP (*.zip, *.gz, *.tar.gz; *.tar, *.tgz, *.taz)|*.zip; *.gz; *.tar; "
                                         "*.tgz; *.taz",
                                         Folders().odbArchive)
            : std::string();
    if (path.empty()) return;
    // Remembered even if the file turns out to be missing or invalid, so a second attempt opens in
    // the same folder.
    Folders().odbArchive = FolderOf(path);
    bool imported = false;
    if (FileExists(path))
        imported = ImportOdbArchive(path);
    else if (ImportDialogs().showError)
        ImportDialogs().showError(this, "Mivra -> Invalid ODB++ Zip/Tgz file!", path);
    if (imported) SetBoardView(0);
}

void TFormCNC::TntSpeedButtonImportODBpp1Click() {
    if (CncMode()) return;
    ImportODBCompressed1Click();
    SetBoardView(0);
    UpdateCaptions(true);
    UpdateViewButtons();
}

// Unpacks into a new folder named by a unique number, with the archive's file name as the last
// part, for example 00001A2B/board.tgz below the work path. The unpacked folder is then imported
// by ImportOdbProject. The kept pointer is passed on to TellImportMessage. An archive path without
// a file name returns false.
bool TFormCNC::ImportOdbArchive(const std::string& archive, ImportMessage* kept) {
    const std::string name = std::filesystem::path(archive).filename().string();
    char tick[16];
    std::snprintf(tick, sizeof tick, "%08X", UniqueTickNumber());
    char work[kDataPathSize] = {};
    if (name.empty() || !GetWorkPath(work, sizeof work, tick)) return false;
    std::string folder = std::string(work) + "/" + name;
    std::error_code error;
    // create_directories also returns false when the folder is already there, without setting an
    // error. Testing both accepts an existing folder and stops only on a real failure.
    if (!std::filesystem::create_directories(folder, error) && error) return false;
    const WaitCursor wait;
    if (ImportDialogs().showInfo) {
        char text[600];
        std::snprintf(text, sizeof text, "[S557] UnZip && Import ODB++ '%s' in progress ... ", name.c_str());
        ImportDialogs().showInfo(this, text, 250);
    }
    const OdbImportService& odb = ImportDialogs().odb;
    std::string reason;
    if (!odb.ExtractOdbArchive || !odb.ExtractOdbArchive(archive, folder, reason)) {
        LoggedBeep(0);
        // The beep alone would leave the operator guessing why nothing came in.
        TellImportMessage(
            this,
            {ImportMessage::Kind::Error, "Mivra -> Invalid ODB++ Zip/Tgz file!", reason.empty() ? archive : reason, 0},
            kept);
        return false;
    }
    // Recorded only after the archive has been unpacked, so a bad archive adds no entry to the
    // undo list. It must still come before ImportOdbProject, which changes the job.
    RecordUndoStep(UndoOperation::kImport);
    UpdateUndoMenu();
    return ImportOdbProject(folder, kept);
}

void TFormCNC::ImportODBFolder1Click() {
    const DepthScope handler(MainHandlerDepth);
    const std::string folder = ImportDialogs().chooseFolder
                                   ? ImportDialogs().chooseFolder(this, "Select ODB++ Folder ... ", Folders().odbJob)
                                   : std::string();
    // A path that ends in a separator has an empty file name part and is turned away like a
    // cancelled dialog: "jobs/board" passes, "jobs/board/" does not.
    if (folder.empty() || std::filesystem::path(folder).filename().empty()) return;
    RecordUndoStep(UndoOperation::kImport);
    UpdateUndoMenu();
    if (!ImportOdbProject(folder)) return;
    // Unlike the archive command, the folder is remembered only after a successful import.
    Folders().odbJob = folder;
    SetBoardView(0);
}

// Uses the installed service if there is one, otherwise the built-in importer. Only the built-in
// importer is given notes, so with a service a successful import can show an information balloon
// but not the confirmed warning. Callers record the undo step beforehand, since none is recorded
// here.
bool TFormCNC::ImportOdbProject(const std::string& folder, ImportMessage* kept) {
    const WaitCursor wait;
    std::string message, notes;
    const OdbImportService& odb = ImportDialogs().odb;
    const bool imported =
        odb.ImportOdbJob ? odb.ImportOdbJob(folder, message) : ImportOdbJobIntoBoard(folder, message, &notes);
    if (imported) {
        RebuildObjectTree();
        // The PCB button is clicked in code so that everything connected to it runs as for a
        // user's click; a disabled button is left alone.
        if (auto* pcb = findChild<QToolButton*>("TntSpeedButtonSetPCB"); pcb && pcb->isEnabled()) pcb->click();
        // What the import left out stays on screen, over the board, until it
        // is confirmed; a summary alone is a passing balloon.
        if (!notes.empty())
            TellImportMessage(this, {ImportMessage::Kind::Warning, "ODB++ import", message, 0}, kept);
        else if (!message.empty())
            TellImportMessage(this, {ImportMessage::Kind::Information, "", message, 2000}, kept);
    } else if (!message.empty()) {
        TellImportMessage(this, {ImportMessage::Kind::Error, "ODB++ import", message, 0}, kept);
    }
    return imported;
}

// ---- DXF ---------------------------------------------------------------------------------

// The DXF import is the "Import DXF ..." item's command.
void TFormCNC::TntSpeedButtonImportDXFClick() {
    if (CncMode()) return;
    if (QAction* item = findChild<QAction*>("ImportDXF1")) item->trigger();
    UpdateCaptions(true);
    setEnabled(true);
}

void TFormCNC::ImportDXF1Click() {
    const DepthScope handler(MainHandlerDepth);
    // Held for the whole command, so here the bracket covers the resolution change and the import
    // as well as the two dialogs.
    const ModalScope modal;
    // A reference into the main settings, not a copy: the fallback to openPath and the folder
    // stored at the end both change openPathDxf itself.
    std::string& folder = ProgramMainSettings().openPathDxf;
    if (folder.empty()) folder = ProgramMainSettings().openPath;
    const std::string path = ImportDialogs().chooseFile
                                 ? ImportDialogs().chooseFile(this, "Open DXF", "AutoCAD DXF files|*.DXF", folder)
                                 : std::string();
    if (path.empty() || !FileExists(path)) {
        DebugPrintf("Invalid file name: '%s'\r\n", path.c_str());
        return;
    }
    DxfOutputSet outputs;
    bool confirmed = false;
    try {
        confirmed = ImportDialogs().dxfDialog && ImportDialogs().dxfDialog(this, path, outputs);
    } catch (const std::exception& error) {
        DebugPrintf("DXF import: %s\r\n", error.what());
    }
    // An exception in the dialog leaves confirmed false, so it ends here like a cancel, before the
    // job or the undo list is touched.
    if (!confirmed) return;
    const WaitCursor wait;
    // Must come before the undo step. Lowering the resolution goes through ReloadAtResolution,
    // which clears the undo history and would take a step recorded earlier with it.
    LimitResolutionForDxf(outputs);
    RecordUndoStep(UndoOperation::kImport);
    UpdateUndoMenu();
    const bool imported = ImportDxfOutputSet(outputs);
    folder = FolderOf(path);
    if (imported) SetBoardView(0);
    UpdateCaptions(true);
    update();
}

// A large drawing's layers may not fit in memory at the job's resolution:
// the mechanical file and every written program count as one raster each of
// the drawing's size, and the job is brought down to what fits, never below
// kMinimumReloadDpi.
void TFormCNC::LimitResolutionForDxf(const DxfOutputSet& outputs) {
    // Counting stops at the first empty or missing program, as the import does. With a cut outline
    // and programs in the first two slots but none in the third, layers is 3, even if a fourth
    // slot is filled.
    int layers = FileExists(outputs.cut) ? 1 : 0;
    for (const DxfWrittenProgram& program : outputs.programs) {
        if (program.path.empty() || !FileExists(program.path)) break;
        ++layers;
    }
    const int resolution = static_cast<int>(std::lround(CurrentJobLayerSettings().layerResolution));
    const int limited = LimitRenderDpi(layers, outputs.widthInch, outputs.heightInch, resolution, kMinimumReloadDpi);
    // Reloading saves and rebuilds the whole job, so it is done only when the limit really differs
    // from the present resolution. Its result is not used: if the reload fails, the old job stays
    // and the import goes on at the old resolution.
    if (limited != resolution) ReloadAtResolution(limited);
}

// The files of the DXF import as one set: the cut outline as the mechanical
// layer, made first so that the others are stacked on it; every written
// mill program in its slot order up to the first empty or missing slot (an
// insulation Gerber as copper of its side, an engraving program as a
// vector-program item); the countersink files as countersinks of their
// sides, then the drill file; the info layer in its extra slot.
bool TFormCNC::ImportDxfOutputSet(const DxfOutputSet& outputs) {
    LayerImportRequest request;
    request.showProgress = true;
    request.mechanicalFirst = true;
    // With the slots taken from last to first, the countersinks in slots 2 and 1 come before the
    // drill file in slot 0.
    request.drillSlotsLastFirst = true;
    request.mechanical1 = outputs.cut;
    for (const DxfWrittenProgram& program : outputs.programs) {
        if (request.layers.size() >= static_cast<size_t>(kDxfProgramSlots) || !FileExists(program.path)) break;
        // Side 2 goes to the bottom and every other value to the top. The last field is true from
        // value 32 upwards: side 2 with value 32 gives a bottom entry with the flag set, side 1
        // with value 31 a top entry without it.
        request.layers.push_back({program.path, program.side == 2 ? kBottomSide : kTopSide, program.value >= 32});
    }
    // Runs for the layers the import makes. The callback holds this window, which is fine because
    // the request lives no longer than this call.
    request.layerMade = [this](CNCObj& item) { AddDxfLayerExtentRegion(item); };
    request.drills[0] = outputs.drill;
    request.drills[1] = outputs.countersinkTop;
    request.drills[2] = outputs.countersinkBottom;
    request.countersinkSides[1] = kTopSide;
    request.countersinkSides[2] = kBottomSide;
    // Bounded by both lists, so a longer list of outputs cannot write past the request's slots;
    // what does not fit is dropped.
    for (size_t slot = 0; slot < outputs.extras.size() && slot < request.extras.size(); ++slot)
        request.extras[slot] = outputs.extras[slot];
    try {
        return ImportLayerFile(request);
    } catch (const std::exception& error) {
        DebugPrintf("DXF import: %s\r\n", error.what());
        return false;
    }
}

// Gives a new layer one rub-out region from the origin over its full size plus a margin, in
// inches. The hook runs first, even for items without a layer. Layers without a FirstGerberOption
// get no region and return false.
bool TFormCNC::AddDxfLayerExtentRegion(CNCObj& item) {
    if (DxfLayerMadeHook()) DxfLayerMadeHook()(item);
    const CNCObject* layer = item.Layer();
    if (!layer || !layer->FirstGerberOption) return false;
    // The layer's own resolution is preferred, and the view's stands in when the layer has none.
    // The margin is multiplied by dpi and divided again, so it adds DeskMarginBottom inches: 2000
    // dots at 1000 dpi give 2 inches plus the margin.
    const double dpi = layer->View.ViewResolution > 0 ? layer->View.ViewResolution : view_.dotsPerInch;
    const double margin = DeskMarginBottom * dpi;
    const CNCObject::RubOutRegion region{0, 0, (layer->GetWidthDots() + margin) / dpi,
                                         (layer->GetHeightDots() + margin) / dpi};
    const bool added = item.AddRuboutRegion(region);
    ++processingSettingsChanges_;
    return added;
}

void TFormCNC::SetDxfLayerMadeForTesting(std::function<void(CNCObj&)> hook) {
    DxfLayerMadeHook() = std::move(hook);
}

// ---- default import profiles --------------------------------------------------------------

bool CopyProfileIfMissing(const std::string& name, bool onlyIfMissing) {
    char source[kDataPathSize] = {}, target[kDataPathSize] = {};
    GetProgramPath(source, sizeof source, name.c_str());
    GetDataPath(target, sizeof target, name.c_str());
    DebugPrintf("%s -> %s\n", source, target);
    if (!FileExists(source)) return false;
    if (onlyIfMissing && std::filesystem::exists(target)) return false;
    return CopyFileLogged(source, target, onlyIfMissing);
}

// Results are ignored on purpose of the loop: a profile that is absent or already installed does
// not keep the following names from being tried.
void TFormCNC::InstallDefaultCgicProfiles() {
    for (const char* name : {"Default.CGIC", "Altium Designer.CGIC", "OrCAD.CGIC", "KiCAD.CGIC", "Proteus.CGIC",
                             "Rodeva.CGIC", "CSiEDA v5.CGIC", "CSiEDA v5Japanese.CGIC"})
        CopyProfileIfMissing(name, true);
}

// ---- the fixed raster resolution ------------------------------------------------------------

void TFormCNC::SetReloadMergeForTesting(std::function<bool(TFormCNC&, const std::string&)> merge) {
    ReloadMerge() = std::move(merge);
}

// The layers render at the raster resolution; the import of a large drawing
// may ask for less to fit in memory, never below kMinimumReloadDpi.  A job
// held at another resolution is written to a temporary project and merged
// into an empty job; the new job replaces the old only when the merge
// succeeded, otherwise the old job comes back and the operator is told.
// The temporary file goes either way.
bool TFormCNC::ReloadAtResolution(int dpi) {
    // The request is clamped between the minimum and the raster resolution, and a changed value is
    // logged. The result is a whole number, so the exact comparison with the stored resolution
    // below is meaningful; when they are equal the job is left untouched and the call succeeds.
    const double fixed = std::clamp(dpi, kMinimumReloadDpi, static_cast<int>(MainSettings::kRasterDpi));
    if (dpi != static_cast<int>(fixed)) DebugPrintf("Resolution %i DPI: the layers render at %.0f DPI\r\n", dpi, fixed);
    JobLayerSettings settings = CurrentJobLayerSettings();
    if (settings.layerResolution == fixed) return true;
    static bool reloading = false;
    // A call that arrives while a reload is running returns false at once. Without this, a nested
    // call could take the object table while the outer one has it set aside.
    if (reloading) return false;
    reloading = true;
    const DepthScope loading(JobLoadDepth);
    const WaitCursor wait;
    // Earlier undo steps are dropped even if the reload then fails, so callers record their own
    // step after this call.
    ClearUndoHistory();
    const double previous = settings.layerResolution;
    // The new resolution is put in force before the project is saved and merged, so both steps run
    // under it. The old value is kept in previous for the failure path.
    settings.layerResolution = fixed;
    SetJobLayerSettings(settings);
    UpdateUnitsLabel();
    char name[32];
    std::snprintf(name, sizeof name, "~%X.MVJ", UniqueTickNumber());
    char path[kDataPathSize] = {};
    bool replaced = false;
    if (GetWorkPath(path, sizeof path, name) && WriteProjectFile(path, false, false)) {
        // The old job is set aside only once the project has been written. From here the snapshot
        // must end in exactly one of two ways: freed after a good merge or restored after a failed
        // one. An exception in the merge leaves merged false and so takes the restoring path.
        ObjectTableSnapshot old = TakeObjectTable();
        bool merged = false;
        try {
            merged = ReloadMerge() ? ReloadMerge()(*this, path) : ImportProjectData(path, true);
        } catch (const std::exception& error) {
            DebugPrintf("Reload at %.0f DPI: %s\r\n", fixed, error.what());
        }
        if (merged) {
            FreeObjectTableSnapshot(old);
            replaced = true;
            if (ImportDialogs().showInfo) {
                char text[32];
                std::snprintf(text, sizeof text, "   %i DPI   ", static_cast<int>(fixed));
                ImportDialogs().showInfo(this, text, 2000);
            }
        } else {
            RestoreObjectTable(old);
        }
    }
    std::error_code error;
    // The path is still empty if no work path could be made, and then there is nothing to remove.
    // A failed removal is ignored, as the outcome of the reload does not depend on it.
    if (path[0]) std::filesystem::remove(path, error);
    if (!replaced) {
        settings.layerResolution = previous;
        SetJobLayerSettings(settings);
        char text[80];
        std::snprintf(text, sizeof text, "The job could not be reloaded at %.0f DPI; it stays as it was.", fixed);
        ProjectDialogs().showError(this, "Mivra -> Error!", text);
    }
    // Lists, views and zoom are refreshed on both outcomes, because the object table may have been
    // taken away and put back even when the old job stays.
    RebuildObjectList();
    UpdateAllObjectViews();
    ZoomToFit();
    UpdateCaptions(true);
    reloading = false;
    return replaced;
}

// A G-code file into the program editor, shown on the board.
void TFormCNC::TntSpeedButtonOpenG2Click() {
    if (!ImportDialogs().chooseFile) return;
    const std::string path = ImportDialogs().chooseFile(this, "Open G-Code file",
                                                        "G-code files (*.GNC; *.NC; *.G)|*.GNC;*.NC;*.G", gcodeFolder_);
    if (path.empty() || !IsValidUtf8(path.c_str())) return;
    gcodeFolder_ = std::filesystem::path(path).parent_path().string();
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(path.c_str(), &block, &size)) return;
    // Latin-1 maps each byte to one character, so no byte sequence in the file can fail to decode.
    // The text is a copy, which is why the block can be freed right after.
    const QString text = QString::fromLatin1(block, size);
    TrackedFree(&block);
    {
        // Clearing the selection would otherwise signal a change of process to whatever is
        // connected to the box. The blocker's own scope ends before the editor is filled, so later
        // changes signal normally.
        const QSignalBlocker blocker(ComboBoxCNCProcess);
        ComboBoxCNCProcess->setCurrentIndex(-1);
    }
    MemoG->setPlainText(text);
    // Has to follow setPlainText, which resets the document's modified state.
    MemoG->document()->setModified(true);
    ShowEditorProgram();
    InvalidateBoardView();
}
