/*
 * Holds systemd-logind inhibitor locks as open file descriptors, one optional member for each
 * kind. The constructor stops early without the service; otherwise it connects the sleep signal
 * and takes the delay lock. That signal then runs the handler and releases the lock before sleep,
 * and takes a new one after wake-up, while the block lock follows HoldBlockInhibitor alone.
 */
#include "app/core/qt/LogindSessionPower.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "app/core/DebugLog.h"
#include "app/core/qt/DBusReachability.h"

namespace {

const QString kService = "org.freedesktop.login1";
const QString kPath = "/org/freedesktop/login1";
const QString kManager = "org.freedesktop.login1.Manager";

}  // namespace

LogindSessionPower::LogindSessionPower() {
    if (!SystemBusMayExist()) return;
    QDBusConnection bus = QDBusConnection::systemBus();
    available_ = bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
    if (!available_) return;
    bus.connect(kService, kPath, kManager, "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
    delay_ = Inhibit("sleep", "delay");
}

bool LogindSessionPower::HoldBlockInhibitor(bool hold) {
    if (!hold) {
        block_.reset();  // closing the descriptor ends the lock
        return false;
    }
    // A lock already held is kept, so repeated calls do not stack; a refused one is requested
    // again at the next call.
    if (!block_ && available_) block_ = Inhibit("sleep:shutdown", "block");
    return block_.has_value();
}

void LogindSessionPower::PrepareForSleep(bool starting) {
    if (!starting) {
        if (!delay_) delay_ = Inhibit("sleep", "delay");
        return;
    }
    // The handler must finish before the lock goes, and quickly, since logind waits for delay
    // locks only up to its own time limit.
    if (handler_) handler_();
    delay_.reset();  // lets the sleep go on
}

std::optional<QDBusUnixFileDescriptor> LogindSessionPower::Inhibit(const char* what, const char* mode) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
    call << QString(what) << QString("Mivra") << QString("A machine program runs") << QString(mode);
    QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call);
    if (!reply.isValid()) {
        DebugPrintf("Inhibit %s refused: %s\r\n", what, reply.error().message().toUtf8().constData());
        return std::nullopt;
    }
    return reply.value();
}

std::unique_ptr<SessionPowerAdapter> MakeLogindSessionPower() {
    return std::make_unique<LogindSessionPower>();
}
