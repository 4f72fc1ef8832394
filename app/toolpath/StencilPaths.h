#pragma once
// The paths of the stencil tool: every opening outline thinned of needless
// points and moved by one signed distance (dots), so that the tool's centre
// runs inside the opening.

#include <atomic>
#include <cstdint>

#include "app/toolpath/ComputationStatus.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class ToolpathProgress;

ComputationStatus ComputeStencilPaths(CNCVector& layer, const MvVCalcBIB::Paths& input, MvVCalcBIB::Paths& output,
                                      std::atomic<uint8_t>* progress, ToolpathProgress* host, double distance);
