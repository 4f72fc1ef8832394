#pragma once
// The photoplot step of a tool-path layer: the raster shows what the tool
// leaves once every dot that a round footprint covers along the source
// layer's traced chains is cleared.  Also the layer's polygon-path count and
// the IPD post-processing entry, which computes nothing.

#include <cstdint>

class CNCVector;

// The program-wide tool widths in dots (0.001 x the tool width in mil x the
// raster resolution), set by the main window before it computes.
struct PhotoplotWidths {
    double insulationDots = 0;
    double cutDots = 0;
};
PhotoplotWidths& PhotoplotStampWidths();

// The footprint a width stamps: floor(width + 0.5) - 3 dots, at least 2.
int32_t PhotoplotFootprintSize(double widthDots);
// The shift from the source's raster to the layer's: the origin difference
// (layer - source, dots) rounded to whole dots and negated,
// floor(0.5 - difference).
int32_t PhotoplotShift(double difference);

// Clears every dot of the layer's raster under the footprint at each point
// of the source's chains (the source traced first when it has none), the
// rasters aligned by their origins (OriginX, OriginY).  mode 2 (a cut
// layer) stamps with the cut width, any other with the insulation width.
// False without a source, a raster or a footprint; true otherwise.
bool RenderPhotoplotBitmap(CNCVector& layer, CNCVector* source, int32_t mode);
