// Power, end of session and device changes: the system is asked to hold
// off sleep and shutdown exactly while the machine works and the settings
// forbid them, a coming sleep pauses a running program, and the end of the
// session closes the window as a user would (twice in CNC mode).

#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/core/DebugLog.h"
#include "app/core/qt/DeviceChangeMonitor.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/mainwindow/MainSettings.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

constexpr int kPowerPollMs = 200;

}  // namespace

bool TFormCNC::IsSafeToSuspend() const {
    SuspendInputs in;
    in.cncMode = cncMode_;
    if (cncMode_) {
        in.programRunning = ProgramRunning();
        in.moveInProgress = MachineLayer().MoveInProgress();
        // The machine is idle while fewer than 2 moves are queued.
        in.machineIdle = MachineFlags().panelQueueLevel < 2;
        in.homing = homing_;
    }
    return IsSafeToSuspendFor(in);
}

void TFormCNC::InstallSessionPower(std::unique_ptr<SessionPowerAdapter> adapter) {
    sessionPower_ = std::move(adapter);
    if (!sessionPower_) return;
    sessionPower_->SetPrepareForSleepHandler([this] { WMPowerBroadcast(4); });
    if (!powerTimer_) {
        powerTimer_ = new QTimer(this);
        powerTimer_->setObjectName("PowerTimer");
        connect(powerTimer_, &QTimer::timeout, this, &TFormCNC::UpdatePowerInhibitor);
        powerTimer_->start(kPowerPollMs);
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
                if (WMQueryEndSession() == 0) manager.cancel();
            });
    }
    UpdatePowerInhibitor();
}

void TFormCNC::UpdatePowerInhibitor() {
    if (!sessionPower_) return;
    const MainSettings& s = ProgramMainSettings();
    const bool wanted = BlockInhibitorWanted(IsSafeToSuspend(), s.enableSystemSleep, s.enableSystemRestart);
    if (wanted != sessionPower_->BlockInhibitorHeld()) sessionPower_->HoldBlockInhibitor(wanted);
}

intptr_t TFormCNC::WMPowerBroadcast(int event) {
    switch (event) {
        case 0:
            return QuerySuspendAnswer(IsSafeToSuspend(), ProgramMainSettings().enableSystemSleep);
        case 4:
            if (cncMode_ && !MachineLayer().FeedHoldIsOn()) {
                SetPauseButton(true);
                MachineLayer().CNCMachineRequestPause(true);
                QThread::msleep(100);
            }
            return 0;
        case 7:
            return 1;
        default:
            return 0;
    }
}

intptr_t TFormCNC::WMQueryEndSession() {
    return QueryEndSessionAnswer(IsSafeToSuspend(), ProgramMainSettings().enableSystemRestart);
}

intptr_t TFormCNC::WMEndSession(bool ending) {
    if (!ending) return 0;
    endOfSession_ = true;
    ++sessionCloses_;
    if (cncMode_) {
        // The first close leaves CNC mode, the second closes.
        ExitCncMode(false);
        SetCncMode(false, true);
        endOfSession_ = true;
        ++sessionCloses_;
    }
    close();
    return 0;
}

void TFormCNC::InstallDeviceMonitor() {
    deviceMonitor_ = MakeDeviceChangeMonitor([this](uint32_t event, uint32_t data) { WMDeviceChange(event, data); });
}

void TFormCNC::WMDeviceChange(uint32_t event, uint32_t data) {
    if (event == 7)
        DebugPrintf("DBT_DEVTYP_DEVINST %X %X\n", event, data);
    else if (event == 0x8000)
        DebugPrintf("DBT_DEVICEARRIVAL %X (%i)\n", data, static_cast<int>(data));
    else if (event == 0x8004)
        DebugPrintf("DBT_DEVICEREMOVECOMPLETE %X (%i)\n", data, static_cast<int>(data));
    else
        DebugPrintf("DBT_[%X] %X (%i)\n", event, data, static_cast<int>(data));
}
