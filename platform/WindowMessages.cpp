/*
 * Lets programs of one user find each other's windows and post messages to them over Unix sockets
 * named by process id. Each exchange uses a new connection: connect, check the peer's user, send a
 * request, read the reply. A query returns class name and title, each after a 4-byte length; a
 * post returns one acknowledgement byte. One absolute deadline covers the waits of an exchange, so
 * slow partial progress cannot extend it. The encode and decode functions form the receiving side
 * of the same layout.
 */
#include "platform/WindowMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/RuntimeFolder.h"

namespace mivra::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Lowest byte first: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t GetLittleEndian(const char* in, int bytes) {
    uint64_t value = 0;
    // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and set all
    // the higher bits.
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as waiting without end; 0 makes it
    // check once and return.
    return left > 0 ? static_cast<int>(left) : 0;
}

// True can also mean an error or hang-up on the socket, which the following send or recv then
// reports. After an interrupting signal the remaining time is worked out afresh.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// A connected socket, or -1.  A Unix socket connects at once or not at all
// (a full backlog fails); the deadline guards the exchange after it.
int Connect(const std::string& endpoint) {
    sockaddr_un address{};
    // Equal length is refused too, as the path's closing NUL must fit in sun_path.
    if (endpoint.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, endpoint.c_str(), endpoint.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        int savedErrno = errno;
        close(fd);
        errno = savedErrno;
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < data.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE would by default end this program.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ReceiveExactly(int fd, char* out, size_t size, Clock::time_point deadline) {
    size_t got = 0;
    while (got < size) {
        if (!WaitFor(fd, POLLIN, deadline)) return false;
        ssize_t n = recv(fd, out + got, size - got, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // 0 means that the peer closed before the expected bytes were complete.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool ReceiveText(int fd, std::string& text, Clock::time_point deadline) {
    char length[4];
    if (!ReceiveExactly(fd, length, 4, deadline)) return false;
    uint32_t size = static_cast<uint32_t>(GetLittleEndian(length, 4));
    // Checked before the text is sized, so that a wrong length cannot cause a huge allocation.
    if (size > kWindowTextLimit) return false;
    text.assign(size, '\0');
    return size == 0 || ReceiveExactly(fd, text.data(), size, deadline);
}

// Fills the window in place. After a failure its class name or title may be partly filled, so the
// caller must not use them.
bool QueryWindow(ProgramWindow& window, int timeoutMs) {
    int fd = Connect(window.endpoint);
    if (fd < 0) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = WaitFor(fd, POLLOUT, deadline) && PeerIsSameUser(fd) &&
              SendAll(fd, std::string(1, kWindowQueryRequest), deadline) &&
              ReceiveText(fd, window.className, deadline) && ReceiveText(fd, window.title, deadline);
    close(fd);
    return ok;
}

// "1234.sock" gives 1234, while "12a.sock" and ".sock" give 0. The limit of nine digits keeps the
// value within a 32-bit pid_t.
long ProcessIdOfEndpoint(const std::string& fileName) {
    const std::string suffix = ".sock";
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix))
        return 0;
    std::string digits = fileName.substr(0, fileName.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
    return std::stol(digits);
}

}  // namespace

std::string WindowEndpointFolder() {
    return RuntimeSubfolder("windows");
}

std::string WindowEndpointPath(long processId) {
    std::string folder = WindowEndpointFolder();
    return folder.empty() ? std::string() : folder + "/" + std::to_string(processId) + ".sock";
}

std::vector<ProgramWindow> ListProgramWindows(int timeoutMs) {
    std::vector<ProgramWindow> windows;
    std::string folder = WindowEndpointFolder();
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir) return windows;
    std::vector<ProgramWindow> candidates;
    while (dirent* entry = readdir(dir)) {
        long pid = ProcessIdOfEndpoint(entry->d_name);
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        candidates.push_back({folder + "/" + entry->d_name, pid, {}, {}});
    }
    closedir(dir);
    // readdir promises no order, so sorting by process id gives a stable listing.
    std::sort(candidates.begin(), candidates.end(),
              [](const ProgramWindow& a, const ProgramWindow& b) { return a.processId < b.processId; });
    // Each window has its own timeout: three that do not answer within 200 ms can take 600 ms
    // together. A socket is unlinked only when its process no longer exists; a live process that
    // is merely slow is left out of the result but keeps its socket.
    for (ProgramWindow& window : candidates) {
        if (QueryWindow(window, timeoutMs)) {
            windows.push_back(std::move(window));
        } else if (kill(static_cast<pid_t>(window.processId), 0) != 0 && errno == ESRCH) {
            unlink(window.endpoint.c_str());
        }
    }
    return windows;
}

// True only once the acknowledgement has arrived. False does not prove that the message was lost,
// since the deadline may pass after the request was sent.
bool PostWindowMessage(const std::string& endpoint, uint32_t message, int64_t wParam, int64_t lParam, int timeoutMs) {
    int fd = Connect(endpoint);
    if (fd < 0) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string request(1, kWindowPostRequest);
    PutLittleEndian(request, message, 4);
    PutLittleEndian(request, static_cast<uint64_t>(wParam), 8);
    PutLittleEndian(request, static_cast<uint64_t>(lParam), 8);
    char ack = 0;
    bool ok = WaitFor(fd, POLLOUT, deadline) && PeerIsSameUser(fd) && SendAll(fd, request, deadline) &&
              ReceiveExactly(fd, &ack, 1, deadline) && ack == kWindowPostAck;
    close(fd);
    return ok;
}

// Class name first, then title, the order in which QueryWindow reads them. Each is cut to
// kWindowTextLimit bytes, as ReceiveText refuses a longer one.
std::string EncodeWindowInfoReply(const std::string& className, const std::string& title) {
    std::string reply;
    for (const std::string* text : {&className, &title}) {
        std::string cut = text->substr(0, kWindowTextLimit);
        PutLittleEndian(reply, cut.size(), 4);
        reply += cut;
    }
    return reply;
}

// Mirrors the request built in PostWindowMessage: kind at 0, message at 1, wParam at 5 and lParam
// at 13, 21 bytes in all. On false the outputs are left untouched.
bool DecodeWindowPost(const char* request, int size, uint32_t& message, int64_t& wParam, int64_t& lParam) {
    if (!request || size != kWindowPostRequestSize || request[0] != kWindowPostRequest) return false;
    message = static_cast<uint32_t>(GetLittleEndian(request + 1, 4));
    wParam = static_cast<int64_t>(GetLittleEndian(request + 5, 8));
    lParam = static_cast<int64_t>(GetLittleEndian(request + 13, 8));
    return true;
}

// The kernel supplies these credentials, not the peer. A failed lookup counts as a different user,
// and both clients here ask before they send anything.
bool PeerIsSameUser(int socketFd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == geteuid();
}

}  // namespace mivra::platform
