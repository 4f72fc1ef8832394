// PADS's scripts.ini belongs to PADS and its users and may hold anything:
// the start-up entry editor must never crash, and what it accepts must be
// stable: adding is idempotent, and removing what it added gives the text
// back (up to the line end put before an entry on an unterminated last line).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/bridges/PadsStartupScripts.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool remove = data[0] & 1;
    const std::u16string path = (data[0] & 2) ? u"/home/\u00E9/PadsOdbExport/Torvane_PADS_ODBpp.vbs"
                                              : u"C:\\PadsOdbExport\\Torvane_PADS_ODBpp.vbs";
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string out, error;
    int matches = -1;
    bool ok = torvane::pads::EditStartupScripts(text, path, remove, out, &matches, error);
    Check(matches >= 0);
    if (!ok) {
        Check(out == text && !error.empty());
        return 0;
    }
    Check(matches <= 1);
    if (remove) {
        Check(out.size() <= text.size());
        std::string again;
        int left = -1;
        Check(torvane::pads::EditStartupScripts(out, path, true, again, &left, error) && left == 0 && again == out);
        return 0;
    }
    std::string twice;
    int found = -1;
    Check(torvane::pads::EditStartupScripts(out, path, false, twice, &found, error) && found == 1 && twice == out);
    if (matches == 0) {
        std::string back;
        int removed = -1;
        Check(torvane::pads::EditStartupScripts(out, path, true, back, &removed, error) && removed == 1);
        const size_t lineEnd = text.find("\r\n") != std::string::npos ? 2 : 1;
        Check(back == text || back.size() == text.size() + lineEnd);
    }
    return 0;
}
