#pragma once
// The DipTrace exporter's failures: every check throws a BridgeError that
// carries the fixed sentence the user sees; the entry logs and shows it.
// File-system failures travel as std::filesystem::filesystem_error, whose
// text names the operation ("status", "copy_file", ...) and the path.
#include <stdexcept>
#include <string>

namespace diptrace_bridge {

class BridgeError : public std::runtime_error {
public:
    explicit BridgeError(const std::string& message) : std::runtime_error(message) {}
};

// The job reached Mivra (or was meant to) but was not imported there:
// refused, Mivra ended, or no answer in time.
class NotDeliveredError : public BridgeError {
public:
    using BridgeError::BridgeError;
};

// The exit codes: 0 done, 1 failed, 3 the job not imported by Mivra.
inline constexpr int kNotDeliveredExitCode = 3;

// The program's identity, as it appears in the log, the hand-off and its boxes.
inline constexpr const char* kBridgeVersion = "0.1.1";
inline constexpr const char* kBridgeName = "DipTrace";
inline constexpr const char* kCaption = "DipTrace Lonvex";
// Shared with Mivra's DipTrace installer, which takes the same lock.
inline constexpr const char* kOperationLockName = "Torvane.DipTrace.ODBpp.Bridge";

}  // namespace diptrace_bridge
