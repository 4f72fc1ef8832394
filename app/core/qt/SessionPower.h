#pragma once
// Power and session of the desktop for a machine that must not sleep while
// it works: a block inhibitor of the login manager held while the work
// forbids sleep or restart, and a delay inhibitor whose "PrepareForSleep"
// lets the program pause first.  The window decides; an adapter talks to
// the login manager (LogindSessionPower) or, in tests, records (a fake).

#include <functional>
#include <memory>

class SessionPowerAdapter {
public:
    virtual ~SessionPowerAdapter() = default;
    // Takes or drops the block inhibitor ("sleep:shutdown"); whether it is held.
    virtual bool HoldBlockInhibitor(bool hold) = 0;
    virtual bool BlockInhibitorHeld() const = 0;
    // Called once before the system sleeps (with a delay inhibitor held).
    virtual void SetPrepareForSleepHandler(std::function<void()> handler) = 0;
};

// The adapter over systemd-logind on the system bus; without the service
// every request answers false.
std::unique_ptr<SessionPowerAdapter> MakeLogindSessionPower();

// The window's rules, without a window.
struct SuspendInputs {
    bool cncMode = false;
    bool programRunning = false;
    bool moveInProgress = false;  // a jog or move command of the machine
    bool machineIdle = true;
    bool homing = false;
};
bool IsSafeToSuspendFor(const SuspendInputs& in);
// The answer to a query-suspend: 1, or the refusal value 0x424D5144.
long QuerySuspendAnswer(bool safe, bool enableSystemSleep);
// The answer to a query-end-session: 1 allows, 0 refuses.
long QueryEndSessionAnswer(bool safe, bool enableSystemRestart);
// Whether the block inhibitor is to be held.
bool BlockInhibitorWanted(bool safe, bool enableSystemSleep, bool enableSystemRestart);
