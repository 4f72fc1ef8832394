/*
 * Decides without connecting whether a D-Bus bus could answer, by looking for its socket file. An
 * address variable, when set, decides alone; the usual socket paths are tried only without one.
 * Doubt counts as yes: only a unix transport whose path does not exist is ruled out.
 */
#include "app/core/qt/DBusReachability.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include "platform/Environment.h"

namespace {

// A transport "unix:path=/run/user/0/bus,guid=..." whose socket file is
// missing; values are percent-escaped in an address.
bool MissingSocketPath(const QString& transport) {
    if (!transport.startsWith("unix:")) return false;
    for (const QString& pair : transport.mid(5).split(',')) {
        if (!pair.startsWith("path=")) continue;
        // Unescaped before the test, or "/tmp/a%20b" would be sought under that literal name
        // instead of "/tmp/a b".
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(5).toUtf8()));
        return !QFileInfo::exists(path);
    }
    return false;  // an abstract socket or a folder to search: cannot be told
}

}  // namespace

bool BusAddressMayAnswer(const QString& address) {
    // One possible transport is enough; an address with none, such as an empty one, gives false.
    const QStringList transports = address.split(';', Qt::SkipEmptyParts);
    for (const QString& transport : transports)
        if (!MissingSocketPath(transport)) return true;
    return false;
}

bool SystemBusMayExist() {
    if (const char* address = mivra::platform::EnvironmentValue("DBUS_SYSTEM_BUS_ADDRESS"))
        return BusAddressMayAnswer(QString::fromLocal8Bit(address));
    return QFileInfo::exists("/var/run/dbus/system_bus_socket") || QFileInfo::exists("/run/dbus/system_bus_socket");
}

bool SessionBusMayExist() {
    if (const char* address = mivra::platform::EnvironmentValue("DBUS_SESSION_BUS_ADDRESS"))
        return BusAddressMayAnswer(QString::fromLocal8Bit(address));
    const char* runtime = mivra::platform::EnvironmentValue("XDG_RUNTIME_DIR");
    return runtime && *runtime && QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus");
}
