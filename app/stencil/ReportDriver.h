#pragma once
// Writes the stencil aperture report of an evaluated analysis as a PDF
// file: the full header on the first page, the short one on the pages
// after it, one row per group in order, a new page whenever the next row
// would reach below the bottom margin.  Nothing is written when the
// analysis has no groups ("No groups to export to PDF."), when a page or
// glyph fails (the document's message), or when Stop is pressed (Cancelled).

#include <cstdint>
#include <string>

#include "app/stencil/StencilReport.h"

namespace StencilReport {

// The progress stage of the report, passed as the first progress value
// after the evaluation's stages 1 to 3; its text is "Writing PDF".
constexpr double kWritingPdfStage = 4;
constexpr char kWritingPdfStageText[] = "Writing PDF";

struct ReportOptions {
    ProgressCallback progress = nullptr;  // (kWritingPdfStage, rows done, rows)
    void* progressData = nullptr;
    std::string documentTitle = "Mivra Stencil Aperture Report";  // the file's title
};

struct ReportSummary {
    uint32_t pages = 0;
    uint32_t groups = 0;
    uint32_t glyphs = 0;
    uint32_t fonts = 0;
    uint64_t bytes = 0;
};

ReportSummary WriteStencilReport(const Analysis& analysis, const std::string& path, const ReportOptions& options);

}  // namespace StencilReport
