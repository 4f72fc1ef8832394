// Another user who binds the receiver's loopback port first would receive
// this user's board uploads: the receiver does not start, and its log and
// its message name the port and that user, whatever the user does with the
// port (listens, binds only, connects from it), as the kernel tells them
// (socket diagnostics, and the socket table, which must agree where it
// lists the socket).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bridgecommon/LoopbackPortHolder.h"
#include "exporters/easyeda/ReceiverServer.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/support/FileContents.h"
#include "tests/support/PortHeldByOtherUser.h"
#include "tests/support/TestEnvironment.h"

namespace receiverportheld_test {

using mivra::test::PortHeldByOtherUser;

using bridge_util::PortHolder;
using bridge_util::PortUse;
using Hold = PortHeldByOtherUser::Hold;

std::string OtherUserText(int port, const char* use) {
    const passwd* entry = getpwuid(PortHeldByOtherUser::kUser);
    const std::string uid = "uid " + std::to_string(PortHeldByOtherUser::kUser);
    return "port " + std::to_string(port) + " of 127.0.0.1 is held by user " +
           (entry ? std::string(entry->pw_name) + " (" + uid + ")" : uid) + ", which " + use;
}

struct HoldCase {
    Hold hold;
    PortUse use;
    const char* text;
    bool inTable;  // the socket tables list it
};
const HoldCase kHolds[] = {
    {Hold::kListening, PortUse::kListens, "listens on it", true},
    {Hold::kBoundOnly, PortUse::kBound, "is bound to it without listening", false},
    {Hold::kConnectedFrom, PortUse::kConnects, "connects from it", true},
};

// Whether the kernel's socket diagnostics list a socket that is only bound
// (Linux 6.7 and later): one of this process's own, asked for.
bool KernelListsBoundSockets() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool listed = false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        listed = bridge_util::LoopbackPortHolder(ntohs(address.sin_port)).has_value();
    close(fd);
    return listed;
}

// Before, a port bound without listening or connected from was held by
// "another program".
TEST(ReceiverPortHeld, ByAnotherUserTheLogAndTheMessageNameThePortTheUserAndWhatItDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "holding a port as another user needs root";
    const bool boundListed = KernelListsBoundSockets();
    for (const HoldCase& c : kHolds) {
        if (c.use == PortUse::kBound && !boundListed) {
            std::printf("a port only bound is left out: this kernel's socket diagnostics do not list such sockets\n");
            continue;
        }
        PortHeldByOtherUser held(c.hold);
        ASSERT_TRUE(held.held()) << c.text;
        mivra::test::TestEnvironment environment;
        environment.SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(held.port()));
        easyedaexport_test::RecordingServices recording{environment.root() / "data"};
        const easyeda_receiver::ReceiverServices services = recording.Make();
        std::string told;
        EXPECT_EQ(easyeda_receiver::RunHttpServer(services, [&told](const std::string& text) { told = text; }), 3);
        const std::string expected = "The EasyEDA receiver cannot start: " + OtherUserText(held.port(), c.text) + ".";
        EXPECT_EQ(told, expected);
        EXPECT_TRUE(recording.Logged("Server failed | " + expected)) << c.text;
        EXPECT_FALSE(easyeda_receiver::ReceiverRunning()) << "the lock goes with the failed start";
    }
}

// Who holds a port: by socket diagnostics and by the socket tables, which
// agree where they list the socket; lines of other ports, other states and
// other addresses count not.
TEST(ReceiverPortHeld, HolderByDiagnosticsAndByTheSocketTableAgree) {
    if (geteuid() != 0) GTEST_SKIP() << "holding a port as another user needs root";
    const bool boundListed = KernelListsBoundSockets();
    for (const HoldCase& c : kHolds) {
        if (c.use == PortUse::kBound && !boundListed) continue;
        PortHeldByOtherUser held(c.hold);
        ASSERT_TRUE(held.held());
        const PortHolder expected{PortHeldByOtherUser::kUser, c.use};
        EXPECT_EQ(bridge_util::LoopbackPortHolder(held.port()), expected) << c.text;
        if (c.inTable) {
            const std::string now = mivra::test::ReadFileBytes("/proc/net/tcp");
            EXPECT_EQ(bridge_util::LoopbackPortHolderInTable(now, held.port()), expected) << c.text << "\n" << now;
        }
    }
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
        std::optional<PortHolder> holder;
    };
    const auto listens = [](uid_t uid) { return PortHolder{uid, PortUse::kListens}; };
    const Case cases[] = {
        {title + line("0100007F:C1D6", "0A", 1001), listens(1001)},
        {title + line("00000000:C1D6", "0A", 1002), listens(1002)},
        {title + line("0100007F:C1D6", "01", 1003), PortHolder{1003, PortUse::kConnects}},
        {title + line("0100007F:C1D6", "06", 0), std::nullopt},                          // waiting out its time
        {title + line("0100007F:C1D6", "07", 1009), PortHolder{1009, PortUse::kBound}},  // closed, still bound
        {title + line("0100007F:C1D6", "01", 1003) + line("0100007F:C1D6", "0A", 1010), listens(1010)},
        {title + line("0100007F:C1D7", "0A", 1004), std::nullopt},                           // another port
        {title + line("0101A8C0:C1D6", "0A", 1005), std::nullopt},                           // 192.168.1.1 only
        {title + line("00000000000000000000000000000000:C1D6", "0A", 1006), listens(1006)},  // ::
        {title + line("0000000000000000FFFF00000100007F:C1D6", "0A", 1007), listens(1007)},  // ::ffff:127.0.0.1
        {title + line("0101A8C0:C1D6", "0A", 1) + line("0100007F:C1D6", "0A", 1008), listens(1008)},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(bridge_util::LoopbackPortHolderInTable(c.table, 49622), c.holder) << c.table;
    EXPECT_EQ(bridge_util::PortHeldText(49622, std::nullopt), "port 49622 of 127.0.0.1 is held by another program");
    EXPECT_EQ(bridge_util::PortHeldText(49622, PortHolder{0, PortUse::kBound}),
              "port 49622 of 127.0.0.1 is held by user root (uid 0), which is bound to it without listening");
}

}  // namespace receiverportheld_test
