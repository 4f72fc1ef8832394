#pragma once
// The progress row of one layer computation: opened with its label line in
// the progress console, moved on by percentages (written to the job's
// progress byte as well), and closed as finished with its time, cancelled or
// failed.  Without a host only the progress byte is written.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class ToolpathProgress;

class ToolpathProgressRow {
public:
    // Takes a row id, posts 0 (byte and row), prints
    // "<label> ... <four bytes of 4><row id as 16 hex digits> ('<title>')\n"
    // and posts 0 again.
    ToolpathProgressRow(ToolpathProgress* host, std::atomic<uint8_t>* progress, const std::string& label,
                        const std::string& title);

    uint64_t Row() const { return row_; }
    int ElapsedMs() const;
    // Writes the percentage to the progress byte and posts it to the row.
    void Percent(int percent);
    // 100 to the byte; the row shows "Cancelled" when the computation was
    // cancelled, else 100 % with the time taken.
    void Finish();
    // 100 to the byte; the row shows the text as a failure (kind 2).
    void Fail(const std::string& text = "Failed");

private:
    ToolpathProgress* host_;
    std::atomic<uint8_t>* progress_;
    uint64_t row_;
    std::chrono::steady_clock::time_point start_;
};
