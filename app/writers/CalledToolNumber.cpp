/*
 * Settles the number each tool is called by, either for one program or through a table shared by a
 * set. ProgramToolNumbers fills a list in two passes; SetToolTable starts from its result and then
 * only appends, so a number once given stays. SetToolScope publishes its table through the
 * file-wide openSet pointer, which ToolNumberInSet and ProgramToolNumbersOf consult. With a set
 * open, asking for an unlisted tool's number adds the tool, so the order of requests matters.
 */
#include "app/writers/CalledToolNumber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "app/writers/WriterGlobals.h"

namespace {

constexpr int32_t kVToolBit = 0x80000;
constexpr double kSameDiameterInch = 0.000021;

SetToolTable* openSet = nullptr;

}  // namespace

int32_t FirstToolNumber() {
    return std::max<int32_t>(1, WriterGlobals.Output.ToolNumberOffset);
}

int32_t CalledToolNumber(int32_t toolId, int32_t position) {
    return toolId >= 1 ? toolId : FirstToolNumber() + std::max<int32_t>(0, position);
}

std::vector<int32_t> ProgramToolNumbers(const std::vector<int32_t>& own) {
    std::vector<int32_t> numbers(own.size(), 0);
    std::set<int32_t> taken;
    // Zero marks a tool still without a number. Own numbers are claimed first so that the filling
    // pass cannot take one: with a first number of 1, {0, 2, 2} becomes {1, 2, 3}.
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i] >= 1 && taken.insert(own[i]).second) numbers[i] = own[i];
    int32_t next = FirstToolNumber();
    for (int32_t& number : numbers) {
        if (number != 0) continue;
        while (taken.count(next)) ++next;
        number = next;
        taken.insert(next);
    }
    return numbers;
}

bool SameTool(const ToolRecord& a, const ToolRecord& b) {
    if (a.Type != b.Type || a.Operation != b.Operation || std::strncmp(a.Comment, b.Comment, sizeof a.Comment) != 0)
        return false;
    if (a.Type & kVToolBit) return std::abs(a.ToolTip - b.ToolTip) <= kSameDiameterInch;
    return std::abs(a.Diameter - b.Diameter) <= kSameDiameterInch;
}

SetToolTable::SetToolTable(const std::vector<ToolRecord>& tools) {
    std::vector<int32_t> own;
    for (const ToolRecord& tool : tools) {
        const bool known =
            std::any_of(tools_.begin(), tools_.end(), [&](const ToolRecord& held) { return SameTool(held, tool); });
        if (known) continue;
        tools_.push_back(tool);
        own.push_back(tool.ToolID);
    }
    numbers_ = ProgramToolNumbers(own);
}

int32_t SetToolTable::NumberOf(const ToolRecord& tool) {
    for (size_t i = 0; i < tools_.size(); ++i)
        if (SameTool(tools_[i], tool)) return numbers_[i];
    auto held = [&](int32_t number) { return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end(); };
    int32_t number = tool.ToolID;
    if (number < 1 || held(number)) {
        number = FirstToolNumber();
        while (held(number)) ++number;
    }
    tools_.push_back(tool);
    numbers_.push_back(number);
    return number;
}

SetToolScope::SetToolScope(const std::vector<ToolRecord>& tools, const std::vector<ToolRecord>& others)
    : table_(tools), outer_(openSet) {
    for (const ToolRecord& tool : others) table_.NumberOf(tool);
    // The global points into this object, so the scope must stay in place while open and scopes
    // must end in the reverse order of their opening.
    openSet = &table_;
}

SetToolScope::~SetToolScope() {
    openSet = outer_;
}

bool SetToolsOpen() {
    return openSet != nullptr;
}

int32_t ToolNumberInSet(const ToolRecord& tool, int32_t position) {
    return openSet ? openSet->NumberOf(tool) : CalledToolNumber(tool.ToolID, position);
}

std::vector<int32_t> ProgramToolNumbersOf(const std::vector<ToolRecord>& tools) {
    std::vector<int32_t> numbers;
    if (!openSet) {
        for (const ToolRecord& tool : tools) numbers.push_back(tool.ToolID);
        return ProgramToolNumbers(numbers);
    }
    for (const ToolRecord& tool : tools) numbers.push_back(openSet->NumberOf(tool));
    return numbers;
}
