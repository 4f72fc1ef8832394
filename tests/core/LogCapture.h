#pragma once
// Collects what the program writes to the debug log during a test: a
// receiver on the mailslot "MVKALRAS" of the test's private runtime folder.
// Create it after the TestEnvironment.

#include <string>

#include "app/core/DebugLog.h"
#include "platform/Mailslot.h"

namespace mivra::test {

class LogCapture {
public:
    LogCapture() {
        server_.Create(kDebugMailslotName, kDebugPieceSize);
        ResetDebugLogMuteForTesting();
    }

    // Everything received so far.
    const std::string& Text() {
        while (auto message = server_.Read(0)) text_.append(message->begin(), message->end());
        return text_;
    }

    bool Contains(const std::string& line) { return Text().find(line) != std::string::npos; }

    size_t Count(const std::string& line) {
        const std::string& text = Text();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
        return count;
    }

    void Clear() {
        Text();
        text_.clear();
    }

private:
    mivra::platform::MailslotServer server_;
    std::string text_;
};

}  // namespace mivra::test
