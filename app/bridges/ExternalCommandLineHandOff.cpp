#include "app/bridges/ExternalCommandLineHandOff.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/bridges/ExternalCommandLine.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/SingleInstance.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"
#include "bridgecommon/HandoffAnswer.h"
#include "platform/AnsiCodePage.h"
#include "platform/CommandLine.h"
#include "platform/SystemTicks.h"
#include "platform/WindowMessages.h"

namespace {

bool ReadHandOverFile(uint32_t tick, std::string& path) {
    std::string file = BridgeRequestFileName(tick);
    if (file.empty() || GetFileSize32(file.c_str()) > kPendingBridgeInputSize) return false;
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(file.c_str(), &block, &size)) return false;
    path.assign(block, strnlen(block, static_cast<size_t>(size)));
    TrackedFree(&block);
    return true;
}

// Whether a word of the arguments begins with '-', as every option of a
// request does.
bool HoldsAnOption(const std::string& arguments) {
    std::vector<std::string> words = mivra::platform::SplitWindowsCommandLine("Mivra.exe " + arguments);
    for (size_t i = 1; i < words.size(); ++i)
        if (!words[i].empty() && words[i][0] == '-') return true;
    return false;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The request of the given bytes.  UTF-8 is read as it is.  Other bytes (a
// Linux file name need not be UTF-8) are read first as themselves, and that
// reading is taken when its path exists as given; else as Windows-1252 text,
// whose reading is taken when it is a request (an archive that is missing is
// told by the import, as for any request).  A request that neither reading
// can take is refused, naming its path.
torvane::TExternalCommandLine ParseGivenRequest(const std::string& given) {
    if (IsValidUtf8(given.c_str())) return torvane::TExternalCommandLine::Parse(given);
    std::vector<std::string> words = mivra::platform::SplitWindowsCommandLine("Mivra.exe " + given);
    words.erase(words.begin());
    torvane::TExternalCommandLine asGiven = torvane::TExternalCommandLine::ParseArguments(words);
    if (asGiven.Valid && Exists(asGiven.InputPath)) return asGiven;
    std::string text;
    torvane::TExternalCommandLine asText;
    if (mivra::platform::RequestBytesToUtf8(given, text)) {
        asText = torvane::TExternalCommandLine::Parse(text);
        if (asText.Valid) return asText;
    }
    // Named as the Windows-1252 reading shows it, where there is one.
    torvane::TExternalCommandLine refused = asText.Kind != torvane::ExternalRequestKind::kNone ? asText : asGiven;
    if (refused.Kind != torvane::ExternalRequestKind::kNone && !refused.InputPath.empty()) {
        refused.Valid = false;
        refused.Error = "The ODB++ input does not exist: " + refused.InputPath;
    }
    return refused;
}

// Logs the refusal, keeps its reason for the window to tell the user, and
// answers the sender that waits for it.
void Refuse(const std::string& reason, const std::string& replyTo) {
    DebugPrintf("Bridge request refused: %s\r\n", reason.c_str());
    PendingBridge().refusal = "The design tool's request was refused: " + reason;
    AnswerBridgeRequest(replyTo, bridge_handoff::AnswerKind::Refused, reason);
}

// A request that this start took but could not pass on to the running
// window: its sender learns that it is lost.
void NotForwarded(const std::string& reason) {
    DebugPrintf("Bridge hand-over not passed on: %s\r\n", reason.c_str());
    AnswerPendingBridgeRequest(bridge_handoff::AnswerKind::Refused, reason);
}

}  // namespace

bool HandOffExternalCommandLine(const char* text, bool forward) {
    if (!text) return false;
    std::string request(text);
    if (request.size() > kExternalCommandLineMaxBytes) {
        DebugPrintf("Bridge request of %zu bytes refused: longer than %zu bytes\r\n", request.size(),
                    kExternalCommandLineMaxBytes);
        return false;
    }
    torvane::TExternalCommandLine parsed = ParseGivenRequest(request);
    if (!parsed.Valid || parsed.Kind == torvane::ExternalRequestKind::kNone) {
        // A start without options (none, or only open="file") carries no
        // request; nothing to tell.
        if (HoldsAnOption(request)) Refuse(parsed.Error, parsed.ReplyTo);
        return false;
    }
    const uint32_t tick = mivra::platform::SystemTickCount();
    try {
        SetPendingBridgeRequest(parsed, tick);
    } catch (const EConvertError& error) {
        Refuse(error.what(), parsed.ReplyTo);
        return false;
    }
    if (!forward) {
        WriteBridgeRequest(tick, parsed);
        AnswerBridgeRequest(parsed.ReplyTo, bridge_handoff::AnswerKind::Received, "");
        return true;
    }
    std::string window = FindRunningMainWindow();
    if (window.empty()) {
        NotForwarded("Mivra runs, but without a window that takes requests.");
        return true;
    }
    std::string file = BridgeRequestFileName(tick);
    const std::string& path = PendingBridge().input;
    if (file.empty() || !WriteWholeFile(file.c_str(), path.c_str(), static_cast<int>(path.size() + 1))) {
        NotForwarded("The request could not be written to Mivra's work folder.");
        return true;
    }
    WriteBridgeRequest(tick, parsed);
    // From here the running window answers.
    if (!mivra::platform::PostWindowMessage(window, UM_OPEN_BRIDGE_HANDOFF, 0, tick))
        NotForwarded("The running window did not take '" + file + "'.");
    else
        PendingBridge().replyTo.clear();
    return true;
}

bool TakeHandedOverBridgeRequest(uint32_t tick) {
    BridgeRequestRecord record;
    const bool described = ReadBridgeRequest(record) && record.tick == tick;
    // Only the record of this tick names the sender of this hand-over.
    const std::string replyTo = record.tick == tick ? record.reply : std::string();
    std::string path;
    struct stat st {};
    if (!ReadHandOverFile(tick, path) || path.empty() || path.size() >= static_cast<size_t>(kPendingBridgeInputSize) ||
        stat(path.c_str(), &st) != 0) {
        DebugPrintf("Bridge hand-over %X: no usable request\r\n", tick);
        AnswerBridgeRequest(replyTo, bridge_handoff::AnswerKind::Refused,
                            "The handed-over request names no file or folder that exists.");
        return false;
    }
    torvane::TExternalCommandLine request;
    request.InputPath = path;
    request.ReplyTo = replyTo;
    if (described) {
        request.BridgeName = record.name;
        request.BridgeVersion = record.version;
        request.SpaceGiven = record.clearanceMm > 0;
        request.SpaceMm = record.clearanceMm;
    }
    try {
        SetPendingBridgeRequest(request, tick);
    } catch (const EConvertError& error) {
        DebugPrintf("Bridge hand-over %X refused: %s\r\n", tick, error.what());
        AnswerBridgeRequest(replyTo, bridge_handoff::AnswerKind::Refused, error.what());
        return false;
    }
    AnswerBridgeRequest(replyTo, bridge_handoff::AnswerKind::Received, "");
    return true;
}
