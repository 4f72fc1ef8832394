#pragma once
// The stencil aperture report's pages: A4 landscape, a header (title,
// project, thickness and thresholds; on the full form also the volume, the
// summary counts and the notes) and the column titles, then one row per
// group with its pad outline, the cell texts of GroupResults and a status
// bar coloured by the result.  Positions in PDF points, origin lower left,
// y up; the document's errors pass through.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/stencil/GroupResults.h"
#include "app/stencil/StencilReport.h"
#include "app/stencil/pdf/PdfDocument.h"

namespace StencilReport {

constexpr double kReportMargin = 28.35;  // 10 mm
constexpr double kReportContentWidth = kPdfPageWidth - 2 * kReportMargin;
constexpr double kReportTopLine = kPdfPageHeight - kReportMargin;
constexpr double kReportMinRowHeight = 34;
extern const std::array<double, kReportColumns> kReportColumnWidths;
extern const std::array<const char*, kReportColumns> kReportColumnTitles;

// One table row, built before it is drawn: the wrapped lines of each cell,
// the group's counts, each cell's text size, the height (points).
struct Row {
    std::array<std::vector<std::string>, kReportColumns> cells;
    ResultCounts counts;
    std::array<double, kReportColumns> textSizes{};
    double height = 0;
};

// Begins a page with the full or the short header and the column titles;
// returns the y of the first row's top.  Throws "Project name is too long
// for the PDF page header." when the project line wraps into more than 10
// lines.
double StartReportPage(PdfDocument& document, const Analysis& analysis, const ResultCounts& counts, bool full);
Row BuildRow(PdfDocument& document, const Analysis& analysis, const StencilGroup& group, uint32_t groupIndex);
// Draws a row whose top edge is y; even row numbers are shaded.
void DrawRow(PdfDocument& document, const Analysis& analysis, const StencilGroup& group, const Row& row,
             uint32_t number, double y);
// The representative's input outline in mm about its centroid, turned by
// the group's preview angle, and its box (minX, minY, maxX, maxY).
void PreviewOutline(const Analysis& analysis, const StencilGroup& group, std::vector<Point>& points, double box[4]);
// Wraps text over the content width and draws it from y downwards, moving y
// below it.
void WriteParagraph(PdfDocument& document, double& y, std::string_view text, double size);
void SetFillColour(PdfDocument& document, double red, double green, double blue);
void DrawRectangle(PdfDocument& document, double x, double top, double width, double height, bool filled);
// FAIL red, N/E (missing checks, or nothing counted) purple, else PASS green.
void SetResultColour(PdfDocument& document, const ResultCounts& counts);
// "%.6f" in the C locale; "Invalid PDF coordinate." for a value that is
// not finite.
std::string FormatOperand(double value);

}  // namespace StencilReport
