#pragma once
// Regular polygons: the standard polygon (P: diameter, vertices, rotation)
// and the macro polygon (primitive 5: exposure, vertices, centre, diameter,
// rotation).  Fewer than three vertices draw nothing.

#include "app/gerber/Aperture.h"

class apRegularPolygon : public Aperture {
public:
    enum SubKind : int32_t { kStandardMode = 0, kMacroMode = 1 };

    explicit apRegularPolygon(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;

    int32_t subKind = kStandardMode;
};

class apSpecialPolygon : public apRegularPolygon {
public:
    explicit apSpecialPolygon(Gerber* owner);
    double Render(bool radiusOnly) override;
};
