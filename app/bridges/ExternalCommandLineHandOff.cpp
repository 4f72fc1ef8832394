#include "app/bridges/ExternalCommandLineHandOff.h"

#include "app/core/Utf8Text.h"

namespace {
RecordedExternalCommandLine recordedCommandLine;
}  // namespace

int HandOffExternalCommandLine(const char* arguments, bool secondInstance) {
    recordedCommandLine = RecordedExternalCommandLine{};
    if (!arguments || !IsValidUtf8(arguments)) return 0;
    std::string text(arguments);
    if (text.size() > kExternalCommandLineMaxBytes) {
        text.resize(kExternalCommandLineMaxBytes);
        // Never keep half a character.
        while (!text.empty() && !IsValidUtf8(text.c_str())) text.pop_back();
    }
    recordedCommandLine.recorded = true;
    recordedCommandLine.secondInstance = secondInstance;
    recordedCommandLine.text = std::move(text);
    return 0;
}

const RecordedExternalCommandLine& GetRecordedExternalCommandLine() {
    return recordedCommandLine;
}
