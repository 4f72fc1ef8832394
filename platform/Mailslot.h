#pragma once
// Mailslots: one-way message channels with a name.  Each message keeps its
// boundaries and is at most the size the receiver chose when it created the
// slot.  Only the same user can write to a slot.  A slot lives at
// <runtime folder>/mailslots/<name> as a Unix datagram socket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivra::platform {

// Path of the socket that stands for the named slot (empty when the runtime
// folder is unusable or the name is not a plain file name).
std::string MailslotPath(const std::string& name);

// Sends one message to an existing slot.  False when no slot of that name
// exists (nobody listens), the name is invalid, or the message was refused.
bool MailslotWrite(const std::string& name, const void* data, size_t size);

// The receiving end: creates the slot and reads its messages.
class MailslotServer {
public:
    MailslotServer() = default;
    ~MailslotServer();
    MailslotServer(const MailslotServer&) = delete;
    MailslotServer& operator=(const MailslotServer&) = delete;

    // Creates the slot; false when it exists and is in use, or on failure.
    bool Create(const std::string& name, size_t maxMessageSize);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits up to timeoutMs (0: do not wait, negative: forever) for one
    // message; nothing when none arrived.
    std::optional<std::vector<uint8_t>> Read(int timeoutMs);

    // Number of messages waiting without blocking (0 or 1 is enough for polls).
    bool HasMessage();

private:
    int fd_ = -1;
    size_t maxMessageSize_ = 0;
    std::string path_;
};

}  // namespace mivra::platform
