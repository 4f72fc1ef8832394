/*
 * Builds and receives the short text messages that tell a bridge what became of its request.
 * SendAnswer puts a prefix before the text and writes the message to a slot; on the other end
 * ReplySlot::Open has to succeed first, and Wait then sorts what arrives by the same prefixes.
 * Wait has two phases, each with its own deadline, and "received" moves it from the first to the
 * second.
 */
#include "bridgecommon/HandoffAnswer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/TestSeams.h"

namespace bridge_handoff {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the Mivra it waits for still runs.
constexpr int kProcessCheckMs = 200;

// The text cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    // The text is longer than the limit here, so text[end] exists. Bytes of the form 10xxxxxx
    // continue a character, and the cut moves left past them: "aé" is 61 C3 A9, and with limit 2
    // the cut falls on A9, end drops to 1 and "a" remains.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

int SeamOr(const char* name, int fallback) {
    if (const char* text = mivra::platform::TestSeamValue(name)) {
        // atoi gives 0 for text that is no number, so such a value, like zero or a negative one,
        // leaves the fallback in force.
        const int value = std::atoi(text);
        if (value > 0) return value;
    }
    return fallback;
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

bool IsReplySlotName(std::string_view name) {
    if (!StartsWith(name, kReplySlotPrefix)) return false;
    const std::string_view digits = name.substr(kReplySlotPrefix.size());
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

bool SendAnswer(std::string_view slot, AnswerKind kind, std::string_view text) {
    if (!IsReplySlotName(slot)) return false;
    std::string message;
    switch (kind) {
        case AnswerKind::Received:
            message = kReceivedAnswer;
            break;
        case AnswerKind::Imported:
            message = kImportedAnswerPrefix;
            break;
        case AnswerKind::Refused:
            message = kRefusedAnswerPrefix;
            break;
    }
    // The prefix counts toward the limit: "imported: " takes 10 of the 2048 bytes and leaves 2038
    // for the text.
    if (kind != AnswerKind::Received) message += CutAtCharacter(text, kMaxAnswerBytes - message.size());
    return mivra::platform::MailslotWrite(std::string(slot), message.data(), message.size());
}

int AnswerWaitMs() {
    return SeamOr("MIVRA_TEST_HANDOFF_ANSWER_MS", kAnswerWaitMs);
}

int ImportAnswerWaitMs() {
    return SeamOr("MIVRA_TEST_HANDOFF_IMPORT_MS", kImportAnswerWaitMs);
}

bool ReplySlot::Open() {
    // A killed bridge leaves its slot's socket; the next one clears them.
    mivra::platform::RemoveDeadMailslots(std::string(kReplySlotPrefix));
    const std::string name = std::string(kReplySlotPrefix) + std::to_string(static_cast<unsigned long>(getpid()));
    if (!server_.Create(name, kMaxAnswerBytes)) return false;
    // Set once the slot exists, so a failed first Open leaves Name() empty.
    name_ = name;
    return true;
}

Answer ReplySlot::Wait(ProcessHandle mivra) {
    Answer answer;
    // Before Mivra takes the request only the Mivra it was written to can be
    // watched; a program started with it may hand it to another and end.
    bool watching = mivra.IsOpen();
    int waitMs = AnswerWaitMs();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (server_.IsOpen()) {
        const int left = MillisecondsUntil(deadline);
        if (left == 0) break;
        if (watching && !mivra.IsRunning()) {
            answer.kind = Answer::Kind::Ended;
            return answer;
        }
        // Waits in slices of at most 200 ms so that the end of a watched process is noticed
        // between them; with 150 ms left the slice is 150.
        if (!server_.WaitForMessage(std::min(left, kProcessCheckMs))) continue;
        std::optional<mivra::platform::MailslotServer::Message> message = server_.TakeMessage(kMaxAnswerBytes);
        if (!message || !message->sameUser || message->length > kMaxAnswerBytes) continue;
        const std::string_view text(reinterpret_cast<const char*>(message->bytes.data()), message->bytes.size());
        if (text == kReceivedAnswer) {
            answer.taken = true;
            mivra = ProcessHandle::Open(message->senderPid);
            // A sender that is gone already ended before its import.
            if (message->senderPid != 0 && !mivra.IsOpen()) {
                answer.kind = Answer::Kind::Ended;
                return answer;
            }
            // A sender id of 0 gives an empty handle: no process is watched then, and the new
            // deadline still bounds the wait.
            watching = mivra.IsOpen();
            waitMs = ImportAnswerWaitMs();
            deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        } else if (StartsWith(text, kImportedAnswerPrefix)) {
            answer.kind = Answer::Kind::Imported;
            answer.text = std::string(text.substr(kImportedAnswerPrefix.size()));
            return answer;
        } else if (StartsWith(text, kRefusedAnswerPrefix)) {
            answer.kind = Answer::Kind::Refused;
            answer.text = std::string(text.substr(kRefusedAnswerPrefix.size()));
            return answer;
        }
    }
    // Reached when a deadline passes or the slot is not open. waitedMs is the set length of the
    // phase that ran out, by default 60000 before "received" and 900000 after it, not a measured
    // time.
    answer.kind = Answer::Kind::Late;
    answer.waitedMs = waitMs;
    return answer;
}

}  // namespace bridge_handoff
