#pragma once
// The driver of a stencil evaluation: apertures in, every contour prepared,
// analysed and grouped by shape, totals summed.  And the analyzer it uses:
// area ratio = area / (perimeter × thickness), paste volume = area ×
// thickness, and the offset-based check, which opens the outline (offset in,
// then out) by minAspectRatio × thickness / 2 and reports the share of the
// area the opening loses.

#include <string>

#include "app/stencil/StencilReport.h"

namespace StencilReport {

// The four values of the Stencil Settings dialog.
struct StencilUserValues {
    double minAspectRatio = 1.5;
    double minAreaRatio = 0.7;
    double thickness = 0.125;       // mm
    double maxLostAreaPercent = 5;  // 0: the offset-based check is off
};

// The settings of an evaluation in `scale` units per mm: the user's values,
// and defaults for everything the dialog does not offer.
Settings DefaultSettings(const StencilUserValues& values, double scale);

// Appends one contour per outer ring of polygons (positive area; engine
// output: outer rings, holes with negative area), in order; an outer ring
// that holds a hole gets the fill-hole role.  orderKey counts from 0.
void AddApertures(Analysis& analysis, const MvVCalcBIB::Paths& polygons);

struct RunOptions {
    int threads = 1;                      // 1..8, the calling thread included
    ProgressCallback progress = nullptr;  // (stage 1..3, done, total)
    void* progressData = nullptr;
    AnalyzerCallback analyzer = nullptr;  // none: AnalyzeAperture
    void* analyzerData = nullptr;
};

// Runs the evaluation over analysis.contours (filled, with settings) and
// fills groups and totals.  Exact duplicate inputs are left out first
// (duplicatesOmitted); touching and nested outlines are noted and not
// evaluated (RelateContours).  Throws std::runtime_error "Invalid stencil
// settings." before touching anything, and Cancelled when Stop is pressed
// or the progress callback asks to stop; the analysis must not be reported
// then.  The groups do not depend on the number of threads.
void RunEvaluation(Analysis& analysis, const RunOptions& options);

// The analyzer: fills evaluation for one input outline; false when the
// outline has no area.
bool AnalyzeAperture(const MvVCalcBIB::Path& inputPath, const Analysis& analysis, Evaluation& evaluation, void* data);

}  // namespace StencilReport
