/*
 * Lays out one table row per group and saves the document once, after the last row. Each row is
 * built before it is placed, because its height decides whether a new page must start; y carries
 * the top edge of the next row from page header to row to row. A cancellation between rows leaves
 * by exception before the save.
 */
#include "app/stencil/ReportDriver.h"

#include <filesystem>
#include <stdexcept>

#include "app/stencil/GroupResults.h"
#include "app/stencil/ReportLayout.h"
#include "app/stencil/pdf/PdfDocument.h"

namespace StencilReport {

namespace {

void ProgressOrStop(const ReportOptions& options, double done, double total) {
    std::string message;
    if (!ReportProgress(options.progress, options.progressData, kWritingPdfStage, done, total, message))
        throw Cancelled();
}

}  // namespace

ReportSummary WriteStencilReport(const Analysis& analysis, const std::string& path, const ReportOptions& options) {
    if (analysis.groups.empty()) throw std::runtime_error("No groups to export to PDF.");
    const double rows = static_cast<double>(analysis.groups.size());
    ProgressOrStop(options, 0, rows);

    PdfDocument document;
    document.SetTitle(options.documentTitle);
    const ResultCounts counts = CountResults(analysis, nullptr);
    double y = StartReportPage(document, analysis, counts, true);
    bool fullHeaderPage = true;
    uint32_t rowOnPage = 0;
    for (uint32_t k = 0; k < analysis.groups.size(); ++k) {
        const StencilGroup& group = analysis.groups[k];
        const Row row = BuildRow(document, analysis, group, k);
        // A row taller than a whole page is drawn alone on a page of its own.
        if (y - row.height < kReportMargin && (rowOnPage > 0 || fullHeaderPage)) {
            // The first row may also move on from the full header page. After that, fullHeaderPage
            // is false and rowOnPage is 0, so an oversized row is drawn instead of starting pages
            // without end.
            y = StartReportPage(document, analysis, counts, false);
            fullHeaderPage = false;
            rowOnPage = 0;
        }
        DrawRow(document, analysis, group, row, rowOnPage, y);
        y -= row.height;
        ++rowOnPage;
        ThrowIfCancelled();
        ProgressOrStop(options, k + 1, rows);
    }
    document.Save(path);

    ReportSummary summary;
    summary.pages = static_cast<uint32_t>(document.Pages().size());
    summary.groups = static_cast<uint32_t>(analysis.groups.size());
    summary.glyphs = static_cast<uint32_t>(document.Glyphs().size());
    summary.fonts = static_cast<uint32_t>(document.FontCount());
    std::error_code error;
    // The error_code overload does not throw, so a failed size query cannot turn a saved report
    // into an error.
    summary.bytes = std::filesystem::file_size(path, error);
    return summary;
}

}  // namespace StencilReport
