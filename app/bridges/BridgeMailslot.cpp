/*
 * Owns this process's mailslot and turns the messages waiting in it into external command lines.
 * CreateBridgeMailslot closes the previous slot before making a new one, and PollBridgeMailslot
 * checks each message before handing it on. Slot and name go together: the name is set only once
 * the slot exists and is emptied when it closes.
 */
#include "app/bridges/BridgeMailslot.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/core/DebugLog.h"
#include "platform/Mailslot.h"

namespace {

mivra::platform::MailslotServer slot;
std::string slotName;

}  // namespace

bool CreateBridgeMailslot() {
    CloseBridgeMailslot();
    // Killed programs leave the sockets of their slots: Mivra's own and the
    // bridges' reply slots.
    mivra::platform::RemoveDeadMailslots("Torvane.ODBpp.");
    std::string name = "Torvane.ODBpp." + std::to_string(static_cast<unsigned long>(getpid()));
    if (!slot.Create(name, kBridgeMailslotMaxMessage, kBridgeMailslotHeldMessages)) {
        DebugPrintf("Bridge mailslot '%s' not made\r\n", name.c_str());
        return false;
    }
    slotName = name;
    return true;
}

void CloseBridgeMailslot() {
    slot.Close();
    slotName.clear();
}

const std::string& BridgeMailslotName() {
    return slotName;
}

void PollBridgeMailslot() {
    if (!slot.IsOpen()) return;
    for (int i = 0; i < kBridgeMessagesPerPoll; ++i) {
        long size = slot.PeekMessageSize();
        // A negative size ends the poll quietly; zero is treated as a bad announcement below.
        if (size < 0) return;
        if (size == 0 || static_cast<size_t>(size) > kBridgeMailslotMaxMessage) {
            DebugPrintf("Bridge mailslot: a message of %ld bytes, the slot is made anew\r\n", size);
            CreateBridgeMailslot();
            return;
        }
        auto message = slot.TakeMessage(static_cast<size_t>(size) + 1);
        // A dropped message still uses up one of the poll's 16 turns, so a single call stays
        // bounded.
        if (!message || message->length != static_cast<size_t>(size)) continue;
        if (!message->sameUser) {
            DebugPrintf("Bridge mailslot: a message from another user dropped\r\n");
            continue;
        }
        // The text is passed on through c_str(), where a NUL byte inside would cut it short
        // unnoticed.
        if (std::memchr(message->bytes.data(), 0, message->bytes.size())) continue;
        // The request as its bytes: its path may be a file name that is not
        // UTF-8 (HandOffExternalCommandLine reads it).
        const std::string given(reinterpret_cast<const char*>(message->bytes.data()), message->bytes.size());
        HandOffExternalCommandLine(given.c_str(), false);
    }
}
