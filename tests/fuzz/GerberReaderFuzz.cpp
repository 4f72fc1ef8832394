// fuzz_gerber_reader: a Gerber layer read from arbitrary bytes.  The first byte
// picks the construction flags (mirror, growth, fixed size, single dot); the
// rest is the file.  The reader must end without a fault, within its limits;
// what it read is then written back as Gerber (the body, mirrored back, and
// the aperture definitions) without a fault, reduced to its V-cut line list,
// and cut by a region delete (a rectangle from the flags over the layer's
// extent) that is undone again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/Gerber.h"
#include "app/writers/GerberWriter.h"
#include "app/writers/RegionDelete.h"
#include "app/writers/VCutList.h"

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
    if (layer.shapes && !layer.failed) {
        GerberLayerInfo info{layer.minX, layer.maxX, layer.minY, layer.maxY, layer.dotsPerInch, layer.imagePositive};
        CNCVector vector(0, nullptr, &info, nullptr, nullptr, layer.shapes, 0, 0, 0, 0);
        vector.Resolution = layer.dotsPerInch;
        GerberApertureTable table;
        GerberWriter writer(vector, table, GerberExportPlacement{});
        writer.SetExportMode(true, flags & 0x03);
        writer.WriteGerber();
        std::string definitions;
        table.AppendDefinitions(definitions, vector.Resolution, 1);
        VCutText lines;
        BuildVCutLines(vector, lines);
        // The middle of the extent, or all of it; in view form (Y up).
        const double r = vector.Resolution > 0 ? vector.Resolution : 1000;
        const double x0 = layer.minX / r, x1 = layer.maxX / r, y0 = -layer.maxY / r, y1 = -layer.minY / r;
        const double shrink = (flags & 0x04) ? 0.25 : 0;
        const ViewRectangle rectangle{x0 + (x1 - x0) * shrink, y0 + (y1 - y0) * shrink, x1 - (x1 - x0) * shrink,
                                      y1 - (y1 - y0) * shrink};
        HitTestView(vector, rectangle, (flags & 0x08) != 0);
        RegionDeleteHistory history;
        history.PushRegionDelete(vector, nullptr);
        history.UndoRegionDelete(vector, nullptr);
    }
    return 0;
}
