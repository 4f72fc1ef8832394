// Integer outlines through every stage of the stencil evaluation: the
// driver (normalisation, analyzer, matching on two threads, totals) and the
// nesting operations on each pair.  Input: a settings byte, then per
// contour a header byte (role in bits 0-1, coordinate mode in bits 2-3,
// copy of the previous contour in bit 4) and a count byte, then points:
// small steps (coincident and collinear points come easily), whole int32
// values (the extremes), or points on a line.

#include <cstdint>
#include <cstring>
#include <string>

#include "app/stencil/ContourGeometry.h"
#include "app/stencil/ShapeMatching.h"
#include "app/stencil/StencilEvaluation.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    bool Take(void* out, size_t n) {
        if (size < n) return false;
        std::memcpy(out, data, n);
        data += n, size -= n;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace StencilReport;
    Reader in{data, size};
    uint8_t flags = 0;
    if (!in.Take(&flags, 1)) return 0;
    StencilUserValues values;
    values.maxLostAreaPercent = (flags & 1) ? 5 : 0;
    values.thickness = (flags & 2) ? 0.125 : 0.03;
    Analysis analysis;
    analysis.settings = DefaultSettings(values, (flags & 4) ? 1e6 : 1000);
    while (analysis.contours.size() < 12) {
        uint8_t header = 0, count = 0;
        if (!in.Take(&header, 1) || !in.Take(&count, 1)) break;
        Contour contour;
        if ((header & 16) && !analysis.contours.empty()) {
            contour.inputPath = analysis.contours.back().inputPath;
        } else {
            const int mode = (header >> 2) & 3;
            int32_t x = 0, y = 0;
            for (int i = 0; i < count % 48; ++i) {
                if (mode == 1) {
                    if (!in.Take(&x, 4) || !in.Take(&y, 4)) break;
                } else {
                    int8_t dx = 0, dy = 0;
                    if (!in.Take(&dx, 1) || !in.Take(&dy, 1)) break;
                    x += dx * (mode == 2 ? 1 : 10000);
                    y += (mode == 3 ? dx : dy) * (mode == 2 ? 1 : 10000);
                }
                contour.inputPath.emplace_back(x, y);
            }
        }
        contour.role = (header & 3) == 1 ? RoleReference : (header & 3) == 2 ? RoleFillHoleBoundary : RoleAperture;
        contour.orderKey = static_cast<uint32_t>(analysis.contours.size());
        analysis.contours.push_back(std::move(contour));
    }
    RunOptions options;
    options.threads = 2;
    RunEvaluation(analysis, options);

    const uint32_t n = static_cast<uint32_t>(analysis.contours.size());
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b) {
            if (a == b || analysis.contours[a].result > ResultBothFail || analysis.contours[b].result > ResultBothFail)
                continue;
            if (ContoursTouch(analysis.contours[a], analysis.contours[b], analysis.settings))
                AddRelationNote(analysis.contours[a], b, "Touches");
            if (BoxContains(analysis.contours[b].bounds, analysis.contours[a].bounds))
                ConsiderContainer(analysis, a, b);
            ShapeMatchScratch scratch;
            double angle, tx, ty;
            MatchShape(analysis.contours[a], analysis.contours[b], analysis, angle, tx, ty, scratch);
        }
    return 0;
}
