#include "app/writers/CalledToolNumber.h"

#include <algorithm>
#include <set>

#include "app/writers/WriterGlobals.h"

int32_t FirstToolNumber() {
    return std::max<int32_t>(1, WriterGlobals.Output.ToolNumberOffset);
}

int32_t CalledToolNumber(int32_t toolId, int32_t position) {
    return toolId >= 1 ? toolId : FirstToolNumber() + std::max<int32_t>(0, position);
}

std::vector<int32_t> ProgramToolNumbers(const std::vector<int32_t>& own) {
    std::vector<int32_t> numbers(own.size(), 0);
    std::set<int32_t> taken;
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
