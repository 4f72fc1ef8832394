/*
 * Carries commands to a machine back end and turns each raw answer into a small verdict.
 * CNCMachineCommand takes the command lock; CNCMachineDispatch calls CallBackEnd, updates position
 * and motion state, and closes the link when an error latches, until the next initialisation.
 * Waiting loops poll the status along the same path and serve the user interface meanwhile.
 * Interface requests are ignored before initialisation, run at once without a job, and are parked
 * during a job until CNCMachineApplyRequests takes them.
 */
#include "app/machine/MachineCommandLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/core/DebugLog.h"
#include "app/machine/MachineResults.h"
#include "app/machine/MachineSteps.h"
#include "app/machine/SimulatedController.h"

namespace {

// The first vsnprintf only measures and uses up its argument list, so it gets a copy. The second
// also writes the terminator, hence size + 1. A format error gives an empty string.
std::string FormatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// The debug-log text of an answer, and whether it latches; the emergency
// stop keeps 240 from latching.
struct AnswerRule {
    int answer;
    // Null means that nothing is logged, as for CNCRES_ERROR.
    const char* text;
    bool latches;
};

constexpr AnswerRule kAnswerRules[] = {
    {CNCRES_TIMEOUT, "Command timeout", true},
    {CNCRES_RESET_FAILED, "Controller failed to reset", true},
    {CNCRES_NOT_INITIALIZED, "Controller not initialized ...", true},
    {CNCRES_BUSY, "Command is already in progress", false},
    {CNCRES_NO_PORT, "Port does not exist", false},
    {CNCRES_PORT_OPEN, "Port is already open", false},
    {CNCRES_ERROR, nullptr, true},
    {CNCRES_BAD_CHECKSUM, "Invalid checksum", true},
    {CNCRES_UNKNOWN_COMMAND, "Unknown command", true},
};

// Commands answered 255 without reaching the back end while the emergency
// stop is latched.
bool RefusedInEmergencyStop(int32_t command) {
    switch (command) {
        case CNCCMD_FEED_HOLD_OFF:
        case CNCCMD_GET_POSITION:
        case CNCCMD_GET_POSITION_EX:
        case CNCCMD_MOVE_FEED:
        case CNCCMD_MOVE_RAPID:
        case CNCCMD_ARC_CW:
        case CNCCMD_ARC_CCW:
        case CNCCMD_WAIT:
        case CNCCMD_MOVE_AXES:
        case CNCCMD_SET_OUTPUTS:
            return true;
        default:
            return false;
    }
}

// The back end took the command (a queued move, a done command).
bool Done(int answer) {
    return (answer >= 0 && answer <= CNCRES_LEVEL_MAX) || answer == CNCRES_OK || answer == CNCRES_MOTION_DONE ||
           answer == CNCRES_POSITION;
}

// The values index parked_ and set the order in which CNCMachineApplyRequests serves waiting
// requests, the emergency stop first. kRequestKinds is the count and must stay last.
enum RequestKind {
    kRequestEmStop,
    kRequestPause,
    kRequestSpindle,
    kRequestMist,
    kRequestFeed,
    kRequestSpindleSpeed,
    kRequestKinds
};

}  // namespace

void MachineHost::DebugLog(const std::string& text) {
    if (IsDebugLogEnabled()) DebugLogWrite(text.c_str(), static_cast<int>(text.size()));
}

MachineHost& DefaultMachineHost() {
    static MachineHost host;
    return host;
}

// The layer does not own the objects passed in; they must outlive it.
MachineCommandLayer::MachineCommandLayer(MachineBackEnd& backEnd, Clock& clock, MachineStateFlags& flags,
                                         MachineHost& host)
    : backEnd_(backEnd), clock_(clock), flags_(flags), host_(&host) {}

void MachineCommandLayer::Debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    if (text.empty() || text.back() != '\n') text += "\r\n";
    host_->DebugLog(text);
}

// The buffer holds 2047 characters and the terminator. vsnprintf returns the uncut length, so
// std::min limits it to what was written. Unlike Debug, no line end is added.
void MachineCommandLayer::Console(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[2048];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0) host_->LogConsole(std::string_view(text, std::min<size_t>(length, sizeof text - 1)));
}

MachineCommandLayer::Position MachineCommandLayer::MachinePosition() const {
    return {position_[0].load(), position_[1].load(), position_[2].load(), position_[3].load()};
}

void MachineCommandLayer::StoreMachinePosition(const int32_t position[4]) {
    for (int i = 0; i < 4; ++i) position_[i] = position[i];
    host_->QueueMachinePosition(position[0], position[1], position[2], position[3]);
}

// The range is tested before the cast, because converting a double outside int32 is undefined. On
// false, steps is left untouched.
bool MachineCommandLayer::InchesToSteps(double inches, int32_t* steps) const {
    const double value = RoundedSteps(inches, settings_.resolutionDpi);
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) return false;
    *steps = static_cast<int32_t>(value);
    return true;
}

// A length that cannot be converted gives 0, the same as a real 0; InchesToSteps tells the two
// apart.
int32_t MachineCommandLayer::Steps(double inches) const {
    int32_t steps = 0;
    return InchesToSteps(inches, &steps) ? steps : 0;
}

// --- Dispatcher ---

int MachineCommandLayer::CNCMachineCommand(MachineCommand& command) {
    // The lock is recursive because a dispatch can send further commands on the same thread: an
    // emergency answer calls DoEmStop, which sends its own command and then reads the status.
    std::lock_guard<std::recursive_mutex> guard(commandLock_);
    return CNCMachineDispatch(command);
}

// Returns the raw answer, which CNCMachineDispatch interprets, and updates the state that depends
// on the command being taken. The caller zeroes p beforehand.
int MachineCommandLayer::CallBackEnd(MachineCommand& c, int32_t p[4], bool* refused) {
    *refused = flags_.emergencyStop && RefusedInEmergencyStop(c.Command);
    if (*refused) return CNCRES_REFUSED;
    int answer = 0;
    switch (c.Command) {
        case CNCCMD_SET_MODE:
            return backEnd_.SetMode(c.Mode);
        case CNCCMD_GET_FIRMWARE_VERSION:
            firmwareVersion_ = backEnd_.GetFirmwareVersion();
            return CNCRES_OK;
        case CNCCMD_INIT:
            return backEnd_.Init(settings_.comPort, 27, 1);
        case CNCCMD_GET_STATUS:
            return backEnd_.GetStatus(p);
        case CNCCMD_FEED_HOLD_ON:
            answer = backEnd_.FeedHoldOn();
            // feedHold_ follows the controller's answer and not the wish, because
            // CNCMachineFeedHold uses it to skip commands that would change nothing.
            if (answer == CNCRES_OK) feedHold_ = true;
            return answer;
        case CNCCMD_FEED_HOLD_OFF:
            answer = backEnd_.FeedHoldOff();
            if (answer == CNCRES_OK) feedHold_ = false;
            return answer;
        case CNCCMD_STOP_MOTION:
            return backEnd_.StopMotion();
        case CNCCMD_EMERGENCY_STOP:
            return backEnd_.EmergencyStop();
        case CNCCMD_SET_POSITION:
            return backEnd_.SetPosition(c.AxisX, c.AxisY, c.AxisZ, c.AxisA, c.Mask);
        case CNCCMD_GET_POSITION:
            return backEnd_.GetPosition(c.Mask, c.Mode, p);
        case CNCCMD_GET_POSITION_EX:
            return backEnd_.GetPositionEx(c.Param1, c.Param2, p);
        case CNCCMD_MOVE_FEED:
        case CNCCMD_MOVE_RAPID:
            // The speed is worked out against the previous target, so this must come before
            // lastTarget_ changes. The result is written into the caller's record, which comes
            // back altered.
            c.Speed = CNCMachineAxisSpeed(c.AxisX, c.AxisY, c.AxisZ, c.Speed);
            answer = c.Command == CNCCMD_MOVE_FEED
                         ? backEnd_.MoveFeed(c.AxisX, c.AxisY, c.AxisZ, c.AxisA, c.Speed, c.Speed2, p)
                         : backEnd_.MoveRapid(c.AxisX, c.AxisY, c.AxisZ, c.AxisA, c.Speed, c.Speed2, p);
            // A move the back end did not take leaves the base of the next
            // move's speed where it was.
            if (Done(answer)) {
                lastTarget_[0] = c.AxisX;
                lastTarget_[1] = c.AxisY;
                lastTarget_[2] = c.AxisZ;
                ++movesQueued_;
            }
            return answer;
        case CNCCMD_ARC_CW:
        case CNCCMD_ARC_CCW:
            answer = backEnd_.Arc(c.Command == CNCCMD_ARC_CW, c.Radius, c.AxisX, c.AxisY, c.EndX, c.EndY, c.Speed,
                                  c.Speed2, c.Quadrant, p);
            if (Done(answer)) {
                // An arc record holds distances from the centre and not the end point, so the
                // target comes from arcEnd_, which must be set before the command is sent. Z keeps
                // its old target.
                lastTarget_[0] = arcEnd_[0].load();
                lastTarget_[1] = arcEnd_[1].load();
                ++movesQueued_;
            }
            return answer;
        case CNCCMD_WAIT:
            return backEnd_.Wait(c.Mask, c.Mode, c.Speed);
        case CNCCMD_FEED_OVERRIDE:
            return backEnd_.FeedOverride(c.Speed);
        case CNCCMD_CONFIGURE:
            return backEnd_.Configure(c.Speed, 3, settings_.invertStepPulse, 0, c.Timeout);
        case CNCCMD_MOVE_AXES:
            answer = backEnd_.MoveAxes(c.AxisX, c.AxisY, c.AxisZ, c.AxisA, c.Speed, c.Mask, p);
            if (Done(answer)) ++movesQueued_;
            return answer;
        case CNCCMD_LOCAL_RESET:
            CNCMachineReadInputs();
            return CNCRES_OK;
        case CNCCMD_SET_OUTPUTS:
            return backEnd_.SetOutputs(c.Mode);
        case CNCCMD_CONDITIONAL:
            return backEnd_.Conditional(c.Mask, c.Mode, c.AxisX, c.AxisY, c.AxisZ, c.AxisA, c.Quadrant == 1);
        case CNCCMD_NOP:
            backEnd_.Nop();
            return CNCRES_OK;
        default:
            return 0;
    }
}

// The verdict is 0 for a failure or a closed link, 1 for accepted, 2 for a reported position and
// CNCRES_LIMIT for a limit. A status read returns the queue level itself: the answer 57 gives 57
// for a status but 1 for a move.
int MachineCommandLayer::CNCMachineDispatch(MachineCommand& command) {
    if (!linkActive_) return 0;
    int32_t position[4] = {0, 0, 0, 0};
    bool refused = false;
    const int answer = CallBackEnd(command, position, &refused);
    lastAnswer_ = answer;
    const bool status = command.Command == CNCCMD_GET_STATUS;

    if (status) {
        StoreMachinePosition(position);
        if (answer == CNCRES_MOTION_DONE) {
            motionDone_ = true;
            // At rest the next move's speed is measured from where the
            // machine stands (the position just reported).
            if (!host_->IsGCodeRunning()) {
                for (int i = 0; i < 3; ++i) lastTarget_[i] = position[i];
            }
        }
    }

    int verdict = 0;
    if (answer >= 0 && answer <= CNCRES_LEVEL_MAX) {
        verdict = status ? answer : 1;
    } else {
        switch (answer) {
            case CNCRES_OK:
                verdict = 1;
                break;
            case CNCRES_MOTION_DONE:
                if (!status) StoreMachinePosition(position);
                motionDone_ = true;
                verdict = 1;
                break;
            case CNCRES_POSITION:
                if (!status) StoreMachinePosition(position);
                verdict = 2;
                break;
            case CNCRES_EMERGENCY:
                // DoEmStop sends commands through this method again. It sets the flag first, so
                // this test keeps a repeated emergency answer from starting it anew.
                if (!flags_.emergencyStop) DoEmStop(true);
                // Ends a loop in CNCMachineWaitMotionEnd that is waiting for rest.
                motionDone_ = true;
                break;
            case CNCRES_LIMIT:
                verdict = CNCRES_LIMIT;
                break;
            default:
                for (const AnswerRule& rule : kAnswerRules) {
                    if (rule.answer != answer) continue;
                    if (rule.text) Debug("%s", rule.text);
                    // During an emergency stop this answer is logged but leaves the link open, so
                    // status reads can still go through.
                    const bool excused = answer == CNCRES_NOT_INITIALIZED && flags_.emergencyStop;
                    if (rule.latches && !excused) Latch(static_cast<uint32_t>(answer));
                }
                break;
        }
    }

    // Closing the link here limits the report to one: later commands return 0 at the top of this
    // method until CNCMachineInitialize_Ex clears the code and opens the link again.
    if (latchedError_ != 0 && linkActive_) {
        linkActive_ = false;
        if (initialised_) host_->PostMachineError(static_cast<int>(latchedError_.load()), 0);
    }
    return verdict;
}

void MachineCommandLayer::Latch(uint32_t code) {
    latchedError_ = code;
}

// --- Initialisation and the link ---

int MachineCommandLayer::CNCMachineInitialize(bool keep) {
    // 2 means an existing link was kept, 1 a new connection and 0 four failed attempts. With keep
    // false even a working link is set up afresh.
    if (keep && linkActive_ && initialised_) return 2;
    feedHold_ = false;
    motionDone_ = false;
    firmwareVersion_ = 0.0;
    flags_.emergencyStop = false;
    flags_.jobRunning = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        host_->BeginWaitCursor();
        const bool connected = CNCMachineInitialize_Ex();
        host_->EndWaitCursor();
        Debug("%i == CNCMachineInitialize_Ex ()\r\n", connected ? 1 : 0);
        if (connected) return 1;
        clock_.SleepMs(10);
    }
    return 0;
}

bool MachineCommandLayer::CNCMachineInitialize_Ex() {
    // Until this attempt completes the link is not initialised, so an error
    // during it is told by the result, not by a report to the main window:
    // one report per initialisation at most.
    initialised_ = false;
    // The link must be open and the old error cleared before the first command; otherwise the
    // dispatcher would return 0 at once or close the link again.
    linkActive_ = true;
    latchedError_ = 0;
    outputsEnabled_ = true;

    MachineCommand command;
    command.Command = CNCCMD_INIT;
    if (CNCMachineCommand(command) != 1) return false;
    clock_.SleepMs(50);
    double version;
    {
        // Direct calls to the back end bypass CNCMachineCommand and so take the lock themselves.
        std::lock_guard<std::recursive_mutex> guard(commandLock_);
        version = backEnd_.GetFirmwareVersion();
    }
    firmwareVersion_ = version;
    if (version == 0.0) {
        Debug("Controller NOT detected...");
        return false;
    }
    Debug("Firmware Version %f detected", version);

    // The record goes on to the mode command unchanged; the back end ignores
    // the configuration fields there.
    command.Command = CNCCMD_CONFIGURE;
    command.Speed = settings_.maxSps;
    command.Timeout = 10000;
    command.Mask = 1;
    // The verdict is not tested. If the answer latches, the link closes, and the mode command
    // below then returns 0 and ends the attempt.
    CNCMachineCommand(command);
    command.Command = CNCCMD_SET_MODE;
    command.Mode = 3;
    if (CNCMachineCommand(command) != 1) return false;
    // This method returns the raw answer, so the comparison is with CNCRES_OK and not with verdict
    // 1.
    if (CNCMachineApplySettings() != CNCRES_OK) return false;
    SetLimitInputMode(1, false);
    initialised_ = true;
    return true;
}

// With keep true an initialised link stays open, and the result is still true. Otherwise the back
// end is closed and interface requests are ignored until the next initialisation.
bool MachineCommandLayer::CNCMachineDisconnect(bool keep) {
    if (keep && initialised_) return true;
    {
        std::lock_guard<std::recursive_mutex> guard(commandLock_);
        backEnd_.Close();
    }
    initialised_ = false;
    return true;
}

int MachineCommandLayer::CNCMachineApplySettings() {
    std::lock_guard<std::recursive_mutex> guard(commandLock_);
    return backEnd_.ApplySettings(settings_.acceleration, settings_.maxSps, settings_.startSps, 10);
}

// --- Emergency stop, status, waits ---

void MachineCommandLayer::DoEmStop(bool on) {
    Debug("DoEmStop (%i)", on ? 1 : 0);
    if (on) {
        // Set before the command is sent, so that an emergency answer to it does not call this
        // method again and moves are refused from here on.
        flags_.emergencyStop = true;
        moveInProgress_ = false;
        MachineCommand command;
        command.Command = CNCCMD_EMERGENCY_STOP;
        CNCMachineCommand(command);
        flags_.emergencyStop = true;
        // With the flag set, the wait ends after one round of its loop unless the stop is released
        // during it. That round serves the interface, which is why the flag is tested again below.
        CNCMachineWaitMotionEnd(0);
        if (flags_.emergencyStop) Debug("Controller in EMSTOP...");
        flags_.homed = false;
    } else {
        {
            std::lock_guard<std::recursive_mutex> guard(commandLock_);
            backEnd_.Reset();
        }
        // Asked after the reset, so that it judges the state the reset left. A text that is not
        // empty names what keeps the stop latched.
        const std::string blocker = ReleaseBlocker();
        if (blocker.empty()) {
            Debug("Controller is Ready...");
            flags_.emergencyStop = false;
        } else {
            Console("\n EmStop stays on: %s\n", blocker.c_str());
        }
    }
    // Runs on release as well as on stop, so spindle and mist are asked off both times.
    CNCMachineSpindle(false);
    CNCMachineMist(false);
    RequestRefresh();
}

int MachineCommandLayer::CNCMachineReadStatus() {
    MachineCommand command;
    command.Command = CNCCMD_GET_STATUS;
    const int verdict = CNCMachineCommand(command);
    // A limit verdict lies outside the level range and leaves the panel's level as it was.
    if (verdict <= CNCRES_LEVEL_MAX) flags_.panelQueueLevel = verdict;
    // While the check is suppressed, limitFlag_ keeps its last value.
    if (!limitCheckSuppressed_) limitFlag_ = verdict == CNCRES_LIMIT ? 1 : 0;
    return verdict;
}

// Events are handled on the GUI thread only and one at a time. A handler that itself waits for the
// machine comes back here, and pumping_ makes that inner call return false, so its caller sleeps
// instead.
bool MachineCommandLayer::PumpOneMessage() {
    if (!host_->IsGuiThread()) return false;
    if (pumping_.exchange(true)) return false;
    const bool handled = host_->DispatchOneEvent();
    pumping_ = false;
    return handled;
}

// During a job the parked requests are served, with the pause taken there. Otherwise one event is
// handled, and the pause is skipped if there was one, so waiting events are worked off quickly.
void MachineCommandLayer::ServeWaitingInterface(uint32_t idleSleepMs, uint32_t requestSleepMs) {
    if (flags_.jobRunning) {
        CNCMachineApplyRequests(requestSleepMs);
    } else if (!PumpOneMessage()) {
        clock_.SleepMs(idleSleepMs);
    }
}

int MachineCommandLayer::CNCMachineWaitMotionEnd(int) {
    // Cleared first, so that rest seen before this call does not end the wait. The dispatcher sets
    // it again during the status reads below.
    motionDone_ = false;
    clock_.SleepMs(5);
    while (!motionDone_) {
        // On a closed link the status reads no longer reach the back end and could not set
        // motionDone_, so the loop would go on.
        if (!linkActive_) return 0;
        if (CNCMachineReadStatus() == CNCRES_LIMIT) break;
        ServeWaitingInterface(5, 5);
        if (flags_.emergencyStop) break;
    }
    return CNCMachineReadStatus();
}

int MachineCommandLayer::CNCMachineStopMotion() {
    MachineCommand command;
    command.Command = CNCCMD_STOP_MOTION;
    return CNCMachineCommand(command);
}

bool MachineCommandLayer::CNCMachineFeedHold(bool on) {
    // False also means that nothing was sent, because the stop is latched or the hold already is
    // in the asked state.
    if (flags_.emergencyStop || feedHold_ == on) return false;
    MachineCommand command;
    command.Command = on ? CNCCMD_FEED_HOLD_ON : CNCCMD_FEED_HOLD_OFF;
    return CNCMachineCommand(command) != 0;
}

// --- Requests of the user interface ---

void MachineCommandLayer::Request(int kind, int32_t value, double speed) {
    if (!initialised_) return;
    // During a job the request is only parked, and the machine may not have acted when this
    // returns. Without a job it is carried out on the calling thread first.
    if (flags_.jobRunning) {
        // A newer request of the same kind replaces an older one.
        std::lock_guard<std::mutex> guard(requestsLock_);
        parked_[kind] = {true, value, speed};
    } else {
        CarryOutRequest(kind, value, speed);
    }
    clock_.SleepMs(50);
}

// value is a switch for the first four kinds, a change for the feed and the PWM byte for the
// spindle speed, the one kind that uses speed.
void MachineCommandLayer::CarryOutRequest(int kind, int32_t value, double speed) {
    switch (kind) {
        case kRequestEmStop:
            DoEmStop(value != 0);
            break;
        case kRequestPause:
            CNCMachineFeedHold(value != 0);
            break;
        case kRequestSpindle:
            CNCMachineSpindle(value != 0);
            break;
        case kRequestMist:
            CNCMachineMist(value != 0);
            break;
        case kRequestFeed:
            CNCMachineChangeFeed(value);
            break;
        case kRequestSpindleSpeed:
            CNCMachineSetSpindlePwm(static_cast<uint8_t>(value), speed);
            break;
        default:
            break;
    }
}

void MachineCommandLayer::CNCMachineRequestEmStop(bool on) {
    Request(kRequestEmStop, on ? 1 : 0, 0);
}
void MachineCommandLayer::CNCMachineRequestPause(bool on) {
    Request(kRequestPause, on ? 1 : 0, 0);
}
void MachineCommandLayer::CNCMachineRequestSpindle(bool on) {
    Request(kRequestSpindle, on ? 1 : 0, 0);
}
void MachineCommandLayer::CNCMachineRequestMist(bool on) {
    Request(kRequestMist, on ? 1 : 0, 0);
}
void MachineCommandLayer::CNCMachineRequestFeed(int32_t delta) {
    Request(kRequestFeed, delta, 0);
}
void MachineCommandLayer::CNCMachineRequestSpindleSpeed(uint8_t pwm, double speed) {
    Request(kRequestSpindleSpeed, pwm, speed);
}

void MachineCommandLayer::CNCMachineApplyRequests(uint32_t ms) {
    // The pause comes before the guard, so a nested call from a waiting loop keeps its pace.
    if (ms != 0) clock_.SleepMs(ms);
    // An emergency stop carried out below waits for the machine, and during a job that wait calls
    // this method again. The inner call returns here, so requests are not served inside one
    // another.
    if (applyingRequests_.exchange(true)) return;
    for (int kind = 0; kind < kRequestKinds; ++kind) {
        Parked taken;
        {
            // The request is copied and cleared under the lock but carried out outside it, so
            // Request can park a new one meanwhile. One whose kind has already been passed waits
            // for the next call.
            std::lock_guard<std::mutex> guard(requestsLock_);
            taken = parked_[kind];
            parked_[kind].pending = false;
        }
        if (!taken.pending) continue;
        CarryOutRequest(kind, taken.value, taken.speed);
        RequestRefresh();
    }
    applyingRequests_ = false;
}

MachineCommandLayer& MachineLayer() {
    // Built before the layer that refers to it and therefore destroyed after it. Both are created
    // on the first call.
    static SimulatorBackEnd backEnd(Simulator());
    static MachineCommandLayer layer(backEnd);
    return layer;
}
