#pragma once
// Mailslots: one-way message channels with a name.  Each message keeps its
// boundaries and is at most the size the receiver chose when it created the
// slot.  Only the same user can write to a slot: the socket is private to
// its user, and a receiver that takes messages with TakeMessage also learns
// from the kernel which user sent each one.  A slot lives at
// <runtime folder>/mailslots/<name> as a Unix datagram socket.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Removes the sockets of the slots whose names begin with `prefix` and that
// no receiver holds any more (a receiver that was killed leaves its socket);
// the number removed.
int RemoveDeadMailslots(const std::string& prefix);

// The receiving end: creates the slot and reads its messages.
class MailslotServer {
public:
    MailslotServer();
    ~MailslotServer();
    MailslotServer(const MailslotServer&) = delete;
    MailslotServer& operator=(const MailslotServer&) = delete;

    // Creates the slot; false when it exists and is in use, or on failure.
    // With `heldMessages`, a thread of the slot takes arriving messages
    // into memory, up to that many, as a mailslot holds what its writers
    // sent (the system queues only a few datagrams per socket);
    // PeekMessageSize and TakeMessage then serve that queue.
    bool Create(const std::string& name, size_t maxMessageSize, size_t heldMessages = 0);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits up to timeoutMs (0: do not wait, negative: forever) for one
    // message; nothing when none arrived.
    std::optional<std::vector<uint8_t>> Read(int timeoutMs);

    // Number of messages waiting without blocking (0 or 1 is enough for polls).
    bool HasMessage();

    // Waits up to timeoutMs for a message to arrive (a slot without a
    // holding thread); true when one waits.
    bool WaitForMessage(int timeoutMs);

    // The whole length of the next waiting message, without taking it or
    // waiting; -1 when none waits (a message may be empty: 0).
    long PeekMessageSize();

    struct Message {
        std::vector<uint8_t> bytes;  // at most the capacity asked for
        size_t length = 0;           // the message's whole length
        bool sameUser = false;       // sent by a process of this real user
        uint32_t senderPid = 0;      // the sending process, as the kernel names it
    };
    // Takes the next waiting message without waiting, whatever its size;
    // nothing when none waits or the receive failed.
    std::optional<Message> TakeMessage(size_t capacity);

private:
    struct Held;
    std::optional<Message> Receive(size_t capacity);
    void TakeWaitingIntoMemory();

    std::unique_ptr<Held> held_;
    int fd_ = -1;
    size_t maxMessageSize_ = 0;
    std::string path_;
};

}  // namespace mivra::platform
