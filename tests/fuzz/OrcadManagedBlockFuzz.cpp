// A user's start-up file may hold anything.  The managed-block editor must
// never crash, and what it accepts must be stable as the program sees it
// from run to run (each step written and read back): adding twice gives the
// same bytes, and removing after adding gives the original bytes back when
// the file held no marker.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/orcad/ManagedBlock.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// One run: decode the bytes, apply, encode.  False when the run refuses.
bool RunOnce(const std::string& bytes, bool remove, std::string& out) {
    orcad_setup::TextFile file;
    if (!bytes.empty() && !orcad_setup::DecodeTextBytes(bytes, file)) return false;
    file.BytesOnDisk = bytes;
    std::u16string block;
    Check(orcad_setup::SkillBlock("/home/u/.local/share/OrcadOdbExport", file.LineEnd, block));
    std::string error;
    if (!orcad_setup::ApplyManagedBlock(file, orcad_setup::kSkillBegin, orcad_setup::kSkillEnd, block, remove, error)) {
        Check(!error.empty());
        return false;
    }
    return orcad_setup::EncodeText(file, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    orcad_setup::TextFile file;
    const bool decodes = original.empty() || orcad_setup::DecodeTextBytes(original, file);
    std::string added;
    if (!RunOnce(original, false, added)) return 0;
    Check(decodes);
    std::string again;
    Check(RunOnce(added, false, again));
    Check(again == added);
    std::string removed;
    Check(RunOnce(added, true, removed));
    orcad_setup::TextFile check;
    Check(removed.empty() || orcad_setup::DecodeTextBytes(removed, check));
    Check(orcad_setup::CountOccurrences(check.Text, orcad_setup::kSkillBegin) == 0);
    const bool hadMarkers = orcad_setup::CountOccurrences(file.Text, orcad_setup::kSkillBegin) > 0 ||
                            orcad_setup::CountOccurrences(file.Text, orcad_setup::kSkillEnd) > 0;
    if (!hadMarkers) Check(removed == original);
    return 0;
}
