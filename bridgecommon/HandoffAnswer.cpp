#include "bridgecommon/HandoffAnswer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/TestSeams.h"

namespace bridge_handoff {

namespace {

// The text cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

Answer ReadAnswer(std::string_view text) {
    Answer answer;
    if (text == kAcceptedAnswer) {
        answer.kind = Answer::Kind::Accepted;
    } else if (text.substr(0, kRefusedAnswerPrefix.size()) == kRefusedAnswerPrefix) {
        answer.kind = Answer::Kind::Refused;
        answer.reason = std::string(text.substr(kRefusedAnswerPrefix.size()));
    }
    return answer;
}

}  // namespace

bool IsReplySlotName(std::string_view name) {
    if (name.substr(0, kReplySlotPrefix.size()) != kReplySlotPrefix) return false;
    const std::string_view digits = name.substr(kReplySlotPrefix.size());
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

bool SendAnswer(std::string_view slot, bool accepted, std::string_view reason) {
    if (!IsReplySlotName(slot)) return false;
    std::string text(accepted ? kAcceptedAnswer : kRefusedAnswerPrefix);
    if (!accepted) text += CutAtCharacter(reason, kMaxAnswerBytes - kRefusedAnswerPrefix.size());
    return mivra::platform::MailslotWrite(std::string(slot), text.data(), text.size());
}

int AnswerWaitMs() {
    if (const char* text = mivra::platform::TestSeamValue("MIVRA_TEST_HANDOFF_ANSWER_MS")) {
        const int value = std::atoi(text);
        if (value > 0) return value;
    }
    return kAnswerWaitMs;
}

bool ReplySlot::Open() {
    const std::string name = std::string(kReplySlotPrefix) + std::to_string(static_cast<unsigned long>(getpid()));
    if (!server_.Create(name, kMaxAnswerBytes)) return false;
    name_ = name;
    return true;
}

Answer ReplySlot::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (server_.IsOpen()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !server_.WaitForMessage(static_cast<int>(left.count()))) break;
        std::optional<mivra::platform::MailslotServer::Message> message = server_.TakeMessage(kMaxAnswerBytes);
        if (!message || !message->sameUser || message->length > kMaxAnswerBytes) continue;
        Answer answer =
            ReadAnswer(std::string_view(reinterpret_cast<const char*>(message->bytes.data()), message->bytes.size()));
        if (answer.kind != Answer::Kind::None) return answer;
    }
    return {};
}

}  // namespace bridge_handoff
