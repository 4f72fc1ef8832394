#pragma once
// A progress console that records what a layer computation reports: every
// percentage posted, the printed lines, and how the row ended.  `onPercent`,
// when set, runs after each post (tests raise the stop flag from it).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ProgressRowState.h"
#include "app/toolpath/ToolpathComputation.h"

namespace mivra::test {

class RecordingProgress : public ToolpathProgress {
public:
    void ProgressPercent(uint64_t rowId, int percent) override {
        posts.push_back({rowId, percent});
        if (onPercent) onPercent(percent);
    }
    void ProgressPrint(const std::string& text) override { printed += text; }
    void ProgressPercentTime(uint64_t rowId, int percent, int) override { finished = {rowId, percent}; }
    void ProgressText(uint64_t rowId, const std::string& text, ProgressRowState state) override {
        endText = text;
        endState = state;
        finished = {rowId, -1};
    }
    bool MetricDisplay() const override { return true; }

    // The percentages posted, in order.
    std::vector<int> Percents() const {
        std::vector<int> values;
        for (const auto& post : posts) values.push_back(post.second);
        return values;
    }

    std::vector<std::pair<uint64_t, int>> posts;
    std::string printed;
    std::pair<uint64_t, int> finished{0, 0};  // percent -1: ended by a text
    std::string endText;
    std::optional<ProgressRowState> endState;
    std::function<void(int)> onPercent;
};

}  // namespace mivra::test
