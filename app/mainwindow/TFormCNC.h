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
// states (TFormCNCStates.cpp) and the pending file (TFormCNCPendingFile.cpp).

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
#include "app/mainwindow/BoardViewGeometry.h"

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
class TFormPaint;
class TtyConsole;
class CNCObj;
class RecentFiles;
class UndoJournalHost;
struct LayerImportRequest;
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
    // Imports a layer file: a drill file (".drl", ".txt", ".xln") as a drill
    // layer, any other file as a top copper layer.
    bool ImportLayerFile(const std::string& path);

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
    void CreateDrillLayerMenu();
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
    std::unique_ptr<ProjectSettings> jobSettings_;
    std::unique_ptr<RecentFiles> recent_;
    std::unique_ptr<UndoJournalHost> undoHost_;
    std::string currentProjectPath_;
};
