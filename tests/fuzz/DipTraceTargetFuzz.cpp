// The DipTrace hand-off reads BridgeTarget.ini (section AfterExport) with
// its own rules: any bytes must read, and the request built for a job must
// keep the DipTrace promises: the open option or nothing, both bridge words
// in front when the template lacks them, the clearance unless the template
// has one.  The guard file reader gets the same bytes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridgecommon/Handoff.h"
#include "bridgecommon/HandoffTransport.h"
#include "exporters/diptrace/DipTraceHandoff.h"
#include "exporters/diptrace/PendingGuard.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string TargetFuzzFolder() {
    static std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-diptrace-target");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

void Expect(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = TargetFuzzFolder() + "/BridgeTarget.ini";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    const bridge_handoff::Policy policy = diptrace_bridge::DipTracePolicy();
    bridge_handoff::Target target = bridge_handoff::ReadTarget(policy, file);
    const std::string job = "/home/u/.local/share/DipTraceOdbExport/Runs/{G}/ready/job.odb";
    const std::string request = bridge_handoff::BuildRequest(policy, target, job, "0.2032mm");
    Expect(request.find("-bridge:") != std::string::npos);
    Expect(request.find("-bridge-version:") != std::string::npos);
    Expect(bridge_handoff::HasOptionWord(request, "-space:"));
    Expect(bridge_handoff::MailslotProcessId(target.MailslotName) == 0 ||
           bridge_handoff::IsBridgeMailslotName(target.MailslotName));

    diptrace_bridge::PendingGuard guard;
    if (diptrace_bridge::ParsePendingGuard(std::string(reinterpret_cast<const char*>(data), size), guard)) {
        Expect(guard.Pid != 0 && guard.Stamp != 0 && !guard.Run.empty());
        Expect(guard.Run.find('\n') == std::string::npos);
        // What the writer writes, the reader reads back.
        diptrace_bridge::PendingGuard again;
        Expect(diptrace_bridge::ParsePendingGuard(diptrace_bridge::FormatPendingGuard(guard), again));
        Expect(again.Pid == guard.Pid && again.Stamp == guard.Stamp && again.Run == guard.Run);
    }
    return 0;
}
