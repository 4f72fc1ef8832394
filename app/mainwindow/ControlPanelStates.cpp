/*
 * Turns a snapshot of the machine into the full look of the control panel. The normal rules fill
 * in the controls first; a second pass for emergency stop or pause then overrides many of them, so
 * a rule added above that pass can be undone by it.
 */
#include "app/mainwindow/ControlPanelStates.h"

#include <cstdio>

ControlPanelState ComputeControlPanel(const ControlPanelInput& in) {
    ControlPanelState s;
    const bool busy = in.homing || in.running || in.manualMove || in.emergencyStop || in.paused || in.cleanUp;
    const bool isFree = !busy;
    // A manual move or clean-up does not block jogging, unlike the controls that need isFree.
    const bool jogAllowed = !in.homing && !in.emergencyStop && !in.paused && !in.running;

    s.pauseDown = in.paused;
    s.spindleDown = in.spindleOn;
    s.vacuumDown = in.mistOn;
    s.emergencyStopDown = in.emergencyStop;
    // Integer division drops the remainder: 100 shows as 2.
    s.overridePosition = in.feedOverride / 40;
    s.pwmPosition = in.spindlePwm;
    char text[48];
    if (in.spindleOn)
        std::snprintf(text, sizeof text, "RPM: %i", static_cast<int>(in.pwmRpm));
    else
        std::snprintf(text, sizeof text, "RPM: 0 off");
    s.realRpmText = text;
    s.pauseCaption = in.paused ? "Continue" : "Pause";

    s.jog = jogAllowed;
    s.chaseMouse = s.homeXY = s.homeX = s.homeY = s.zeroX = s.zeroY = s.zeroZ = isFree;
    s.homeZ = isFree && !in.limitOrFault && (in.spindleInWorkArea || in.enableHomeZ) && !(in.z0m && !in.depthLimiter);
    s.park = isFree && (in.inputs & 0x10) != 0;
    s.run = isFree;
    s.stop = in.running;
    s.processCombo = s.open = !in.running;
    s.memoReadOnly = in.running;
    s.clearRawPath = in.rawPathHasPoints;
    // A running program alone does not block a tool change; an MDI run does.
    s.toolChange = !in.toolChangePending && !in.homing && !in.manualMove && !in.emergencyStop && !in.mdiRun &&
                   !in.toolChangeRunning && !in.paused && !in.cleanUp;
    s.editMdi = !in.running && !in.emergencyStop && !in.paused;
    s.pause = true;
    s.spindle = !in.homing && !in.toolChangeRunning;
    s.warmUp = s.spindle && isFree;
    s.vacuum = true;
    s.overrideBar = s.pwmBar = true;

    if (in.emergencyStop || in.paused) {
        // A halted machine takes no motion, spindle or program command; the
        // editor may be changed meanwhile.
        s.jog = s.zeroX = s.zeroY = s.zeroZ = s.homeXY = s.homeX = s.homeY = s.homeZ = s.park = false;
        s.warmUp = s.stop = s.toolChange = s.chaseMouse = s.run = s.spindle = s.vacuum = s.editMdi = false;
        s.overrideBar = s.pwmBar = false;
        s.overridePosition = 0;
        s.memoReadOnly = false;
        // A pause keeps the pause button enabled so that Continue can be pressed; an emergency
        // stop takes it away too.
        if (in.emergencyStop) {
            s.pause = false;
            s.pwmPosition = 0;
        }
    }

    // Motion holds the button only inside CNC mode; the splash and clean-up hold it in either.
    const bool cncBusy = in.cncMode && (in.running || in.manualMove || !in.queueIdle || in.homing);
    s.cncButton = !(cncBusy || in.splashShown || in.cleanUp);
    return s;
}

std::string FeedOverrideText(int32_t feedOverride) {
    // The sign is inverted: -160 gives 10.005, shown as "+10.0%", and 16 gives " -1.0%".
    const double percent = 0.005 - feedOverride / 16.0;
    char text[32];
    std::snprintf(text, sizeof text, "%s%.1f%%", percent >= 0.1 ? "+" : " ", percent);
    return text;
}
