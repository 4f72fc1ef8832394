#pragma once
// The activation marker "Installed.ini" of the CADSTAR data folder (one of
// two exact 21-byte texts, or no file), what an install or removal records
// about itself before it changes anything, and the reader, writer and guard
// that bind the configuration commit to one CADSTAR instance.  Failures
// throw std::runtime_error with a fixed sentence.

#include <optional>
#include <string>

#include "setup/cadstar/HostDiscovery.h"
#include "setup/cadstar/NativeCommit.h"

namespace cadstar_setup {

constexpr const char* kMarkerEnabled = "[Bridge]\r\nEnabled=1\r\n";
constexpr const char* kMarkerDisabled = "[Bridge]\r\nEnabled=0\r\n";
constexpr const char* kMarkerName = "Installed.ini";

using MarkerText = std::optional<std::string>;

struct PreparedOperation {
    cadstar::HostInstance Instance;
    cadstar::NativePlan Plan;
    MarkerText MarkerBefore;
    std::string MarkerAfter;
    cadstar::ValueSnapshot OtherOwners;
    std::string MarkerSecurity;
};

std::string MarkerPath();
MarkerText ReadActivationMarker();
void ReplaceActivationMarker(const std::string& markerPath, const MarkerText& expected, const MarkerText& desired,
                             const std::string& backupPath);

// The three operations the commit reaches an instance's keys through.
struct InstanceCallbacks {
    cadstar::ScopeReader Reader;
    cadstar::ScopeWriter Writer;
    cadstar::WriteGuard Guard;
};
InstanceCallbacks BindInstance(const cadstar::HostInstance& instance);

}  // namespace cadstar_setup
