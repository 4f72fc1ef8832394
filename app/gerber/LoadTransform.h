#pragma once
// The aperture transformation a Gerber file loads with %LM, %LR and %LS:
// every graphic object made with an aperture (a flash, a draw, an arc)
// takes its aperture mirrored, then scaled, then turned about the
// aperture's origin, counter-clockwise in the file's frame (y up).  The
// objects' coordinates stay as they are, and so do regions, which are made
// without an aperture.  Each of the three holds until the file loads it
// again.

#include <map>
#include <tuple>

class Aperture;
class Gerber;

struct LoadTransform {
    bool mirrorX = false;          // %LMX and %LMXY: x negated
    bool mirrorY = false;          // %LMY and %LMXY: y negated
    double scale = 1.0;            // %LS, above 0
    double rotationDegrees = 0.0;  // %LR, counter-clockwise

    bool Identity() const;
    // Exactly one axis mirrored: a shape's sense of turning reverses.
    bool Reverses() const { return mirrorX != mirrorY; }
    // A point of the aperture (file units, y up) as the transformation puts it.
    void Apply(double& x, double& y) const;
};

// The transformed apertures a layer made, by the aperture they were made
// from and the transformation.
using LoadedApertures = std::map<std::tuple<const Aperture*, bool, bool, double, double>, Aperture*>;

// The aperture an object takes under the transformation: the aperture
// itself when the transformation changes nothing, else a transformed copy
// made once for the aperture and the transformation (a macro instance's
// copy is a chain of primitives as the instance is; a standard shape a
// shape of its kind where one says it, else the primitives that draw it).
// A draw or an arc (`stroke`) takes only a standard shape: null when the
// transformed aperture is none, for the caller to name.
Aperture* ApertureUnderLoad(Gerber& layer, LoadedApertures& made, Aperture* aperture, const LoadTransform& load,
                            bool stroke);
