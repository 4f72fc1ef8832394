#pragma once
// Mivra's answers to one hand-over request.  A bridge program that must know
// whether its job was imported opens a reply slot (a mailslot of the user's
// runtime folder: only the same user can write to it) and names it in the
// request with the word -reply:<slot>.  Mivra answers "received" once the
// request waits in its queue, and once more when the request is done with:
// "imported: " and what the import brought in (its items and layers), or
// "refused: " and the reason (UTF-8): a request Mivra does not take, a job
// it cannot read, an import that brought in nothing, a Mivra that closes
// before the import.  A request without the word gets no answer, as from an
// older bridge.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridgecommon/HandoffTransport.h"
#include "platform/Mailslot.h"

namespace bridge_handoff {

inline constexpr std::string_view kReplyOption = "-reply:";
inline constexpr std::string_view kReplySlotPrefix = "Torvane.ODBpp.Reply.";
inline constexpr std::string_view kReceivedAnswer = "received";
inline constexpr std::string_view kImportedAnswerPrefix = "imported: ";
inline constexpr std::string_view kRefusedAnswerPrefix = "refused: ";
// An answer longer than this is cut (its text, at a character boundary).
inline constexpr size_t kMaxAnswerBytes = 2048;
// How long a bridge waits for Mivra to take the request when no test
// shortens it: enough for a Mivra that is started with the request to open
// its window.
inline constexpr int kAnswerWaitMs = 60000;
// How long a bridge waits, once Mivra took the request, for the end of its
// import (requests before it in the queue included), while that Mivra runs.
inline constexpr int kImportAnswerWaitMs = 15 * 60 * 1000;

// Whether the name is the reply prefix followed by 1 to 10 decimal digits.
bool IsReplySlotName(std::string_view name);

enum class AnswerKind {
    Received,  // the request waits in Mivra's queue
    Imported,  // the import ran; the text tells what it brought in
    Refused,   // not imported; the text tells why
};

// Sends the answer to the named slot; false for a name that is no reply
// slot's or a slot that nobody holds open any more.
bool SendAnswer(std::string_view slot, AnswerKind kind, std::string_view text);

// How the wait for Mivra's answer ended.
struct Answer {
    enum class Kind {
        Imported,
        Refused,
        Late,   // no answer within the wait (or no slot to receive it)
        Ended,  // the Mivra that had the request ended before it answered
    };
    Kind kind = Kind::Late;
    std::string text;    // Imported: what came in; Refused: why
    bool taken = false;  // Mivra said it had the request
    int waitedMs = 0;    // the wait that ran out (Late)
};

// The wait for Mivra to take a request: kAnswerWaitMs, or
// MIVRA_TEST_HANDOFF_ANSWER_MS in a test build.
int AnswerWaitMs();
// The wait for the import once Mivra took the request: kImportAnswerWaitMs,
// or MIVRA_TEST_HANDOFF_IMPORT_MS in a test build.
int ImportAnswerWaitMs();

// The bridge's end: a slot named after this process.
class ReplySlot {
public:
    // Makes the slot, after removing the slots that ended bridge processes
    // left; false when it cannot be made.
    bool Open();
    const std::string& Name() const { return name_; }
    // Waits for Mivra's last answer: up to AnswerWaitMs for it to take the
    // request, then up to ImportAnswerWaitMs for the import.  `mivra` is
    // the Mivra the request was written to (an empty handle when it is not
    // known, as for a program started with it); once Mivra said it has the
    // request, the process that said so is the one watched.  A message of
    // another user, or one that is no answer, is dropped.
    Answer Wait(ProcessHandle mivra);

private:
    mivra::platform::MailslotServer server_;
    std::string name_;
};

}  // namespace bridge_handoff
