// Target settings files are written by Mivra but lie in the user's folder,
// where anything may change them: any bytes must read under every section
// rule, and the request built from them must keep its promises.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridgecommon/Handoff.h"
#include "bridgecommon/HandoffTransport.h"
#include "platform/CommandLine.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string FuzzFolder() {
    static std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-handoff");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = FuzzFolder() + "/BridgeTarget.ini";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    using namespace bridge_handoff;
    for (SectionRule rule :
         {SectionRule::AfterExportElseTarget, SectionRule::TargetThenAfterExport, SectionRule::AfterExportOnly}) {
        Policy policy;
        policy.bridgeName = "CADSTAR";
        policy.bridgeVersion = "0.1.1";
        policy.sections = rule;
        Target target = ReadTarget(policy, file);
        // The request always carries both bridge words and the clearance
        // unless the template brings its own.
        std::string request = BuildRequest(policy, target, "/exports/job dir/board.zip", "0.2mm");
        Check(HasOptionWord(request, "-bridge:"));
        Check(HasOptionWord(request, "-bridge-version:"));
        Check(HasOptionWord(request, "-space:"));
        // Splitting never fails and never yields more words than bytes.
        Check(mivra::platform::SplitWindowsCommandLine("bridge " + request).size() <= request.size() + 1);
        // The mailslot name decides the process id alone.
        uint32_t pid = MailslotProcessId(target.MailslotName);
        Check(pid == 0 || IsBridgeMailslotName(target.MailslotName));
    }
    return 0;
}
