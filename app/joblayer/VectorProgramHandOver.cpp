/*
 * Holds one taker as a function pointer in a static; while it is null, TakeVectorProgram gives
 * null and leaves the source alone.
 */
#include "app/joblayer/VectorProgramHandOver.h"

#include "app/geometry/PncProgram.h"
#include "app/joblayer/LayerSources.h"

namespace {
VectorProgramTaker& Taker() {
    static VectorProgramTaker taker = nullptr;
    return taker;
}
}  // namespace

void InstallVectorProgramTaker(VectorProgramTaker taker) {
    Taker() = taker;
}

std::unique_ptr<TPNCClass> TakeVectorProgram(LayerSource& source) {
    return Taker() ? Taker()(source) : nullptr;
}
