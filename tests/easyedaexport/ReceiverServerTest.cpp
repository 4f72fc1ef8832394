#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporters/easyeda/ReceiverServer.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace receiverserver_test {

using namespace easyeda_receiver;
using easyedaexport_test::RecordingServices;
namespace fs = std::filesystem;

int ConnectTo(in_addr_t host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = host;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The receiver's server loop on a thread of the test, on a free port.
class ReceiverServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (mivra::test::RunCommand("command -v curl >/dev/null && echo yes").output != "yes\n") {
            GTEST_SKIP() << "curl is not installed";
        }
        port_ = easyedaexport_test::FreeLoopbackPort();
        environment_.SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(port_));
        environment_.SetVariable("MIVRA_TEST_RECEIVE_TIMEOUT_MS", "400");
        services_ = recording_.Make();
        server_ = std::async(std::launch::async, [this] { return RunHttpServer(services_); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!recording_.Logged("Server started | Port=" + std::to_string(port_)) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void TearDown() override {
        if (server_.valid()) {
            StopRunningReceiver();
            server_.wait_for(std::chrono::seconds(5));
        }
    }
    std::string Curl(const std::string& arguments) {
        return mivra::test::RunCommand("curl -s --max-time 10 " + arguments + " http://127.0.0.1:" +
                                       std::to_string(port_) + "/easyeda-odbpp 2>&1; echo \" exit=$?\"")
            .output;
    }

    mivra::test::TestEnvironment environment_;
    RecordingServices recording_{environment_.root() / "data"};
    ReceiverServices services_;
    int port_ = 0;
    std::future<int> server_;
};

TEST_F(ReceiverServerFixture, CurlUploadsPlainAndChunkedBodies) {
    const fs::path job = environment_.root() / "job.zip";
    std::string bytes = "PK\3\4";
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
    mivra::test::WriteFileBytes(job, bytes);
    const fs::path folder = recording_.dataFolder / "ODBpp";
    std::string reply = Curl("--data-binary @'" + job.string() + "' -H 'X-File-Name: My%20Board.zip'");
    const std::vector<fs::path> saved = mivra::test::ExportArchivesOf(folder, "My Board");
    ASSERT_EQ(saved.size(), 1u) << reply;
    EXPECT_EQ(reply,
              "{\"ok\":true,\"path\":\"" + saved[0].string() +
                  "\",\"size\":300004,"
                  "\"clipboardOk\":true,\"clipboardError\":\"\",\"targetConfigured\":false,\"targetLaunched\":false,"
                  "\"programName\":\"\",\"targetError\":\"\",\"imported\":\"\"} exit=0\n");
    EXPECT_EQ(mivra::test::ReadFileBytes(saved[0]), bytes);
    reply = Curl("--data-binary @'" + job.string() + "' -H 'Transfer-Encoding: chunked' -H 'X-File-Name: chunked.zip'");
    EXPECT_NE(reply.find("\"size\":300004"), std::string::npos) << reply;
    ASSERT_EQ(mivra::test::ExportArchivesOf(folder, "chunked").size(), 1u);
    EXPECT_EQ(mivra::test::ReadFileBytes(mivra::test::ExportArchivesOf(folder, "chunked")[0]), bytes);
    EXPECT_EQ(mivra::test::RunCommand("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port_) +
                                      "/easyeda-odbpp/status")
                  .output,
              "{\"ok\":true,\"targetEnabled\":false,\"targetValid\":false,\"programName\":\"\"}");
    // Browsers send their page's origin: only the allowed ones get in.
    reply = Curl(
        "-o /dev/null -w '%{http_code}' --data-binary x -H 'Origin: https://evil.example' -H 'X-File-Name: evil.zip'");
    EXPECT_EQ(reply, "403 exit=0\n");
    EXPECT_TRUE(mivra::test::ExportArchivesOf(folder, "evil").empty());
    reply = Curl(
        "-o /dev/null -w '%{http_code}' --data-binary PK -H 'Origin: https://pro.easyeda.com' -H 'X-File-Name: "
        "ok.zip'");
    EXPECT_EQ(reply, "200 exit=0\n");
    // A header block past 65,536 bytes: the connection closes with no reply.
    reply = Curl("-o /dev/null -w '%{http_code}' -H 'X-Padding: " + std::string(65536, 'a') + "' --data-binary x");
    EXPECT_EQ(reply.substr(0, 9), "000 exit=") << "no reply bytes: " << reply;
}

// The owner of a loopback connection's far end: by socket diagnostics, and
// by the kernel's socket table, which must agree (the table is read where
// the diagnostics are missing); as root, for a connection of another user too.
TEST(ReceiverPeerUser, DiagnosticsAndSocketTableAgree) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::vector<uid_t> users = geteuid() == 0 ? std::vector<uid_t>{0, 65534} : std::vector<uid_t>{geteuid()};
    for (const uid_t user : users) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (user != geteuid() && setuid(user) != 0) _exit(2);
            const int fd = ConnectTo(address.sin_addr.s_addr, ntohs(address.sin_port));
            char done = 0;
            (void)!read(ready[0], &done, 1);  // held open until the parent has looked
            _exit(fd >= 0 ? 0 : 3);
        }
        const int connection = accept(listener, nullptr, nullptr);
        ASSERT_GE(connection, 0);
        uid_t found = 12345;
        EXPECT_TRUE(LoopbackPeerUser(connection, found));
        EXPECT_EQ(found, user);
        sockaddr_in local{}, peer{};
        length = sizeof local;
        getsockname(connection, reinterpret_cast<sockaddr*>(&local), &length);
        length = sizeof peer;
        getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length);
        const std::string table = mivra::test::ReadFileBytes("/proc/net/tcp");
        uid_t listed = 12345;
        EXPECT_TRUE(PeerUserInSocketTable(table, local, peer, listed)) << table;
        EXPECT_EQ(listed, user);
        // Only the socket from the peer to this end counts: not this end's own.
        EXPECT_FALSE(PeerUserInSocketTable(table, peer, peer, listed));
        (void)!write(ready[1], "x", 1);
        close(ready[0]);
        close(ready[1]);
        close(connection);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(listener);
}

// The port is open to every user of the machine: a connection of another
// user is refused whatever headers it sends, and nothing is written.
TEST_F(ReceiverServerFixture, AnotherUsersConnectionIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const auto requestAs = [this](uid_t user) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return std::string("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            if (user != 0 && setuid(user) != 0) _exit(2);
            const int fd = ConnectTo(htonl(INADDR_LOOPBACK), port_);
            const std::string request =
                "POST /easyeda-odbpp HTTP/1.1\r\nOrigin: https://pro.easyeda.com\r\nX-File-Name: other.zip\r\n"
                "Content-Length: 2\r\n\r\nPK";
            if (fd < 0 || send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) _exit(3);
            char reply[512];
            const ssize_t got = recv(fd, reply, sizeof reply, MSG_WAITALL);
            if (got > 12) (void)!write(pipeEnds[1], reply + 9, 3);
            _exit(0);
        }
        close(pipeEnds[1]);
        char code[4] = {};
        pollfd wait{pipeEnds[0], POLLIN, 0};
        if (poll(&wait, 1, 10000) > 0) (void)!read(pipeEnds[0], code, 3);
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return std::string(code);
    };
    const fs::path folder = recording_.dataFolder / "ODBpp";
    EXPECT_EQ(requestAs(65534), "403");
    EXPECT_TRUE(mivra::test::ExportArchivesOf(folder, "other").empty());
    EXPECT_TRUE(recording_.Logged("Request refused | Another user's connection"));
    EXPECT_EQ(requestAs(0), "200") << "the receiver's own user is served";
    EXPECT_EQ(mivra::test::ExportArchivesOf(folder, "other").size(), 1u);
}

TEST_F(ReceiverServerFixture, SilentClientIsDroppedAndOthersAreServed) {
    const int silent = ConnectTo(htonl(INADDR_LOOPBACK), port_);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(send(silent, "POST /easyeda-odbpp HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc", 56, 0), 56);
    pollfd wait{silent, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1) << "the receiver kept a silent client";
    char byte;
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0) << "closed without a reply";
    close(silent);
    EXPECT_EQ(mivra::test::RunCommand("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port_) +
                                      "/easyeda-odbpp/status")
                  .output.substr(0, 10),
              "{\"ok\":true");
    EXPECT_FALSE(fs::exists(recording_.dataFolder / "ODBpp"));
}

TEST_F(ReceiverServerFixture, ListensOnLoopbackOnlyAndStopsOnRequest) {
    ifaddrs* addresses = nullptr;
    in_addr_t other = 0;
    if (getifaddrs(&addresses) == 0) {
        for (ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
                const in_addr_t host = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
                if ((ntohl(host) >> 24) != 127) other = host;
            }
        }
        freeifaddrs(addresses);
    }
    if (other != 0) {
        const int fd = ConnectTo(other, port_);
        EXPECT_LT(fd, 0) << "reachable from a non-loopback address";
        if (fd >= 0) close(fd);
    }
    // Whatever addresses the machine has: the kernel's table of listening
    // sockets shows the receiver's port bound to 127.0.0.1 alone.
    std::ifstream table("/proc/net/tcp");
    ASSERT_TRUE(table) << "/proc/net/tcp cannot be read";
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", static_cast<unsigned>(port_));
    std::vector<std::string> listeners;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.ends_with(portHex)) listeners.push_back(local);
    }
    EXPECT_EQ(listeners, std::vector<std::string>{std::string("0100007F") + portHex});
    EXPECT_TRUE(ReceiverRunning());
    EXPECT_EQ(RunHttpServer(services_), 0) << "a second receiver ends at once";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(StopRunningReceiver(), 0);
    ASSERT_EQ(server_.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(server_.get(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_FALSE(ReceiverRunning());
    EXPECT_EQ(StopRunningReceiver(), 0) << "no receiver: nothing to stop";
}

}  // namespace receiverserver_test
