#pragma once
// The standard rectangle (R): width and height; hole values are not drawn.

#include "app/gerber/Aperture.h"

class apRectangle : public Aperture {
public:
    explicit apRectangle(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;

    // Sides in whole dots (at least 1), grown for the dark copy and shrunk
    // for the negative copy; false with too few parameters.
    bool SidesInDots(int32_t* a, int32_t* b) const;
};
