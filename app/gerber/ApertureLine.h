#pragma once
// The line primitives: a rectangle given by its centre (21), by its
// lower-left corner (22), or by the two ends of its centre line and its width
// (20 and the older 2), each turned about the aperture's origin.

#include "app/gerber/Aperture.h"

struct GerberShape;

class ap_base_Line : public Aperture {
public:
    enum SubKind : int32_t { kCenterMode = 0, kVectorMode = 1, kLowerLeftMode = 2 };

    explicit ap_base_Line(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;

    // Replaces the record's width and height by the extent of the four
    // corners and fills the corners; leaves the record alone with fewer than
    // six parameters or a side that is not positive.
    void FillShape(GerberShape* record) const;

    int32_t subKind = kCenterMode;

private:
    // The rectangle in dots, its sides grown by `grow` and raised to at
    // least 1; false with too few parameters or a side not positive.
    bool Corners(double grow, double cornerX[4], double cornerY[4]) const;
};

class apLineVector : public ap_base_Line {
public:
    explicit apLineVector(Gerber* owner);
};

class apLineCenter : public ap_base_Line {
public:
    explicit apLineCenter(Gerber* owner);
};

class apLineLowwerLeft : public ap_base_Line {
public:
    explicit apLineLowwerLeft(Gerber* owner);
};
