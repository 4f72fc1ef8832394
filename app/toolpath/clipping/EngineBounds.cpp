/*
 * Cuts the path list into runs of neighbouring paths, lets worker threads load each run into its
 * own engine, and afterwards merges the boxes. The threads share only vectors sized beforehand,
 * and a block writes just its own elements, so no lock is needed. Blocks that took no path are
 * left out of the merge.
 */
#include "app/toolpath/clipping/EngineBounds.h"

#include <algorithm>
#include <vector>

#include "app/core/WorkerSlots.h"

namespace MvVCalcBIB {

namespace {

// Points of paths that one engine takes at a time.
constexpr size_t kBoundsBlockPoints = 16384;

}  // namespace

IntBounds ClosedPathBounds(const Paths& paths) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0, points = 0; i < paths.size(); ++i) {
        points += paths[i].size();
        if (points >= kBoundsBlockPoints && i + 1 < paths.size()) {
            starts.push_back(i + 1);
            points = 0;
        }
    }
    starts.push_back(paths.size());
    const size_t blocks = starts.size() - 1;
    std::vector<IntBounds> bounds(blocks);
    // Char, not bool: vector<bool> packs neighbouring flags into one word, which two threads could
    // then write at once.
    std::vector<char> taken(blocks, 0);
    mivra::workers::ParallelFor(blocks, [&](size_t b) {
        MvVCalc engine;
        for (size_t i = starts[b]; i < starts[b + 1]; ++i)
            if (engine.AddPath(paths[i], RoleClip, true)) taken[b] = 1;
        if (taken[b]) bounds[b] = engine.GetBounds();
    });
    IntBounds all;
    bool first = true;
    for (size_t b = 0; b < blocks; ++b) {
        if (!taken[b]) continue;
        if (first) {
            all = bounds[b];
            first = false;
            continue;
        }
        all.MinX = std::min(all.MinX, bounds[b].MinX);
        all.MinY = std::min(all.MinY, bounds[b].MinY);
        all.MaxX = std::max(all.MaxX, bounds[b].MaxX);
        all.MaxY = std::max(all.MaxY, bounds[b].MaxY);
    }
    return all;
}

}  // namespace MvVCalcBIB
