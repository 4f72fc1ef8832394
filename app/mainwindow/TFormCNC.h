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
// the canvas's mouse and keys (TFormCNCInput.cpp), the selection, its XOR
// overlays and editing commands (TFormCNCSelection.cpp) and the object tree
// with the information text (TFormCNCObjectTree.cpp).

#include <QImage>
#include <QMainWindow>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/ProgramClosing.h"
#include "app/mainwindow/BoardEditState.h"
#include "app/mainwindow/BoardViewGeometry.h"

class CNCObj;
class CNCObjGroup;
class QAction;
class QComboBox;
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
class QTreeWidgetItem;
class TFormPaint;
class TtyConsole;
class RecentFiles;
class UndoJournalHost;
struct ProjectSettings;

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

    // The program clock when the constructor started (2-ms units).
    uint32_t ConstructionTicks() const { return constructionTicks_; }
    // The log console, the target of TTY_Printf; null once closed.
    TtyConsole* LogConsole() const { return logConsole_; }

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

    // ---- pending file (open="FILE") --------------------------------------
    // Opens the pending file of the command line or of a later start; true
    // when a file was taken.
    bool OpenPendingFile();
    // Imports a layer file as the top copper layer of a new item.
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
    CNCObj* ObjectAtViewPoint(int x, int y, int kind, bool includeHidden);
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
    // ---- project files (TFormCNCProject.cpp) ------------------------------
    // Writes the file; true only when it was written with at least one item
    // or group record.
    bool WriteProjectFile(const std::string& path, bool selectedOnly);
    bool SaveProjectAs(const std::string& path);
    // The load command of every caller; keepJournal (undo restores) leaves
    // the recent list, the undo history and the job-change count alone.
    bool LoadProject(const std::string& path, const std::string& recentPath, bool keepJournal, bool import);
    bool ImportProjectData(const std::string& path, bool import);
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
    // The job settings a project carries, as the window holds them.
    ProjectSettings& JobProjectSettings() { return *jobSettings_; }

    // ---- undo journal (TFormCNCUndo.cpp) ----------------------------------
    void InstallUndoJournal();
    // Menu and keys: undo (asking first for the kinds that need it when
    // "UndoAsk" is on) and redo; the captions and states of the two items.
    bool UndoCommand();
    bool RedoCommand();
    void UpdateUndoMenu();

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
    // The desk and kinematics of the settings to the simulated controller.
    void SendDeskToMachine();
    void InitViewRecord();
    void CreateBoardCanvas();
    void Timer1Timer();
    // Panels.
    void CreatePanels();
    void CreateToolBar();
    QToolButton* AddToolButton(QWidget* parent, const char* name, const char* text, const char* hint);
    void ArrangeToolPanels(bool showLeft, bool showRight);
    void FitPanoramaHeight();
    void FillZoomCombo();
    void PaintPanorama();
    // Messages.
    void RegisterMessageMap();
    intptr_t OnMainCommand(uintptr_t code, intptr_t argument);
    // Menus.
    void CreateMenus();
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
    int SuspendOverlays(int which = 15);
    int SuspendFrames() { return SuspendOverlays(3); }
    void ResumeOverlays(int shown);
    void InitObjectTree();
    // The undo journal's step of a board edit.
    bool RecordEditStep(int kind);
    void InvalidateViewRect(const int32_t rect[4], int widen);
    void InvalidateItemRect(CNCObj* item);
    void AfterTableChange();
    void CreateObjectsPopupMenu();
    void CreateStatusCoordPanels();
    void ErasePanelPaint();
    // Project files and undo.
    void ConnectProjectCommands();
    void ConnectUndoCommands();
    void CloseProjectFiles();
    void RebuildObjectList();

    std::unordered_map<uint32_t, MessageHandler> handlers_;
    uint32_t constructionTicks_ = 0;
    TtyConsole* logConsole_ = nullptr;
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
    int dialogDepth_ = 0;
    int refreshRequest_ = 0;
    uint32_t drawMode_ = 0x12000;
    QToolButton* zoomPlus_ = nullptr;
    QToolButton* zoomMinus_ = nullptr;
    QLabel* unitsLabel_ = nullptr;
    QLabel* coordsLabel_ = nullptr;
    QLabel* deltasLabel_ = nullptr;
    BoardInputState input_;
    BoardOverlays overlays_;
    std::function<uint32_t()> inputClock_;
    int32_t recomputationCounter_ = 0;
    int32_t infoStamp_ = 0;
    std::unique_ptr<ProjectSettings> jobSettings_;
    std::unique_ptr<RecentFiles> recent_;
    std::unique_ptr<UndoJournalHost> undoHost_;
    std::string currentProjectPath_;
};
