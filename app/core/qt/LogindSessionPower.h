#pragma once
// The session-power adapter over systemd-logind on the system bus.

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <functional>
#include <optional>

#include "app/core/qt/SessionPower.h"

class LogindSessionPower final : public QObject, public SessionPowerAdapter {
    Q_OBJECT

public:
    LogindSessionPower();
    bool HoldBlockInhibitor(bool hold) override;
    bool BlockInhibitorHeld() const override { return block_.has_value(); }
    void SetPrepareForSleepHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

public Q_SLOTS:
    // Before sleep (true) the program pauses, then the delay lock goes;
    // after the wake-up (false) a new delay lock is taken.
    void PrepareForSleep(bool starting);

private:
    std::optional<QDBusUnixFileDescriptor> Inhibit(const char* what, const char* mode);
    bool available_ = false;
    std::optional<QDBusUnixFileDescriptor> block_;
    std::optional<QDBusUnixFileDescriptor> delay_;
    std::function<void()> handler_;
};
