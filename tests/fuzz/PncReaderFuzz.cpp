// Vector programs come from files the user opens: any bytes must read into
// strokes that the join keeps consistent (counts, byte lengths and the last
// segment inside each stroke's bytes), or be refused.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/PncProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // An exact-size copy: the sanitizer sees any read past its end.
    std::vector<char> text(data, data + size);
    TPNCClass program;
    if (program.ReadText(text.data(), text.size())) program.JoinStrokes();
    PncStrokeRecord record{};
    for (int i = 0; i < program.Paths()->Count(); ++i) {
        if (!program.Paths()->GetAt(i, &record)) std::abort();
        if (record.byteLength != record.elementCount * kPncLineBytes) std::abort();
        if (record.lastElementOffset != record.byteLength - kPncLineBytes) std::abort();
    }
    (void)program.PathLength();
    return 0;
}
