#pragma once
// The bridge mailslot of a Mivra that a test started: its name, once the
// running program has opened it.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/kicadexport/StandinProcess.h"

namespace exporttomivra_test {

// The name of the bridge mailslot that the running Mivra opened, empty when
// none appeared within the time limit.
inline std::string WaitForBridgeMailslot(const std::filesystem::path& runtime, int timeoutMs) {
    std::string found;
    kicadexport_test::StandinProcess::WaitForPath(runtime / "mailslots", timeoutMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime / "mailslots", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Torvane.ODBpp.", 0) == 0) found = name;
        }
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

}  // namespace exporttomivra_test
