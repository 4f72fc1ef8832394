/*
 * Reports one computation's progress to two optional receivers, an atomic percentage and a host's
 * console row. The constructor opens the row at 0 and starts the clock, Percent moves it on, and
 * either Finish or Fail closes it; row_ ties the host calls together.
 */
#include "app/toolpath/ToolpathProgressRow.h"

#include "app/core/ComputationCancelled.h"
#include "app/core/ProgressRowState.h"
#include "app/core/ProgressRows.h"
#include "app/toolpath/ToolpathComputation.h"

ToolpathProgressRow::ToolpathProgressRow(ToolpathProgress* host, std::atomic<uint8_t>* progress,
                                         const std::string& label, const std::string& title)
    : host_(host), progress_(progress), row_(NewProgressRowId()), start_(std::chrono::steady_clock::now()) {
    if (host_) host_->ProgressPercent(row_, 0);
    if (progress_) progress_->store(0, std::memory_order_relaxed);
    if (!host_) return;
    char hex[17];
    // The 64-bit row id is passed as its low half, then its high half.
    FormatHex64(static_cast<uint32_t>(row_), static_cast<uint32_t>(row_ >> 32), hex);
    host_->ProgressPrint(label + " ... " + std::string(4, '\x04') + hex + " ('" + title + "')\n");
    host_->ProgressPercent(row_, 0);
}

int ToolpathProgressRow::ElapsedMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void ToolpathProgressRow::Percent(int percent) {
    if (progress_) progress_->store(static_cast<uint8_t>(percent), std::memory_order_relaxed);
    if (host_) host_->ProgressPercent(row_, percent);
}

void ToolpathProgressRow::Finish() {
    // The atomic reaches 100 even after a cancellation, so 100 there does not mean success; the
    // host's row tells how the work ended.
    if (progress_) progress_->store(100, std::memory_order_relaxed);
    if (!host_) return;
    if (IsComputationCancelled()) {
        host_->ProgressText(row_, "Cancelled", ProgressRowState::kCancelled);
    } else {
        host_->ProgressPercentTime(row_, 100, ElapsedMs());
    }
}

void ToolpathProgressRow::Fail(const std::string& text) {
    if (progress_) progress_->store(100, std::memory_order_relaxed);
    if (host_) host_->ProgressText(row_, text, ProgressRowState::kCancelled);
}
