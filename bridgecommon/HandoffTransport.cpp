/*
 * Turns a mailslot name into a process, checks that process, and writes requests to the slot. The
 * id parsed from the name is opened as a pidfd, and the /proc reads, which go by number, are tied
 * to that descriptor by asking afterwards whether its process still runs. SendToRunningTarget runs
 * this check and then WriteMailslot, which converts UTF-8 to single bytes; the result of the check
 * does not hold back the write.
 */
#include "bridgecommon/HandoffTransport.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>

#include "platform/AnsiCodePage.h"
#include "platform/Mailslot.h"
#include "platform/ProcessInventory.h"

namespace bridge_handoff {

namespace {

// The next code point of UTF-8 text, or nothing at a malformed sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // Leads 80 to BF are continuation bytes, and C0 and C1 could begin nothing but overlong forms,
    // so they get length 0 and are refused.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
    // The mask keeps the lead's payload bits, and each further byte adds six. For E2 82 AC the
    // lead gives 2, then 0x82, then 0x20AC, the euro sign.
    char32_t codePoint = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
        codePoint = (codePoint << 6) | (byte(at + k) & 0x3F);
    }
    // Indexed by sequence length: a smaller value was written with more bytes than it needs, as E0
    // 80 80 for 0, and is refused.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    at += length;
    return codePoint;
}

// The request in the ANSI code page; false when a character has no exact
// form there (no best-fit substitutes) or the text is not valid UTF-8.
bool ToAnsi(std::string_view text, std::string& bytes) {
    bytes.clear();
    for (size_t at = 0; at < text.size();) {
        std::optional<char32_t> codePoint = NextCodePoint(text, at);
        if (!codePoint) return false;
        int ansi = mivra::platform::CodePointToWindows1252(*codePoint);
        if (ansi < 0) return false;
        bytes += static_cast<char>(ansi);
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();)
        if (!NextCodePoint(text, at)) return false;
    return true;
}

// A number from a /proc file of the process (its first word).
std::optional<uint64_t> ReadProcNumber(uint32_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// The login session of a process; where the system keeps none, every process
// of the machine counts as one session.
std::optional<uint64_t> SessionOf(uint32_t pid) {
    if (access(("/proc/" + std::to_string(pid) + "/sessionid").c_str(), F_OK) != 0) return 0;
    return ReadProcNumber(pid, "sessionid");
}

int OpenPidDescriptor(uint32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    // Looks to the caller like a failed system call, so Open returns an empty handle and
    // IsRunningTarget is false for it.
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0) close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_), pid_(other.pid_) {
    // Emptying the source leaves one owner; otherwise both destructors would close the same
    // descriptor.
    other.fd_ = -1;
    other.pid_ = 0;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        pid_ = other.pid_;
        other.fd_ = -1;
        other.pid_ = 0;
    }
    return *this;
}

ProcessHandle ProcessHandle::Open(uint32_t pid) {
    ProcessHandle handle;
    // An id above 0x7FFFFFFF would turn negative as a pid_t.
    if (pid == 0 || pid > 0x7FFFFFFFu) return handle;
    int fd = OpenPidDescriptor(pid);
    if (fd < 0) return handle;
    handle.fd_ = fd;
    handle.pid_ = pid;
    return handle;
}

bool ProcessHandle::IsRunning() const {
    return IsOpen() && !WaitForEnd(0);
}

bool ProcessHandle::WaitForEnd(int timeoutMs) const {
    if (!IsOpen()) return true;
    // A pidfd becomes readable when its process ends, so a timeout of 0 asks without blocking. A
    // signal restarts the poll with the whole timeout.
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool IsBridgeMailslotName(std::string_view name) {
    if (name.size() <= kMailslotPrefix.size() || name.substr(0, kMailslotPrefix.size()) != kMailslotPrefix)
        return false;
    for (char c : name.substr(kMailslotPrefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

uint32_t MailslotProcessId(std::string_view name) {
    if (!IsBridgeMailslotName(name)) return 0;
    uint64_t value = 0;
    for (char c : name.substr(kMailslotPrefix.size())) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so value is below 2^32 before the next multiplication and
        // cannot overflow 64 bits. "Torvane.ODBpp.4711" gives 4711; 4294967296 gives 0.
        if (value > 0xFFFFFFFFu) return 0;
    }
    return value == 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

bool TokenUserSid(const ProcessHandle& process, std::string& sid) {
    sid.clear();
    if (!process.IsOpen()) return false;
    std::optional<mivra::platform::ProcessInfo> info = mivra::platform::ReadProcess(process.ProcessId());
    // The handle must still name the process that was read.
    if (!info || !process.IsRunning()) return false;
    sid = "S-1-22-1-" + std::to_string(info->uid);
    return true;
}

bool IsRunningTarget(const ProcessHandle& process, uint32_t pid, const std::string& executable) {
    if (!process.IsOpen() || process.ProcessId() != pid) return false;
    if (!process.IsRunning()) return false;

    std::optional<uint64_t> ownSession = SessionOf(static_cast<uint32_t>(getpid()));
    std::optional<uint64_t> targetSession = SessionOf(pid);
    if (!ownSession || !targetSession || *ownSession != *targetSession) return false;

    std::optional<mivra::platform::ProcessInfo> info = mivra::platform::ReadProcess(pid);
    std::optional<mivra::platform::FileIdentity> configured = mivra::platform::FileIdentityOf(executable);
    // Compares file identities rather than path strings, so another spelling of the path still
    // matches. An image or configured path that cannot be identified counts as no match.
    if (!info || !info->executable || !configured || *info->executable != *configured) return false;

    std::string ownSid = "S-1-22-1-" + std::to_string(getuid());
    std::string targetSid;
    // Keep this last: it asks again whether the handle's process runs, which shows that the
    // session and image read above by number belonged to it and not to a later process with the
    // same id.
    if (!TokenUserSid(process, targetSid)) return false;
    return ownSid == targetSid;
}

void AllowSetForegroundWindow(uint32_t /*pid*/) {}

bool WriteMailslot(std::string_view name, std::string_view request) {
    if (!IsBridgeMailslotName(name) || request.empty()) return false;
    std::string bytes;
    // A request that is not UTF-8 carries a path's own bytes (a Linux file
    // name need not be text): it goes as it is, and Mivra takes the path as
    // those bytes when it exists so.
    if (!IsUtf8(request))
        bytes = std::string(request);
    else if (!ToAnsi(request, bytes))
        return false;
    // The limit applies to the converted bytes: 20,000 two-byte characters such as "é" are 40,000
    // bytes of UTF-8 but 20,000 here, and fit.
    if (bytes.empty() || bytes.size() > kMaxRequestBytes) return false;
    return mivra::platform::MailslotWrite(std::string(name), bytes.data(), bytes.size());
}

bool IsTargetRunning(std::string_view name, const std::string& executable) {
    uint32_t pid = MailslotProcessId(name);
    return pid != 0 && IsRunningTarget(ProcessHandle::Open(pid), pid, executable);
}

bool SendToRunningTarget(std::string_view name, std::string_view request, const std::string& executable) {
    uint32_t pid = MailslotProcessId(name);
    // An id of 0 leaves the handle empty and the check fails, yet the write below is still tried
    // and judges the name itself.
    ProcessHandle process = pid != 0 ? ProcessHandle::Open(pid) : ProcessHandle();
    if (IsRunningTarget(process, pid, executable)) AllowSetForegroundWindow(pid);
    return WriteMailslot(name, request);
}

}  // namespace bridge_handoff
