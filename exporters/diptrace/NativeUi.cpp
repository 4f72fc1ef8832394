/*
 * Queries and drives the windows of another process through a Unix socket that is found from its
 * process id. Desktop's methods build on Request, which opens a connection, sends one line of
 * joined fields, reads one line back and closes, so no connection state lasts between calls. A
 * reply counts only if its first field is "ok"; the fields after it are then converted by the
 * calling method. RemoteBuffer ties a block of memory allocated in that process to the lifetime of
 * a local object.
 */
#include "exporters/diptrace/NativeUi.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>

#include "exporters/diptrace/NativeUiWire.h"

namespace native_ui {
namespace {

// Generous: the process answers at once or reports "hung" itself after the
// 2,000 ms of SendMessageTimeout.
constexpr int kReplyLimitMs = 5000;
// Tested after each piece is added, so a line can exceed this by less than one 4,096-byte piece
// before it is refused.
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;

// Gives 0 for text that does not begin with a digit and for a number too large, since from_chars
// then leaves the value alone. "12x" gives 12, and "-1" gives 0, which is why signed fields go
// through ToSigned.
std::uint64_t ToNumber(const std::string& text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int64_t ToSigned(const std::string& text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Window records are seven fields each.
std::vector<WindowInfo> ParseWindows(const std::vector<std::string>& fields) {
    std::vector<WindowInfo> windows;
    // An incomplete record at the end is dropped: 15 fields give two windows, and the last field
    // is ignored.
    for (size_t i = 0; i + 7 <= fields.size(); i += 7) {
        WindowInfo info;
        info.id = ToNumber(fields[i]);
        info.parent = ToNumber(fields[i + 1]);
        info.className = fields[i + 2];
        info.text = fields[i + 3].substr(0, 4096);
        info.visible = fields[i + 4] == "1";
        info.enabled = fields[i + 5] == "1";
        info.controlId = static_cast<long>(ToSigned(fields[i + 6]));
        windows.push_back(std::move(info));
    }
    return windows;
}

// Returns a connected descriptor that the caller must close, or -1.
int Connect(std::uint32_t pid) {
    std::string path = NativeUiSocketPath(pid);
    sockaddr_un address{};
    // The path needs room for its final zero, which the copy below includes. A path that fills
    // sun_path completely is therefore refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a connection closed by the other side an ordinary error. Without it
        // the SIGPIPE signal would by default end this process.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadLine(int fd, std::string& line) {
    line.clear();
    // The deadline is set once for the whole line, so a peer that sends a few bytes at a time
    // cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyLimitMs);
    char buffer[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        line.append(buffer, static_cast<size_t>(n));
        size_t end = line.find('\n');
        if (end != std::string::npos) {
            // Bytes after the newline are dropped, as a connection carries only one reply.
            line.resize(end);
            return true;
        }
        if (line.size() > kMaxReplyBytes) return false;
    }
}

}  // namespace

Desktop::Desktop(std::uint32_t pid) : pid_(pid) {}

// The hung flag becomes true only when the process itself answers "hung". A failed connection or a
// reply that takes too long also gives nullopt but leaves the flag false.
std::optional<std::vector<std::string>> Desktop::Request(const std::vector<std::string>& fields, bool* hung) const {
    if (hung) *hung = false;
    int fd = Connect(pid_);
    if (fd < 0) return std::nullopt;
    std::string line;
    bool ok = SendAll(fd, JoinFields(fields) + "\n") && ReadLine(fd, line);
    close(fd);
    if (!ok) return std::nullopt;
    std::vector<std::string> reply = SplitFields(line);
    if (reply.empty() || reply[0] != "ok") {
        if (hung && !reply.empty() && reply[0] == "hung") *hung = true;
        return std::nullopt;
    }
    // With the status removed, callers find their first value at index 0. An empty list still
    // means success.
    reply.erase(reply.begin());
    return reply;
}

// A failed request and a process without windows both give an empty list.
std::vector<WindowInfo> Desktop::TopLevelWindows() const {
    auto reply = Request({"windows"});
    return reply ? ParseWindows(*reply) : std::vector<WindowInfo>{};
}

std::vector<WindowInfo> Desktop::VisibleTopLevelWindows() const {
    std::vector<WindowInfo> visible;
    for (auto& window : TopLevelWindows())
        if (window.visible) visible.push_back(window);
    return visible;
}

std::vector<WindowInfo> Desktop::Descendants(WindowId window) const {
    auto reply = Request({"descendants", std::to_string(window)});
    return reply ? ParseWindows(*reply) : std::vector<WindowInfo>{};
}

std::optional<WindowInfo> Desktop::Window(WindowId window) const {
    auto reply = Request({"window", std::to_string(window)});
    if (!reply) return std::nullopt;
    auto windows = ParseWindows(*reply);
    // Also catches a reply with fewer than seven fields, from which ParseWindows makes no window.
    if (windows.size() != 1) return std::nullopt;
    return windows[0];
}

std::uint64_t Desktop::Menu(WindowId window) const {
    auto reply = Request({"menu", std::to_string(window)});
    return reply && !reply->empty() ? ToNumber((*reply)[0]) : 0;
}

// Failure is -1 here because 0 is the proper count of an empty menu.
int Desktop::MenuItemCount(std::uint64_t menu) const {
    auto reply = Request({"menucount", std::to_string(menu)});
    return reply && !reply->empty() ? static_cast<int>(ToSigned((*reply)[0])) : -1;
}

std::optional<MenuItem> Desktop::MenuItemAt(std::uint64_t menu, int position) const {
    auto reply = Request({"menuitem", std::to_string(menu), std::to_string(position)});
    if (!reply || reply->size() != 4) return std::nullopt;
    MenuItem item;
    item.text = (*reply)[0].substr(0, 32);
    item.id = ToNumber((*reply)[1]);
    item.state = static_cast<unsigned>(ToNumber((*reply)[2]));
    item.submenu = ToNumber((*reply)[3]);
    return item;
}

// An empty optional means that no result came back, which keeps it apart from a message that
// returned 0.
std::optional<std::int64_t> Desktop::Send(WindowId window, unsigned message, std::uint64_t wparam,
                                          std::uint64_t lparam) const {
    auto reply = Request(
        {"send", std::to_string(window), std::to_string(message), std::to_string(wparam), std::to_string(lparam)});
    if (!reply || reply->empty()) return std::nullopt;
    return ToSigned((*reply)[0]);
}

// The capacity counts a final zero, as Windows text buffers do: 256 keeps at most 255 bytes, and 0
// sets no limit. It is applied here and not sent along.
std::optional<std::string> Desktop::SendForText(WindowId window, unsigned message, std::uint64_t wparam,
                                                size_t capacity) const {
    auto reply = Request({"sendtext", std::to_string(window), std::to_string(message), std::to_string(wparam)});
    if (!reply || reply->empty()) return std::nullopt;
    std::string text = (*reply)[0];
    if (capacity > 0 && text.size() > capacity - 1) text.resize(capacity - 1);
    return text;
}

// Success is judged by the "ok" alone, since the reply need not carry any value.
bool Desktop::Post(WindowId window, unsigned message, std::uint64_t wparam, std::uint64_t lparam) const {
    return Request({"post", std::to_string(window), std::to_string(message), std::to_string(wparam),
                    std::to_string(lparam)})
        .has_value();
}

RemoteAddress Desktop::Allocate(size_t size) const {
    auto reply = Request({"alloc", std::to_string(size)});
    return reply && !reply->empty() ? ToNumber((*reply)[0]) : 0;
}

// The bytes travel as hexadecimal text. The count reported back must equal the full length, so a
// partial write is a failure.
bool Desktop::WriteMemory(RemoteAddress address, const std::string& bytes) const {
    auto reply = Request({"write", std::to_string(address), ToHex(bytes)});
    return reply && !reply->empty() && ToNumber((*reply)[0]) == bytes.size();
}

std::optional<std::string> Desktop::ReadMemory(RemoteAddress address, size_t size) const {
    auto reply = Request({"read", std::to_string(address), std::to_string(size)});
    std::string bytes;
    // A reply that does not decode or has another length than requested is refused, so callers get
    // the full size or nothing.
    if (!reply || reply->empty() || !FromHex((*reply)[0], bytes) || bytes.size() != size) return std::nullopt;
    return bytes;
}

void Desktop::Free(RemoteAddress address) const {
    if (address != 0) Request({"free", std::to_string(address)});
}

// A failed allocation leaves the address at 0, which Free ignores, so the destructor needs no test
// of its own.
RemoteBuffer::RemoteBuffer(const Desktop& desktop, size_t size) : desktop_(desktop), address_(desktop.Allocate(size)) {}

RemoteBuffer::~RemoteBuffer() {
    desktop_.Free(address_);
}

}  // namespace native_ui
