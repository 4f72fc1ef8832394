#pragma once
// The drill tools and drill hits of a layer's drill data, as the drill
// writers take them, and the border marking of a one-bit raster.

#include <cstdint>

class CNCVector;
class Raster1;
class TDrill;
class Tarray;

// The key of a drill tool: its diameter in 0.1 mil, floor(d x 10000 + 0.5).
int64_t DrillToolKey(double diameterInch);
// The depth at which a cone of the given point angle (degrees) is as wide
// as the diameter.
double ConeDepthForDiameter(double diameter, double angleDegrees);

// One DrillToolEntry per distinct key into out (records of
// sizeof(DrillToolEntry)); the count of tool entries processed.
int32_t CollectDrillTools(const CNCVector& layer, TDrill* drill, Tarray& out);
// Every hole (DrillHole records) in machine inches, appended to out under
// keys count + 1, ...; sets the layer's side.  The count appended.
int32_t CollectDrillHits(CNCVector& layer, TDrill* drill, bool bottomSide, Tarray& out, bool applySurfaceCorrection);
