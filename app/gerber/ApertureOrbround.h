#pragma once
// The round family: the standard obround (O), the standard circle (C) and
// the macro circle (primitive 1), told apart by the sub-kind.  Circles and
// obrounds may carry a round (one value) or rectangular (two values) hole.

#include "app/gerber/Aperture.h"

class apOrbround : public Aperture {
public:
    enum SubKind : int32_t { kObroundMode = 0, kCircleMode = 1, kMacroCircleMode = 2 };

    explicit apOrbround(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;

    int32_t subKind = kObroundMode;
};

class apCircle : public apOrbround {
public:
    explicit apCircle(Gerber* owner);
};

class apSpecialCircle : public apOrbround {
public:
    explicit apSpecialCircle(Gerber* owner);
};
