/*
 * Carries out power requests over D-Bus: staying awake is a file descriptor from the login
 * service, keeping the display on a cookie from the screen-saver service. SetExecutionState and
 * SetScreenSaverActive share the held locks and take powerMutex; the helpers below them do not
 * lock, so their callers must hold it. Each purpose has its own cookie, so ending one leaves the
 * other in force.
 */
#include "app/core/qt/DesktopPowerHooks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <mutex>
#include <optional>

#include "app/core/DebugLog.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/qt/DBusReachability.h"

namespace {

constexpr const char* kReason = "A machine program runs";

const QString kLoginService = "org.freedesktop.login1";
const QString kScreenSaverService = "org.freedesktop.ScreenSaver";

std::mutex powerMutex;
std::optional<QDBusUnixFileDescriptor> sleepLock;
std::optional<uint32_t> awakeScreenCookie;  // held while the display must stay on
std::optional<uint32_t> suspendCookie;      // held while the screen saver is suspended

// The order matters: interface() can be null without a connection. Only a service that owns its
// name now counts, so one that would first be started on demand is taken as absent. A failed query
// reads as false.
bool ServiceAvailable(const QDBusConnection& bus, const QString& service) {
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

bool TakeSleepLock() {
    if (sleepLock) return true;
    // Asked before systemBus(), because that call already connects.
    if (!SystemBusMayExist()) return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!ServiceAvailable(bus, kLoginService)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    // The login manager expects these in order: what, who, why and mode. "block" forbids sleep for
    // as long as the lock is held, where "delay" would only put it off.
    call << QString("sleep:idle") << QString("Mivra") << QString(kReason) << QString("block");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call);
    if (!reply.isValid()) {
        DebugPrintf("Sleep inhibit refused: %s\r\n", reply.error().message().toUtf8().constData());
        return false;
    }
    sleepLock = reply.value();
    return true;
}

std::optional<uint32_t> InhibitScreenSaver() {
    if (!SessionBusMayExist()) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!ServiceAvailable(bus, kScreenSaverService)) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, "/org/freedesktop/ScreenSaver",
                                                       kScreenSaverService, "Inhibit");
    call << QString("Mivra") << QString(kReason);
    QDBusReply<uint32_t> reply = bus.call(call);
    if (!reply.isValid()) return std::nullopt;
    return reply.value();
}

// NoBlock sends the call without waiting for an answer, so the cookie is forgotten even if the
// service refuses. An empty cookie sends nothing.
void UninhibitScreenSaver(std::optional<uint32_t>& cookie) {
    if (!cookie) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, "/org/freedesktop/ScreenSaver",
                                                       kScreenSaverService, "UnInhibit");
    call << *cookie;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    cookie.reset();
}

bool SetExecutionState(uint32_t flags) {
    std::lock_guard<std::mutex> lock(powerMutex);
    // Without either flag both holds of this function are released. suspendCookie is left alone,
    // since it belongs to SetScreenSaverActive.
    if (!(flags & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED))) {
        sleepLock.reset();  // closing the descriptor ends the lock
        UninhibitScreenSaver(awakeScreenCookie);
        return true;
    }
    // Both requests are tried even when the first fails. One refusal makes the answer false, but
    // whatever was obtained stays held.
    bool ok = true;
    if (flags & ES_SYSTEM_REQUIRED) ok = TakeSleepLock() && ok;
    if (flags & ES_DISPLAY_REQUIRED && !awakeScreenCookie) {
        awakeScreenCookie = InhibitScreenSaver();
        ok = awakeScreenCookie.has_value() && ok;
    }
    return ok;
}

// "Active" means that a screen saver is there to be suspended.
int ScreenSaverActive() {
    return SessionBusMayExist() && ServiceAvailable(QDBusConnection::sessionBus(), kScreenSaverService) ? 1 : 0;
}

// Active means giving the suspension back. A second call with false while a cookie is held does
// nothing, since a new cookie would overwrite the one needed to release the first.
void SetScreenSaverActive(bool active) {
    std::lock_guard<std::mutex> lock(powerMutex);
    if (active)
        UninhibitScreenSaver(suspendCookie);
    else if (!suspendCookie)
        suspendCookie = InhibitScreenSaver();
}

}  // namespace

void InstallDesktopPowerHooks() {
    SystemPowerHooks hooks;
    hooks.setExecutionState = SetExecutionState;
    hooks.screenSaverActive = ScreenSaverActive;
    hooks.setScreenSaverActive = SetScreenSaverActive;
    SetSystemPowerHooks(std::move(hooks));
}
