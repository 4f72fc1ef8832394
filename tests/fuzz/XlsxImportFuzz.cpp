// Pick-and-place workbooks from arbitrary bytes through the reader
// dispatch's workbook import.  Nothing may read out of bounds, hang or
// leak; a list holds at most 100,000 components with texts that end inside
// their fields as whole UTF-8 characters; a refusal leaves no components
// and a message of at most 511 bytes; the import's number mode ends with it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/Utf8Text.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "tests/fuzz/XlsxFuzzInput.h"

using mivra::fuzz::Check;
using mivra::fuzz::WriteWorkbookInput;

namespace {

template <size_t N>
void CheckText(const char (&text)[N]) {
    Check(std::memchr(text, 0, N) != nullptr && IsValidUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteWorkbookInput(data, size, "list.xlsx");

    SetPnpMessageBox([](const std::string&, const std::string&) {});
    TPickAndPlaceClass list(path.c_str(), 0, -1);
    const bool loaded = list.Load();
    Check(!list.XlsxNumbers);
    Check(loaded == list.HasComponents());
    Check(list.Count() <= kPnpMaxComponents);
    if (!loaded) {
        Check(list.Count() == 0 && !list.ErrorText.empty() && list.ErrorText.size() <= 511);
        return 0;
    }
    for (const PNP_COMPONENT_STRUCT& record : list.Items) {
        CheckText(record.Designator);
        CheckText(record.Footprint);
        CheckText(record.Comment);
        CheckText(record.Description);
        CheckText(record.FootprintDescription);
        Check(record.Layer == 'T' || record.Layer == 'B');
    }
    return 0;
}
