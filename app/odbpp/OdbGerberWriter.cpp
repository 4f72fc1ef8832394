// The converter's Gerber writer: header and end, coordinates in millionths
// of an inch, moves, lines, arcs, flashes, polarity and aperture selection,
// appended to `out`.  The format, units, quadrant and absolute modes of the
// header are never changed later.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "app/core/DebugLog.h"
#include "app/core/ProgramVersion.h"
#include "app/core/Tarray.h"
#include "app/odbpp/Millionths.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"

namespace {

struct GerberPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

bool FitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// A point of the job placed and scaled; false, with one diagnostics line,
// when it cannot be written.
bool ConvertPoint(TODBpp& converter, double x, double y, GerberPoint& point) {
    converter.drawnBox.Add(x * converter.toInch, y * converter.toInch);
    double px = x, py = y;
    // The placement changes px and py in place, still in job units; scaling to millionths comes
    // after it, so the range test sees the placed point.
    ApplyStepPlacement(px, py, converter.toInch);
    if (ToMillionths(px * converter.toInch, point.X) && ToMillionths(py * converter.toInch, point.Y)) return true;
    converter.DiagPrintf("coordinate (%g, %g) out of the Gerber range; feature skipped\r\n", x, y);
    return false;
}

}  // namespace

// A null title leaves out only the G04 comment lines; the format and mode commands are written
// either way.
void TODBpp::GerberHeader(const char* title) {
    if (title) {
        char program[256];
        std::snprintf(program, sizeof program, "Mivra v%s", FileVersionTextOrDefault());
        OutPrintf("G04 %s '%s' *\r\n", program, title);
        OutPrintf("G04 Origin: (%.5f,%.5f) *\r\n", 0.0, 0.0);
        OutPrintf("G04 Scale: (%.4f:%.4f) *\r\n", 100.0, 100.0);
    }
    OutPrintf("%%FSLAX26Y26*%%\r\n%%MOIN*%%\r\n%%IPPOS*%%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n");
}

void TODBpp::GerberFooter() {
    OutPrintf("M02*\r\n");
}

// Makes the next move or line write both axes instead of leaving out one that seems unchanged.
void TODBpp::GerberForgetPosition() {
    lastX = kNoCoordinate;
    lastY = kNoCoordinate;
}

// Writes only the axis that changed: without a placement, going from (1, 2) to (1, 3) writes Y
// alone, and staying put writes nothing. With a placement both axes are written, because a turned
// step can change both when only one job coordinate changes. lastX and lastY hold job coordinates,
// not placed ones.
bool TODBpp::GerberMove(double x, double y) {
    GerberPoint p;
    if (!ConvertPoint(*this, x, y, p)) return false;
    lastDCode = 2;
    if (StepPlacement.active || (x != lastX && y != lastY))
        OutPrintf("G01X%06iY%06iD%02i*\r\n", p.X, p.Y, 2);
    else if (y != lastY)
        OutPrintf("G01Y%06iD%02i*\r\n", p.Y, 2);
    else if (x != lastX)
        OutPrintf("G01X%06iD%02i*\r\n", p.X, 2);
    lastX = x;
    lastY = y;
    return true;
}

bool TODBpp::GerberLine(double x, double y) {
    GerberPoint p;
    if (!ConvertPoint(*this, x, y, p)) return false;
    lastDCode = 1;
    if (StepPlacement.active || (x != lastX && y != lastY))
        OutPrintf("G01X%06iY%06iD01*\r\n", p.X, p.Y);
    else if (y != lastY)
        OutPrintf("G01Y%06iD01*\r\n", p.Y);
    else if (x != lastX)
        OutPrintf("G01X%06iD01*\r\n", p.X);
    lastX = x;
    lastY = y;
    return true;
}

bool TODBpp::GerberArc(bool counterClockwise, double xs, double ys, double xe, double ye, double xc, double yc) {
    GerberPoint start, end, centre;
    // All three points are converted before any output, so an arc refused here leaves no
    // half-written command behind.
    if (!ConvertPoint(*this, xs, ys, start) || !ConvertPoint(*this, xe, ye, end) ||
        !ConvertPoint(*this, xc, yc, centre))
        return false;
    // The difference of two 32-bit values may need 64 bits: 2000000000 less -2000000000 is
    // 4000000000, which the range test below then refuses.
    const int64_t i = static_cast<int64_t>(centre.X) - start.X, j = static_cast<int64_t>(centre.Y) - start.Y;
    if (!FitsInt32(i) || !FitsInt32(j)) {
        DiagPrintf("arc centre (%g, %g) out of the Gerber range; feature skipped\r\n", xc, yc);
        return false;
    }
    GerberMove(xs, ys);
    lastDCode = 2;
    // A mirrored placement turns the arc's sense.
    OutPrintf("G0%iX%06iY%06iI%06iJ%06iD01*\r\n", counterClockwise != StepPlacement.mirror ? 3 : 2, end.X, end.Y,
              static_cast<int32_t>(i), static_cast<int32_t>(j));
    lastX = xe;
    lastY = ye;
    return true;
}

bool TODBpp::GerberFlash(bool polarity, double x, double y) {
    GerberPoint p;
    if (!ConvertPoint(*this, x, y, p)) return false;
    // A flash writes both axes itself; the position it records afterwards lets the next move
    // shorten its coordinates again.
    GerberForgetPosition();
    GerberSetPolarity(polarity, false);
    OutPrintf("G01X%06iY%06iD02*\r\n", p.X, p.Y);
    OutPrintf("D03*\r\n");
    lastX = x;
    lastY = y;
    lastDCode = 3;
    return true;
}

bool TODBpp::GerberSetPolarity(bool asked, bool force) {
    // The job's inversion flips the request: dark asked for in an inverted layer gives LPC. The
    // comparison with the last written value then saves a repeated command unless it is forced.
    const bool polarity = asked != invertedPolarity;
    const int32_t value = polarity ? 1 : 0;
    if (value == writtenPolarity && !force) return true;
    darkPolarity = polarity;
    writtenPolarity = value;
    GerberForgetPosition();
    OutPrintf(polarity ? "%%LPD*%%\r\n" : "%%LPC*%%\r\n");
    return true;
}

void TODBpp::GerberSelectAperture(int number) {
    // Moves, lines, arcs and flashes also store their codes in lastDCode, so the same aperture is
    // selected again after drawing; only back-to-back selections are saved.
    if (number == lastDCode) return;
    // A missing aperture table counts as an undefined aperture. Either case is reported, but the
    // selection is still written.
    if (!definedApertures || definedApertures->Find(static_cast<uint64_t>(static_cast<int64_t>(number))) < 0) {
        DebugPrintf("UNDEFINED APERTURE: D%i\r\n", number);
        DiagPrintf("undefined Gerber aperture D%i referenced; feature kept non-fatal\r\n", number);
    }
    OutPrintf("G54D%02i*\r\n", number);
    lastDCode = number;
}
