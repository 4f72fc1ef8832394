#pragma once
// Mivra's answer to one hand-over request.  A bridge program that must know
// whether its job will be imported opens a reply slot (a mailslot of the
// user's runtime folder: only the same user can write to it) and names it in
// the request with the word -reply:<slot>.  Mivra answers once: "accepted"
// when the import of that request runs, else "refused: " and the reason
// (UTF-8).  A request without the word gets no answer, as from an older
// bridge.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Mailslot.h"

namespace bridge_handoff {

inline constexpr std::string_view kReplyOption = "-reply:";
inline constexpr std::string_view kReplySlotPrefix = "Torvane.ODBpp.Reply.";
inline constexpr std::string_view kAcceptedAnswer = "accepted";
inline constexpr std::string_view kRefusedAnswerPrefix = "refused: ";
// An answer longer than this is cut (its reason, at a character boundary).
inline constexpr size_t kMaxAnswerBytes = 2048;
// How long a bridge waits for the answer when no test shortens it: enough
// for a Mivra that is started with the request to open its window.
inline constexpr int kAnswerWaitMs = 60000;

// Whether the name is the reply prefix followed by 1 to 10 decimal digits.
bool IsReplySlotName(std::string_view name);

// Sends the answer to the named slot; false for a name that is no reply
// slot's or a slot that nobody holds open any more.
bool SendAnswer(std::string_view slot, bool accepted, std::string_view reason);

struct Answer {
    enum class Kind {
        Accepted,
        Refused,
        None,  // no answer within the wait, or no slot to receive it
    };
    Kind kind = Kind::None;
    std::string reason;  // Refused only
};

// The wait for one answer: kAnswerWaitMs, or MIVRA_TEST_HANDOFF_ANSWER_MS in
// a test build.
int AnswerWaitMs();

// The bridge's end: a slot named after this process.
class ReplySlot {
public:
    // Makes the slot; false when it cannot be made.
    bool Open();
    const std::string& Name() const { return name_; }
    // Waits up to timeoutMs for an answer of this user (another user's
    // message, or one that is no answer, is dropped).
    Answer Wait(int timeoutMs);

private:
    mivra::platform::MailslotServer server_;
    std::string name_;
};

}  // namespace bridge_handoff
