#pragma once
// The thermal (macro primitive 7): centre, outer and inner diameter, gap and
// rotation of the gaps about the thermal's own centre.  No exposure value:
// only the negative-copy test sets its polarity.

#include "app/gerber/Aperture.h"

class apThermalCross : public Aperture {
public:
    explicit apThermalCross(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;
};
