#pragma once
// The machine command layer: everything the program asks of the machine
// passes through it.  A caller fills a MachineCommand and hands it to
// CNCMachineCommand, which sends it to the back end under the command lock
// and turns the answer byte into a verdict; the layer keeps the last
// reported position and its state flags, latches back-end errors (the link
// stays down until the next initialisation, and the main window hears of it
// once), and parks the user interface's requests while a job runs.  Moves,
// homing, probing and the dwell (MachineMoves.cpp) and the outputs, the feed
// override and the safety inputs (MachineOutputs.cpp) are built on it.
//
// Positions are signed 32-bit steps at the machine resolution, speeds steps
// per second.  The command lock is recursive (answer 247 enters the
// emergency stop, which sends commands, inside it) and is taken before the
// back end's lock and the board view's position queue.  Every wait sleeps on
// the layer's Clock and pumps user-interface events only on the GUI thread,
// never re-entrantly.  Flags read across threads are atomic.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/core/Clock.h"
#include "app/machine/MachineBackEnd.h"
#include "app/machine/MachineCommand.h"
#include "app/machine/MachineHost.h"
#include "app/machine/MachineLayerSettings.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/MachineTravel.h"

class MachineCommandLayer {
public:
    MachineCommandLayer(MachineBackEnd& backEnd, Clock& clock = SystemClock(),
                        MachineStateFlags& flags = MachineFlags(), MachineHost& host = DefaultMachineHost());
    MachineCommandLayer(const MachineCommandLayer&) = delete;
    MachineCommandLayer& operator=(const MachineCommandLayer&) = delete;

    // Settings are set on the GUI thread while no command runs.
    void SetSettings(const MachineLayerSettings& settings) { settings_ = settings; }
    const MachineLayerSettings& Settings() const { return settings_; }
    void SetHost(MachineHost& host) { host_ = &host; }

    // --- Commands ---
    // 1 done, 2 position reported, 0 failed or refused, the queue level for
    // CNCCMD_GET_STATUS, 253 limit.  Moves get their Speed rescaled.
    int CNCMachineCommand(MachineCommand& command);
    // 2 when keep and an initialised link is active, 1 connected, 0 after
    // four failed attempts.
    int CNCMachineInitialize(bool keep);
    bool CNCMachineInitialize_Ex();
    bool CNCMachineDisconnect(bool keep);
    // The back end's answer byte (235 accepted).
    int CNCMachineApplySettings();
    // On: the emergency stop.  Off: the controller is reset, and the stop
    // is cleared when nothing blocks it any more (ReleaseBlocker).
    void DoEmStop(bool on);
    // What keeps the emergency stop from being cleared now, for the
    // operator ("" when nothing does): the controller that does not answer,
    // an axis beyond the machine's travel or a pressed limit switch, a
    // spindle fault.
    std::string ReleaseBlocker();
    bool CNCMachineIsEmStop() const { return flags_.emergencyStop.load(); }
    bool CNCMachineIsHalted() const { return flags_.emergencyStop.load() || flags_.stopRequest.load(); }
    int CNCMachineReadStatus();
    // The final status verdict, or 0 when the link is down.
    int CNCMachineWaitMotionEnd(int ignored = 0);
    int CNCMachineStopMotion();
    bool CNCMachineFeedHold(bool on);

    // --- Requests of the user interface: parked while a job runs ---
    void CNCMachineRequestEmStop(bool on);
    void CNCMachineRequestPause(bool on);
    void CNCMachineRequestSpindle(bool on);
    void CNCMachineRequestMist(bool on);
    void CNCMachineRequestFeed(int32_t delta);
    void CNCMachineRequestSpindleSpeed(uint8_t pwm, double speed);
    void CNCMachineApplyRequests(uint32_t ms);

    // --- Moves, homing, probing, dwell ---
    // The verdict as a byte, or -1 while another move waits.
    int CNCMachineMove(int32_t x, int32_t y, int32_t z, bool absolute, int wait, int32_t speed);
    int CNCMachineMoveTo(int32_t x, int32_t y, int32_t z, int wait, int32_t speed);
    // -1 also while a job runs.
    int CNCMachineJog(int32_t dx, int32_t dy, int32_t dz, int32_t speed);
    int CNCMachineMoveRelativeVerified(int32_t dx, int32_t dy, int32_t dz, int32_t speed);
    // The step rate of the longest axis that moves the tool at speed along
    // the path from the last commanded target; within 1 .. "MaxSPS".
    int32_t CNCMachineAxisSpeed(int32_t x, int32_t y, int32_t z, int32_t speed);
    // Inches; direction above 0 counter-clockwise.  The sweep and radius are
    // the centre's: from the start's angle to the end's the way the
    // direction turns, a full turn when the ends coincide.  1 when every
    // piece was queued, 0 when one was not (the rest are not sent) or a point
    // does not fit the step range.  The controller's arcs turn X and Y only: Z goes
    // to endZ in straight pieces alone, so an arc that moves Z is followed
    // with straight moves by the caller.  The arc ends on its end step.
    int CNCMachineArc(double startX, double startY, double endX, double endY, double centreX, double centreY,
                      int32_t direction, double endZ);
    bool CNCMachineSetPositionX(int32_t x);
    bool CNCMachineSetPositionY(int32_t y);
    bool SetHomeZ0(int32_t z);
    bool CNCMachineSetPositionXYZ(int32_t x, int32_t y, int32_t z);
    // The program's zero of X (axis 0) or Y (1) placed `deskSteps` from the
    // machine's zero (where homing puts 0): the axis's register counts from
    // there on, and the travel stays where it is on the desk.  False when
    // the register was not set.
    bool PlaceProgramZero(int axis, int32_t deskSteps);
    // Where the registers' zero of X and Y lies from the machine's zero.
    int32_t ProgramZero(int axis) const { return programZero_[axis].load(); }
    // The machine's travel on the desk (TravelOfSettings) in register
    // steps: less the program's zero.
    MachineTravel Travel() const;
    bool CNCMachineMoveToSafeZ(bool force);
    bool CNCMachineHomeXY();
    bool CNCMachineHomeX();
    bool CNCMachineHomeY();
    bool CNCMachineSearchLimitSwitch(int32_t dx, int32_t dy, int32_t dz, int wait, int32_t slowSpeed,
                                     int32_t fastSpeed);
    bool CNCMachineFreeLimitSwitches();
    bool CNCMachineProbeZ(int flag);
    int CNCMachineDwell(double seconds);

    // --- Spindle, mist, feed override, safety inputs ---
    int CNCMachineSpindle(bool on);
    int CNCMachineMist(bool on);
    int CNCMachineSpindleOnCW();
    int CNCMachineSpindleOnCCW();
    int CNCMachineSpindleOff();
    bool CNCMachineIsSpindleRunning() const;
    bool CNCMachineSpindleOffIfOn();
    double SpindlePwmToRpm(uint8_t pwm) const;
    int32_t SpindleRpmToPwm(double rpm) const;
    int CNCMachineSetSpindleRpm(double rpm);
    int CNCMachineSetSpindlePwm(uint8_t pwm, double speed);
    int CNCMachineChangeFeed(int32_t delta);
    int CNCMachineSetFeedOverride(int32_t value);
    int CNCMachineReadInputs();
    bool CNCMachineCheckSafety(int inputs);
    int CNCMachineCheckInputs();
    void CNCMachineEmStopWithCause();

    // --- State ---
    struct Position {
        int32_t x, y, z, a;
    };
    Position MachinePosition() const;
    bool LinkActive() const { return linkActive_.load(); }
    bool Initialised() const { return initialised_.load(); }
    uint32_t LatchedError() const { return latchedError_.load(); }
    bool FeedHoldIsOn() const { return feedHold_.load(); }
    bool MotionDone() const { return motionDone_.load(); }
    double FirmwareVersion() const { return firmwareVersion_.load(); }
    bool MoveInProgress() const { return moveInProgress_.load(); }
    int32_t BusyCount() const { return busyCount_.load(); }
    // The moves (lines and arc pieces) the back end has taken into its
    // queue since the layer was made.
    int64_t MovesQueued() const { return movesQueued_.load(); }
    int32_t LimitFlag() const { return limitFlag_.load(); }
    bool LimitCheckSuppressed() const { return limitCheckSuppressed_.load(); }
    // The answer byte of the last command dispatched.
    int LastAnswer() const { return lastAnswer_.load(); }
    bool SpindleOn() const { return spindleOn_.load(); }
    bool MistOn() const { return mistOn_.load(); }
    uint8_t SpindlePwm() const { return spindlePwm_.load(); }
    double SpindleSpeed() const { return spindleSpeed_.load(); }
    double SpindleRpm() const { return spindleRpm_.load(); }
    uint32_t SpindleOnTime() const { return spindleOnTime_.load(); }
    uint32_t SpindleOffTime() const { return spindleOffTime_.load(); }
    int32_t FeedOverrideValue() const { return feedOverride_.load(); }
    // The feed speed (steps per second) the run thread sets from the
    // program's feed rate; arcs run at it.
    void SetFeedSpeed(int32_t sps) { feedSpeed_ = sps; }
    int32_t FeedSpeed() const { return feedSpeed_.load(); }
    // The broken-tool state that ResetBrokenTool clears.
    std::atomic<int32_t> brokenTool[3] = {0, 0, 0};

    // Steps of a length in inches: floor(inches x resolution + 0.5); false
    // when that is not finite or does not fit 32 bits.
    bool InchesToSteps(double inches, int32_t* steps) const;
    Clock& LayerClock() { return clock_; }
    MachineHost& Host() { return *host_; }

private:
    int CNCMachineDispatch(MachineCommand& command);
    void Request(int kind, int32_t value, double speed);
    void CarryOutRequest(int kind, int32_t value, double speed);
    int CallBackEnd(MachineCommand& command, int32_t position[4], bool* refused);
    void StoreMachinePosition(const int32_t position[4]);
    void Latch(uint32_t code);
    // One pending event of the user interface, on the GUI thread only.
    bool PumpOneMessage();
    // Pumps one event or, while a job runs, applies the parked requests.
    void ServeWaitingInterface(uint32_t idleSleepMs, uint32_t requestSleepMs);
    void RequestRefresh() { flags_.panelRefresh = true; }
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Console(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The target of a move: the delta itself when absolute, else the machine
    // position plus it; false (and a debug line) when it does not fit 32 bits.
    bool OffsetTarget(const int32_t delta[3], bool absolute, int32_t target[3]);
    // Sends a move, waits for its end and clears the move guard.
    int SendMoveAndWait(int32_t type, const int32_t target[3], int32_t a, int32_t speed, int wait);
    // While a switch is tripped the controller answers "limit" until a move
    // sent then has made its first step, so that answer says nothing of the
    // move's end: waits for the step (the position leaves `from` or the
    // switch frees), at most kFirstStepWaitMs (milliseconds) for a move the
    // controller drops.  A back-off from a switch that ended its wait on the
    // stale answer sent a second step, and homing set the zero a step off.
    void WaitForFirstStep(const Position& from);
    static constexpr uint32_t kFirstStepWaitMs = 2000;
    int SendSetPosition(int32_t x, int32_t y, int32_t z, uint8_t mask, bool wait);
    bool HomeAxis(int axis);
    void LogSwitchPosition(char axis, int32_t steps, bool control);
    int SendStraightArcMove(const char* tag, int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t endX, int32_t endY,
                            int32_t endZ);
    // One piece of an arc from `at` (steps, where the controller stands),
    // which it moves on to the piece's end.
    int CNCMachineArcPiece(bool clockwise, int q, double r, double from, double to, double centreX, double centreY,
                           int32_t endZ, int64_t at[2]);
    bool SwitchesFree(int inputs) const { return (inputs & 16) != 0; }
    int32_t Steps(double inches) const;
    int SetOutputByte();
    // The axis (0 X, 1 Y, 2 Z) beyond the travel that a jog by delta would
    // keep beyond it or take further, or -1.
    int AxisAtItsLimit(const int32_t delta[3]) const;
    // "Jog stopped: X stands at its limit, ..." on the console.
    void ReportJogAtLimit(int axis);
    // The back end's input mode, and whether the limit flag stays as it is.
    void SetLimitInputMode(uint8_t mode, bool suppressed);

    MachineBackEnd& backEnd_;
    Clock& clock_;
    MachineStateFlags& flags_;
    MachineHost* host_;
    MachineLayerSettings settings_;
    std::recursive_mutex commandLock_;

    std::atomic<bool> linkActive_{true};
    std::atomic<bool> initialised_{false};
    std::atomic<uint32_t> latchedError_{0};
    std::atomic<bool> feedHold_{false};
    std::atomic<bool> motionDone_{false};
    std::atomic<double> firmwareVersion_{0.0};
    std::atomic<int32_t> position_[4] = {0, 0, 0, 0};
    std::atomic<int32_t> lastTarget_[3] = {0, 0, 0};
    std::atomic<int32_t> arcEnd_[2] = {0, 0};
    std::atomic<int64_t> movesQueued_{0};
    std::atomic<int32_t> programZero_[2] = {0, 0};
    std::atomic<bool> moveInProgress_{false};
    std::atomic<int32_t> busyCount_{0};
    std::atomic<int32_t> limitFlag_{0};
    std::atomic<bool> limitCheckSuppressed_{false};
    std::atomic<bool> applyingRequests_{false};
    std::atomic<bool> pumping_{false};
    std::atomic<int> lastAnswer_{0};
    std::atomic<int32_t> feedSpeed_{0};
    std::atomic<int32_t> secondSpeed_{0};

    std::atomic<bool> outputsEnabled_{true};
    std::atomic<bool> spindleOn_{false};
    std::atomic<bool> mistOn_{false};
    std::atomic<uint8_t> spindlePwm_{0};
    std::atomic<double> spindleSpeed_{0.0};
    std::atomic<double> spindleRpm_{0.0};
    std::atomic<uint32_t> spindleOnTime_{0};
    std::atomic<uint32_t> spindleOffTime_{0};
    std::atomic<int32_t> feedOverride_{0};
    std::atomic<uint32_t> spindleFaultStart_{0};

    // Parked requests: a pending flag and a value per kind, under their own
    // lock (taken only briefly, never while a request is carried out).
    std::mutex requestsLock_;
    struct Parked {
        bool pending = false;
        int32_t value = 0;
        double speed = 0;
    } parked_[6];
};

// The program's command layer over Simulator(), on the system clock.
MachineCommandLayer& MachineLayer();
