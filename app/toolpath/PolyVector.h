#pragma once
// The polygon vector of a layer: the outer outlines of an input list moved
// inward and its holes outward, less what a clip list covers, level by
// nesting level, so that an island inside a hole inside an outline keeps its
// own outline.  Path units are 1/25,400 dot; distances are in dots.

#include <atomic>
#include <cstdint>
#include <string>

#include "app/toolpath/ComputationStatus.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class ToolpathProgress;

// First tag words that mark a point's origin: 1,000,000,000 + i + 1 for
// path i of a clip list, 500,000,000 + k for the k-th offset result.
constexpr uint32_t kClipListTagBase = 1000000000u;
constexpr uint32_t kOffsetResultTagBase = 500000000u;

// Replaces `output` with the polygon vector: outlines of a true orientation
// shrink by `shrink`, the others grow by `grow`.  The clip list's points are
// tagged in place.  The progress row carries `label`.  Done; Cancelled with
// what was appended before the stop; Failed, with an empty output and the row
// showing "Failed", when a working block is refused.
ComputationStatus BuildPolyVector(CNCVector& layer, MvVCalcBIB::Paths& clipList, const MvVCalcBIB::Paths& input,
                                  std::atomic<uint8_t>* progress, ToolpathProgress* host, const std::string& label,
                                  double shrink, double grow, MvVCalcBIB::Paths& output);

// The same for paths that are already offset: each input path's orientation
// is its role (true: outline, false: hole).
ComputationStatus BuildPolyVectorOriented(CNCVector& layer, const MvVCalcBIB::Paths& clipList,
                                          const MvVCalcBIB::Paths& input, std::atomic<uint8_t>* progress,
                                          ToolpathProgress* host, const std::string& label,
                                          MvVCalcBIB::Paths& output);

void TagPathPoints(MvVCalcBIB::Path& path, uint32_t value);
// Path i gets base + i + 1.
void TagPathList(MvVCalcBIB::Paths& paths, uint32_t base);
// True when the path runs from one clip-list path to another; with `whole`
// also when every point carries one and the same clip-list tag.
bool PathBridgesClipPaths(const MvVCalcBIB::Path& path, bool whole);
