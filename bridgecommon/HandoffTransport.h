#pragma once
// Delivery of one hand-over request to a running Mivra: the mailslot that the
// instance announces ("Torvane.ODBpp." + its process id in decimal), and the
// check whether the process behind that name really is the configured
// program, run by the same user in the same session.  Only such a process is
// given the right to take the foreground; the write itself does not depend on
// the check (the mailslot lets only the same user write).
//
// A request travels as one message in the ANSI code page (a request that is
// not UTF-8 as its own bytes), without a terminating zero, 1 to 32,767
// bytes.  Texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bridge_handoff {

inline constexpr std::string_view kMailslotPrefix = "Torvane.ODBpp.";
inline constexpr size_t kMaxRequestBytes = 32767;

// Whether the name is the prefix followed by one or more decimal digits.
bool IsBridgeMailslotName(std::string_view name);

// The process id that the name carries; 0 for a name without the prefix,
// with nothing or anything but digits after it, with a value above 32 bits,
// and for 4,294,967,295 itself.
uint32_t MailslotProcessId(std::string_view name);

// An open handle on another process: it stays bound to the process it was
// opened for, even when the id is used again after its end.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Opens the process to wait on it and to query it; an empty handle when
    // it does not exist (or no longer runs) or cannot be opened.
    static ProcessHandle Open(uint32_t pid);

    bool IsOpen() const { return fd_ >= 0; }
    uint32_t ProcessId() const { return pid_; }
    // Whether the process still runs (a wait of no time times out).
    bool IsRunning() const;
    // Waits up to timeoutMs for the process to end; true when it has ended.
    bool WaitForEnd(int timeoutMs) const;
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    uint32_t pid_ = 0;
};

// The user identity of a process in security-identifier form
// ("S-1-22-1-" + its real user id); false when it cannot be read.
bool TokenUserSid(const ProcessHandle& process, std::string& sid);

// Whether the open process is the one named by pid, still runs, belongs to
// the current session and user, and runs the configured executable (the
// same file: device and inode of its image equal those of the path).
bool IsRunningTarget(const ProcessHandle& process, uint32_t pid, const std::string& executable);

// Grants the process the right to take the foreground.  Linux desktops have
// no such grant between processes; kept so the road reads as on Windows.
void AllowSetForegroundWindow(uint32_t pid);

// Writes the request as one message to the named mailslot: UTF-8 text in the
// ANSI code page, other bytes as they are.  False for an invalid name, an
// empty request, a text with a character that the ANSI code page lacks, a
// message of more than 32,767 bytes, a mailslot that does not exist, and a
// write that did not take every byte.
bool WriteMailslot(std::string_view name, std::string_view request);

// Checks the process behind the name (granting it the foreground when it is
// the target), then writes the request whatever the check said.  Returns
// whether the write was accepted.
bool SendToRunningTarget(std::string_view name, std::string_view request, const std::string& executable);

// Whether the process that the mailslot name carries runs the configured
// executable (IsRunningTarget on a handle opened for it).
bool IsTargetRunning(std::string_view name, const std::string& executable);

}  // namespace bridge_handoff
