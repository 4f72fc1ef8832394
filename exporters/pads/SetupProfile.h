#pragma once
// The two text checks of the dialog route: the board's ODB++ set-up profile
// ("Config/ODBSetup.eocf", an explicit and complete copper stack-up with
// every layer included and the reviewed export options) and the editor's
// completion log ("ODBPPOut.txt": no error, and no warning unless the run
// approves exactly the 15 reviewed component-description warnings).  Both
// read bytes; nothing is decoded.  Refusals throw `BridgeError`.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace pads_export {

struct SetupProfile {
    std::set<std::string> layerNames;  // byte order, every one included
    int32_t copperLayers = 0;          // physical copper layers 1..N, no gap

    bool operator==(const SetupProfile&) const = default;
};

inline constexpr int64_t kProfileReadLimit = 4194304;
inline constexpr int kReviewedWarningCount = 15;

SetupProfile ParseOdbSetupProfile(std::string_view text);

// Reads (4 MiB limit) and parses the file, then logs
// "PROFILE preflight only: copper=N selected=M".
void PreflightSetupProfile(const std::string& path);

// Accepts or refuses the completion log; logs the reviewed-warning line when
// it accepted the 15 warnings.
void CheckCompletionLog(std::string_view text, bool reviewDescriptions);

}  // namespace pads_export
