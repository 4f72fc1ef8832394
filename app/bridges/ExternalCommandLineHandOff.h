#pragma once
// The command line that a design-tool bridge hands to Mivra.  Until the
// hand-over request can be read from it, the hand-off records what it was
// given (at most 1,551 bytes of valid UTF-8 and the second-instance flag) and
// reports that it holds no request.

#include <string>

constexpr size_t kExternalCommandLineMaxBytes = 1551;

// 1 when the arguments hold a valid hand-over request, else 0 (also for null
// arguments and arguments that are not valid UTF-8).
int HandOffExternalCommandLine(const char* arguments, bool secondInstance);

struct RecordedExternalCommandLine {
    bool recorded = false;
    bool secondInstance = false;
    std::string text;
};

// What the last hand-off recorded (GUI thread).
const RecordedExternalCommandLine& GetRecordedExternalCommandLine();
