// fuzz_gerber_reader: a Gerber layer read from arbitrary bytes.  The first byte
// picks the construction flags (mirror, growth, fixed size, single dot); the
// rest is the file.  The reader must end without a fault, within its limits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::vector<uint8_t> text(data + 1, data + size);
    std::FILE* file = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
    if (!file) return 0;
    const double growth = (flags & 0x10) ? 2.5 : 0.0;
    Gerber layer(file, (flags & 0x20) ? 2540.0 : 1000.0, growth, (flags & 0x40) != 0, (flags & 0x04) != 0,
                 (flags & 0x80) != 0, flags & 0x03, (flags & 0x08) != 0);
    std::fclose(file);
    // Walk what the layer holds, as its users do.
    GerberShape shape;
    for (int i = 0; i < layer.ShapeCount(); ++i) layer.GetShape(i, &shape);
    for (Aperture* aperture = layer.standardList.head; aperture; aperture = aperture->next) aperture->GetRadius();
    layer.MissingDCodes();
    return 0;
}
