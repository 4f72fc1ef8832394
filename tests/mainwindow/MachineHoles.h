#pragma once
// The holes of a run as rs274 reads its program and as the machine drilled
// them (the raw spindle path the window's timer fills), in machine steps of
// 10,000 per inch, for the window tests that compare the two.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "tests/machine/Rs274Reference.h"

namespace mivra::test {

using Hole = std::pair<int32_t, int32_t>;

inline int32_t HoleSteps(double inches) {
    return static_cast<int32_t>(std::lround(inches * 10000));
}

// The holes rs274 drills for a program's lines, in order, from move first on.
inline std::vector<Hole> ReferenceHoles(const std::vector<ReferenceMove>& moves, size_t first) {
    std::vector<Hole> holes;
    for (size_t i = first; i < moves.size(); ++i) {
        const auto& m = moves[i];
        if (m.kind == 'T' || !(m.z < -1e-4)) continue;
        const Hole hole{HoleSteps(m.x), HoleSteps(m.y)};
        if (holes.empty() || holes.back() != hole) holes.push_back(hole);
    }
    return holes;
}

// The holes the machine went below the surface at, in order.
inline std::vector<Hole> MachineHoles() {
    std::vector<Hole> holes;
    const RawSpindlePath& path = ProgramSpindlePath();
    for (int32_t i = 0; i < path.Count(); ++i) {
        const SpindlePathPoint& p = path.Point(i);
        if (p.z >= 0) continue;
        const Hole hole{p.x, p.y};
        if (holes.empty() || holes.back() != hole) holes.push_back(hole);
    }
    return holes;
}

// The window's timer has taken every position the run reported into the
// machine's path: its last point is where the machine stands.
inline bool MachinePathDrawnToTheEnd() {
    const RawSpindlePath& path = ProgramSpindlePath();
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    return path.Count() > 0 && path.LastPosition() == SpindlePathPoint{at.x, at.y, at.z};
}

inline std::string HolesText(const std::vector<Hole>& holes) {
    std::ostringstream out;
    for (const Hole& h : holes) out << "(" << h.first << ", " << h.second << ") ";
    return out.str();
}

}  // namespace mivra::test
