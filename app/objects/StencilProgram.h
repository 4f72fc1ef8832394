#pragma once
// The stencil side of a job: the stencil tool's accepted diameters and the
// recomputation of every stencil item's paths when the tool changes.  The
// stencil program itself is MillingJobBuilders::WriteStencilProgram.

#include <cstdint>

// The largest stencil tool the paths are computed for, in mils.
constexpr double kMaximumStencilToolMil = 62.5;

// A stencil tool diameter (mils) the computation accepts: from the
// smallest tool diameter `minimumMil` up to 62.5 mils.
bool StencilDiameterAccepted(double diameterMil, double minimumMil);

// Hands the stencil tool's diameter and offset (mils) to the job layers and
// recomputes the paths of every copper stencil item as one object-job
// batch; the number of stencil items started.
int ComputeAllStencils(double diameterMil, double offsetMil, bool showProgress);
