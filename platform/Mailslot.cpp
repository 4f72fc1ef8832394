/*
 * Carries messages between processes of one user over Unix datagram sockets whose files bear the
 * slot names. A writer needs just the name: the path is built from it and one datagram goes out. A
 * receiver calls Create, which takes over a dead socket file, binds its own and may start a reader
 * thread. Messages then come straight from the socket or, with that thread, through a queue in
 * memory that the thread and the callers fill under one mutex. Close ends the thread before it
 * closes the socket and removes the file.
 */
#include "platform/Mailslot.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/RuntimeFolder.h"

namespace mivra::platform {

namespace {

// The name becomes the last element of a path, so a slash or a dot name would lead out of the slot
// folder. The length limit leaves room for the folder in the short path field of a socket address.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() < 80 && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    // The terminating zero must fit as well, so a path as long as the field is refused. An empty
    // path, which MailslotPath gives on failure, ends here too.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a receiver holds the socket at `path` (a datagram socket that
// nobody holds refuses a connection).
bool IsHeld(const std::string& path) {
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return false;
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // When no probe can be made, the socket counts as held, so that callers do not unlink one that
    // may be in use.
    if (probe < 0) return true;
    // Connecting a datagram socket sends nothing; the receiver does not notice the probe.
    const bool held = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(probe);
    return held;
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
    // The limit is 250000 microseconds, a quarter of a second; after that sendto fails and the
    // message counts as not sent.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    ssize_t sent;
    do {
        sent = sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } while (sent < 0 && errno == EINTR);
    close(fd);
    // An empty message is a success: 0 bytes sent equal a size of 0.
    return sent >= 0 && static_cast<size_t>(sent) == size;
}

int RemoveDeadMailslots(const std::string& prefix) {
    const std::string folder = RuntimeSubfolder("mailslots");
    // An empty prefix would match every slot, so it removes nothing.
    if (folder.empty() || prefix.empty()) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is skipped and not followed. The
        // probe comes last because it is needed only for sockets of this user.
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid() || IsHeld(path)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

// The mutex guards the queue, which the reader thread shares with the callers. The limit is set
// before the thread starts and does not change afterwards.
struct MailslotServer::Held {
    std::mutex mutex;
    std::deque<Message> queue;
    size_t limit = 0;
    std::atomic<bool> stop{false};
    std::thread reader;
};

MailslotServer::MailslotServer() = default;
MailslotServer::~MailslotServer() {
    Close();
}

bool MailslotServer::Create(const std::string& name, size_t maxMessageSize, size_t heldMessages) {
    Close();
    std::string path = MailslotPath(name);
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) return false;

    // A socket file left by a receiver that died is taken over; one that still
    // answers belongs to a live receiver and is left alone.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        // Something other than a socket under this name is not removed; Create fails instead.
        if (!S_ISSOCK(st.st_mode) || IsHeld(path)) return false;
        unlink(path.c_str());
    }

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The socket file takes the socket's own mode (less the umask): only
    // the user may send.
    if (fchmod(fd, 0600) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return false;
    }
    // The kernel adds each sender's credentials to its messages.
    int on = 1;
    // Without this option Receive finds no credentials and leaves sameUser false and senderPid 0.
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    fd_ = fd;
    path_ = path;
    // A limit of 0 stands for 65536, the size of the buffer in Read.
    maxMessageSize_ = maxMessageSize ? maxMessageSize : 65536;
    if (heldMessages > 0) {
        held_ = std::make_unique<Held>();
        held_->limit = heldMessages;
        held_->reader = std::thread([this] {
            while (!held_->stop) {
                // The 50 ms timeout lets the thread look at the stop flag regularly, since Close
                // waits for it to end.
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) TakeWaitingIntoMemory();
                // A full queue leaves further messages to the system's queue.
                bool full;
                {
                    std::lock_guard<std::mutex> lock(held_->mutex);
                    full = held_->queue.size() >= held_->limit;
                }
                // With a full queue and a datagram still waiting, poll returns at once; without
                // this pause the loop would spin.
                if (full) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    return true;
}

// The lock covers both the peek and the receive, so the size seen belongs to the message then
// taken, even when the thread and a caller get here together. Callers must not hold the mutex yet.
void MailslotServer::TakeWaitingIntoMemory() {
    std::lock_guard<std::mutex> lock(held_->mutex);
    while (held_->queue.size() < held_->limit) {
        char byte;
        // MSG_TRUNC makes recv return the whole length although one byte is offered, and MSG_PEEK
        // leaves the message in place. With a limit of 400, a datagram of 5000 bytes gives 5000,
        // and Receive gets room for 401.
        ssize_t size = recv(fd_, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0) return;
        // An oversized message keeps its length, not all of its bytes.
        auto message = Receive(std::min(static_cast<size_t>(size), maxMessageSize_ + 1));
        if (!message) return;
        held_->queue.push_back(std::move(*message));
    }
}

void MailslotServer::Close() {
    if (held_) {
        // The thread uses fd_ and held_, so it must have ended before either goes away.
        held_->stop = true;
        if (held_->reader.joinable()) held_->reader.join();
        held_.reset();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
        unlink(path_.c_str());
        path_.clear();
    }
}

std::optional<std::vector<uint8_t>> MailslotServer::Read(int timeoutMs) {
    if (!WaitForMessage(timeoutMs)) return std::nullopt;
    // A message larger than the slot's limit is read whole and dropped, as a
    // mailslot refuses it.
    std::vector<uint8_t> buffer(65536);
    // This reads the socket and not the queue in memory, so Read suits a slot created without held
    // messages. MSG_DONTWAIT keeps it from blocking if the message is gone since the poll.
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

bool MailslotServer::WaitForMessage(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

long MailslotServer::PeekMessageSize() {
    if (fd_ < 0) return -1;
    if (held_) {
        // Fetches what arrived since the thread's last round. It locks the mutex itself, so the
        // lock below may be taken only afterwards.
        TakeWaitingIntoMemory();
        std::lock_guard<std::mutex> lock(held_->mutex);
        return held_->queue.empty() ? -1 : static_cast<long>(held_->queue.front().length);
    }
    char byte;
    ssize_t size;
    do {
        size = recv(fd_, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (size < 0 && errno == EINTR);
    return size < 0 ? -1 : static_cast<long>(size);
}

std::optional<MailslotServer::Message> MailslotServer::TakeMessage(size_t capacity) {
    if (fd_ < 0) return std::nullopt;
    if (held_) {
        TakeWaitingIntoMemory();
        std::lock_guard<std::mutex> lock(held_->mutex);
        if (held_->queue.empty()) return std::nullopt;
        Message message = std::move(held_->queue.front());
        held_->queue.pop_front();
        // Only the bytes are cut; length still tells the caller how long the message was.
        if (message.bytes.size() > capacity) message.bytes.resize(capacity);
        return message;
    }
    return Receive(capacity);
}

std::optional<MailslotServer::Message> MailslotServer::Receive(size_t capacity) {
    Message message;
    // A capacity of 0 still receives into one byte; the resize after the call drops it again.
    message.bytes.resize(capacity ? capacity : 1);
    iovec part{message.bytes.data(), message.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(fd_, &header, MSG_TRUNC | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    message.length = static_cast<size_t>(got);
    // With a capacity of 4, a message of 10 bytes keeps 4 and one of 2 keeps 2; the rest of a cut
    // datagram is lost.
    message.bytes.resize(std::min(message.length, capacity));
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
        message.sameUser = sender.uid == getuid();
        message.senderPid = static_cast<uint32_t>(sender.pid);
    }
    return message;
}

}  // namespace mivra::platform
