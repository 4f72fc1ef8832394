// The drill member of a layer set: an Excellon file in one of the nine
// formats and its Gerber drill drawing.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/core/AsciiText.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/GcodeNumbers.h"

namespace {

constexpr int32_t kRouterType = 0x100000;
constexpr double kGerberUnitsPerInch = 100000.0;

// The format codes' rows; the last row is any other code.
struct FormatRow {
    uint32_t code;
    ExcellonFormatLine line;
};
constexpr FormatRow kFormatRows[] = {
    {kExcellonInch23, {"; INCH 2.3 TZ", false, 1000.0, 1.0, 5}},
    {kExcellonInch24, {"; INCH 2.4 TZ", false, 10000.0, 1.0, 5}},
    {kExcellonInch25, {"; INCH 2.5 TZ", false, 100000.0, 1.0, 5}},
    {kExcellonInch26, {"; INCH 2.6 TZ", false, 1000000.0, 1.0, 7}},
    {kExcellonInch27, {"; INCH 2.7 TZ", false, 10000000.0, 1.0, 7}},
    {kExcellonMetric32, {"; METRIC 3.2 TZ", true, 2540.0, 25.4, 5}},
    {kExcellonMetric33, {"; METRIC 3.3 TZ", true, 25400.0, 25.4, 5}},
    {kExcellonMetric34, {"; METRIC 3.4 TZ", true, 254000.0, 25.4, 5}},
    {kExcellonMetric25um, {"; METRIC 0.025mm TZ", true, 1016.0, 25.4, 5}},
};
constexpr ExcellonFormatLine kDecimalInches{"; INCH 2.5 ", false, 0.0, 1.0, 0};

// A value as an int32 (false when it does not fit).
bool ToInt32(double value, int64_t& out) {
    if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int64_t>(value);
    return true;
}

double ScaledX(double x, const GerberExportPlacement& frame) {
    return (x - frame.OriginXInch) * frame.ScaleXPercent / 100;
}

double ScaledY(double y, const GerberExportPlacement& frame) {
    return (y - frame.OriginYInch) * frame.ScaleYPercent / 100;
}

// "X%iY%iD0n*" in Gerber units of 0.00001 inch; false when it does not fit.
bool AppendGerberPoint(std::string& text, double x, double y, const char* dcode, const GerberExportPlacement& frame) {
    int64_t ix, iy;
    if (!ToInt32(std::round(ScaledX(x, frame) * kGerberUnitsPerInch), ix) ||
        !ToInt32(std::round(ScaledY(y, frame) * kGerberUnitsPerInch), iy))
        return false;
    text += 'X';
    AppendInteger(text, ix);
    text += 'Y';
    AppendInteger(text, iy);
    text += dcode;
    return true;
}

// The drill drawing: one circle aperture per tool (D10, D11, ... in file
// order), each hole a flash with a zero-length draw at its point, each slot
// a draw from its start to its end.  Empty when no hit was written.
std::string DrillDrawingText(const std::vector<DrillHole>& hits, const std::vector<DrillToolEntry>& tools,
                             const std::vector<size_t>& order, const char* layerName,
                             const GerberExportPlacement& frame) {
    std::string text;
    if (layerName) AppendExportComments(text, kGerberComments, layerName, frame);
    text += "%FSLAX25Y25*%\r\n%MOIN*%\r\n%IPPOS*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n";
    const double apertureScale = std::max(frame.ScaleXPercent / 100, frame.ScaleYPercent / 100);
    for (size_t i = 0; i < order.size(); ++i) {
        text += "%ADD";
        AppendZeroPadded(text, static_cast<int64_t>(i) + 10, 2);
        text += "C,";
        AppendFixed(text, tools[order[i]].HoleDiameter * apertureScale, 5);
        text += "*%\r\n";
    }
    text += "%LPD*%\r\n";
    int written = 0;
    for (size_t j = 0; j < order.size(); ++j) {
        const DrillToolEntry& tool = tools[order[j]];
        text += "G54D";
        AppendInteger(text, static_cast<int64_t>(j) + 10);
        text += "*\r\n";
        for (const DrillHole& hit : hits) {
            if (hit.Diameter != tool.HoleDiameter) continue;
            bool fits;
            if (hit.Slot) {
                fits = AppendGerberPoint(text, hit.X, hit.Y, "D02*\r\n", frame) &&
                       AppendGerberPoint(text, hit.EndX, hit.EndY, "D01*\r\n", frame);
            } else {
                fits = AppendGerberPoint(text, hit.X, hit.Y, "D03*\r\n", frame) &&
                       AppendGerberPoint(text, hit.X, hit.Y, "D01*\r\n", frame);
            }
            if (!fits) return {};
            ++written;
        }
    }
    text += "M02*\r\n";
    return written > 0 ? text : std::string();
}

}  // namespace

ExcellonFormatLine ExcellonFormatOf(uint32_t formatCode) {
    for (const FormatRow& row : kFormatRows)
        if (row.code == formatCode) return row.line;
    return kDecimalInches;
}

DrillLayerTexts DrillLayerFiles(std::vector<DrillHole> hits, const Tarray* drillToolList, uint32_t formatCode,
                                const char* layerName, const GerberExportPlacement& frame, bool transformationMode) {
    DrillLayerTexts out;
    if (hits.empty()) return out;
    const std::vector<DrillToolEntry> tools = DrillToolsOfHoles(hits, drillToolList);
    const std::vector<size_t> order = DrillToolFileOrder(tools);
    const ExcellonFormatLine format = ExcellonFormatOf(formatCode);
    out.drawing = DrillDrawingText(hits, tools, order, layerName, frame);
    out.toolCount = static_cast<int32_t>(tools.size());

    std::string& text = out.excellon;
    if (layerName) {
        AppendExportComments(text, kExcellonComments, layerName, frame);
        text += std::string(format.formatLine) + "\r\n";
    }
    ExcellonTextForm form;
    if (format.coordinateFactor != 0.0) form.coordinates = {0, format.coordinateFactor, format.digits, false};
    ExcellonLines lines(text, form);
    AppendExcellonToolTable(lines, tools, order, format.metric ? "METRIC" : "INCH", format.diameterFactor);
    const bool fits = AppendExcellonBody(
        lines, hits, tools, order,
        [&](const DrillToolEntry& tool) { return transformationMode || tool.Tool.Type != kRouterType; },
        [&frame](double& x, double& y) {
            // A negative zero is written as 0.
            x = ScaledX(x, frame) + 0.0;
            y = ScaledY(y, frame) + 0.0;
        },
        out.holeCount, out.slotCount);
    if (!fits) out.holeCount = out.slotCount = 0;
    if (out.holeCount + out.slotCount == 0) out.excellon.clear();
    return out;
}

std::string DrillDrawingPath(const std::string& drillPath) {
    const size_t slash = drillPath.find_last_of("/\\");
    const size_t dot = drillPath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) return drillPath + ".GM9";
    // The bottom drill member (".DRLB") shares the base name with the top
    // one; its drawing gets its own name so neither replaces the other.
    return drillPath.substr(0, dot) +
           (EqualsNoCase(std::string_view(drillPath).substr(dot), ".DRLB") ? ".GM9B" : ".GM9");
}
