/*
 * Gathers the extents of a set of items in one box, counted in dots, and hands the box back to
 * them as a shared frame in inches. ShareImportFrame walks the items twice: the box has to be
 * complete before the first frame is written, because AddItem reads the same textMin and textMax
 * fields that the second loop overwrites. Box::Add drops contributions without extent, and a set
 * made of such items alone is left unchanged.
 */
#include "app/importers/ImportFrame.h"

#include <algorithm>

#include "app/importers/DrillLayerSource.h"
#include "app/objects/CNCObj.h"

namespace {

struct Box {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool valid = false;

    void Add(double x0, double x1, double y0, double y1) {
        if (x0 == x1 && y0 == y1) return;  // no extent at all
        // The first box replaces the zero defaults, which would otherwise pull the origin into the
        // union. Corners may come in either order.
        if (!valid) {
            *this = {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1), true};
            return;
        }
        minX = std::min({minX, x0, x1});
        maxX = std::max({maxX, x0, x1});
        minY = std::min({minY, y0, y1});
        maxY = std::max({maxY, y0, y1});
    }
};

// A vector layer's extent is that of the Gerber layer it was made from.
void AddVectorLayer(Box& box, const CNCVector* vector, double dpi) {
    if (!vector) return;
    const double* e = vector->Extents;
    box.Add(e[0] * dpi, e[1] * dpi, e[2] * dpi, e[3] * dpi);
}

void AddItem(Box& box, const CNCObj& item, double dpi) {
    const CNCObject* layer = item.Layer();
    if (!layer) return;
    AddVectorLayer(box, layer->GetToolLayer(0), dpi);
    AddVectorLayer(box, layer->CopperLayer(), dpi);
    if (layer->VectorText())
        box.Add(item.textMinX * dpi, item.textMaxX * dpi, item.textMinY * dpi, item.textMaxY * dpi);
    // The drill extent keeps the file's sign; the layers, like the holes,
    // count Y negated.
    if (const TDrill* drill = DrillOfSource(layer->Drill()))
        box.Add(drill->MinX * dpi, drill->MaxX * dpi, -drill->MaxY * dpi, -drill->MinY * dpi);
}

}  // namespace

bool ShareImportFrame(const std::vector<CNCObj*>& items, double dotsPerInch) {
    // The negated test also turns away NaN, and it keeps the divisions below from dividing by
    // zero.
    if (!(dotsPerInch > 0)) return false;
    Box box;
    for (const CNCObj* item : items)
        if (item) AddItem(box, *item, dotsPerInch);
    if (!box.valid) return false;
    for (CNCObj* item : items) {
        if (!item) continue;
        item->textMinX = box.minX / dotsPerInch;
        item->textMaxX = box.maxX / dotsPerInch;
        item->textMinY = box.minY / dotsPerInch;
        item->textMaxY = box.maxY / dotsPerInch;
        item->UpdateView(nullptr);
    }
    return true;
}
