// A receipt of an install backup is read back for a rollback and may have
// been damaged or altered on disk: any bytes must read without harm, and a
// receipt that reads must write back to bytes that read to the same values.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "setup/cadstar/Receipt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    cadstar::ValueSnapshot snapshot;
    try {
        snapshot = cadstar::ReadReceipt(bytes);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::string written = cadstar::WriteReceipt(snapshot);
    if (written.size() != size || cadstar::ReadReceipt(written) != snapshot) std::abort();
    return 0;
}
