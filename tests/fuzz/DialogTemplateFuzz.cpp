// Any dialog resource: the template reader and the export dialog check end
// with a model or a runtime error, never a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "exporters/cadstar/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        cadstar::DialogTemplate dialog =
            cadstar::ReadDialogTemplate(std::string_view(reinterpret_cast<const char*>(data), size));
        cadstar::CheckExportDialog(dialog);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
