#pragma once
// Takes the machine to its origin as the operator would, for tests that
// start where start-up leaves it: the program's zero back on the machine's
// zero, then a rapid there.  Setting the registers would not do: that moves
// what they read, not the machine, and its switches stay on the desk.

#include "app/machine/MachineCommandLayer.h"

namespace mivra::test {

// Whether the machine stands at the origin afterwards.
inline bool MoveMachineToOrigin(MachineCommandLayer& layer) {
    if (!layer.PlaceProgramZero(0, 0) || !layer.PlaceProgramZero(1, 0)) return false;
    layer.CNCMachineMoveTo(0, 0, 0, 0, layer.Settings().fastSps);
    layer.CNCMachineReadStatus();
    const MachineCommandLayer::Position at = layer.MachinePosition();
    return at.x == 0 && at.y == 0 && at.z == 0;
}

}  // namespace mivra::test
