#pragma once
// A progress console that records what a layer computation reports.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/toolpath/ToolpathComputation.h"

namespace mivra::test {

class RecordingProgress : public ToolpathProgress {
public:
    void ProgressPercent(uint64_t rowId, int percent) override { posts.push_back({rowId, percent}); }
    void ProgressPrint(const std::string& text) override { printed += text; }
    void ProgressPercentTime(uint64_t rowId, int percent, int) override { finished = {rowId, percent}; }
    void ProgressText(uint64_t rowId, const std::string& text, int kind) override {
        endText = text;
        endKind = kind;
        finished = {rowId, -1};
    }
    bool MetricDisplay() const override { return true; }

    std::vector<std::pair<uint64_t, int>> posts;
    std::string printed;
    std::pair<uint64_t, int> finished{0, 0};  // percent -1: ended with a text
    std::string endText;
    int endKind = -1;
};

}  // namespace mivra::test
