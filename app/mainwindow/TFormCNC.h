#pragma once
// The main window of Mivra.  While it exists it receives the program's window
// messages (PostToMainWindow, SendToMainWindow) and hands each to the handler
// registered for its number, so a subsystem adds a message by registering a
// handler.  Closing it ends the application's message loop.
//
// Its code is kept in one file per area: start-up and shut-down
// (TFormCNC.cpp), panels (TFormCNCPanels.cpp), the message map
// (TFormCNCMessages.cpp), the board view's zoom and scrolling
// (TFormCNCView.cpp), painting (TFormCNCPainting.cpp), control and menu
// states (TFormCNCStates.cpp), the pending file (TFormCNCPendingFile.cpp),
// the layer set and target marks (TFormCNCExport.cpp), the CNC mode switch
// (TFormCNCMode.cpp), the machine control panel (MachinePanel.cpp, its rule
// table in ControlPanelStates), the timer loop's CNC duties
// (TFormCNCTimer.cpp), the canvas's mouse and keys (TFormCNCInput.cpp), the
// selection, its XOR overlays and editing commands (TFormCNCSelection.cpp),
// the object tree with the information text (TFormCNCObjectTree.cpp), the
// view, units, close and journal services (TFormCNCServices.cpp), the view
// modes (TFormCNCViewModes.cpp), rotation and gestures
// (TFormCNCGestures.cpp), the board aids (TFormCNCBoardAids.cpp) and power
// and session (TFormCNCSession.cpp).

#include <QImage>
#include <QMainWindow>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/consoles/TtyBacklog.h"
#include "app/core/KeptByInputs.h"
#include "app/core/Length.h"
#include "app/core/ProgramClosing.h"
#include "app/core/qt/SessionPower.h"
#include "app/mainwindow/BoardAids.h"
#include "app/mainwindow/BoardEditState.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ControlPanelStates.h"
#include "app/mainwindow/HoleSelection.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/ObjectInfoText.h"
#include "app/mainwindow/ProgramMeasures.h"
#include "app/mainwindow/ScreenGestures.h"
#include "app/mainwindow/ViewModes.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WorkAreaSelection.h"

enum class UndoOperation : int32_t;
class CNCObj;
class CNCObjGroup;
class CNCObject;
class DeviceChangeMonitor;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QScrollBar;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class GCodeRunner;
class MainWindowMachineHost;
class QTreeWidgetItem;
class CanonRecordList;
class TGCode;
class TFormPaint;
class TtyConsole;
class CNCObj;
class RecentFiles;
class UndoJournalHost;
class MainWindowToolHost;
struct ImportMessage;
struct LayerImportRequest;
struct ImportPlacement;
struct DataMatrixQrRequest;
struct BitmapImportResult;
struct ProjectSettings;
struct LayerSetOutput;
struct ServiceLightInput;
struct FiducialHit;
enum class TackAddResult;

struct DxfOutputSet;

class TFormCNC : public QMainWindow {
    Q_OBJECT

public:
    using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

    explicit TFormCNC(QWidget* parent = nullptr);
    ~TFormCNC() override;

    // Sets the handler of a message number, replacing an earlier one; an
    // empty handler removes it.
    void RegisterMessageHandler(uint32_t message, MessageHandler handler);
    // Runs the handler of the message; 0 when none is registered.
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // The log console, the target of TTY_Printf; null once closed.
    TtyConsole* LogConsole() const { return logConsole_; }
    // The machine's console lines, shown by the main timer once per tick.
    TtyBacklog& ConsoleBacklog() { return consoleBacklog_; }

    // ---- board view: zoom and scrolling ---------------------------------
    const BoardViewState& View() const { return view_; }
    void SetZoom(bool applyDirectly, double zoomPercent);
    void ApplyZoomCombo();
    void ReapplyZoom();
    double ReadZoomBox() const;
    void ZoomToFit();
    void TntSpeedButtonZoomPlusClick();
    void TntSpeedButtonZoomMinusClick();
    // One wheel message on the canvas at a canvas point; true when handled.
    bool WheelZoom(int delta, int cursorX, int cursorY);
    // Bit 0: the horizontal shift happened, bit 1: the vertical one.
    int ScrollView(int dx, int dy);
    void SetScrollOffsetX(int offset);
    void SetScrollOffsetY(int offset);
    void SetRotation(int quarterTurns);
    // The "Setup" button: the settings dialog, then its changes applied.
    void TntSpeedButtonSetupClick();
    // New desk sizes (usable inches) and machine resolution: written to the
    // settings file; unless only previewed, read back into the view and the
    // controller.
    void ApplyDeskSettings(bool preview, bool clearJob, double resolutionDpi, double depthIn, double heightIn,
                           double widthIn);
    void UpdateScrollBars(bool redraw);
    void PanoramaClickAt(int boxX, int boxY);

    // ---- painting -------------------------------------------------------
    // The frame buffer: what the canvas shows, always up to date outside a
    // paint once PaintPending has run.
    const QImage& FrameBuffer() const { return frame_; }
    bool CreateFrameBuffer();
    void FreeFrameBuffer();
    bool EnsureFrameBufferSize(int width, int height);
    // Repaints the whole board into the frame buffer at once.
    void RepaintAll();
    // Paints the pending region of the frame buffer (nothing when none).
    void PaintPending();
    void InvalidateBoardView();
    void UpdateAllObjectViews();
    TFormPaint* CanvasForm() const { return canvas_; }
    int32_t PaintGeneration() const { return paintGeneration_; }

    // "Maximized" in section "Window" (1 when maximised; 1 when absent).
    bool SaveWindowState();
    void RestoreWindowState();

    // ---- states and menus ----------------------------------------------
    void UpdateCaptions(bool refresh);
    void BuildMenus();
    void UpdateUnitsLabel();
    int BusyDepth() const { return busyDepth_; }
    bool IsLongOperationRunning() const { return busyDepth_ > 0; }
    // Long work on the GUI thread: the window is disabled from the first
    // begin to the matching last end.
    void BeginLongOperation();
    void EndLongOperation();
    // "Send Object to Bottom": the selected items first in the drawing order;
    // whether the order changes (with testOnly nothing is changed).
    bool ReorderSelectedFirst(bool testOnly);
    // ---- turning and shifting the selection (TFormCNCSelection.cpp) ------
    // "Rotate && Move Selected Objects ...": the rotate dialog, modally.
    void RotateSelectedObjects1Click();
    // The selection turned about its centre; false when nothing is selected.
    bool RotateSelection(double angle);
    // The selection shifted by the offset in inches; true when any item moved.
    bool MoveSelectedItems(struct BoardOffset offset);

    // ---- bridge requests (TFormCNCBridgeRequests.cpp) ---------------------
    // Imports the pending bridge request (the timer calls it while the
    // window is idle): the report balloon, the request's clearance handed to
    // the ODB++ import, the folder or archive imported, the request cleared
    // and its hand-over file deleted, the window refreshed.
    void ImportPendingBridgeJob();
    // Tells the user why the last bridge request was refused (the import's
    // error box), and forgets it.
    void TellBridgeRequestRefusal();
    // UM_OPEN_BRIDGE_HANDOFF from a later start: lParam is the tick of the
    // hand-over file.  In CNC mode a beep, and the request is dropped.
    intptr_t OpenHandedOverBridgeRequest(uintptr_t wParam, intptr_t lParam);

    // ---- pending file (open="FILE") --------------------------------------
    // Opens the pending file of the command line or of a later start; true
    // when a file was taken.
    bool OpenPendingFile();
    // Imports a layer file: a drill file (".drl", ".txt", ".xln") as a drill
    // layer, any other file as a top copper layer.
    bool ImportLayerFile(const std::string& path);

    // ---- board input (TFormCNCInput.cpp) ------------------------------------
    // The canvas's mouse handlers; points in canvas pixels.
    void FormPaintMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void FormPaintMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void FormPaintMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void FormPaintDblClick(int x, int y);
    // The key map of the canvas; true when the key is swallowed.
    bool CanvasKeyDown(int key, Qt::KeyboardModifiers shift);
    bool CanvasKeyUp(int key, Qt::KeyboardModifiers shift);
    void UpdateStatusCoords();
    // Moves the selection by a canvas delta (press minus cursor); bit 0 when
    // X moved, bit 1 when Y moved.
    int DragSelection(CNCObj* item, int dx, int dy);
    bool SelectionNeedsRedraw(const int32_t rect[4]) const;
    bool SelectModeOn() const { return input_.selectMode; }
    void SetSelectMode(bool on);
    const BoardInputState& InputState() const { return input_; }
    // The program clock the drag's grace time reads (2-ms units).
    void SetInputClock(std::function<uint32_t()> clock) { inputClock_ = std::move(clock); }

    // ---- selection, overlays and editing (TFormCNCSelection.cpp) -----------
    int PickMarginPixels() const;
    // The view record of the present view, handed to every item.
    void RefreshCurrentViewRecord();
    // The item under a view point (kind as FindObjectAtPoint takes it).
    CNCObj* ObjectAtViewPoint(int x, int y, LayerKind kind, bool includeHidden);
    void DeselectAll(bool withFrames);
    void SelectAll(bool withFrames);
    CNCObjGroup* SelectItem(CNCObj* item);
    bool BringItemToTop(CNCObj* item, bool repaint);
    int CountSelected() const;
    bool GetSelectionCentre(int32_t rect[4], double& width, double& minY, double& minX, double& height);
    bool DeleteSelectedObjects(bool onlyVisible, bool onlySelected, bool undoKindFlag);
    void DeleteSelectedObjects1Click();
    void Groupselectedobjects1Click();
    void Ungroupselectedobjects1Click();
    void CloneSelectedobjects1Click();
    void SelectAll2Click();
    void Clearselection1Click();
    void SetItemSide(CNCObj* item, int side);
    void BuildObjectsPopupMenu(bool keepPopupItem);
    // ---- breakout tabs (TFormCNCBreakoutTabs.cpp); canvas points -----------
    CNCObj* FindTabTargetAt(int x, int y, LayerKind kind);
    bool InsertBreakoutTab(int x, int y);
    bool DeleteBreakoutTab(int x, int y, bool testOnly);
    bool ClearBreakoutTabs(bool testOnly);
    bool CanInsertBreakoutTab();
    void BreakOutTabSetupClick();
    void ShowItemFrames();
    void HideItemFrames();
    void ShowSelectedGroupFrames();
    void HideSelectedGroupFrames();
    void ShowSelectionFrame();
    void HideSelectionFrame();
    void HideOverlays();
    void ShowOverlays();
    const BoardOverlays& Overlays() const { return overlays_; }
    QMenu* TntPopupMenuObjects = nullptr;

    // ---- object tree and information text (TFormCNCObjectTree.cpp) --------
    void RebuildObjectTree();
    void UpdateObjectInfo();
    // A click on a node: on its check box (state image) or elsewhere, with
    // the Ctrl state.
    void TreeViewObjectsClick(QTreeWidgetItem* node, bool onStateImage, bool ctrl);
    // The end of a drag of a node onto the node under a point.
    void TreeViewObjectsEndDrag(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool below);
    bool MoveItemInOrder(CNCObj* item, CNCObj* target, bool after);
    int32_t RecomputationCounter() const { return recomputationCounter_; }
    // ---- layer import (TFormCNCLayerImport.cpp) ---------------------------
    // A set of layer files as items of the job; true when an item was made.
    bool ImportLayerFile(LayerImportRequest& request);
    // Moves every drill item without the countersink marker to the side
    // (0 top, 1 bottom) and makes it "DefDrillLayer"; true when one moved.
    bool SetDrillLayerSide(int side, bool refresh);
    bool HasVectorData(const CNCObj* item) const;
    void DrillonTopLayer1Click();
    void DrillonBottomLayer1Click();
    void PopupMenuDrillLayerPopup();
    // ---- view, units, close and journal services (TFormCNCServices.cpp) ----
    // The board pop-up's "Zoom +", "Zoom -" and "Panorame".
    void ZoomPlusClick();
    void ZoomMinusClick();
    void Panorame1Click();
    // The scale in board dots per canvas pixel, through the zoom box.
    void SetViewScale(bool applyDirectly, double dotsPerPixel);
    // A canvas shift kept within the desk; the bits of ScrollView.
    int ScrollViewClamped(int dx, int dy);
    // "Scroll In View": while on, the timer keeps the machine in view.
    void TntSpeedButtonScrollInViewClick(bool down);
    bool ScrollInViewOn() const { return scrollInView_; }
    // True when the view moved.
    bool ScrollMachineInView();
    // Display units (0 inches, 1 millimetres): nothing happens when they
    // are in force already, unless forced.
    void SetUnits(int units, bool force);
    void mil1Click();
    void mm1Click();
    // The window's close request: false keeps the window open.  In CNC mode
    // it only leaves CNC mode; a silent close asks nothing.
    bool FormCloseQuery();
    void SetSilentClose(bool silent) { silentClose_ = silent; }
    bool LoadProgramText(const std::string& text);
    bool RestoreProjectSnapshot(const std::string& path, bool merge);
    void RefreshAfterUndo();
    // The mouse on the board canvas, canvas pixels.
    QPoint GetCursorOnCanvas() const;
    // Canvas pixels to board inches (Y up from the desk's bottom edge): the
    // screen rotation, the scroll offsets, the zoom and the resolution
    // undone.  Every conversion of a canvas point goes through here.
    void ScreenToBoard(int x, int y, double& boardX, double& boardY) const;
    // The same with Y on whole machine steps counted from the desk top.
    void ScreenToBoardSnapped(int x, int y, double& boardX, double& boardY) const;
    // "Select/Move/Clone/Delete objects": select mode follows the button;
    // a pending pick or drag ends, nothing stays selected, the mechanical
    // edit mode and the rub-out selection end.
    void TntSpeedButtonArrowClick(bool down);
    // Lets queued events run for up to 100 ms with the window disabled, so
    // no click reaches it meanwhile; the enabled state comes back as it
    // was.  True when an event was handled.
    bool YieldWhileDisabled();
    // ---- project files (TFormCNCProject.cpp) ------------------------------
    // Writes the file; true only when it was written with at least one item
    // or group record.
    bool WriteProjectFile(const std::string& path, bool selectedOnly, bool reportFailure = true);
    bool SaveProjectAs(const std::string& path);
    // The load command of every caller.  A file refused, or one that fails
    // to load, changes nothing of the job and is reported; keepJournal (undo
    // restores) leaves the recent list, the undo history and the job-change
    // count alone and reports nothing (the undo command does).
    bool LoadProject(const std::string& path, const std::string& recentPath, bool keepJournal, bool import);
    bool ImportProjectData(const std::string& path, bool import);
    bool ReadProjectIntoJob(const std::string& path, bool import);
    // Yes runs Save As and returns its result; cancelled is set for Cancel
    // (offered only when the flag is given).
    bool AskSaveChanges(bool* cancelled);
    bool OpenProjectDialog(bool import);
    bool SaveProjectAsDialog();
    bool NewProject();
    bool ResetProject(bool keepSettings);
    bool JobChanged() const;
    std::string MakeAutoSavePath(const char* name);
    bool AutoSaveProject(const char* name);
    bool AddRecentFile(const std::string& path, bool refreshMenu);
    bool RemoveRecentFile(const std::string& path);
    bool OpenRecentEntry(int tag);
    void LoadRecentFiles();
    void SaveRecentFiles();
    void RefreshRecentMenu();
    const std::vector<std::string>& RecentEntries() const;
    const std::string& CurrentProjectPath() const { return currentProjectPath_; }
    // The tool tables a project carries (job tools, project drill list).
    MainWindowToolHost& ProjectTools() { return *toolHost_; }
    // After a load (TFormCNCProjectLoad.cpp): every item computed again and
    // its workers joined; forced insulation off, or toggled.
    bool RecomputeAllProcesses(bool progress);
    void FinishObjectJobs();
    // ---- host of the layer computations (TFormCNCLayerJobs.cpp) -----------
    // The progress window takes the computations' rows; a batch of item
    // computations shows it with the wait cursor, moves its bar and draws
    // every item whose computation ended while the others go on.
    void InstallLayerJobHooks();
    void RemoveLayerJobHooks();
    void DrawFinishedItems();
    void ResetForcedInsulation();
    void TntSpeedButtonForcedInsulationClick();
    bool ForcedInsulationOn() const;
    // ---- import commands (TFormCNCImports.cpp) -----------------------------
    void ConnectImportCommands();
    void ImportGerberDrillExporer1Click();
    void ImportCAM3501Click();
    void ImportODBCompressed1Click();
    void ImportODBFolder1Click();
    void TntSpeedButtonImportODBpp1Click();
    void TntSpeedButtonImportDXFClick();
    // "Import DXF ...": the DXF import dialog, then its files as board items.
    void ImportDXF1Click();
    bool ImportDxfOutputSet(const DxfOutputSet& outputs);
    // A layer item of a DXF set whose layer carries its first Gerber option
    // takes one rub-out region over the layer's extent grown by the desk
    // margin, and the processing settings count a change; true when the
    // region was added.
    bool AddDxfLayerExtentRegion(CNCObj& item);
    // Test hook: runs on every layer item of a DXF set before the check.
    static void SetDxfLayerMadeForTesting(std::function<void(CNCObj&)> hook);
    // The change counter of the job's processing settings.
    int32_t ProcessingSettingsChangeCount() const { return processingSettingsChanges_; }
    void LimitResolutionForDxf(const DxfOutputSet& outputs);
    // The ODB++ imports of a folder and of an archive; the box or balloon
    // that tells how it went goes to `kept` when it is given, else is shown.
    bool ImportOdbProject(const std::string& folder, ImportMessage* kept = nullptr);
    // The ODB++ import of a job folder onto the board (TFormCNCOdbImport.cpp);
    // `notes` receives the summary's lines of what the import left out or
    // found amiss, empty when there is none.
    bool ImportOdbJobIntoBoard(const std::string& folder, std::string& message, std::string* notes = nullptr);
    bool ImportOdbArchive(const std::string& archive, ImportMessage* kept = nullptr);
    void InstallDefaultCgicProfiles();
    // The job brought to `dpi`, kept within kMinimumReloadDpi and the raster
    // resolution: true at once when it renders at it; otherwise saved and
    // merged into a fresh job, which replaces it only on success.
    static constexpr int kMinimumReloadDpi = 750;
    bool ReloadAtResolution(int dpi = 1000);
    // Test hook: the merge of the saved copy (empty: ImportProjectData).
    static void SetReloadMergeForTesting(std::function<bool(TFormCNC&, const std::string&)> merge);

    // ---- panels, lists and small commands (TFormCNCSmallCommands.cpp) -------
    // "Project Tools (N!)" in red while N tools lack a tool-changer holder,
    // else "Project Tools" in blue.
    void UpdateProjectToolsButton();
    // Outside CNC mode: the project tools dialog when a tool lacks a holder
    // or when forced; whether tools still lack one.  False in CNC mode.
    bool CheckProjectTools(QWidget* owner, uint8_t* cancel, bool force);
    struct ProjectToolsJob CurrentProjectToolsJob() const;
    int32_t CountUnheldProjectTools() const;
    void TntSpeedButtonToolsATCClick();
    void TntSpeedButtonControlATCClick();
    // While the busy depth holds the window disabled: the cursor refreshed
    // and the waiting events run (for at most 100 ms).
    void RestoreAfterBusy();
    // The automatic tool-change list (hidden unless the program selection
    // fills it): process codes in list order.
    void FillAutoAtcList(const std::vector<int32_t>& codes);
    std::vector<int32_t> AutoAtcEntries() const;
    void ListBoxAutoATCClick();
    // The entry `from` moved to the place `to` and selected; false when
    // nothing moved.
    bool ListBoxAutoATCDragDrop(int from, int to);
    // A process's program into the editor.
    void LoadSelectedProgram(int32_t code);
    void SetPrinterDriverInput(int mode);
    void SetTemperatureUnit(char unit);
    void UpdateTemperaturePanel();
    void AboutMivra1Click();
    void CheckforUpdates1Click();
    // F1 shows the information text in the notepad; true when handled.
    bool MemoInfoKeyDown(int key);
    // ---- skins (TFormCNCSkins.cpp) -------------------------------------------
    // Activates skin index mod the store's size; the index used, or -1 for
    // an empty store.
    int SelectSkin(int index);
    // The skin names (at most 10) with "Skin" mod 10 selected; 1.
    int FillSkinCombo(QComboBox* combo);
    QWidget* PanelAutoATC = nullptr;
    class QListWidget* ListBoxAutoATC = nullptr;

    // ---- undo journal (TFormCNCUndo.cpp) ----------------------------------
    void InstallUndoJournal();
    // Menu and keys: undo (asking first for the kinds that need it when
    // "UndoAsk" is on) and redo; the captions and states of the two items.
    bool UndoCommand();
    bool RedoCommand();
    void UpdateUndoMenu();
    // ---- layer set and target marks (TFormCNCExport.cpp) ---------------
    // The items written out as a layer set (LayerSetExport.h) with the
    // export settings; true when any file was written.
    bool ExportLayerSet(const std::string& folder, const std::string& baseName, LayerSetOutput* output,
                        uint32_t formatCode);
    void GerberExport1Click();
    void Target1Click();
    // ---- print layers (TFormCNCPrint.cpp) ---------------------------------
    // "Print ...": with a printer and print layers of content, the preview;
    // the pictures are freed afterwards.
    void Print1Click();
    // The window's items drawn into the print layers; the records with content.
    int CollectPrintLayers();
    // A target mark of `size` inches turned by `angle` degrees, centred on
    // the board point (x, y) inches; false when the table is too full or
    // the mark cannot be written or imported.
    bool InsertTargetMark(double x, double y, double angle, double size);
    // A fiducial aperture file (a path, or a name of the fiducial folder)
    // imported as a top copper item centred on a board point in inches, one
    // undo step; without the file, "Target 3" is a generated 3 mm target.
    bool InsertSpecialObject(const std::string& name, double x, double y);
    // ---- panelisation (TFormCNCPanelise.cpp) -------------------------------
    // "Panelization  ..." and "Panelization": the dialog over the selection.
    void Panelization1Click();
    // The selection repeated as the set-up asks (PanelSetup.h), one undo
    // step "Clone"; true when anything was made.
    bool ApplyPanelization(struct PanelSetup& setup);
    // The panel laid out on the machine's usable desk, centred on it when
    // the set-up asks; false, with the reason in a box, when the desk
    // cannot hold it.
    // `source` is the selection's box (board inches, Y up).
    bool PlanPanelOnDesk(const struct PanelSetup& setup, const struct PanelBox& source, struct PanelPlan& plan);
    // The selection cloned once, moved by (first, second) inches along the
    // board's (Y down, X).  A group counts once.  A copy the full table
    // refuses is freed, not counted, and ends the cloning (`refused`).
    int CloneSelectionAtOffset(double first, double second);
    int CloneSelectionAtOffset(double first, double second, bool& refused);
    // Every item not in the sorted list joins one selected group.
    void SelectClonedPanel(const std::vector<CNCObj*>& unselected);
    // ---- insertion and placement (TFormCNCInsert.cpp) ------------------
    // A drilled hole of radius r centred on the board point (inches), one
    // undo step; false on a full table or a file that cannot be written.
    bool InsertHole(double r, double x, double y);
    // A round through-hole pad (hole radius r, pad diameter, inches) centred
    // on the board point, one undo step; false as for the hole.
    bool InsertThroughHolePad(double r, double pad, double x, double y);
    void Hole0050mil1Click();
    void Customhole1Click();
    void RoundThroughHolePad1Click();
    void CustomRoundThroughHolePad1Click();
    // Centres the scope's items between the registration pins
    // (RegistrationPins.h scope flags); false when the scope is empty.
    bool CheckRegistrationPins(int scope, bool recordUndo, CNCObjGroup* group, CNCObj* item);
    void CenterObjects1Click();
    // ---- central line, registration pins, fiducial marks (TFormCNCPins.cpp)
    // The central line's board Y (inches, up): the desk top with the offset.
    double CentralLineY() const;
    // Stores the offset (held within 3 inches either way) and redraws the
    // desk when the line moved; true.
    bool SetCentralLineOffset(double offset);
    void PutCentralLineThrough(double boardY);
    void CentralLineSet1Click();
    void CentralLineReset1Click();
    // Ctrl+F5: the line through the mouse cursor.
    void InsertPinAtCursor();
    void InsertCentralLineFiducialPin1Click();
    void InsertCentralLineFiducialMarks1Click();
    // Pins (holes of the pin diameter) or marks ("Target 3" and a hole)
    // at X, symmetric to the line for a pointer at pointerY; how many
    // items were made.
    int InsertCentralLinePins(double x, double pointerY);
    int InsertCentralLineMarks(double x, double pointerY);
    // ---- DataMatrix and QR codes (TFormCNCCodes.cpp) ----------------------
    // The code dialog with the kind's slot (or, for an existing code, its
    // request, regenerated without input), the code imported centred on the
    // pointer and turned about it, the slot kept after OK; true when an item
    // was made.  Nothing at 8,176 items or more.
    bool InsertDataMatrixQr(int kind, DataMatrixQrRequest* existing);
    // Turns the placement's group or item about its point (dots) by its
    // rotation (degrees); false for a rotation of 0.
    bool RotateInsertedObjects(const ImportPlacement& placement);
    void DataMatrix1Click();
    void QRcode1Click();
    // ---- vector text (TFormCNCVectorText.cpp) -----------------------------
    // "Vector Text": a new text at the point (inches); true when an item was made.
    bool InsertVectorText(const char16_t* text, double x, double y);
    void VectorText1Click();
    // An item from a vector program on the side at the point (inches;
    // kNoVectorPoint in either: fitted on the desk); null when it does not load.
    CNCObj* AddVectorFileObject(const std::string& file, int side, double x, double y);
    // ---- bitmap import (TFormCNCBitmapImport.cpp) -------------------------
    void ImportBitmap1Click();
    // `file` the dialog's prepared picture, `picture` the one the user chose
    // (the item's file for its programs and tip).
    bool ImportBitmapItem(const std::string& file, const std::string& picture, int side,
                          const BitmapImportResult& options);
    // ---- rub-out regions and the cut size (TFormCNCObjectCommands.cpp) ----
    void Addruboutregion1Click();
    // Whether a region contains the objects pop-up's point.
    bool RuboutRegionAtCursor();
    // Regions containing the point (board inches, Y down from the desk top);
    // with del each is deleted.  True when any contains it.
    bool FindRuboutRegionsAt(bool del, double x, double y);
    void Deleteruboutregion1Click();
    bool DeleteRuboutRegion(CNCObj* item, int index);
    void Deleteallruboutregions1Click();
    // Repaints every item sharing the item's job layer (not during a long
    // operation).
    void RedrawSharingItems(CNCObj* item, bool skipItself);
    // The cut tool's size for the outline items; refused outside
    // "MTDC[mil]" .. 250.000001 mil, a no-op for the same size unforced.
    bool ComputeMechanicalCut(bool force, bool progress, Length size);
    bool RuboutRegionsChanged() const { return ruboutRegionsChanged_; }
    // ---- CNC mode ----------------------------------------------------------
    bool CncMode() const { return cncMode_; }
    // The "CNC" button: the switch between CAM and CNC mode.
    void TntSpeedButtonCNCMachineClick();
    void ToggleCncMode();
    void SwitchCncMode();
    bool SetCncMode(bool mode, bool force);
    void EnterCncMode(bool freshConnection);
    void ExitCncMode(bool emergency);
    void TntSpeedButtonShowGerberDataClick();
    // ---- machine control panel --------------------------------------------
    void UpdateControlPanel();
    // The machine state the panel's rules read, as it stands now.
    ControlPanelInput ReadControlPanelInput() const;
    void RefreshSpindleAndOverride();
    void UpdatePositionLabels(bool force);
    void ShowFeedOverride(int32_t feedOverride);
    void UpdateSpindleRange();
    void SetPauseButton(bool down);
    void SetEmergencyStop(bool on);
    void TntSpeedButtonEmStopClick();
    void TntSpeedButtonPauseClick();
    void TntSpeedButtonSpindleONClick();
    void TntSpeedButtonMistONClick();
    void TntSpeedButtonHomeZClick();
    void TntSpeedButtonRunG0Click();
    void TntSpeedButtonGStopClick();
    void HomeXY();
    void HomeX();
    void HomeY();
    void ZeroAxis(int axis);
    // "Park": spindle and vacuum off, safe height, the park position.
    void TntSpeedButtonParkClick();
    // "Tool Change": the operator's tool change.
    void TntSpeedButtonToolChangeClick();
    // "Clear spindel's (raw data) buffer".
    void TntSpeedButtonClearRawDataClick();
    // "Open": a G-code file into the program editor.
    void TntSpeedButtonOpenG2Click();
    // Jog distance (inches) and its controls.
    void UpdateJogDistanceCaptions();
    void UpdateJogDistanceMode();
    void UpdateJogDistanceText(bool show, double steps);
    void EditJogDistanceChange();
    void UpdateJogDistanceButtons();
    int GetJogStepCount() const;
    // Jogging: UM_JOG codes 1..6 jog one axis, 7 and 8 stop.
    intptr_t OnJog(uintptr_t code, intptr_t steps);
    void StartJogStep(int32_t dx, int32_t dy, int32_t dz);
    void MarkJogPress();
    void StartContinuousJog(const int32_t directions[3]);
    void StopJog();
    // The jog button under a pressed mouse button (its UM_JOG code), 0 on release.
    void SetHeldJogButton(int code) { heldJogCode_ = code; }
    bool ContinuousJogOn() const { return continuousJog_; }
    int ContinuousJogStarts() const { return continuousJogStarts_; }
    uint32_t JogPressTime() const { return jogPressTime_; }
    // The arrow keys in CNC mode nudge the machine by 7 micrometres.
    bool NudgeWithArrowKeys(int key);
    // Whether a G-code program runs, and the run's clean-up phase.
    bool ProgramRunning() const;
    bool RunCleanUpPhase() const;
    // The actions queued for the end of a run (bit 0 park).
    void ClearAfterProgramActions();
    void RunAfterProgramActions();
    intptr_t OnAfterProgram();
    // The stop request of a running program (Stop, leaving CNC mode).
    void RequestRunStop();
    // Builds every program and fills the process list (entering CNC mode).
    void BuildProgramsForCncMode();
    // Builds every program as the export writes them into `slots`, the
    // window's own programs untouched; with a scope of one item, what that
    // part alone would be written as (no hole programs).
    void BuildJobPrograms(ProgramSlots& slots, const ProgramScope& scope = {});
    // The estimate of a part's own program in minutes; -1 without one.
    double PartMinutes(const TimedPart& part);
    // The tools the job's programs call, in the set's order; `inputs` is
    // ProgramInputsKey of the view, with which they are kept: the builders
    // work them out again only when the inputs changed.
    std::vector<ToolRecord> SetToolsOfJob(const std::string& inputs) const;
    // The set's table as the window shows it: the tools of SetToolsOfJob,
    // then the job's other tools (insulation slots, cut, final cut,
    // stencil, rub-out, marking and entry-point drills) after them.
    SetToolScope ShownToolNumbers() const;
    SetToolScope ShownToolNumbers(const std::string& inputs) const;
    // Loads the selected process's program into the editor.
    void ComboBoxCNCProcessChange();
    void FillProcessList();
    const ProgramSlots& Programs() const { return programSlots_; }
    // The information box's measures of the set the export would write.
    const KeptByInputs<JobMeasures>& InfoBoxMeasures() const { return infoBoxMeasures_; }
    // The kept tools of SetToolsOfJob.
    const KeptByInputs<std::vector<ToolRecord>>& KeptSetTools() const { return setTools_; }
    // Runs the editor's program; false when it did not start.
    bool RunProgram();
    // The editor menu's "Run from Cursor" (the lines before the caret's line
    // are read without motion, the machine is brought to where they leave
    // it, and the run goes on from that line) and "Run to Cursor" (the run
    // ends after the caret's line).
    void RunfromLine1Click();
    void RuntoCursor1Click();
    // Whether the editor menu's run entries may start a run now.
    bool PartialRunAllowed() const;
    void ReportStopLine();
    void GotoLastExecutedLine();
    void SelectProgramUpTo(int32_t line);
    intptr_t OnRunFinished();
    intptr_t OnToolChangePrompt();
    GCodeRunner* Runner() const { return runner_.get(); }

    // ---- view modes and switches (TFormCNCViewModes.cpp) -------------------
    uint32_t DrawMode() const { return drawMode_; }
    const ViewModeFields& ViewModes() const { return viewModes_; }
    // A draw-mode button's click by its objectName: the word set unless it
    // is in force, then the states refreshed and every item redrawn.
    void DrawModeButtonClick(const char* name);
    void TntSpeedButtonDrawMode29Click();  // toggles bit 0x10
    void TntSpeedButton1Click();           // toggles bit 0x800
    void ComboBoxView1Change();
    void ComboBoxView2Change();
    int GetView1Index();
    int GetView2Index() const;
    void StoreViewSelection();
    void TntSpeedButtonViewTopClick();
    void TntSpeedButtonViewBottomClick();
    void ShowBothSides();
    int CountVisibleSideItems(int* top, int* bottom) const;
    void TntSpeedButtonCOPPER_TOPClick();
    void TntSpeedButtonCOPPER_BOTTOMClick();
    void RefreshCopperView();
    void ReapplyCopperView();
    bool SetBoardView(int view);
    void UpdateViewButtons();
    void ShowStencilPanel(bool show);
    void TntSpeedButtonOptionsClick();
    void TntPopupMenuOptionsPopup();
    // An owner-drawn Options item's pictures: its check state and its own.
    void DrawCheckMenuItem(QAction* action);
    // The Options button and the two view lists right-aligned on the bar.
    void PanelToolBar1Resize();
    void TntSpeedButtonCalcClick();
    void TransparentGerberMode1Click();
    void LeaveTransparentMode();
    void UpdateCanvasCursor();
    int CanvasCursorId() const { return viewModes_.cursorId; }
    // The insulation layers computed again with slot 0's width; false for a
    // width the insulation paths are not computed for.
    bool ComputeInsulation();
    // "Insulate:" and the enabled insulation slots' diameters.
    void UpdateInsulateCaption();
    QMenu* TntPopupMenuOptions = nullptr;

    // ---- screen rotation and gestures (TFormCNCGestures.cpp) ----------------
    void RotateScreen1Click();
    void StoreJogButtonPositions();
    void ArrangeJogButtons();
    void RefreshScreenRotation();
    // Scrolls the view by a screen delta; whether it moved.
    bool ScrollViewBy(int dx, int dy);
    bool InitGestureSupport();
    void ProcessGesture(const GestureRecord& record);

    // ---- board aids (TFormCNCBoardAids.cpp) -------------------------------
    // Material area: board points in inches; "Default.MA" beside the settings.
    bool AddMaterialAreaPoint(double x, double y);
    void AddPointMousePosition1Click();
    void AddPointSpindlePosition2Click();
    bool ClearMaterialArea();
    void ClearMaterialAreaClick() { ClearMaterialArea(); }
    bool SaveMaterialArea(const std::string& file);
    bool LoadMaterialArea(const std::string& file);
    bool SaveDefaultMaterialArea();
    bool LoadDefaultMaterialArea();
    std::string MaterialAreaPath(const char* name) const;
    void ToggleMaterialAreaOutline();
    void ShowMaterialAreaOutline();
    void HideMaterialAreaOutline();
    bool NoProcessSelected() const;
    // Fiducial registration and the machining window.
    void FiducialRegistrationMode1Click();
    void LeaveFiducialMode(bool refresh);
    // The fiducial command's first point (inches).
    void TakeFirstFiducialPoint(double x, double y);
    void Showpossiblefiducialpoint2positions1Click();
    void ToggleFiducialHint();
    void ShowFiducialHint();
    void HideFiducialHints();
    bool IsProgramSelectable(uint32_t code);
    void ResetFiducialStep();
    void GetFiducialMirror(bool* flag) const;
    void SelectMachiningWindowCNCClick();
    // The mouse's second corner (board inches); `finished` ends the selection.
    void SetMachiningWindowCorner(double x, double y, bool finished);
    // The canvas mouse while a window is being selected: the snapped point
    // is the live corner, or the last one when `finished` (a click).
    void MachiningWindowMouse(int x, int y, bool finished);
    void ClearMachiningWindowCNCClick();
    void ClearMachiningWindow();
    void RefreshCncProgram();
    int CncProgramRefreshes() const { return cncProgramRefreshes_; }
    void ToggleMachiningWindowFrame();
    void ShowMachiningWindowFrame();
    void HideMachiningWindowFrame();
    const BoardAids& Aids() const { return aids_; }
    // G-code paths: records drawn on the board canvas (see GCodePathDrawing).
    int DrawGCodePath(CanonRecordList* records, int first, int colourSet, int end);
    void DrawUserCoordinateAxes();
    void SetUserCoordinateSystem(const UserCoordinateSystem& ucs);
    // A loaded program (colour set 1) and a run's processed path (set 2)
    // drawn over the items; not owned, null for none.
    void SetShownProgram(CanonRecordList* loaded, CanonRecordList* runPath);
    // The editor's program compiled and shown (not while a run is active;
    // an empty or failed program shows nothing).
    void ShowEditorProgram();
    // The run's processed path (TFormCNCRunPath.cpp): the run's records,
    // shared with the run thread, drawn up to the last one handed to the
    // machine.  The timer adopts a running run's records and draws only
    // what was processed since its last tick; a finished run's path stays
    // until a run starts (DropRunPath) or CNC mode is left.
    void KeepRunPath();
    void DropRunPath();
    void AdvanceRunPath();
    // Timer steps that drew the run path without painting the board.
    int RunPathIncrements() const { return runPathIncrements_; }
    // Leaving CNC mode: fiducial registration ends, no program is shown.
    void LeaveCncModeAids();
    // A project loaded or reset: no machining window, no transparent mode,
    // both sides shown, a copper view refreshed.
    void AfterJobReplaced();

    // ---- machine message panel (TFormCNCMachineMessage.cpp) ---------------
    // From the machine state: shown in CNC mode only, hidden otherwise.
    void UpdateMachineMessagePanel();
    // Nothing when the flags are those shown and the panel is visible.
    void ShowMachineMessage(const QString& text, int32_t flags);
    void HideMachineMessage();
    bool IsMachineMessageShown() const;
    void LayoutMachineMessage();
    int32_t MachineMessageFlags() const { return machineMessageFlags_; }
    QLabel* TntLabelStatusMessage = nullptr;
    QWidget* PaintBoxMessage = nullptr;
    QWidget* ImageMessageClose = nullptr;

    // ---- power and session (TFormCNCSession.cpp) ---------------------------
    bool IsSafeToSuspend() const;
    // The login manager's adapter (tests give a fake); polled every 200 ms.
    void InstallSessionPower(std::unique_ptr<SessionPowerAdapter> adapter);
    void UpdatePowerInhibitor();
    intptr_t WMPowerBroadcast(int event);
    intptr_t WMQueryEndSession();
    intptr_t WMEndSession(bool ending);
    void WMDeviceChange(uint32_t event, uint32_t data);
    // Serial and USB device changes logged as WMDeviceChange does (udev).
    void InstallDeviceMonitor();
    int SessionCloses() const { return sessionCloses_; }

    // ---- printed pages and window hooks (TFormCNCPrinterPages.cpp, TFormCNCWindowHooks.cpp) ----
    // The main timer's look at the printer's spool list (PrinterSpool.h):
    // the oldest page imported as one undo step "Insert Text", then the
    // window brought back; false when no page waited, the check is
    // suspended or running, or the page did not load.
    bool CheckPrinterSpool();
    // A printed page as an item, by the page's own polarity or, when it
    // carries none, by "PDI": 0 keeps it as a bitmap item, 1 and 2 write it
    // as a positive or negative Gerber file "Obj%02i(+).gbr" /
    // "Obj%02i(-).gbr" in "~Temp" and import that as a copper item instead.
    // `out` (may be null) receives the item made.  An item given (not in
    // the table yet) is taken over: it becomes the item or is freed.
    bool ImportSpoolPage(CNCObj* item, const std::string& name, const struct SpoolPage& page, bool showErrors,
                         int imageOption, CNCObj** out, int side);
    // "Insert Text": the text entry, whose page the spool check imports.
    void TntSpeedButtonTextClick();
    // At start-up: the CUPS queue found or added, then the spool watcher
    // started when it is there; "Insert Text" connected.
    void StartVirtualPrinter();
    // UM_BRING_TO_FRONT: a minimised window restored; with wParam 1 also a
    // hidden one shown without activation, raised and activated, asking for
    // attention when the window manager refuses the focus.  1.
    intptr_t OnBringToFront(uintptr_t wParam);
    // "Scroll In View" set to `down`: the menu item when it differs, and the flag.
    void SetScrollInView(bool down);
    // ---- job changes and object commands (TFormCNCObjectChanges.cpp) --------
    // A change of the job: counted while the table holds items, reset to 0
    // when it is empty; the programs compare the count.
    void MarkJobChanged();
    // "Cut: SIZE" (with " Final: SIZE" while a final cut is on), or "Cut: none".
    void UpdateCutCaption();
    // One Gerber file loaded as a new item of `kind` on `side`, placed on the
    // desk and added to the table; null, leaving nothing, when it does not
    // load.  With `refresh` the view, the scroll bars and the tree follow.
    CNCObj* AddGerberObject(const std::string& path, LayerKind kind, int side, bool stencil, bool refresh = true);
    // Long object computations report their count; the end finishes the
    // object jobs and hides the progress.
    void BeginObjectsProgress(int count, int total, const char* name);
    void EndObjectsProgress(bool progress);
    // The mechanical edit mode ("Edit Mechanical Layer"): the contours of the
    // kind-6 items are picked and given tools.
    void TntSpeedButtonMechanicalClick(bool down);
    QMenu* AddMechanicalMenu(QMenu* parent, const char* name, bool popup);
    void LeaveMechanicalEditMode(bool repaint);
    void EndMechanicalEdit();
    bool MechanicalEditModeOn() const { return mechanicalEdit_; }
    bool HighlightMechanicalContourAt(int x0, int y0, int x1, int y1);
    bool AssignMechanicalContourTool(int tool);
    bool SelectMechanicalContours(bool repaint, bool invert, bool all);
    bool ShowMechanicalContours(bool layerRepaints, bool reserved, bool show);
    // A canvas rectangle as the item's board rectangle (inches: min X, min
    // Y, max X, max Y), kept within 0 .. the rendered raster's extent and
    // the route tool; false without an item or job layer.
    bool ScreenRectToBoardRect(CNCObj* item, const int32_t canvasRect[4], double out[4]);
    // ---- region frames and the mechanical mode on the canvas (TFormCNCRegionFrames.cpp) ----
    // Each draws (or, drawn, erases) the XOR frame of its pending rectangle
    // through its item; false without a pending item or any item.
    bool DrawRuboutRegionFrame();
    bool DrawSelectionRegionFrame();
    bool ToggleRegionFrame(const PendingRegionRect& pending, XorOverlay& frame);
    // A press in the mechanical edit mode: the contour under it toggles, or
    // a contour rectangle starts on the outline item there.
    void MechanicalMouseDown(Qt::KeyboardModifiers shift, int x, int y, int vx, int vy);
    void MechanicalMouseMove(int x, int y);
    void MechanicalMouseUp();
    // ---- machine prompts, undo in CNC mode (TFormCNCMachinePrompts.cpp) ----
    intptr_t OnSpindleFail();
    intptr_t OnOfferWarmUp();
    void RefreshAfterUndoCnc();
    // ---- the cut-outs history (TFormCNCCutouts.cpp) ----------------------------
    // The history exists, the window is not busy and the union holds a path.
    bool HasCutoutsHistory() const;
    void CutoutsHistorySetup1Click();
    void ClearHistoryofCutouts1Click();
    // Creates or frees the history by "COH"; the board is redrawn when that
    // changed anything.
    void ApplyCutoutsHistorySetting();
    // The current job's cut-out areas saved as a new set, once per change of
    // the job (programs built for CNC mode).
    void AddCutoutsOfCurrentJob();
    // The history on the board, under the items (the paint's share).
    void DrawCutoutsHistory();
    // ---- V-cut layers (TFormCNCVCutImport.cpp) --------------------------------
    // A V-cut Gerber file reduced to its line list "~Temp/NAME.V-Cut" and
    // added as a vector-program item on `side`; null when nothing was written.
    CNCObj* AddVCutObject(const std::string& path, int side);
    // A vector-program file (".PNC" format) as an item on `side`; null when
    // it does not read or the table is full.
    CNCObj* AddVectorProgramObject(const std::string& path, int side);
    // A pick-and-place list (mirror bits X 1, Y 2) as an item of the
    // reference's side, framed by the list's extents, its file origin on the
    // reference's (centred on the desk without a reference); null when the
    // file holds no list with components or the table is full.  `note`,
    // when given, gets what the user should hear: why the list was refused,
    // or the rows it left out.
    CNCObj* AddPickAndPlaceObject(const std::string& path, int mirror, const CNCObj* reference,
                                  std::string* note = nullptr);

    // Controls, named as their objectName.
    QStatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QFrame* PanelStatus = nullptr;
    QFrame* PanelTools_L = nullptr;
    QFrame* PanelPanorame = nullptr;
    QWidget* PaintBoxPanorame = nullptr;
    QFrame* PanelLayers = nullptr;
    QTreeWidget* TreeViewObjects = nullptr;
    QFrame* PanelInfo = nullptr;
    QPlainTextEdit* MemoInfo = nullptr;
    QFrame* PanelStencilViewButtons = nullptr;
    QFrame* PanelTools_RT = nullptr;
    QFrame* PanelPaint = nullptr;
    QFrame* PanelHorz = nullptr;
    QScrollBar* ScrollBarHorz = nullptr;
    QFrame* PanelCorner = nullptr;
    QWidget* PaintBoxServiceLights = nullptr;
    QFrame* PanelVert = nullptr;
    QScrollBar* ScrollBarVert = nullptr;
    QFrame* PanelMessage = nullptr;
    QFrame* PanelTools_R = nullptr;
    QFrame* PanelNC_L = nullptr;
    QFrame* PanelTTY = nullptr;
    QFrame* PanelNC_R = nullptr;
    QFrame* PanelVideoButtons = nullptr;
    QPlainTextEdit* MemoG = nullptr;
    QFrame* PanelToolBar1 = nullptr;
    QComboBox* ComboBoxZoom = nullptr;
    QComboBox* ComboBoxView1 = nullptr;
    QComboBox* ComboBoxView2 = nullptr;
    QTimer* Timer1 = nullptr;
    // The machine panel and the run buttons.
    QToolButton* TntSpeedButtonCNCMachine = nullptr;
    QToolButton* TntSpeedButtonJog[6] = {};          // X-, X+, Y-, Y+, Z-, Z+
    QToolButton* TntSpeedButtonJogDistance[6] = {};  // 1 step, 0.001, 0.01, 0.1, 0.5, 1.0 inch
    QLineEdit* EditJogDistance = nullptr;
    QLabel* LabelPosition[3] = {};
    QToolButton* TntSpeedButtonHomeXY = nullptr;
    QToolButton* TntSpeedButtonHomeX = nullptr;
    QToolButton* TntSpeedButtonHomeY = nullptr;
    QToolButton* TntSpeedButtonHomeZ = nullptr;
    QToolButton* TntSpeedButtonZero[3] = {};  // X=0, Y=0, Z=0
    QToolButton* TntSpeedButtonPark = nullptr;
    QToolButton* TntSpeedButtonEmStop = nullptr;
    QToolButton* TntSpeedButtonPause = nullptr;
    QToolButton* TntSpeedButtonSpindleON = nullptr;
    QToolButton* TntSpeedButtonWarmUp = nullptr;
    QToolButton* TntSpeedButtonMistON = nullptr;
    QToolButton* TntSpeedButtonChaseMouse = nullptr;
    QToolButton* TntSpeedButtonControlATC = nullptr;
    QToolButton* TntSpeedButtonClearTTY = nullptr;
    QCheckBox* CheckBoxDebugInfo = nullptr;
    QSlider* TrackBarPWM = nullptr;
    QSlider* TrackBarFeedRateOverride = nullptr;
    QLabel* LabelMaxRPM = nullptr;
    QLabel* LabelCurrentRPM = nullptr;
    QLabel* LabelCurrentRealRPM = nullptr;
    QLabel* LabelPWM = nullptr;
    QLabel* LabelFeedRateOveride = nullptr;
    QLabel* LabelTool = nullptr;
    QFrame* PanelFIFO = nullptr;
    QProgressBar* ProgressBarFIFO = nullptr;
    QToolButton* TntSpeedButtonRunG0 = nullptr;
    QToolButton* TntSpeedButtonGStop = nullptr;
    QToolButton* TntSpeedButtonToolChange = nullptr;
    QToolButton* TntSpeedButtonOpen = nullptr;
    QToolButton* TntSpeedButtonClearRawData = nullptr;
    QToolButton* TntSpeedButtonShowGerberData = nullptr;
    QComboBox* ComboBoxCNCProcess = nullptr;
    QLineEdit* EditMDI = nullptr;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Start-up and shut-down.
    void FormClose();
    void StartMachine();
    // The desk of the settings to the simulated controller, its Z travel
    // to the writers' operation values.
    void SendDeskToMachine();
    void InitViewRecord();
    void LoadJobToolTables();
    void SaveJobToolTables();
    void CreateBoardCanvas();
    void Timer1Timer();
    // Panels.
    void CreatePanels();
    void CreateMachinePanel();
    void CreateMachineMessagePanel();
    // The CNC menu's forwarding items and the CNC-mode menu states
    // (TFormCNCMenuStates.cpp).
    void ConnectCncMenuItems();
    void BuildCncMenuStates();
    void CreateRunPanel();
    void ApplyControlPanelState(const ControlPanelState& state);
    // The CNC duties of the main timer (TFormCNCTimer.cpp).
    void CncTimerTick();
    void ServeJogRepeat(uint32_t now);
    void PollControllerInputs();
    // The run's share of the panel input (tool change, MDI run, raw path).
    void ReadRunPanelInput(ControlPanelInput& in) const;
    void InstallMachineHost();
    void RemoveMachineHost();
    // The main settings in force to the machine layer (resolution, speeds,
    // desk and travel, switches).
    void ApplySettingsToMachineLayer();
    // Before a run starts: the settings in force to the machine layer and
    // the run (units, tool change, park); false (nothing changed) while a
    // run is active.
    bool ApplySettingsBeforeRun();
    void CreateRunner();
    // The operator's "ToolChange.GMC" of the data folder to the run thread;
    // a file that cannot serve says why in the console.
    void LoadToolChangeProcedure();
    void DestroyRunner();
    // The window closes: a running program ends and none starts again.
    void CloseRunner();
    void DrawSpindlePathOverlay(const QRegion& region);
    // A grown spindle path repaints only its new segments and the spindle
    // mark's old and new places; a path that was reset or shortened, the
    // whole board.
    void InvalidateSpindlePathChange();
    QPoint SpindlePathCanvasPoint(const struct SpindlePathPoint& p) const;
    QRect spindleMark_;  // where the spindle mark was drawn last (empty: nowhere)
    // The run's duties of a CNC tick: positions, prompt, progress.
    void ServeRunTick();
    void CreateToolBar();
    // The job tool buttons of the tool bar and their captions and hints
    // (TFormCNCJobTools.cpp).
    void CreateJobToolButtons();
    // Rub-out regions (TFormCNCRegions.cpp).
    void ConnectRegionCommands();
    // The rub-out rectangle: started on the item under the press (false
    // when none is there), spanned by the pointer, forgotten at the end.
    bool BeginRegionDrag(int x, int y, int vx, int vy);
    void MoveRegionDrag(int x, int y);
    void SpanBandTo(int x, int y);
    void ForgetRegionDrag();
    std::vector<OverlayShape> RegionFrameShapes(const PendingRegionRect& pending);
    bool regionDrag_ = false;
    // The R key's rectangle modes (TFormCNCHoleSelection.cpp): true when
    // the event was theirs.
    bool RegionPickKeyDown(Qt::KeyboardModifiers shift);
    bool RegionPickKeyUp();
    bool RegionPickMouseDown(int x, int y);
    bool RegionPickMouseMove(int x, int y);
    bool RegionPickMouseUp();
    void CreateHoleMenus();
    HoleSelectionState holeSel_;

public:
    // Machine errors and the machine dialogs the window opens
    // (TFormCNCMachineDialogs.cpp).
    intptr_t OnMachineError(uintptr_t code, intptr_t value);
    void TntSpeedButtonWarmUpClick();
    void MoveTo1Click();
    // "Set Z position" of the CNC menu; enabled while the machine stands
    // still in CNC mode.
    void SetZposition1Click();
    bool CanSetZPosition();
    // The selection's reference point in board inches (X right, Y up from
    // the desk's bottom, as the status bar shows points): the centre of its
    // box; false when nothing is selected.
    bool SelectionReferencePoint(double& x, double& y) const;

private:
    void CreateMoveToMenuItem();
    void CreateAutoAtcList();
    void ConnectSmallCommands();
    int32_t cncEntryDepth_ = 0;
    bool machineErrorShowing_ = false;

public:
    bool RuboutSelectMode() const;
    void TntSpeedButtonRuboutSelectClick();
    void TntSpeedButtonProcessRuboutClick();
    void EndRuboutSelect();
    // Ends a region drag at canvas point (x, y): the number of items that
    // got the region.
    int EndRegionDrag(Qt::KeyboardModifiers shift, int x, int y);
    // keepDrillList: a drill tool list that holds entries (an opened
    // project's) is shown as it is, not first kept to the drill items.
    void UpdateToolSummaries(bool keepDrillList = false);
    void UpdateDrillToolsCaption(bool keepDrillList = false);
    // The rub-out caption and hint; unless skipped, every item's tool paths
    // are recomputed first.
    void UpdateRuboutToolsCaption(bool skipRecompute = true);
    // The job tools of the main settings file, at start and at close.
    void LoadJobTools();
    void SaveJobTools();
    // The tool choices through the installed tool dialogs; true when the
    // dialog was confirmed.  `kind` 512 edits the final-cut tool.
    bool ChooseInsulationTools(QWidget* form);
    bool ChooseCutTool(QWidget* form, CutToolDialogStart start);
    bool ChooseRuboutTools(QWidget* form);
    void TntSpeedButtonInsulateToolClick();
    void TntSpeedButtonCutToolClick();
    void TntSpeedButtonRuboutToolTableClick();
    void ToolTable1Click();
    // The stencil tool (TFormCNCStencil.cpp).  ComputeStencil is false and
    // does nothing for a diameter outside "MTDI[mil]" to 62.5 mils.
    void TntSpeedButtonStencilToolClick();
    bool ChooseStencilTool(QWidget* owner);
    bool ComputeStencil(bool full, int progressMode, double diameterMil);
    // The narrowest place of what the stencil items draw: the least width
    // across their united outlines (every aperture, macro and region, turned
    // or not), and the aperture that draws there.
    // Kept until the stencil items or their layers change.
    StencilFeature FindSmallestStencilFeature() const;
    const KeptByInputs<StencilFeature>& StencilFeatureSearches() const { return stencilFeature_; }
    void UpdateStencilCaption();
    void UpdateStencilToolHint();
    // Work regions (TFormCNCRegions.cpp).
    void AddContoursandHoles1Click();
    void ClearContoursandHolesAll1Click();
    void ResetPickMode();
    bool WorkRegionPick() const { return workRegionPick_; }
    TCNCSelect* CncSelection() const { return cncSelection_.get(); }
    // The work-area overlay: a flag, and the paint draws it last.
    void ShowCncSelectionOutline();
    bool CncSelectionOutlineShown() const { return cncSelectionOutlineShown_; }
    // Every item's tool paths again; true when any item has rub-out regions.
    bool RecomputeAllToolpaths();
    // Set once the rub-out of the regions has been processed; cleared when
    // no item has regions or regions were added since.
    bool RuboutProcessed() const { return ruboutProcessed_; }
    // Process Rubout's state and enable, from the regions (UpdateCaptions).
    void UpdateProcessRuboutButton();

    // The drill tool table over the project drill tool list
    // (TFormCNCDrillTools.cpp); true when it was shown.
    bool ChooseDrillTools();
    // The set-up of one tool of the "Project Tools" list (its tool key).
    bool SetUpProjectTool(QWidget* form, int32_t key);
    // The output dialog and the export of entering CNC mode: the programs
    // built (with the export's extra offset, then again without it); true
    // when files were written and none failed.  enterCncMode: whether the
    // switch goes on into CNC mode.
    bool ExportProgramsForCncMode(bool& enterCncMode);
    // ---- hole selection and editing (TFormCNCHoleSelection.cpp) ------------
    // The selected hits of the shown items counted; with any, a 1.5 s tip
    // "%i holes selected" ("%i fiducial holes selected").  Whether any.
    bool ShowSelectedHoleCount();
    // Clears every hole mark of the shown items; true when one was set.
    bool ClearHoleSelection();
    // Ends the hole selection (its rectangles freed, the marks cleared),
    // repainting when marks were set and asked to.
    void DeselectHoles(bool repaint);
    // The selected sizes of every shown drill item; the number of items
    // that contributed.
    int CollectSelectedHoles(std::map<int64_t, SelectedHoleSize>* sizes);
    void ChangeSelectedHolesProperties1Click();
    void ChangeSelectedHolesProperties2Click();
    void DeleteSelectedHoles1Click();
    void DeleteSelectedHoles2Click();
    void ClearSelectedHoles1Click();
    // The drill files of the items whose holes an edit changed, each once;
    // true when one was written (the job then counts as changed).
    bool ReexportDrillFiles(const char* comment);
    // One drill item's file written back; true when written.
    bool ExportDrillItemExcellon(CNCObj* item, const char* comment);
    // The XOR frames of the pending hole rectangle and work-area region.
    void ShowHoleOverlay();
    void HideHoleOverlay();
    void ShowContourOverlay();
    void HideContourOverlay();
    const HoleSelectionState& HoleSelection() const { return holeSel_; }
    // Board inches (the frame of ScreenToBoardSnapped) to canvas pixels.
    QPoint BoardToScreen(double x, double y) const { return BoardToCanvas(x, y); }
    // The entry points of the selected program's side, drawn over the board.
    void DrawSelectedProcessPaths();
    // A program point (machine inches) on the canvas, as the paths are drawn.
    QPoint EntryPointOnCanvas(double x, double y) const;

    // ---- board menu in CNC mode, tacks and entry points (TFormCNCTacks.cpp) ----
    // The right-click menu of the board in CNC mode; its entries' states
    // from CncBoardMenuRules, written only where they differ.
    void TntPopupMenuCNC2Popup();
    QMenu* TntPopupMenuCNC2 = nullptr;
    void Edittacks1Click();
    void AddTumbtackspindleposition1Click();
    void AddTumbtackmouseposition1Click();
    void Addtackmouseposition1Click();
    // A thumbtack at a machine position (steps); what the list did.
    TackAddResult AddThumbtackAtSteps(int32_t stepsX, int32_t stepsY);
    void TntSpeedButtonTacksClick();
    bool TacksHidden() const { return tacksHidden_; }
    void ShowTackMarks();
    void HideTackMarks();
    bool TackMarksDrawn() const { return tackMarks_.shown; }
    void UseMechanicalLayers1Click();
    void UseMechanicalLayerCutouts1Click();
    // Canvas points: whether a mechanical contour lies under the point, and
    // making the point its entry (repainted when it was).
    bool FindObjectAtPopupPoint(int x, int y);
    bool SetEntryPoint(int x, int y);
    // ---- status bar, service light and run-time info (TFormCNCStatusBar.cpp) ----
    bool UpdateStatusOptions();
    // Takes the text (ownership passes); repaints only for a new count.
    bool SetWarnings(std::string text, int count);
    void ClearWarnings() { SetWarnings(std::string(), 0); }
    int WarningCount() const { return warningCount_; }
    int StatusBarRepaints() const { return statusBarRepaints_; }
    // A click at X in the status bar: the warnings balloon over panel 0.
    void StatusBarMouseDown(int x);
    void TntSpeedButtonProblemDetectorClick();
    void TntSpeedButtonFullRuboutClick();
    void UpdateTitle();
    void ClearInfoPanel();
    void FishTail11Click();
    bool ComputeServiceLightState();
    void SetServiceLights(int32_t state);
    int32_t ServiceLightState() const { return serviceLight_; }
    void Runtimeinfo1Click();
    void ShowRunTimeInfo();
    // The last run-time balloon's text (empty before the first).
    const std::string& LastRunTimeInfo() const { return lastRunTimeInfo_; }
    // The machine's service-light inputs as they stand.
    struct ServiceLightInput ReadServiceLightInput() const;
    // ---- main commands and homing (TFormCNCMainCommands.cpp) ---------------
    bool ReleaseEmergencyStop();
    int SelectFiducialGrid(int columns, int rows);
    int SearchFiducials();
    int FiducialPointCount() const { return fiducialPoints_; }
    bool HomeAxesXY();
    bool HomeAxisX();
    bool HomeAxisY();
    bool HomingFromMainWindow() const { return homingFromMain_; }
    bool SortObjectTableByPosition();
    void RefreshPickAndPlace();
    // Some active item shows a pick-and-place list.
    bool AnyPickAndPlaceItem() const;
    int AddPlacementTreeNodes(bool refresh);
    // The side of the view combo box for the pick-and-place view (0 top).
    int PickAndPlaceSide() const { return pickAndPlaceSide_; }
    // "Show Pick&Place Helper": the pick-and-place window when an item
    // carries a list; the captions refreshed.
    void TntSpeedButtonPNPClick();
    // A double click on a ticked pick-and-place node opens the window.
    void TreeViewObjectsDblClick(QTreeWidgetItem* node);
    // F3: the component at the mouse selected in the pick-and-place window.
    bool FindPlacementAtMouse(bool select);
    // Asks for a refresh of the captions at the next tick of the timer.
    void RequestRefresh() { ++refreshRequest_; }
    // ---- coordinates, measuring line and small commands (TFormCNCMeasure.cpp) ----
    void ResetCoordinates();
    void MouseMeasure1Click();
    void ShowMeasureLine();
    void HideMeasureLine();
    void EndMeasure();
    bool MeasureLineShown() const { return measureLine_.shown; }
    int MeasureState() const { return input_.measureState; }
    // The label last drawn with the line.
    const std::string& MeasureLabelText() const { return measureLabel_; }
    // Asks for confirmation, then runs the tool test of the slot (0..7).
    bool RunToolTest(int slot);
    bool SelectLanguage(const std::string& code);
    void RefreshLanguageTexts();
    void InsulationproblemDetector1Click();
    // Turns the selection by 45 degrees about its common centre.
    void TntSpeedButton98Click();
    // The drill hits of the shown drill items of a side (0 top, 1 bottom):
    // board inches and diameters; removed hits left out.
    std::vector<struct FiducialHit> CollectSelectedDrillHits(int side);
    // ---- fiducial transformation of the job (TFormCNCFiducials.cpp) --------
    bool ApplyFiducialTransformation();
    // The fiducial pairs the transformation corrects by: the process-wide
    // instance, made when there is none.
    TSurfaceTrans& SurfaceTransform();
    // The history copy of the last transformation (empty when none).
    const std::string& FiducialHistoryCopy() const { return historyCopy_; }
    // Test hook: the import of the corrected layers (empty: ImportLayerFile).
    static void SetFiducialImportForTesting(std::function<bool(TFormCNC&, LayerImportRequest&)> import);

private:
    void MarkFiducialHoles(int side, const std::vector<int>& chosen);
    void PlaceImportedJobOnFileFrame(bool haveCorner, double targetX, double targetY);
    void PlaceDrillItemsOnCorner(double targetX, double targetY);
    std::string historyCopy_;
    int fiducialSide_ = -1;  // board side of the last process selected
    void CreateCncBoardMenu();
    void ConnectBoardViewCommands();
    // The program editor's own entries below its Paste and Select All.
    void CreateEditorMenu();
    // The part of the editor's program a run takes.
    enum class RunRange { kWhole, kFromLine, kToLine };
    bool StartEditorRun(RunRange range, int32_t line);
    // The editor line the caret stands on (0-based).
    int32_t EditorCaretLine() const;
    // The programs built again in CNC mode; the process selected before
    // stays selected and loaded.
    void RebuildProgramsKeepingSelection();
    void SelectProcess(int32_t code);
    bool HomeFromMainWindow(void (TFormCNC::*homing)(), bool mark);
    void DrawMeasureLine();
    XorOverlay tackMarks_;
    XorOverlay measureLine_;
    bool tacksHidden_ = false;
    std::string measureLabel_;
    double measureAnchorX_ = -1.23456e78, measureAnchorY_ = 0;
    double measureCurrentX_ = 0, measureCurrentY_ = 0;
    int warningCount_ = 0;
    std::string warningText_;
    int statusBarRepaints_ = 0;
    int32_t serviceLight_ = 0;
    std::string lastRunTimeInfo_;
    int fiducialPoints_ = 0;
    bool fiducialSearchRunning_ = false;
    bool homingFromMain_ = false;
    bool pickAndPlace_ = false;
    int pickAndPlaceSide_ = 0;
    bool problemDetector_ = false;
    bool fullRubout_ = false;
    bool insulationDetector_ = false;

private:
    void ConnectDrillToolButton();
    void ConnectToolMenuCommands();
    void CreateCncSelection();
    void DestroyCncSelection();
    std::unique_ptr<TCNCSelect> cncSelection_;
    bool cncSelectionOutlineShown_ = false;
    void DrawWorkAreaOutline();
    bool workRegionPick_ = false;
    bool ruboutProcessed_ = false;
    // Regions added since the rub-out was last processed.
    int regionsAdded_ = 0;
    QToolButton* AddToolButton(QWidget* parent, const char* name, const char* text, const char* hint);
    void ArrangeToolPanels(bool showLeft, bool showRight);
    void FitPanoramaHeight();
    void FillZoomCombo();
    void PaintPanorama();
    // Messages.
    void RegisterMessageMap();
    intptr_t OnMainCommand(uintptr_t code, intptr_t argument);
    // UM_HOME_AXES: 0 or 3 X, 1 Y, 2 X and Y; nothing while a run is active.
    intptr_t OnHomeAxes(uintptr_t axes);
    // Menus.
    void CreateMenus();
    void ConnectExportCommands();
    void ConnectPanelCommands();
    void ConnectInsertCommands();
    void ConnectObjectCommands();
    void CreateInsertMenuItems();
    void CreateRuboutRegionMenuItems();
    void CreateCentralLineMenu();
    void CreateCodeMenuItems();
    void CreateVectorTextMenuItem();
    void ConnectBitmapImport();
    bool ImportCentredOn(LayerImportRequest& request, double x, double y);
    bool ruboutRegionsChanged_ = false;
    void GroupSelectionQuietly();
    void ConnectPrintCommands();
    void CreateDrillLayerMenu();
    // The design-tool bridges: the "Lonvex Plugins" submenu of the file menu,
    // its states, its items' clicks, and the synchronisation under the wait
    // cursor.
    void CreateBridgeMenu(QMenu* file);
    void UpdateBridgeMenu();
    void RunBridgeSync();
    void BridgeMenuClick(int bridge);
    void KiCad1Click();
    void Altium1Click();
    void EasyEDA1Click();
    void OrCAD1Click();
    void Fusion1Click();
    void CADSTAR1Click();
    void DipTrace1Click();
    void PADS1Click();
    // Zoom and scroll controls.
    void ConnectViewControls();
    void ScrollBarHorzChange();
    void ScrollBarVertChange();
    void ScrollToHorzPosition(int position, int max);
    void ScrollToVertPosition(int position, int max);
    QScrollBar* ScrollBarForBoardX() const;
    QScrollBar* ScrollBarForBoardY() const;
    int CanvasHalfWidth() const;
    int CanvasHalfHeight() const;
    bool CanvasKeyPress(int key);
    // Painting.
    void PaintBoard(const QRegion& region);
    // Draws through the board canvas service into the frame buffer, clipped
    // to the region, with the view's screen rotation.
    void DrawOnFrame(const QRegion& region, const std::function<void()>& draw);
    // The run path's records first .. end - 1 drawn into the frame buffer
    // and shown, without painting the board again.
    void DrawRunPathIncrement(int first, int end);
    void AdoptRunPath(bool finished);
    // Board input and overlays.
    void InitBoardInput();
    void CanvasToView(int& x, int& y) const;
    OverlayShape ViewRectShape(const int32_t rect[4], ColorWord color, bool dashed) const;
    void DrawOverlayShapes(const std::vector<OverlayShape>& shapes);
    void ShowOverlay(XorOverlay& overlay, std::vector<OverlayShape> shapes);
    void HideOverlay(XorOverlay& overlay);
    std::vector<OverlayShape> ItemFrameShapes();
    std::vector<OverlayShape> GroupFrameShapes();
    std::vector<OverlayShape> DeskFrameShapes() const;
    void ShowBand();
    void HideBand();
    void UpdateBandSelection();
    // Erases the shown overlays among those asked for (bits: 1 item frames,
    // 2 group frames, 4 desk frame, 8 rubber band) and returns which were
    // shown; the matching redraw draws them again from the present state.
    int SuspendOverlays(int which = 63);
    int SuspendFrames() { return SuspendOverlays(3); }
    void ResumeOverlays(int shown);
    void InitObjectTree();
    // The undo journal's step of a board edit.
    bool RecordEditStep(UndoOperation kind);
    void InvalidateViewRect(const int32_t rect[4], int widen);
    void InvalidateItemRect(CNCObj* item);
    void AfterTableChange();
    void CreateObjectsPopupMenu();
    void CreateBreakoutTabMenu();
    void UpdateBreakoutTabMenu();
    void CreateStatusCoordPanels();
    void ErasePanelPaint();
    void CreateServiceMenuItems();
    void CreateViewModeControls();
    void CreateBoardAidMenus();
    QPoint BoardToCanvas(double x, double y) const;
    std::vector<OverlayShape> BoardPolylineShapes(const std::vector<std::pair<double, double>>& points, bool closed,
                                                  ColorWord colour, bool dashed) const;
    void DrawMaterialArea();
    bool TacksShown() const;
    void ApplyMachiningWindow();
    // The window goes: the programs no longer keep to its machining window.
    void ReleaseBoardAids();
    GCodePathView PathView() const;
    // The paint's share: the material fill under the items, the paths and
    // axes over them; the XOR aids erased around a paint (bits returned).
    void PaintUnderItems();
    void PaintOverItems();
    // The desk colour, or the copper view's background.
    ColorWord BoardBackgroundColor() const;
    int SuspendBoardAids();
    void ResumeBoardAids(int shown);
    void UpdateViewModeStates();
    void SetComboIndex(QComboBox* box, int index);
    // Project files and undo.
    void ConnectProjectCommands();
    void ConnectUndoCommands();
    void CloseProjectFiles();
    void ConnectForcedInsulationButton();
    void ForcedInsulationToggled();
    void RebuildObjectList();
    // The mechanical and cut-outs history menus and the mechanical button.
    void ConnectObjectChangeCommands();
    void ConnectCutoutsHistoryMenu(QMenu* cam);
    // "Show 2D Fiducial Transformation Window" in the CAM menu.
    void ConnectFiducialWindowMenu(QMenu* cam);
    void ShowFiducialTransformation1Click();
    CNCObj* AddFittedItem(std::unique_ptr<CNCObj> item);
    // A vector-program item of a ".PNC" file, not yet placed nor in the table:
    // its copper layer holds the program, its size is the program's extents;
    // null (logged) when the file does not read.
    std::unique_ptr<CNCObj> MakeVectorProgramItem(const std::string& path, int side);

    std::unordered_map<uint32_t, MessageHandler> handlers_;
    uint32_t constructionTicks_ = 0;
    TtyConsole* logConsole_ = nullptr;
    TtyBacklog consoleBacklog_;
    TFormPaint* canvas_ = nullptr;
    BoardViewState view_;
    double maxZoom_ = 20000;
    int lastOfferedZoomIndex_ = 29;
    int scrollBusy_ = 0;
    int horzChangeDepth_ = 0;
    int vertChangeDepth_ = 0;
    bool updatingScrollBars_ = false;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    QImage frame_;
    bool frameBufferOn_ = false;
    bool fittedOnce_ = false;
    bool formClosed_ = false;  // the shut-down runs once
    QRegion pending_;
    int32_t paintGeneration_ = 0;
    int busyDepth_ = 0;
    bool enabledBeforeBusy_ = true;
    bool quietBusy_ = false;
    bool openingPendingFile_ = false;  // the timer's re-entry guard
    bool silentClose_ = false;
    bool scrollInView_ = false;
    uint32_t nextScrollInView_ = 0;
    int refreshRequest_ = 0;
    uint32_t drawMode_ = 0x12000;
    ViewModeFields viewModes_;
    int jogHome_[4][2] = {};  // grid cells of the jog buttons X-, X+, Y-, Y+ at start-up
    bool jogHomeStored_ = false;
    GestureState gestureState_;
    BoardAids aids_;
    int cncProgramRefreshes_ = 0;
    std::unique_ptr<TGCode> shownCode_;                // the editor's program as drawn
    std::shared_ptr<CanonRecordList> runPathRecords_;  // the drawn run's records (shared with the run thread)
    int runPathIncrements_ = 0;
    std::unique_ptr<SessionPowerAdapter> sessionPower_;
    QTimer* powerTimer_ = nullptr;
    std::unique_ptr<DeviceChangeMonitor> deviceMonitor_;
    bool endOfSession_ = false;
    int sessionCloses_ = 0;
    bool gestureRotation_ = false;
    QToolButton* zoomPlus_ = nullptr;
    QToolButton* zoomMinus_ = nullptr;
    QLabel* unitsLabel_ = nullptr;
    QLabel* coordsLabel_ = nullptr;
    QLabel* deltasLabel_ = nullptr;
    BoardInputState input_;
    BoardOverlays overlays_;
    std::function<uint32_t()> inputClock_;
    int32_t recomputationCounter_ = 0;
    int32_t processingSettingsChanges_ = 0;
    int32_t infoStamp_ = 0;
    std::unique_ptr<ProjectSettings> jobSettings_;
    std::unique_ptr<RecentFiles> recent_;
    std::unique_ptr<UndoJournalHost> undoHost_;
    std::unique_ptr<MainWindowToolHost> toolHost_;
    std::string currentProjectPath_;
    std::string gcodeFolder_;  // where the last G-code file was opened

    // CNC mode and the machine panel.
    bool cncMode_ = false;
    bool paintSuppressed_ = false;  // neither the board nor the info box is drawn while set
    bool homing_ = false;
    bool chaseMouse_ = false;
    double jogDistanceIn_ = 0.1;
    int32_t jogDirections_[3] = {0, 0, 0};
    uint32_t jogPressTime_ = 0;  // 2-ms clock; 0 while no jog button is held
    int heldJogCode_ = 0;        // the UM_JOG code of the jog button held down, 0 when none
    bool continuousJog_ = false;
    int continuousJogStarts_ = 0;
    int lastInputs_ = 0x10;  // controller inputs at the last poll; bit 0x10: switches free
    bool stoppingJog_ = false;
    bool controlPanelPending_ = false;
    bool lastRunning_ = false;
    bool lastLimitOrFault_ = false;
    int32_t lastPositionSteps_[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    uint32_t nextStatusRefresh_ = 0;
    uint32_t nextMailslotPoll_ = 0;
    uint32_t afterProgramActions_ = 0;
    int afterProgramCount_ = 0;
    int processPriority_ = 0;
    QObject* jogButtonFilter_ = nullptr;
    std::unique_ptr<MainWindowMachineHost> machineHost_;
    std::unique_ptr<GCodeRunner> runner_;
    ProgramSlots programSlots_;
    KeptByInputs<JobMeasures> infoBoxMeasures_;
    mutable KeptByInputs<std::vector<ToolRecord>> setTools_;
    mutable KeptByInputs<StencilFeature> stencilFeature_;
    bool promptOpen_ = false;
    // The operator's Stop ended the running program: its end names the line.
    bool stopPressed_ = false;
    int32_t machineMessageFlags_ = 0;
    bool homingZOnly_ = false;  // the homing run homes Z only
    // Printed pages, object commands and machine prompts.
    bool spoolBusy_ = false;
    uint32_t nextSpoolCheck_ = 0;
    bool mechanicalEdit_ = false;
    std::string objectsProgressText_;
};
