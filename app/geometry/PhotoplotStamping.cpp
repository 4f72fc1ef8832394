/*
 * Clears the tool's path out of a layer's raster by stamping a round footprint at each chain point
 * of the source layer. The widths come from one shared record, which must be filled before
 * rendering, and the difference of the two origins becomes a whole-dot shift added to each point.
 */
#include "app/geometry/PhotoplotStamping.h"

#include <cmath>

#include "app/core/Tarray.h"
#include "app/geometry/Asm_utils.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/TBitmapDraw.h"

PhotoplotWidths& PhotoplotStampWidths() {
    static PhotoplotWidths widths;
    return widths;
}

int32_t PhotoplotFootprintSize(double widthDots) {
    const double d = std::floor(widthDots + 0.5);
    const double size = d - 3;
    // Written so that NaN also gives 2. A width of 12.4 gives 12 - 3 = 9.
    if (!(size > 1)) return 2;
    return size > TBitmapDraw::kMaxFootprintSize ? TBitmapDraw::kMaxFootprintSize : static_cast<int32_t>(size);
}

int32_t PhotoplotShift(double difference) {
    // A difference of 2.3 gives floor(-1.8) = -2.
    return static_cast<int32_t>(std::floor(0.5 - difference));
}

bool RenderPhotoplotBitmap(CNCVector& layer, CNCVector* source, int32_t mode) {
    Raster1& raster = layer.RasterBits;
    if (!source || !raster.Bits()) return false;
    TBitmapDraw draw(raster);
    const PhotoplotWidths& widths = PhotoplotStampWidths();
    if (!draw.SetToolSize(PhotoplotFootprintSize(mode == 2 ? widths.cutDots : widths.insulationDots))) return false;
    if (!source->ChainList || source->ChainList->Count() == 0) source->TraceRaster(nullptr);
    Tarray* chains = source->ChainList;
    // Still without chains after tracing: nothing to clear, and the raster is left as it was.
    if (!chains) return true;
    const int32_t ox = PhotoplotShift(layer.OriginX - source->OriginX);
    const int32_t oy = PhotoplotShift(layer.OriginY - source->OriginY);
    // Stamping sets dots: in the inverted raster it clears them.
    InvertBytes(raster.Bits(), raster.TotalBytes());
    chains->Lock();
    ChainRecord chain{};
    for (int i = chains->Count(); i-- > 0;) {
        if (!chains->GetAt(i, &chain) || !chain.points) continue;
        for (int32_t k = 0; k < chain.count; ++k) draw.Stamp(chain.points[k].x + ox, chain.points[k].y + oy);
    }
    chains->Unlock();
    // Restores the polarity, so no path may return between the two inversions.
    InvertBytes(raster.Bits(), raster.TotalBytes());
    return true;
}
