// The main timer's duties in CNC mode: read-outs, the jog repeat, the run's
// progress, the panel refresh, the queue gauge and inputs every 200 ms, and
// the end-of-run actions.  Workers never touch a form: they set flags that
// this loop serves.  Every period is a due time on the 2-ms clock, so a
// missed tick only delays a duty.

#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/bridges/BridgeMailslot.h"
#include "app/core/ColorMap.h"
#include "app/core/ModalBrackets.h"
#include "app/core/ProgramClock.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "app/mainwindow/MainWindowMachineHost.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

constexpr uint32_t kMailslotPeriod = 500;  // 2-ms units
constexpr uint32_t kStatusPeriod = 100;
constexpr uint32_t kScrollAfterScroll = 200;
constexpr uint32_t kScrollIdle = 100;
constexpr int kQueueHighWater = 200;
constexpr uint32_t kSpoolPeriod = 125;       // the printer's spool list: 250 ms
constexpr uint32_t kFirstSpoolCheck = 2250;  // 4.5 s after the start

bool Due(uint32_t now, uint32_t due) {
    return static_cast<int32_t>(now - due) >= 0;
}

}  // namespace

void TFormCNC::CncTimerTick() {
    const uint32_t now = GetTicks2ms();
    if (MainHandlerDepth == 0 && ProgramGenerationDepth == 0 && Due(now, nextMailslotPoll_)) {
        // The bridge mailslot is polled only outside CNC mode and while the
        // window is enabled; the due time advances in any case.
        nextMailslotPoll_ = now + kMailslotPeriod;
        if (!cncMode_ && isEnabled()) PollBridgeMailslot();
    }
    if (nextSpoolCheck_ == 0) nextSpoolCheck_ = now + kFirstSpoolCheck;
    // Pages are taken outside CNC mode at any modal depth: the text entry
    // waits inside its handler for its page to arrive.
    if (!cncMode_ && busyDepth_ == 0 && Due(now, nextSpoolCheck_)) {
        nextSpoolCheck_ = now + kSpoolPeriod;
        CheckPrinterSpool();
    }
    if (!cncMode_) return;
    MachineCommandLayer& layer = MachineLayer();
    MachineStateFlags& flags = MachineFlags();

    UpdatePositionLabels(false);
    ServeRunTick();
    ServeJogRepeat(now);
    if (flags.panelRefresh) RefreshSpindleAndOverride();
    if (scrollInView_ && Due(now, nextScrollInView_))
        nextScrollInView_ = now + (ScrollMachineInView() ? kScrollAfterScroll : kScrollIdle);
    if (Due(now, nextStatusRefresh_)) {
        nextStatusRefresh_ = now + kStatusPeriod;
        ProgressBarFIFO->setValue(std::clamp(flags.panelQueueLevel.load(), 0, kQueueHighWater));
        PollControllerInputs();
        const bool limitOrFault = layer.LimitFlag() != 0;
        if (limitOrFault != lastLimitOrFault_) {
            lastLimitOrFault_ = limitOrFault;
            UpdateControlPanel();
            StatusBar->update();
        }
    }
    const bool running = ProgramRunning();
    if (running != lastRunning_) {
        lastRunning_ = running;
        controlPanelPending_ = true;
        if (!running) SetScrollInView(false);
    }
    if (!running && afterProgramCount_ > 0) {
        PostToMainWindow(UM_AFTER_PROGRAM, 0, 0);
        afterProgramCount_ = 0;
    }
    if (controlPanelPending_) UpdateControlPanel();
}

void TFormCNC::PollControllerInputs() {
    MachineCommandLayer& layer = MachineLayer();
    if (ProgramRunning())
        lastInputs_ = layer.CNCMachineCheckInputs();
    else if (!layer.MoveInProgress() && !homing_ && !continuousJog_)
        lastInputs_ = layer.CNCMachineReadInputs();
}

// The machine layer's settings come from the main settings; its host is
// this window until the window goes.
void TFormCNC::InstallMachineHost() {
    ApplySettingsToMachineLayer();
    machineHost_ = std::make_unique<MainWindowMachineHost>(*this);
    MachineLayer().SetHost(*machineHost_);
    CreateRunner();
}

void TFormCNC::ApplySettingsToMachineLayer() {
    const MainSettings& s = ProgramMainSettings();
    const MachineKinematics& k = s.kinematics;
    MachineCommandLayer& layer = MachineLayer();
    MachineLayerSettings m = layer.Settings();
    m.resolutionDpi = s.machineResolutionDpi;
    m.comPort = k.com;
    m.invertStepPulse = k.invertStepPulse;
    m.acceleration = k.accel;
    m.maxSps = k.maxSps;
    m.startSps = k.startSps;
    m.jogSps = k.jogRateSps;
    m.homeSearchSps = k.homeXySps;
    m.probeSps = k.homeZSps;
    m.homeOffsetXIn = k.homeXIn;
    m.homeOffsetYIn = k.homeYIn;
    m.homeOffsetZIn = k.homeZIn;
    m.deskWidthIn = s.deskWidthIn;
    m.deskHeightIn = s.deskHeightIn;
    m.deskMarginLeftIn = s.deskMarginLeftIn;
    m.deskMarginRightIn = s.deskMarginRightIn;
    m.deskMarginBottomIn = s.deskMarginBottomIn;
    m.deskMarginTopIn = s.deskMarginTopIn;
    m.deskDepthIn = s.deskZIn;
    m.maxRpm = k.maxRpm;
    m.minRpm = k.minRpm;
    m.maxPwm = static_cast<int32_t>(k.maxPwm);
    m.minPwm = static_cast<int32_t>(k.minPwm);
    m.checkLimitSwitches = s.checkLs;
    m.checkSpindleFault = s.checkSf;
    m.spindleFaultMs = std::max(20, s.sfMs);
    m.displayMillimetres = s.unitsMm == 1;
    layer.SetSettings(m);
    ExecutionBudget budget = ProcessInterpreter().Budget();
    budget.seconds = s.executionBudgetSeconds;
    ProcessInterpreter().SetBudget(budget);
}

void TFormCNC::RemoveMachineHost() {
    if (!machineHost_) return;
    DestroyRunner();
    MachineLayer().SetHost(DefaultMachineHost());
    machineHost_.reset();
}

namespace {

constexpr int kSpindleMarkReach = 7;  // pixels from the mark's centre

QRect SpindleMarkRect(QPoint at) {
    return QRect(at - QPoint(kSpindleMarkReach, kSpindleMarkReach), at + QPoint(kSpindleMarkReach, kSpindleMarkReach));
}

}  // namespace

// Machine steps count from the desk's usable corner, as the programs drawn
// over the board do.
QPoint TFormCNC::SpindlePathCanvasPoint(const SpindlePathPoint& p) const {
    int x = 0, y = 0;
    MachineToView(view_, p.x, p.y, ProgramMainSettings().machineResolutionDpi, x, y);
    ViewToCanvasPoint(view_, x, y);
    return QPoint(x, y);
}

// The raw spindle path over the board: cuts below Z = 0 in the feed
// colour, moves above it in the traverse colour, and the spindle mark at
// the last position.  A paint of the whole canvas counts the path as drawn;
// a smaller one leaves that to InvalidateSpindlePathChange, whose region
// covers the new segments.
void TFormCNC::DrawSpindlePathOverlay(const QRegion& region) {
    RawSpindlePath& path = ProgramSpindlePath();
    QPainter painter(&frame_);
    painter.setClipRegion(region);
    const QPen cut(QColorFromColorWord(MapColor(kColorFeed)), 1);
    const QPen traverse(QColorFromColorWord(MapColor(kColorTraverse)), 1, Qt::DotLine);
    for (int32_t i = 1; i < path.Count(); ++i) {
        const SpindlePathPoint& from = path.Point(i - 1);
        const SpindlePathPoint& to = path.Point(i);
        painter.setPen(to.z < 0 || from.z < 0 ? cut : traverse);
        painter.drawLine(SpindlePathCanvasPoint(from), SpindlePathCanvasPoint(to));
    }
    if (canvas_ && (QRegion(canvas_->rect()) - region).isEmpty()) {
        path.drawnCount = path.Count();
        path.drawnChanges = path.ChangeCounter();
    }
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    const QPoint mark = SpindlePathCanvasPoint({at.x, at.y, at.z});
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(mark + QPoint(-6, 0), mark + QPoint(6, 0));
    painter.drawLine(mark + QPoint(0, -6), mark + QPoint(0, 6));
    painter.drawEllipse(mark, 4, 4);
    // Earlier marks outside the region are still in the frame.
    spindleMark_ = (QRegion(spindleMark_) - region).boundingRect() | SpindleMarkRect(mark);
}

void TFormCNC::InvalidateSpindlePathChange() {
    RawSpindlePath& path = ProgramSpindlePath();
    if (!canvas_ || path.Count() < path.drawnCount || spindleMark_.isEmpty()) {
        InvalidateBoardView();
        return;
    }
    QRect change = spindleMark_;
    // The last drawn point may have moved along its segment (a merge), so
    // the change starts with the segment that ends in it.
    for (int32_t i = std::max(1, path.drawnCount - 1); i < path.Count(); ++i)
        change |= QRect(SpindlePathCanvasPoint(path.Point(i - 1)), SpindlePathCanvasPoint(path.Point(i)))
                      .normalized()
                      .adjusted(-1, -1, 1, 1);
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    change |= SpindleMarkRect(SpindlePathCanvasPoint({at.x, at.y, at.z}));
    path.drawnCount = path.Count();
    path.drawnChanges = path.ChangeCounter();
    pending_ |= change.adjusted(-1, -1, 1, 1);
    canvas_->update(change.adjusted(-1, -1, 1, 1));
}
