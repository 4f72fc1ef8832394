#include "app/mainwindow/TFormCNC.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/bridges/BridgeHub.h"
#include "app/bridges/BridgeMailslot.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/core/ColorMap.h"
#include "app/core/DebugLog.h"
#include "app/core/IniSettings.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/ProgramClock.h"
#include "app/core/RubOutToolList.h"
#include "app/core/SingleInstance.h"
#include "app/core/ToolSlotTables.h"
#include "app/core/WorkFolder.h"
#include "app/core/qt/DesktopPowerHooks.h"
#include "app/core/qt/DeviceChangeMonitor.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/TFormLogo.h"
#include "app/geometry/DeskMargins.h"
#include "app/geometry/ViewRecord.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/importers/DrillReaders.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/SimulatedController.h"
#include "app/machine/TGCode.h"
#include "app/mainwindow/CalculatorHooks.h"
#include "app/mainwindow/CodeInsertion.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/InstanceHandOver.h"
#include "app/mainwindow/MainWindowMachineHost.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowToolHost.h"
#include "app/mainwindow/Markers.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SampleFolders.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/SettingsFile.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "app/project/RecentFiles.h"
#include "app/project/UndoJournal.h"
#include "app/virtualprinter/SpoolWatcher.h"
#include "app/writers/CutoutsHistory.h"
#include "app/writers/OperationSettings.h"

namespace {

constexpr int kMainTimerMs = 50;
constexpr uint32_t kSplashTicks = (5500 + 1) / 2;

}  // namespace

// The steps keep the order of the start-up: later steps read what earlier
// ones loaded.  Services that do not exist yet are stand-ins that log.
TFormCNC::TFormCNC(QWidget* parent)
    : QMainWindow(parent),
      constructionTicks_(GetTicks2ms()),
      jobSettings_(std::make_unique<ProjectSettings>()),
      recent_(std::make_unique<RecentFiles>()) {
    SetMainWindowMessageTarget(this);
    setObjectName("FormCNC");
    setWindowTitle("Mivra");
    resize(1024, 768);
    CreatePanels();
    CreateMenus();
    CreateDrillLayerMenu();
    ConnectRegionCommands();
    UpdateToolSummaries();
    CreateBoardAidMenus();
    ConnectProjectCommands();
    ConnectUndoCommands();
    InstallScreenWorkSizeProvider();
    InstallDesktopPowerHooks();
    CreateTipRegistry();
    SetInfoTipHost([this] { return this; }, [] { return IsProcessFormVisible(); });
    SetSplashRefreshHook([this](bool controlPanelToo) {
        ++refreshRequest_;
        if (controlPanelToo) controlPanelPending_ = true;
    });
    ResetCoordinates();
    LoadProgramMainSettings();
    LoadDataMatrixQrSettings();
    if (!ProgramMainSettings().language.empty()) SetLanguage(ProgramMainSettings().language);
    TranslateFormIfNeeded(this, false);
    LoadExcellonImportSettings();
    const SettingsFile settingsFile(GetIniPath());
    LoadExtendedDeskSettings(
        [&settingsFile](const char* key, double value) { return settingsFile.ReadDouble("SettingsVRKE", key, value); });
    SequenceStep("LoadExtendedDeskSettings");
    LoadColorMapFromSettings();
    SequenceStep("LoadColorMap");
    ClearObjectTable();
    toolHost_ = std::make_unique<MainWindowToolHost>();
    InstallUndoJournal();
    SequenceStep("InitUndoJournal");
    LoadRecentFiles();
    InstallDefaultCgicProfiles();
    TTY_RegisterClass();
    TTY_RegisterClassSpecial();
    InitViewRecord();
    LoadJobTools();
    LoadJobToolTables();
    LoadDefaultMaterialArea();
    LoadMarkers();
    ApplyCutoutsHistorySetting();
    StartMachine();
    InstallSessionPower(MakeLogindSessionPower());
    InstallDeviceMonitor();
    FillZoomCombo();
    SetScaleFromZoom(view_, 30);
    CreateBoardCanvas();
    InstallLayerJobHooks();
    InitBoardInput();
    SelectSkin(ProgramMainSettings().skin % 10);
    CreateServiceMenuItems();
    ConnectBoardViewCommands();
    StoreJogButtonPositions();
    InitGestureSupport();
    RefreshScreenRotation();
    FitPanoramaHeight();
    RestoreFormPlacement(this, "Window", false);
    RestoreWindowState();
    ZoomToFit();
    TTY_SetMouseWheel(ProgramMainSettings().mouseWheel);
    logConsole_ = TTY_CreateWindow(PanelTTY, 32000);
    StartVirtualPrinter();
    RegisterProjectFileType();
    UpdateUnitsLabel();
    SwitchMachineProfile("Default.mpf", ProgramMainSettings().machineResolutionDpi);
    UpdateCaptions(true);
    LoadSetProcessInformation();
    CopySampleFolders(ProgramMainSettings());
    SequenceStep("CopySampleFolders");
    InstallInstanceHandOver(this);
    RegisterMessageMap();
    CreateBridgeMailslot();
    RunBridgeSync();
    SequenceStep("SyncAllBridges");
    BuildMenus();
    ++refreshRequest_;
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, &TFormCNC::Timer1Timer);
    Timer1->start(kMainTimerMs);
}

// The job's insulation tools, the rub-out dialog's slots and the rub-out
// tool list come from their tool tables, and the usable rub-out tools from
// those; at close they go back (each through a temporary file; a failed save
// keeps the old table and is logged).  The tool buttons name the tools read.
void TFormCNC::LoadJobToolTables() {
    LoadInsulationToolTable();
    LoadRuboutToolTable();
    const MainSettings& settings = ProgramMainSettings();
    LoadRuboutToolList({settings.mtdiMil, settings.firstStart});
    UpdateToolSummaries();
    SequenceStep("LoadJobToolTables");
}

void TFormCNC::SaveJobToolTables() {
    SaveInsulationToolTable();
    SaveRuboutToolTable();
    FreeRuboutToolLists();
    SequenceStep("SaveJobToolTables");
}

// The view record of the desk: its size with the margins, the margins of
// the extended desk, and the machine's step count of the height.
void TFormCNC::InitViewRecord() {
    const MainSettings& settings = ProgramMainSettings();
    UpdateDeskMargin();
    view_.deskMarginXIn = DeskMarginLeft;
    // The machine's travel, which the extended desk's margins do not narrow.
    view_.usableWidthIn = settings.deskWidthIn - settings.deskMarginLeftIn - settings.deskMarginRightIn;
    // The desk shown is the travel with the margins on both sides, the
    // extended desk's strips included: Fit shows all of it, and the scroll
    // bars reach every point the machine does.
    view_.deskWidthIn = DeskMarginLeft + view_.usableWidthIn + DeskMarginRight;
    view_.usableHeightIn = settings.deskHeightIn - settings.deskMarginBottomIn - settings.deskMarginTopIn;
    // Likewise in Y the extended desk's height, shown above the desk: the
    // board's frame (the desk's height above board Y 0) stays as it is, so
    // nothing on the board moves with the extended desk.
    view_.deskHeightIn = settings.deskHeightIn;
    view_.extendedHeightIn = ExtendedDeskHeight;
    view_.deskMarginYIn = DeskMarginBottom;
    view_.screenDpi = settings.screenDpi;
    view_.dotsPerInch = MainSettings::kRasterDpi;
    view_.rotation = settings.screenRotationQuarterTurns & 3;
    maxZoom_ = settings.maxZoom;
    CurrentViewRecord.ViewResolution = MainSettings::kRasterDpi;
    SequenceStep("InitViewRecord");
}

// The simulated controller runs from the start: its soft limits come from
// the desk of the settings, its speeds from the machine kinematics.
void TFormCNC::StartMachine() {
    SendDeskToMachine();
    Simulator().SimStart();
    const MachineKinematics& k = ProgramMainSettings().kinematics;
    Simulator().SimApplySettings(k.accel, k.maxSps, k.startSps, k.accScale);
    SequenceStep("SimStart");
    InstallMachineHost();
}

void TFormCNC::SendDeskToMachine() {
    const MainSettings& settings = ProgramMainSettings();
    SimulatorDesk desk;
    desk.usableWidthIn = settings.deskWidthIn - settings.deskMarginLeftIn - settings.deskMarginRightIn;
    desk.usableHeightIn = settings.deskHeightIn - settings.deskMarginBottomIn - settings.deskMarginTopIn;
    desk.deskDepthIn = settings.deskZIn;
    desk.resolutionDpi = settings.machineResolutionDpi;
    desk.homeOffsetXIn = settings.kinematics.homeXIn;
    desk.homeOffsetYIn = settings.kinematics.homeYIn;
    Simulator().SetDesk(desk);
    // Rapid heights and depths of the programs stay within its Z travel.
    SetZTravel(settings.deskZIn);
}

// A window destroyed without a close (its close was refused) still shuts
// down in order.
TFormCNC::~TFormCNC() {
    if (!formClosed_) FormClose();
    formClosed_ = true;
    RemoveMachineHost();
    ClearMainWindowMessageTarget(this);
    ReleaseBoardAids();
    // The writers must not keep the work-area selection the window frees.
    DestroyCncSelection();
    DestroySurfaceTransform();
    BoardView.CncModeActive = false;
    BoardView.JoinedCopperDisplay = false;
    delete TntPopupMenuObjects;
}

void TFormCNC::RegisterMessageHandler(uint32_t message, MessageHandler handler) {
    if (handler)
        handlers_[message] = std::move(handler);
    else
        handlers_.erase(message);
}

intptr_t TFormCNC::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto found = handlers_.find(message);
    if (found == handlers_.end()) return 0;
    // A copy: the handler may register or remove handlers, its own included.
    MessageHandler handler = found->second;
    return handler(wParam, lParam);
}

bool TFormCNC::event(QEvent* event) {
    if (event->type() == MainWindowMessage::EventType()) {
        auto* message = static_cast<MainWindowMessage*>(event);
        message->SetResult(HandleMessage(message->message(), message->wParam(), message->lParam()));
        return true;
    }
    return QMainWindow::event(event);
}

void TFormCNC::closeEvent(QCloseEvent* event) {
    if (!formClosed_ && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (!formClosed_) FormClose();
    formClosed_ = true;
    event->accept();
    // Other top-level windows (an open message box) must not keep the loop alive.
    QCoreApplication::quit();
}

bool TFormCNC::SaveWindowState() {
    return IniWriteInt("Window", "Maximized", isMaximized() ? 1 : 0) != 0;
}

void TFormCNC::RestoreWindowState() {
    if (IniReadInt("Window", "Maximized", 1) == 1) setWindowState(windowState() | Qt::WindowMaximized);
}

// The main timer.  It closes the splash 5,500 ms after the constructor
// started.  Outside CNC mode it opens a pending file, but never inside a
// handler of the window (its dialogs, imports, long work), the program
// generation, or an opening already under way.
void TFormCNC::Timer1Timer() {
    if (IsProgramClosing()) return;
    consoleBacklog_.FlushTo(logConsole_);
    if (SplashShown() && GetTicks2ms() - constructionTicks_ > kSplashTicks) {
        CloseSplash();
        UpdateCaptions(false);  // "Setup" waits for the splash to go
    }
    if (refreshRequest_) UpdateCaptions(true);
    if (!cncMode_ && MainHandlerDepth == 0 && ProgramGenerationDepth == 0 && !openingPendingFile_) {
        openingPendingFile_ = true;
        OpenPendingFile();
        openingPendingFile_ = false;
    }
    PendingBridgeState& bridge = PendingBridge();
    if (!bridge.refusal.empty() && !cncMode_ && MainHandlerDepth == 0 && ProgramGenerationDepth == 0)
        TellBridgeRequestRefusal();
    // A bridge whose detection Mivra's start left running is set up once it has ended.
    if (!cncMode_ && MainHandlerDepth == 0 && ProgramGenerationDepth == 0 && !bridge.importRunning)
        torvane::bridge::SyncPutOffBridges();
    if (!cncMode_ && MainHandlerDepth == 0 && ProgramGenerationDepth == 0 && bridge.pending && !bridge.importRunning) {
        bridge.importRunning = true;
        ImportPendingBridgeJob();
        bridge.importRunning = false;
    }
    CncTimerTick();
}

// Settings are saved only after every part that owns one has stopped.
void TFormCNC::FormClose() {
    SetProgramClosing(true);
    if (Timer1) Timer1->stop();
    // Senders still waiting learn that their jobs will not come in.
    RefuseAllBridgeRequests("Mivra was closed before it imported the job.");
    RemoveLayerJobHooks();
    // An open code dialog goes first; it confirms nothing.
    if (InsertionDialogs().closeCode) InsertionDialogs().closeCode();
    StopSpoolWatcher();
    DestroyTipRegistry();
    // Switched-off cut-out sets are deleted with the history.
    FreeCutoutsHistory();
    DestroyProcessForm();
    CloseRunner();
    if (cncMode_) ExitCncMode(false);
    // The machine side's shut-down: the run's program and records went with
    // the runner above.
    CloseProjectFiles();
    SequenceStep("AutoSaveProject");
    FreeObjectTable();
    SequenceStep("FreeObjectTable");
    Simulator().SimStop();
    // The controller is gone: the next start connects afresh.
    MachineLayer().CNCMachineDisconnect(false);
    SequenceStep("SimStop");
    SaveProgramMainSettings();
    SaveDataMatrixQrSettings();
    SaveDefaultMaterialArea();
    SaveMarkers(false);
    SaveExcellonImportSettings();
    SequenceStep("SaveMainSettings");
    SaveJobTools();
    SaveJobToolTables();
    const bool maximized = isMaximized();
    SaveWindowState();
    if (!maximized) SaveFormPlacement(this, "Window");
    FreeFootprintCache();
    PurgeWorkFiles();
    SequenceStep("PurgeWorkFiles");
    CleanUpTempFiles();
    InstalledCalculatorHooks().close();
    delete logConsole_;
    logConsole_ = nullptr;
    TTY_Shutdown();
    TTY_ShutdownSpecial();
    FreeFrameBuffer();
    UnloadSetProcessInformation();
    DestroySplash();
    SetSplashRefreshHook(nullptr);
    SetInfoTipHost(nullptr, nullptr);
    SequenceStep("FormClose done");
}
