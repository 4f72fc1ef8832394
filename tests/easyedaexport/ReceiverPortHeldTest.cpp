// Another user who binds the receiver's loopback port first would receive
// this user's board uploads: the receiver does not start, and its log and
// its message name the port and that user, as the kernel tells them (socket
// diagnostics, and the socket table, which must agree).

#include <gtest/gtest.h>
#include <pwd.h>

#include <string>

#include "bridgecommon/LoopbackPortHolder.h"
#include "exporters/easyeda/ReceiverServer.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/support/FileContents.h"
#include "tests/support/PortHeldByOtherUser.h"
#include "tests/support/TestEnvironment.h"

namespace receiverportheld_test {

using mivra::test::PortHeldByOtherUser;

std::string OtherUserText(int port) {
    const passwd* entry = getpwuid(PortHeldByOtherUser::kUser);
    const std::string uid = "uid " + std::to_string(PortHeldByOtherUser::kUser);
    return "port " + std::to_string(port) + " of 127.0.0.1 is held by user " +
           (entry ? std::string(entry->pw_name) + " (" + uid + ")" : uid);
}

TEST(ReceiverPortHeld, ByAnotherUserTheLogAndTheMessageNameThePortAndTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "holding a port as another user needs root";
    PortHeldByOtherUser held;
    ASSERT_TRUE(held.held());
    mivra::test::TestEnvironment environment;
    environment.SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(held.port()));
    easyedaexport_test::RecordingServices recording{environment.root() / "data"};
    const easyeda_receiver::ReceiverServices services = recording.Make();
    std::string told;
    EXPECT_EQ(easyeda_receiver::RunHttpServer(services, [&told](const std::string& text) { told = text; }), 3);
    const std::string expected = "The EasyEDA receiver cannot start: " + OtherUserText(held.port()) + ".";
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(recording.Logged("Server failed | " + expected));
    EXPECT_FALSE(easyeda_receiver::ReceiverRunning()) << "the lock goes with the failed start";
}

// Who holds a port: by socket diagnostics and by the socket tables, which
// agree; lines of other ports, other states and other addresses count not.
TEST(ReceiverPortHeld, HolderByDiagnosticsAndByTheSocketTableAgree) {
    if (geteuid() != 0) GTEST_SKIP() << "holding a port as another user needs root";
    PortHeldByOtherUser held;
    ASSERT_TRUE(held.held());
    EXPECT_EQ(bridge_util::LoopbackPortHolder(held.port()), PortHeldByOtherUser::kUser);
    const std::string table = mivra::test::ReadFileBytes("/proc/net/tcp");
    EXPECT_EQ(bridge_util::LoopbackPortHolderInTable(table, held.port()), PortHeldByOtherUser::kUser) << table;
    EXPECT_EQ(bridge_util::LoopbackPortHolder(easyedaexport_test::FreeLoopbackPort()), std::nullopt);
}

TEST(ReceiverPortHeld, SocketTableLinesThatHoldThePort) {
    const std::string title = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    const auto line = [](const char* local, const char* state, int uid) {
        return std::string("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
               std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
    };
    struct Case {
        std::string table;
        std::optional<uid_t> holder;
    };
    const Case cases[] = {
        {title + line("0100007F:C1D6", "0A", 1001), 1001},
        {title + line("00000000:C1D6", "0A", 1002), 1002},
        {title + line("0100007F:C1D6", "01", 1003), std::nullopt},                  // a connection, not a listener
        {title + line("0100007F:C1D7", "0A", 1004), std::nullopt},                  // another port
        {title + line("0101A8C0:C1D6", "0A", 1005), std::nullopt},                  // 192.168.1.1 only
        {title + line("00000000000000000000000000000000:C1D6", "0A", 1006), 1006},  // ::
        {title + line("0000000000000000FFFF00000100007F:C1D6", "0A", 1007), 1007},  // ::ffff:127.0.0.1
        {title + line("0101A8C0:C1D6", "0A", 1) + line("0100007F:C1D6", "0A", 1008), 1008},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(bridge_util::LoopbackPortHolderInTable(c.table, 49622), c.holder) << c.table;
    EXPECT_EQ(bridge_util::PortHeldText(49622, std::nullopt), "port 49622 of 127.0.0.1 is held by another program");
    EXPECT_EQ(bridge_util::PortHeldText(49622, 0), "port 49622 of 127.0.0.1 is held by user root (uid 0)");
}

}  // namespace receiverportheld_test
