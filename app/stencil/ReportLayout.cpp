/*
 * Turns the analysis into PDF drawing operators, appended to the current page's content, and into
 * text placed through the document. A page starts with StartReportPage, which returns the y where
 * rows begin; BuildRow then wraps and measures a row without drawing, and DrawRow paints it at the
 * y the caller chose. Fill colour is state that lasts from one operator to the next, so the
 * drawing code sets it before each change of purpose, and later painting covers earlier painting.
 */
#include "app/stencil/ReportLayout.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/NumberText.h"

namespace StencilReport {

// The first eight widths add up to 679, and the last column takes what remains, so the table is
// exactly as wide as the content. Changing one of the eight means changing the 679 as well.
const std::array<double, kReportColumns> kReportColumnWidths = {
    65, 105, 40, 117, 91, 91, 85, 85, kReportContentWidth - 679};
const std::array<const char*, kReportColumns> kReportColumnTitles = {
    "Shape ID",   "Pad image",    "Qty",   "Dimensions\n(mm)", "Area\n(mm\xC2\xB2)", "Perimeter\n(mm)",
    "Area Ratio", "Aspect Ratio", "Result"};

namespace {

constexpr double kTableTextSize = 10;
constexpr double kLinePitch = 12;
constexpr double kMilPerMm = 39.37007874015748;

struct Colour {
    double red, green, blue;
};
constexpr Colour kTextColour = {0.1, 0.14, 0.17};
constexpr Colour kTitleBandColour = {0.91, 0.94, 0.96};
constexpr Colour kShadingColour = {0.975, 0.98, 0.985};
constexpr Colour kFailColour = {206 / 255.0, 53 / 255.0, 67 / 255.0};
constexpr Colour kNotEvaluatedColour = {102 / 255.0, 85 / 255.0, 168 / 255.0};
constexpr Colour kPassColour = {33 / 255.0, 139 / 255.0, 114 / 255.0};

void SetFill(PdfDocument& document, const Colour& colour) {
    SetFillColour(document, colour.red, colour.green, colour.blue);
}

std::string Whole(uint32_t value) {
    return FormatFixed(value, 0, false);
}

}  // namespace

// Every number written here as an operand passes through this check, because "nan" or "inf" in a
// content stream is not a PDF number.
std::string FormatOperand(double value) {
    if (!std::isfinite(value)) throw std::runtime_error("Invalid PDF coordinate.");
    return mivra::platform::FixedText(value, 6);
}

void SetFillColour(PdfDocument& document, double red, double green, double blue) {
    document.CurrentPage().content +=
        FormatOperand(red) + " " + FormatOperand(green) + " " + FormatOperand(blue) + " rg\n";
}

// The PDF operator "re" takes the lower left corner, while callers pass the top edge, hence top -
// height. The fill or stroke uses whatever colour was set last.
void DrawRectangle(PdfDocument& document, double x, double top, double width, double height, bool filled) {
    document.CurrentPage().content += FormatOperand(x) + " " + FormatOperand(top - height) + " " +
                                      FormatOperand(width) + " " + FormatOperand(height) + " re " +
                                      (filled ? "f" : "S") + "\n";
}

// A failure is tested first because a group can have both a known FAIL and a missing check: with
// fail 1 and missing 1 the colour is red, not purple.
void SetResultColour(PdfDocument& document, const ResultCounts& counts) {
    if (counts.fail > 0)
        SetFill(document, kFailColour);
    else if (counts.missing > 0 || counts.total == 0)
        SetFill(document, kNotEvaluatedColour);
    else
        SetFill(document, kPassColour);
}

// y is moved down before each line is drawn, so it serves as the baseline, and 3 points of spacing
// follow the last line. Two lines at size 9 lower y by 2 * 11 + 3 = 25 points.
void WriteParagraph(PdfDocument& document, double& y, std::string_view text, double size) {
    for (const std::string& line : document.WrapText(text, size, kReportContentWidth)) {
        y -= size + 2;
        document.DrawText(kReportMargin, y, size, line);
    }
    y -= 3;
}

double StartReportPage(PdfDocument& document, const Analysis& analysis, const ResultCounts& counts, bool full) {
    document.AddPage();
    SetFill(document, kTextColour);
    document.DrawText(kReportMargin, kReportTopLine - 15, 16, "Mivra Stencil Aperture Report");
    double y = kReportTopLine - 24;

    std::string project = analysis.projectTitle;
    if (analysis.boardSide == "TOP" || analysis.boardSide == "BOTTOM") project += " | " + analysis.boardSide;
    // The project line is limited because its length comes from the input, and the rest of the
    // header has to fit below it on every page.
    if (document.WrapText(project, 9, kReportContentWidth).size() > 10)
        throw std::runtime_error("Project name is too long for the PDF page header.");
    WriteParagraph(document, y, project, 9);
    WriteParagraph(document, y, analysis.headerText, 9);

    const Settings& settings = analysis.settings;
    // The thickness is stored in millimetres and shown in mils as well: 0.12 mm gives 0.12 * 39.37
    // = 4.724 mil.
    WriteParagraph(document, y,
                   "Stencil thickness: " + FormatFixed(settings.thickness, 4, true) + " mm (" +
                       FormatFixed(settings.thickness * kMilPerMm, 3, true) +
                       " mil) | Area Ratio >= " + FormatThreshold(settings.minAreaRatio) +
                       " | Aspect Ratio >= " + FormatThreshold(settings.minAspectRatio),
                   10);
    if (full) {
        WriteParagraph(document, y, TotalVolumeText(analysis), 10);
        WriteParagraph(document, y, "Nominal volume per print (full stencil).", 9);
        WriteParagraph(document, y,
                       "Evaluated " + Whole(counts.total - counts.missing) + " | Groups " +
                           FormatFixed(static_cast<double>(analysis.groups.size()), 0, false) +
                           " | Area + Aspect: PASS " + Whole(counts.pass) + " / FAIL " + Whole(counts.fail) +
                           (counts.missing > 0 ? " | N/E " + Whole(counts.missing) : std::string()) + " | Excluded " +
                           Whole(analysis.excludedCount),
                       10);
        // What reading the layer found (a layer cut short) goes with the
        // results it qualifies, on the page that leaves the shop first.
        if (!analysis.warnings.empty()) {
            // The warning colour stays in force until it is replaced, so the text colour is
            // restored after the loop; otherwise the notes below would be red too.
            SetFill(document, kFailColour);
            for (const std::string& warning : analysis.warnings) WriteParagraph(document, y, "Warning: " + warning, 10);
            SetFill(document, kTextColour);
        }
        static const char* const kNotes[] = {
            "Result = Area + Aspect. Ratios are the minimum individual values in each group. Aspect width is the "
            "short side of the minimum-area enclosing rectangle; Aspect Ratio = width / thickness. Pad previews "
            "are not to scale.",
            ("Area Ratio = Area / (Perimeter \xC3\x97 Stencil thickness). Use mm\xC2\xB2 for Area and mm for "
             "Perimeter and thickness."),
            "For each group, Area and Perimeter refer to the aperture with the lowest Area Ratio.",
            "Displayed values are rounded; calculations use full precision.",
        };
        for (const char* note : kNotes) WriteParagraph(document, y, note, 9);
        if (counts.missing > 0)
            WriteParagraph(document, y,
                           "N/E counts missing evaluations, including any aperture that also has a known FAIL.", 9);
    } else {
        WriteParagraph(document, y, "Result = Area + Aspect. Ratios are group minima. Pad previews are not to scale.",
                       9);
    }

    // The band is painted before the titles, since a fill drawn later would cover them.
    SetFill(document, kTitleBandColour);
    DrawRectangle(document, kReportMargin, y, kReportContentWidth, 32, true);
    SetFill(document, kTextColour);
    double x = kReportMargin;
    for (int c = 0; c < kReportColumns; ++c) {
        // The 8 points taken off the width are 4 points of padding on each side, matching the x +
        // 4 at which the text starts. BuildRow wraps the cells by the same rule.
        const std::vector<std::string> lines =
            document.WrapText(kReportColumnTitles[c], kTableTextSize, kReportColumnWidths[c] - 8);
        // Baselines lie 13 and 25 points below the top of the band, so a title of two lines fits
        // its height of 32; a third line would fall at 37, outside it.
        for (size_t i = 0; i < lines.size(); ++i)
            document.DrawText(x + 4, y - 13 - kLinePitch * static_cast<double>(i), kTableTextSize, lines[i]);
        x += kReportColumnWidths[c];
    }
    return y - 32;
}

// Uses the document only to measure and wrap text, so the row can still go to another page once
// its height is known.
Row BuildRow(PdfDocument& document, const Analysis& analysis, const StencilGroup& group, uint32_t groupIndex) {
    Row row;
    const std::array<std::string, kReportColumns> texts = GroupCellTexts(analysis, groupIndex);
    row.counts = CountResults(analysis, &group.members);
    row.height = kReportMinRowHeight;
    for (int c = 0; c < kReportColumns; ++c) {
        row.textSizes[c] = kTableTextSize;
        row.cells[c] = document.WrapText(texts[c], kTableTextSize, kReportColumnWidths[c] - 8);
        // The tallest cell sets the height: two lines need 2 * 12 + 10 = 34 points, which is just
        // the minimum, and three lines need 46.
        row.height = std::max(row.height, static_cast<double>(row.cells[c].size()) * kLinePitch + 10);
    }
    return row;
}

void PreviewOutline(const Analysis& analysis, const StencilGroup& group, std::vector<Point>& points, double box[4]) {
    points.clear();
    box[0] = box[1] = box[2] = box[3] = 0;
    // An invalid representative or scale leaves no points and a box of zeros, which DrawPadOutline
    // can still handle.
    if (group.representative >= analysis.contours.size() || !(analysis.settings.scale > 0)) return;
    const Contour& c = analysis.contours[group.representative];
    const double cosine = std::cos(group.previewAngle), sine = std::sin(group.previewAngle);
    for (const auto& p : c.inputPath) {
        const double x = static_cast<double>(p.X) / analysis.settings.scale - c.centroid.X;
        const double y = static_cast<double>(p.Y) / analysis.settings.scale - c.centroid.Y;
        // The centroid has been subtracted already, so the turn is about the centroid and not
        // about the layer's origin.
        const Point turned{x * cosine - y * sine, x * sine + y * cosine};
        // The first point sets all four sides of the box; starting from zeros would wrongly
        // include the centroid.
        if (points.empty()) {
            box[0] = box[2] = turned.X;
            box[1] = box[3] = turned.Y;
        } else {
            if (!(turned.X >= box[0])) box[0] = turned.X;
            if (!(turned.Y >= box[1])) box[1] = turned.Y;
            if (turned.X > box[2]) box[2] = turned.X;
            if (turned.Y > box[3]) box[3] = turned.Y;
        }
        points.push_back(turned);
    }
}

namespace {

void DrawPadOutline(PdfDocument& document, const Analysis& analysis, const StencilGroup& group, const Row& row,
                    double x, double y) {
    const double columnWidth = kReportColumnWidths[1], h = row.height;
    std::vector<Point> points;
    double box[4];
    PreviewOutline(analysis, group, points, box);
    // The lower bound keeps the scale finite when the outline is empty or has no extent in one
    // direction.
    const double w = std::max(box[2] - box[0], 1e-6), v = std::max(box[3] - box[1], 1e-6);
    // One scale serves both axes, so the pad keeps its proportions. In a row 34 high and a column
    // 105 wide, a pad of 2 by 1 mm could take 93 / 2 = 46.5 or 22 / 1 = 22 points per mm; the
    // smaller is used.
    const double scale = std::min((columnWidth - 12) / w, (h - 12) / v);
    const double cx = x + columnWidth * 0.5, cy = y - h * 0.5;
    std::string& content = document.CurrentPage().content;
    // "q" saves the graphics state and "W n" clips to the cell less 4 points per side. The closing
    // "Q" undoes both the clip and the result colour, so neither reaches the next cells.
    content += "q\n" + FormatOperand(x + 4) + " " + FormatOperand(y - h + 4) + " " + FormatOperand(columnWidth - 8) +
               " " + FormatOperand(h - 8) + " re W n\n";
    SetResultColour(document, row.counts);
    for (size_t i = 0; i < points.size(); ++i) {
        // The middle of the box, not the centroid, is put at the middle of the cell, so a lopsided
        // pad still lies centred. Both systems have y upwards, so no flip is needed.
        const double px = cx + (points[i].X - (box[0] + box[2]) * 0.5) * scale;
        const double py = cy + (points[i].Y - (box[1] + box[3]) * 0.5) * scale;
        content += FormatOperand(px) + " " + FormatOperand(py) + (i == 0 ? " m\n" : " l\n");
    }
    if (points.size() > 2) content += "h f\n";
    content += "Q\n";
}

}  // namespace

// Paints from back to front: shading, status bar, texts and outline, then the border. The caller
// restarts the numbering on each page, so the first row of a page is shaded.
void DrawRow(PdfDocument& document, const Analysis& analysis, const StencilGroup& group, const Row& row,
             uint32_t number, double y) {
    const double h = row.height;
    if (number % 2 == 0) {
        SetFill(document, kShadingColour);
        DrawRectangle(document, kReportMargin, y, kReportContentWidth, h, true);
    }
    SetResultColour(document, row.counts);
    DrawRectangle(document, kReportMargin, y, 2, h, true);
    double x = kReportMargin;
    for (int c = 0; c < kReportColumns; ++c) {
        // The status bar left the result colour set, so the text colour has to be set again before
        // the cells are written.
        SetFill(document, kTextColour);
        const std::vector<std::string>& lines = row.cells[c];
        const double n = static_cast<double>(lines.size());
        if (!lines.empty()) {
            // Centres the block of lines in the row; the 3.5 points lower the baseline so that the
            // letters, which stand above it, look centred. With h 34 and two lines the baselines
            // are 14.5 and 26.5 points below the top.
            const double baseline = y - (h - (n - 1) * kLinePitch) * 0.5 - 3.5;
            for (size_t i = 0; i < lines.size(); ++i)
                document.DrawText(x + 4, baseline - kLinePitch * static_cast<double>(i), row.textSizes[c], lines[i]);
        }
        if (c == 1) DrawPadOutline(document, analysis, group, row, x, y);
        x += kReportColumnWidths[c];
    }
    // "RG" and "w" set the stroke colour and line width, which are separate from the fill colour
    // used above.
    document.CurrentPage().content += "0.83 0.86 0.88 RG 0.35 w\n";
    DrawRectangle(document, kReportMargin, y, kReportContentWidth, h, false);
}

}  // namespace StencilReport
