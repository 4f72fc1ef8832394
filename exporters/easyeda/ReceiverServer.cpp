/*
 * Runs a single-threaded server loop on a loopback TCP port and lets another process end it
 * through a Unix socket. A named lock decides which process may serve, and the same lock tells
 * other processes whether a receiver still runs. The loop polls the stop socket and the listener
 * together, accepts one connection, checks which user owns its far end and only then passes it to
 * the HTTP handler. Stopping means connecting to the stop socket and then waiting for the lock to
 * become free. The lock must be taken before the stop socket's path is touched, since that path is
 * shared by successive receivers.
 */
#include "exporters/easyeda/ReceiverServer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bridgecommon/EasyEdaReceiverPort.h"
#include "bridgecommon/LoopbackPortHolder.h"
#include "platform/NamedMutex.h"
#include "platform/RuntimeFolder.h"
#include "platform/TestSeams.h"

namespace easyeda_receiver {

namespace {

const char* const kServerLockName = "EasyEdaOdbExport_Server";
const char* const kStopSocketName = "EasyEdaOdbExport_Stop";

// A test seam's positive number, else the fallback.
int SeamNumber(const char* seam, int fallback) {
    // Unset, non-numeric, zero and negative values all give the fallback: "abc" reads as 0 and
    // "-5" fails the test for a positive number.
    const char* text = mivra::platform::TestSeamValue(seam);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

std::string StopSocketPath() {
    const std::string folder = mivra::platform::RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + kStopSocketName;
}

bool FillUnixAddress(sockaddr_un& address, const std::string& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path as long as the whole field is refused too, so that at least one zero byte from the
    // memset remains as terminator. An empty path, which StopSocketPath returns without a runtime
    // folder, fails here as well.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// Owns one file descriptor and closes it at the end of the scope, which covers every early return
// and continue in the server loop. A negative value means there is nothing to close. Copying is
// disabled because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// One accepted connection; a receive waits at most the silence limit.
class SocketStream : public RequestStream {
public:
    // The descriptor is borrowed, so the connection's owner must outlive the stream.
    explicit SocketStream(int fd) : fd_(fd) {}
    ssize_t Receive(char* buffer, size_t size) override {
        pollfd wait{fd_, POLLIN, 0};
        int ready;
        // An interrupting signal restarts the wait with the full limit. The limit applies to each
        // receive, not to the request as a whole.
        while ((ready = poll(&wait, 1, ReceiveSilenceLimitMs())) < 0 && errno == EINTR) {
        }
        // Silence and a poll error both return -1, while a 0 from recv below means that the client
        // closed its side.
        if (ready <= 0) return -1;
        ssize_t got;
        while ((got = recv(fd_, buffer, size, 0)) < 0 && errno == EINTR) {
        }
        return got;
    }
    bool Send(std::string_view bytes) override {
        while (!bytes.empty()) {
            // One send may take only part of the bytes, so the loop drops what was sent and goes
            // on. MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE
            // that would end the process.
            const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

namespace {

// The owner of the client's socket (source `peer`, destination `local`) by
// the kernel's socket diagnostics.
bool PeerUserBySocketDiagnostics(const sockaddr_in& local, const sockaddr_in& peer, uid_t& user) {
    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    // The query is made from the client's side, so the peer is the source and the local end the
    // destination. Swapped, it would describe the receiver's own socket. Ports and addresses stay
    // in network byte order, as the sockaddr holds them.
    request.id.idiag_sport = peer.sin_port;
    request.id.idiag_dport = local.sin_port;
    request.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.id.idiag_dst[0] = local.sin_addr.s_addr;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    bool found = false;
    bridge_util::QuerySocketDiagnostics(request, false, [&](const inet_diag_msg& answer) {
        // An answer for another source is skipped, so user is written only for a matching socket.
        if (answer.id.idiag_sport != peer.sin_port || answer.id.idiag_src[0] != peer.sin_addr.s_addr) return;
        user = answer.idiag_uid;
        found = true;
    });
    return found;
}

// "%08X:%04X" as the kernel's socket table writes an address and port.
std::string TableAddress(const sockaddr_in& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(address.sin_port)));
    return text;
}

}  // namespace

bool PeerUserInSocketTable(const std::string& table, const sockaddr_in& local, const sockaddr_in& peer, uid_t& user) {
    const std::string source = TableAddress(peer), destination = TableAddress(local);
    size_t start = table.find('\n');  // after the title line
    // start is the position of the line break before the current line. The last line may lack a
    // break of its own; end is then npos, the rest of the text is taken and the loop finishes
    // after it.
    while (start != std::string::npos && start + 1 < table.size()) {
        const size_t end = table.find('\n', start + 1);
        std::istringstream line(table.substr(start + 1, end == std::string::npos ? end : end - start - 1));
        std::string slot, from, to, state, queues, timer, retransmits;
        unsigned long uid = 0;
        // The user id is the eighth blank-separated column, so the seven before it are read only
        // to reach it. Both ends must match, which tells the client's line from the receiver's
        // own, where the two addresses are swapped.
        if (line >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid && from == source &&
            to == destination) {
            user = static_cast<uid_t>(uid);
            return true;
        }
        start = end;
    }
    return false;
}

bool LoopbackPeerUser(int connection, uid_t& user) {
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return false;
    length = sizeof peer;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return false;
    if (PeerUserBySocketDiagnostics(local, peer, user)) return true;
    // A kernel without socket diagnostics still lists its sockets.
    std::ifstream file("/proc/net/tcp");
    std::stringstream table;
    table << file.rdbuf();
    // An unreadable table gives false, which the server loop treats like a foreign user.
    return file && PeerUserInSocketTable(table.str(), local, peer, user);
}

int ReceiverPort() {
    return bridge_util::EasyEdaReceiverPort();
}

int ReceiveSilenceLimitMs() {
    return SeamNumber("MIVRA_TEST_RECEIVE_TIMEOUT_MS", 30000);
}

bool ReceiverRunning() {
    mivra::platform::NamedMutex probe;
    // Only AlreadyExists counts as running; any other failure to create the lock reads as not
    // running.
    return probe.Create(kServerLockName) == mivra::platform::NamedMutex::Result::AlreadyExists;
}

int RunHttpServer(const ReceiverServices& services, const std::function<void(const std::string&)>& tellUser) {
    // Declared before the sockets, so it is destroyed after them: both are closed by the time this
    // object goes.
    mivra::platform::NamedMutex serverLock;
    if (serverLock.Create(kServerLockName) != mivra::platform::NamedMutex::Result::Created) {
        return 0;
    }
    const std::string stopPath = StopSocketPath();
    sockaddr_un stopAddress;
    if (!FillUnixAddress(stopAddress, stopPath)) return 1;
    unlink(stopPath.c_str());  // a stale socket of an ended receiver; the lock says none runs
    Descriptor stopSocket(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (stopSocket.get() < 0 ||
        bind(stopSocket.get(), reinterpret_cast<sockaddr*>(&stopAddress), sizeof stopAddress) != 0 ||
        listen(stopSocket.get(), 4) != 0) {
        return 1;
    }
    Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        unlink(stopPath.c_str());
        return 2;
    }
    const int on = 1;
    // Allows a restart to bind while old connections on the port are still in TIME_WAIT.
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(ReceiverPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 4) != 0) {
        // Saved at once, because the unlink below may overwrite errno before the message is built.
        const int error = errno;
        unlink(stopPath.c_str());
        // Another program, perhaps another user's, has the port: the
        // extension's uploads would go to it.
        const int port = ReceiverPort();
        const std::string text =
            "The EasyEDA receiver cannot start: " +
            (error == EADDRINUSE
                 ? bridge_util::PortHeldText(port, bridge_util::LoopbackPortHolder(port))
                 : "port " + std::to_string(port) + " of 127.0.0.1 cannot be opened (" + std::strerror(error) + ")") +
            ".";
        services.Log("Server failed", text);
        if (tellUser) tellUser(text);
        return 3;
    }
    services.Log("Server started", "Port=" + std::to_string(ReceiverPort()));
    for (;;) {
        pollfd waits[2] = {{stopSocket.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
        const int ready = poll(waits, 2, 250);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // The stop socket is looked at before the listener, so a stop wins over a waiting upload.
        // The connection is not accepted, as its arrival is enough.
        if (waits[0].revents != 0) break;
        if (waits[1].revents & POLLIN) {
            Descriptor connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // A failed accept, for example when the client has already gone, only skips this
            // round.
            if (connection.get() < 0) continue;
            SocketStream stream(connection.get());
            // The port is open to every user of the machine: only this
            // user's own programs (the browser with the extension) are served.
            uid_t peer = 0;
            // An owner that cannot be determined is refused just like another user. The initial 0
            // in peer is not compared in that case, because the first test already decides.
            if (!LoopbackPeerUser(connection.get(), peer) || peer != geteuid()) {
                services.Log("Request refused", "Another user's connection");
                stream.Send(JsonResponse(403, "{\"ok\":false,\"error\":\"Not this user's connection.\"}"));
                continue;
            }
            HandleHttpRequest(stream, services);
        }
    }
    services.Log("Server stopped", "");
    unlink(stopPath.c_str());
    return 0;
}

int StopRunningReceiver() {
    sockaddr_un address;
    if (!FillUnixAddress(address, StopSocketPath())) return 0;
    Descriptor client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return 1;
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A missing socket file or one that nobody listens on means no receiver is there to stop,
        // which counts as success.
        return errno == ENOENT || errno == ECONNREFUSED ? 0 : 1;
    }
    // A connection is the signal: the receiver may end before the byte
    // arrives, which the send then reports.
    send(client.get(), "s", 1, MSG_NOSIGNAL);
    // The result is not used, so 0 is returned even when the receiver is still finishing a request
    // after 2 seconds.
    WaitForReceiverEnd(2000);
    return 0;
}

bool WaitForReceiverEnd(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The lock is tested before the deadline, so a timeout of 0 still makes one check. The steady
    // clock keeps changes of the system time from stretching or cutting the wait.
    while (ReceiverRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace easyeda_receiver
