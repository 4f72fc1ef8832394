// Bus addresses told reachable or not before any connection: only a socket
// path that is missing says no.

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/qt/DBusReachability.h"
#include "tests/support/TestEnvironment.h"

namespace {

// An address may list several entries separated by semicolons, and one that may answer is enough.
// With a missing path first and a present one second the result is true; with two missing paths it
// is false.
TEST(DBusReachability, OnlyMissingSocketPathsMakeAnAddressUnreachable) {
    mivra::test::TestEnvironment environment;
    const std::string socket = (environment.root() / "bus socket").string();
    // An ordinary empty file will do, since the check looks at whether the path exists and not at
    // whether anything listens there.
    std::ofstream(socket) << "";
    // The blank in the file name is escaped in the address, so these cases pass only if the path
    // is decoded before it is looked up.
    const QString present = QString::fromStdString(socket).replace(" ", "%20");
    const QString missing = QString::fromStdString((environment.root() / "no-bus").string());
    struct Case {
        QString address;
        bool mayAnswer;
    };
    const Case cases[] = {
        {"unix:path=" + present, true},
        {"unix:path=" + present + ",guid=0123456789abcdef", true},
        {"unix:path=" + missing, false},
        {"unix:path=" + missing + ";unix:path=" + present, true},
        {"unix:path=" + missing + ";unix:path=" + missing + "2", false},
        {"unix:abstract=/tmp/dbus-x,guid=1", true},
        {"unix:tmpdir=/tmp", true},
        {"tcp:host=localhost,port=1", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(BusAddressMayAnswer(c.address), c.mayAnswer) << c.address.toStdString();
}

TEST(DBusReachability, WithoutASessionAddressTheUserBusSocketDecides) {
    mivra::test::TestEnvironment environment;
    environment.SetVariable("DBUS_SESSION_BUS_ADDRESS", "");
    // An empty variable still counts as set, and this test needs it to be absent.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    environment.SetVariable("XDG_RUNTIME_DIR", environment.root().string());
    EXPECT_FALSE(SessionBusMayExist());
    std::ofstream((environment.root() / "bus").string()) << "";
    EXPECT_TRUE(SessionBusMayExist());
    // The bus file is still in the runtime folder, yet the answer turns to no: an address that is
    // set takes precedence over it.
    environment.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (environment.root() / "gone").string());
    EXPECT_FALSE(SessionBusMayExist());
}

}  // namespace
