#pragma once
// The rule table of the machine control panel: which controls are enabled,
// which buttons are down and what the track bars show, decided from the
// machine state alone.  No widget is touched here; the main window applies
// the result (TFormCNC::UpdateControlPanel), touching a control only when
// its state differs.

#include <cstdint>
#include <string>

// The machine and panel state the rules read.
struct ControlPanelInput {
    bool emergencyStop = false;  // the panel's emergency-stop flag
    bool paused = false;         // feed hold active
    bool homing = false;         // a homing or Z-probe operation runs
    bool manualMove = false;     // a jog or positioning move from the panel runs
    bool running = false;        // a G-code program runs
    bool cleanUp = false;        // the run thread is in its clean-up
    bool spindleOn = false;
    bool mistOn = false;
    bool limitOrFault = false;       // the last status was a limit, or a switch or spindle fault shows
    bool spindleInWorkArea = true;   // the spindle lies inside the work area
    bool enableHomeZ = false;        // "EnableHomeZ"
    bool z0m = false;                // "Z0M"
    bool depthLimiter = false;       // "DepthLimiter"
    int inputs = 0;                  // controller input byte; bit 0x10: limit switches free
    bool rawPathHasPoints = false;   // the raw spindle path holds points
    bool toolChangePending = false;  // a tool change is requested (state not 0)
    bool toolChangeRunning = false;  // the tool-change procedure runs
    bool mdiRun = false;             // the current run is an MDI run
    int32_t feedOverride = 0;        // 1/16 percent; the track bar shows override / 40
    int spindlePwm = 0;              // 0..maxPWM
    double pwmRpm = 0;               // the RPM the PWM value gives
    bool cncMode = false;
    bool queueIdle = true;  // fewer than 2 moves queued
    bool splashShown = false;
};

// What the panel shows.  Enabled flags first, then down states and values.
struct ControlPanelState {
    bool jog = false;  // the six jog buttons
    bool chaseMouse = false;
    bool homeXY = false, homeX = false, homeY = false, homeZ = false;
    bool zeroX = false, zeroY = false, zeroZ = false;
    bool park = false;
    bool run = false;
    bool stop = false;
    bool processCombo = false;  // ComboBoxCNCProcess
    bool open = false;
    bool memoReadOnly = false;  // MemoG
    bool clearRawPath = false;
    bool toolChange = false;
    bool editMdi = false;
    bool pause = false;
    bool spindle = false;
    bool warmUp = false;
    bool vacuum = false;
    bool overrideBar = false, pwmBar = false;
    bool cncButton = false;

    bool pauseDown = false, spindleDown = false, vacuumDown = false, emergencyStopDown = false;
    int overridePosition = 0;
    int pwmPosition = 0;
    std::string pauseCaption;  // "Pause", or "Continue" while paused
    std::string realRpmText;   // LabelCurrentRealRPM

    bool operator==(const ControlPanelState&) const = default;
};

ControlPanelState ComputeControlPanel(const ControlPanelInput& in);

// The feed-override text: percent = 0.005 - override / 16, "+" from 0.1 up,
// else a blank, then "%.1f%%".
std::string FeedOverrideText(int32_t feedOverride);
