#include "platform/Mailslot.h"

#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mivra::platform {

namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() < 80 && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string MailslotPath(const std::string& name) {
    if (!IsPlainName(name)) return {};
    std::string folder = RuntimeSubfolder("mailslots");
    if (folder.empty()) return {};
    return folder + "/" + name;
}

bool MailslotWrite(const std::string& name, const void* data, size_t size) {
    sockaddr_un addr{};
    if (!FillAddress(MailslotPath(name), addr)) return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A receiver that is slow to read makes the writer wait a little while,
    // never for long.
    timeval timeout{0, 250000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    ssize_t sent;
    do {
        sent = sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent >= 0 && static_cast<size_t>(sent) == size;
}

MailslotServer::~MailslotServer() { Close(); }

bool MailslotServer::Create(const std::string& name, size_t maxMessageSize) {
    Close();
    std::string path = MailslotPath(name);
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return false;

    // A socket file left by a receiver that died is taken over; one that still
    // answers belongs to a live receiver and is left alone.
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return false;
        int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return false;
        bool alive = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(probe);
        if (alive) return false;
        unlink(path.c_str());
    }

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    mode_t oldMask = umask(0077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    umask(oldMask);
    if (rc != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    maxMessageSize_ = maxMessageSize ? maxMessageSize : 65536;
    return true;
}

void MailslotServer::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
        unlink(path_.c_str());
        path_.clear();
    }
}

std::optional<std::vector<uint8_t>> MailslotServer::Read(int timeoutMs) {
    if (fd_ < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return std::nullopt;
    // A message larger than the slot's limit is read whole and dropped, as a
    // mailslot refuses it.
    std::vector<uint8_t> buffer(65536);
    ssize_t got = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    if (static_cast<size_t>(got) > maxMessageSize_) return std::nullopt;
    buffer.resize(static_cast<size_t>(got));
    return buffer;
}

bool MailslotServer::HasMessage() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace mivra::platform
