/*
 * Runs the window messaging over real Unix domain sockets inside a test environment. FakeWindow
 * listens on an endpoint and answers from its own thread, while the test lists the windows and
 * posts to the one found. A second test leaves a socket file behind for an ended process, and the
 * last one feeds buffers straight to the post decoder.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/WindowMessages.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace mivra::platform;

int BoundSocket(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the bound of size - 1 keep the path terminated; a longer path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(listen(fd, 4), 0);
    }
    return fd;
}

// Answers queries and posts on one endpoint as a main window would.
struct FakeWindow {
    int listener;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> message{0};
    std::atomic<int64_t> wParam{0}, lParam{0};
    std::thread thread;

    explicit FakeWindow(const std::string& endpoint) : listener(BoundSocket(endpoint, true)) {
        thread = std::thread([this] {
            while (!stop) {
                int client = accept(listener, nullptr, nullptr);
                if (client < 0) continue;
                char request[64];
                ssize_t got = recv(client, request, sizeof request, 0);
                if (got == 1 && request[0] == kWindowQueryRequest) {
                    std::string reply = EncodeWindowInfoReply("TFormCNC", "Mivra 4.2.1.0");
                    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                } else {
                    uint32_t m;
                    int64_t w, l;
                    if (DecodeWindowPost(request, static_cast<int>(got), m, w, l)) {
                        message = m;
                        wParam = w;
                        lParam = l;
                        // Sent after the values are stored, so that a poster who has this byte can
                        // read them at once.
                        send(client, &kWindowPostAck, 1, MSG_NOSIGNAL);
                    }
                }
                close(client);
            }
        });
    }
    ~FakeWindow() {
        stop = true;
        // On Linux shutdown wakes the thread blocked in accept, which close alone would not; stop
        // is already set, so the loop then ends.
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
};

TEST(WindowMessages, FindsOtherWindowsAndPostsToThem) {
    mivra::test::TestEnvironment env;
    // Process 1 exists on a running system, so its endpoint is not taken for a stale one.
    FakeWindow window(WindowEndpointPath(1));
    std::vector<ProgramWindow> found = ListProgramWindows();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].processId, 1);
    EXPECT_EQ(found[0].className, "TFormCNC");
    EXPECT_EQ(found[0].title, "Mivra 4.2.1.0");
    // -1 and a value wider than 32 bits show that the sign and the upper half survive.
    EXPECT_TRUE(PostWindowMessage(found[0].endpoint, 3234, -1, 0x1234ABCD5678LL));
    EXPECT_EQ(window.message.load(), 3234u);
    EXPECT_EQ(window.wParam.load(), -1);
    EXPECT_EQ(window.lParam.load(), 0x1234ABCD5678LL);
}

TEST(WindowMessages, EndpointsOfEndedProcessesAreRemoved) {
    mivra::test::TestEnvironment env;
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    // Until it is reaped, an ended child still holds its process number.
    waitpid(ended, nullptr, 0);
    std::string stale = WindowEndpointPath(ended);
    // Closing the descriptor leaves the socket file in place, as a dead process would.
    close(BoundSocket(stale, false));
    EXPECT_TRUE(ListProgramWindows().empty());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(PostWindowMessage(stale, 3233, 0, 0));
}

TEST(WindowMessages, PostDecodingRefusesOtherShapes) {
    uint32_t m;
    int64_t w, l;
    char request[kWindowPostRequestSize] = {kWindowPostRequest};
    EXPECT_TRUE(DecodeWindowPost(request, kWindowPostRequestSize, m, w, l));
    EXPECT_FALSE(DecodeWindowPost(request, kWindowPostRequestSize - 1, m, w, l));
    // The length is right again here, so only the leading byte can cause the refusal.
    request[0] = kWindowQueryRequest;
    EXPECT_FALSE(DecodeWindowPost(request, kWindowPostRequestSize, m, w, l));
    EXPECT_FALSE(DecodeWindowPost(nullptr, kWindowPostRequestSize, m, w, l));
}

}  // namespace
