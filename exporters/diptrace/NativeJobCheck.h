#pragma once
// The checks of the ODB++ job that DipTrace's own export wrote, and its
// compatible copy: the DipTrace variant beside the PADS one of the shared
// job check (bridgecommon/OdbJobCheck), whose reading helpers it uses.  The validation walks the job within fixed
// limits, reads the matrix, the board profile and every layer's main file, counts geometry, components, pins and
// packages, compares the counts with the design snapshot, and finds the empty placeholder files (a "tools" file of a
// layer that is no drill layer, a "components" file of a layer that is no
// component layer, with their checksum companions) that other readers take
// for real data.  The preparation copies the job without exactly those
// files, verifying every copied byte, and lists them in a receipt.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace odb_check {

inline constexpr std::uintmax_t kMaxNativeFiles = 100000;
inline constexpr std::uintmax_t kMaxNativeBytes = 2147483648ULL;
inline constexpr std::uintmax_t kMaxMatrixBytes = 4194304;
inline constexpr std::uintmax_t kMaxNativeFileBytes = 134217728;

struct ValidatedJob {
    std::string job;
    std::int32_t copperLayers = 0;
    std::int32_t components = 0;
    std::int32_t toeprints = 0;
    std::int32_t packages = 0;
    // Paths relative to the job folder, '/'-separated, in the order found.
    std::vector<std::string> omittedPlaceholders;
};

// Negative expectations are not compared.
ValidatedJob ValidateNativeJob(const std::string& job, std::int32_t expectedComponents,
                               std::int32_t expectedCopperLayers);

// Copies the validated job into `destination` (which must not exist) without
// its placeholders and writes "omitted-placeholders.txt" beside it.
std::string PrepareCompatibleJob(const ValidatedJob& validated, const std::string& destination);

// The whole file, at most `limit` bytes.
std::string ReadNativeFile(const std::string& path, std::uintmax_t limit);

// The matrix name check of the shared job check (bridgecommon/OdbJobCheck)
// with this variant's sentence: "Unsafe matrix name."
void CheckDipTraceMatrixName(const std::string& name);

}  // namespace odb_check
