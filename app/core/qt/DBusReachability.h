#pragma once
#include <QString>

// Whether a D-Bus bus may answer, told without connecting.  Qt runs a thread
// of its own from the first bus connection on, even when no bus answers; a
// process without a bus to reach (a container, a build machine, a test) need
// not start it.  Only what can be checked beforehand says no: an address
// whose every transport is a socket path that does not exist, or no address
// and no standard socket.

// The system bus: its address in DBUS_SYSTEM_BUS_ADDRESS, or its standard
// socket.
bool SystemBusMayExist();

// The session bus: its address in DBUS_SESSION_BUS_ADDRESS, or without one
// the user's bus socket in XDG_RUNTIME_DIR.
bool SessionBusMayExist();

// The address list of a bus (transports separated by ';'): false only when
// every transport is "unix:" with a "path=" that does not exist.
bool BusAddressMayAnswer(const QString& address);
