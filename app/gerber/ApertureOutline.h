#pragma once
// The outline (macro primitive 4): exposure, vertex count n, n + 1 points
// (the last equal to the first), rotation about the aperture's origin.

#include "app/gerber/Aperture.h"

struct GerberShape;

class apOutline : public Aperture {
public:
    explicit apOutline(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;

    // Fills the shape record's point list, width and height; leaves the
    // record alone with too few parameters or when memory is refused.
    void FillShape(GerberShape* record) const;

private:
    // Point i of the outline in dots, turned by `radians` in the file's
    // frame and turned over into the raster frame.
    DotPoint Vertex(int i, double radians) const;
};
