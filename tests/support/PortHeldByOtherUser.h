#pragma once
// A loopback TCP port held by a child process running as another user
// (65534, "nobody"): listening on it, bound to it without listening, or
// connected from it (to a listener of its own), for the tests of what the
// EasyEDA receiver and Mivra do when another user takes the receiver's port
// first.  Needs root (the child drops to the other user); the port is free
// again when the object goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mivra::test {

class PortHeldByOtherUser {
public:
    static constexpr uid_t kUser = 65534;
    enum class Hold { kListening, kBoundOnly, kConnectedFrom };

    // Holds a free port, or port 0 and held() false when it could not.
    explicit PortHeldByOtherUser(Hold hold = Hold::kListening) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            if (setgid(kUser) != 0 || setuid(kUser) != 0) _exit(2);
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
            if (hold == Hold::kListening && listen(fd, 4) != 0) _exit(3);
            if (hold == Hold::kConnectedFrom) {
                const int listener = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in other{};
                other.sin_family = AF_INET;
                other.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socklen_t otherLength = sizeof other;
                if (bind(listener, reinterpret_cast<sockaddr*>(&other), sizeof other) != 0 ||
                    listen(listener, 4) != 0 ||
                    getsockname(listener, reinterpret_cast<sockaddr*>(&other), &otherLength) != 0 ||
                    connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other) != 0)
                    _exit(3);
            }
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) _exit(3);
            const uint16_t port = ntohs(address.sin_port);
            (void)!write(ready[1], &port, sizeof port);
            for (;;) pause();
        }
        close(ready[1]);
        uint16_t port = 0;
        if (child_ > 0 && read(ready[0], &port, sizeof port) == sizeof port) port_ = port;
        close(ready[0]);
    }
    ~PortHeldByOtherUser() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    PortHeldByOtherUser(const PortHeldByOtherUser&) = delete;
    PortHeldByOtherUser& operator=(const PortHeldByOtherUser&) = delete;

    bool held() const { return port_ != 0; }
    int port() const { return port_; }

private:
    pid_t child_ = -1;
    int port_ = 0;
};

}  // namespace mivra::test
