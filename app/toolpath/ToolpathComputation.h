#pragma once
// One tool's computation of a layer: the layer's Gerber elements, grown by
// the tool, composed into its polygons (CNCVector::PolyVector.PolyPaths),
// framed by a progress row with its time.  The layer must have been set up
// with CNCVector::SetJobContext for the tool first.

#include <atomic>
#include <cstdint>
#include <string>

#include "app/core/ProgressRowState.h"
#include "app/toolpath/LpdStep.h"

class CNCVector;

// The progress console and display settings the computation reports to.
class ToolpathProgress : public LpdProgress {
public:
    virtual void ProgressPrint(const std::string& text) = 0;
    virtual void ProgressPercentTime(uint64_t rowId, int percent, int elapsedMs) = 0;
    virtual void ProgressText(uint64_t rowId, const std::string& text, ProgressRowState state) = 0;
    // The display unit setting: true for millimetres.
    virtual bool MetricDisplay() const = 0;
};

// Computes the layer's polygons; progress (percent) goes to *progress and,
// with a host, to a progress row.
void ComputeToolpath(CNCVector& layer, std::atomic<uint8_t>* progress, ToolpathProgress* host);

// Clears the layer's clipping engine and its first five path lists; the
// rub-out slots and the lists after them stay.
void ClearPolyPaths(CNCVector& layer);

// The tool width text of progress lines and tool labels: "%.3f mm" of the
// width in whole micrometres (metric), else "%.2f" of the width in mil
// rounded to a thousandth; widths not above 0.1 count as 0.
std::string FormatToolWidth(double widthMil, bool metric);
