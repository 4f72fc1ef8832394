#pragma once
// The design snapshot that DipTrace writes for its plug-in: an XML document
// read in one forward pass, without a tree, for the component and copper
// layer counts that the native job must match and for the design rules from
// which the clearance is taken (SpaceScan).
#include <cstdint>
#include <string>

namespace diptrace_bridge {

inline constexpr std::uintmax_t kMaxSnapshotBytes = 134217728;  // 128 MiB
inline constexpr int kMaxSnapshotDepth = 64;

struct SnapshotSummary {
    std::int32_t Components = -1;
    std::int32_t CopperLayers = -1;
    std::string Space;
};

// Reads the snapshot, logs its SNAPSHOT line and the clearance's SPACE line
// and returns the counts and the clearance text.
SnapshotSummary ReadLiveSnapshot(const std::string& path);

}  // namespace diptrace_bridge
