#pragma once
// The moire (macro primitive 6): centre, outer diameter, ring thickness,
// ring gap, maximum rings, cross-hair thickness and length, rotation.  Only
// the negative-copy test sets its polarity.

#include "app/gerber/Aperture.h"

class apMoire : public Aperture {
public:
    explicit apMoire(Gerber* owner);
    double GetRadius() override { return Render(true); }
    double Render(bool radiusOnly) override;

private:
    // The rings and cross hair as geometry, the cross hair turned by phi.
    void SetExactMoire(double phi);
};
