// The forced-insulation block of an isolation program: the layer's
// forced-insulation paths in nearest-end order, whole or clipped to the
// machining window, cut with insulation tool slot 0's rates.

#include <cassert>
#include <cmath>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/OutputTransform.h"
#include "app/writers/WindowClipping.h"
#include "app/writers/WorkAreaSelection.h"

namespace {

// Negated because the depth is stored as a positive distance, while the moves need a Z below the
// surface: 0.002 becomes -0.002.
double CutDepth() {
    return -GetOperationDepth(-1);
}

double Rapid() {
    return GetRapidHeight(-1);
}

// A path's points turned with the layer rotation.
std::vector<double> TurnedPoints(const CNCVector& layer, const ForcedInsulationPath& path, bool reversed) {
    // The result is a flat list of x, y pairs, so point k sits at 2k and 2k + 1; the callers step
    // through it by two. Reversing happens while reading: with three points, k = 0 reads point 2.
    std::vector<double> points;
    points.reserve(path.points.size() * 2);
    const size_t n = path.points.size();
    for (size_t k = 0; k < n; ++k) {
        const ForcedInsulationPoint& p = path.points[reversed ? n - 1 - k : k];
        double x = p.x, y = p.y;
        layer.RotatePoint(&x, &y);
        points.push_back(x);
        points.push_back(y);
    }
    return points;
}

// Paths in nearest-end order from (0, 0): each step takes the path with
// the nearest first or last point (the higher index first on ties, the
// first point before the last), written from that end; the next step
// starts at its last point, unrotated.
template <typename Write>
int WriteNearestEndOrder(const std::vector<ForcedInsulationPath>& paths, Write write) {
    // Example: path A runs from (1,0) to (5,0) and path B from (9,0) to (6,0). From (0,0) A's
    // first point wins with a squared distance of 1. From (5,0) B's last point (1) beats its first
    // (16), so B is written reversed and the next search starts at (9,0).
    std::vector<uint8_t> taken(paths.size(), 0);
    double cx = 0, cy = 0;
    int written = 0;
    for (size_t step = 0; step < paths.size(); ++step) {
        double best = 1e90;
        int chosen = -1;
        bool reversed = false;
        for (size_t k = paths.size(); k-- > 0;) {
            // Empty paths are passed over before front() and back() are read, which need at least
            // one point.
            if (taken[k] || paths[k].points.empty()) continue;
            const ForcedInsulationPoint& first = paths[k].points.front();
            const ForcedInsulationPoint& last = paths[k].points.back();
            const double d1 = (first.x - cx) * (first.x - cx) + (first.y - cy) * (first.y - cy);
            if (d1 < best) {
                best = d1;
                chosen = static_cast<int>(k);
                reversed = false;
            }
            const double d2 = (last.x - cx) * (last.x - cx) + (last.y - cy) * (last.y - cy);
            // The strict test keeps the direction of a closed path: its two ends coincide, d2
            // equals d1, and the path runs as stored.
            if (d2 < best) {
                best = d2;
                chosen = static_cast<int>(k);
                reversed = !(last.x == first.x && last.y == first.y);
            }
        }
        // Nothing chosen means the paths still untaken have no usable points, so further steps
        // would find nothing either.
        if (chosen < 0) break;
        // Marked before the write, so a path that the callback turns down is used up as well; the
        // search still moves on to its end.
        taken[static_cast<size_t>(chosen)] = 1;
        const ForcedInsulationPath& path = paths[static_cast<size_t>(chosen)];
        if (write(path, reversed)) ++written;
        const ForcedInsulationPoint& end = reversed ? path.points.front() : path.points.back();
        cx = end.x;
        cy = end.y;
    }
    return written;
}

void Retract(CNCVector& layer) {
    const GCodeWriterState& state = WriterGlobals.State;
    // Without a known position there is no place to raise the tool over, so no move is written.
    if (state.LastX != UnknownCoordinate && state.LastY != UnknownCoordinate)
        layer.WriteRapidMove(state.LastX, state.LastY, Rapid());
}

}  // namespace

bool CNCVector::WriteForcedInsulation(CNCVector* source, bool side, int32_t tool) {
    return WriterGlobals.Window.enabled ? WriteForcedInsulationClipped(source, side, tool)
                                        : WriteForcedInsulationPaths(source, side, tool);
}

// Opens the block: the tool header of insulation slot 0 and its rates.
// False when there is nothing to write.
static bool OpenForcedBlock(CNCVector& layer, const CNCVector& owner, bool side, int32_t tool, double* feed,
                            double* plunge) {
    // Tested before the header goes out, so a layer without paths leaves no tool header or comment
    // behind, and feed and plunge stay as they were.
    if (!owner.ForcedInsulationPaths || owner.ForcedInsulationPaths->empty()) return false;
    layer.BottomSide = side;
    layer.WriteToolHeader(tool, 0);
    const ToolRecord& slot = GetToolStores().job.slots.tool[0];
    *plunge = PlungeRateOrDefault(slot.PlungeRate);
    *feed = FeedRateOrDefault(slot.FeedRate);
    GcodeBufferPrintf("( Forced Insulation - Begin )\r\n");
    return true;
}

bool CNCVector::WriteForcedInsulationPaths(CNCVector* source, bool side, int32_t tool) {
    assert(RunningJobs.load() == 0);
    // The source only lends its paths; the rotation, the header and the moves are those of this
    // layer.
    const CNCVector& owner = source ? *source : *this;
    double feed = 0, plunge = 0;
    if (!OpenForcedBlock(*this, owner, side, tool, &feed, &plunge)) return false;
    const bool limited = IsWorkAreaSelectionActive();
    const int written =
        WriteNearestEndOrder(*owner.ForcedInsulationPaths, [&](const ForcedInsulationPath& path, bool reversed) {
            // The work area takes or drops a path as a whole, judged on its stored points before
            // they are turned.
            if (limited && !ForcedPathInWorkArea(path)) return false;
            const std::vector<double> points = TurnedPoints(*this, path, reversed);
            WriteRapidMove(points[0], points[1], Rapid());
            WriteFeedMove(points[0], points[1], CutDepth(), plunge);
            // Starts at the second point because the plunge already stands on the first. A path of
            // one point therefore gives a plunge and a retract with no cut between.
            for (size_t i = 2; i + 1 < points.size(); i += 2) WriteFeedMove(points[i], points[i + 1], CutDepth(), feed);
            WriteRapidMove(points[points.size() - 2], points[points.size() - 1], Rapid());
            return true;
        });
    GcodeBufferPrintf("( Forced Insulation - End )\r\n");
    // False can also follow an opened block: when the work area drops all paths, the header and
    // both comments are already in the buffer.
    return written > 0;
}

bool CNCVector::WriteForcedInsulationClipped(CNCVector* source, bool side, int32_t tool) {
    assert(RunningJobs.load() == 0);
    const CNCVector& owner = source ? *source : *this;
    double feed = 0, plunge = 0;
    if (!OpenForcedBlock(*this, owner, side, tool, &feed, &plunge)) return false;
    const int written =
        WriteNearestEndOrder(*owner.ForcedInsulationPaths, [&](const ForcedInsulationPath& path, bool reversed) {
            const std::vector<double> points = TurnedPoints(*this, path, reversed);
            bool penDown = false;
            int kept = 0;
            for (size_t i = 2; i + 1 < points.size(); i += 2) {
                // The window is compared in output inches, so both ends are converted first; the
                // clipped ends are converted back to layer coordinates below, since the move
                // writers take those.
                double ox1 = OutputXInch(*this, points[i - 2]), oy1 = OutputYInch(*this, points[i - 1]);
                double ox2 = OutputXInch(*this, points[i]), oy2 = OutputYInch(*this, points[i + 1]);
                if (!ClipSegmentToWindow(WriterGlobals.Window, ox1, oy1, ox2, oy2)) {
                    // The tool is only marked as up here. The actual lift comes from the Retract
                    // before the next piece or at the end of the path.
                    penDown = false;
                    continue;
                }
                const double x1 = LayerXFromOutput(*this, ox1), y1 = LayerYFromOutput(*this, oy1);
                const double x2 = LayerXFromOutput(*this, ox2), y2 = LayerYFromOutput(*this, oy2);
                if (!penDown) {
                    // Lifts at the old position first, so the rapid move to the new start does not
                    // drag the tool through the material.
                    Retract(*this);
                    WriteRapidMove(x1, y1, Rapid());
                    WriteFeedMove(x1, y1, CutDepth(), plunge);
                    penDown = true;
                }
                WriteFeedMove(x2, y2, CutDepth(), feed);
                ++kept;
                // The segment left the window: the next piece starts afresh.
                if (std::fabs(x2 - points[i]) > 0.5 || std::fabs(y2 - points[i + 1]) > 0.5) penDown = false;
            }
            Retract(*this);
            // Only a path with a cut counts, so a block without one is not
            // reported as written.
            return kept > 0;
        });
    GcodeBufferPrintf("( Forced Insulation - End )\r\n");
    return written > 0;
}
