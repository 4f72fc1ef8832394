// Bridge requests come from other programs: a request line of any bytes
// must parse to a consistent record, its words must survive a quote-join,
// and any bytes in a hand-over file must be taken or refused cleanly.
// The first input byte picks the road.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/bridges/ExternalCommandLine.h"
#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/PathParts.h"
#include "platform/CommandLine.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// A private program folder, so the work folder and the settings file of
// the hand-over road lie in a temporary tree.
void PrepareFolders() {
    static bool done = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-bridge");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        std::string root = name;
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        std::string program = root + "/program";
        if (mkdir(program.c_str(), 0700) != 0) std::abort();
        SetProgramFolderForTesting(program);
        return true;
    }();
    (void)done;
}

void RequestLine(const std::string& text) {
    torvane::TExternalCommandLine r = torvane::TExternalCommandLine::Parse(text);
    Check(r.Valid == r.Error.empty());
    Check(!r.Valid ||
          (r.Kind == torvane::ExternalRequestKind::kOpen || r.Kind == torvane::ExternalRequestKind::kImport));
    Check(!r.Valid || !r.InputPath.empty());
    Check(!r.SpaceGiven || !r.Valid || r.SpaceMm > 0);
    std::vector<std::string> words = mivra::platform::SplitWindowsCommandLine("Mivra.exe " + text);
    words.erase(words.begin());
    std::vector<std::string> again =
        mivra::platform::SplitWindowsCommandLine("Mivra.exe " + mivra::platform::QuoteJoinWindows(words));
    again.erase(again.begin());
    Check(again == words);
    double mm = 0;
    if (torvane::ParseSpaceValue(text, mm)) Check(mm > 0);
}

void HandOverFile(const uint8_t* data, size_t size) {
    PrepareFolders();
    const uint32_t tick = 0xF022;
    std::string file = BridgeRequestFileName(tick);
    Check(!file.empty());
    FILE* out = std::fopen(file.c_str(), "wb");
    Check(out != nullptr);
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    ResetPendingBridgeForTesting();
    bool taken = TakeHandedOverBridgeRequest(tick);
    Check(taken == PendingBridge().pending);
    Check(!taken || (!PendingBridge().input.empty() &&
                     PendingBridge().input.size() < static_cast<size_t>(kPendingBridgeInputSize)));
    unlink(file.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        HandOverFile(data + 1, size - 1);
    else
        RequestLine(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
