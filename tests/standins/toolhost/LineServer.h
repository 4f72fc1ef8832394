#pragma once
// The stand-in's sockets: a Unix stream socket at a path, every connection
// served on a thread of its own, one request a line (fields in the stand-ins' own
// line coding), one reply a line.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/standins/wire/LineFields.h"

namespace toolhost {

using LineHandler = std::function<std::vector<std::string>(const std::vector<std::string>& request)>;

// Listens at the path (a stale socket file replaced) and serves each
// connection with the handler, for the life of the process.  False when the
// socket cannot be made.
inline bool ServeLinesAt(const std::string& path, LineHandler handler) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        return false;
    std::thread([fd, handler] {
        for (;;) {
            const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::thread([connection, handler] {
                std::string buffer;
                char chunk[65536];
                for (;;) {
                    const size_t end = buffer.find('\n');
                    if (end == std::string::npos) {
                        const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
                        if (n <= 0) break;
                        buffer.append(chunk, static_cast<size_t>(n));
                        continue;
                    }
                    const auto request = standin_wire::SplitLine(std::string_view(buffer).substr(0, end));
                    buffer.erase(0, end + 1);
                    std::vector<std::string> answer = {"FAIL", "80004005", "malformed line"};
                    try {
                        if (request) answer = handler(*request);
                    } catch (const std::exception&) {
                        answer = {"FAIL", "80004005", "stand-in error"};
                    }
                    const std::string reply = standin_wire::JoinLine(answer) + "\n";
                    if (send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
                }
                close(connection);
            }).detach();
        }
    }).detach();
    return true;
}

}  // namespace toolhost
