#pragma once
// The bridge mailslot: the per-process slot "Torvane.ODBpp.<pid>" to which a
// design tool's exporter writes its request when Mivra runs.  One request
// text per message, 1 to 32,767 bytes, no NUL byte inside, read as
// HandOffExternalCommandLine reads a request's bytes.  The slot is private to the
// user, and a message that another user sent is dropped all the same.
// GUI thread only.

#include <cstddef>
#include <string>

constexpr size_t kBridgeMailslotMaxMessage = 32767;
constexpr int kBridgeMessagesPerPoll = 16;
// Messages the slot holds in memory between polls.
constexpr size_t kBridgeMailslotHeldMessages = 256;

// Makes the slot anew (closing the previous one, whose waiting messages are
// lost); false, with an empty name, when it cannot be made.
bool CreateBridgeMailslot();
// Closes the slot and empties the name.
void CloseBridgeMailslot();
// The slot's name, empty while there is none.
const std::string& BridgeMailslotName();

// Takes at most 16 waiting messages, each through HandOffExternalCommandLine
// (not forwarded).  A message announced as empty or longer than 32,767
// bytes makes the slot anew (the waiting messages are lost) and ends the
// poll.  A message that cannot be read whole, holds a NUL byte, comes from
// another user or is refused is dropped (the log tells why).  Never waits.
void PollBridgeMailslot();
