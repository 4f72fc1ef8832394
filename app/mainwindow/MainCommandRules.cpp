/*
 * Pure helpers that turn command arguments, process codes, item rectangles and list entries into
 * plain results. PositionSortKey packs a centre and a position into one integer, which
 * SortByPosition sorts to get the order. NumberPlacementLists writes its numbers through the
 * pointers held by the caller's entries.
 */
#include "app/mainwindow/MainCommandRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool IsSpindleSpeedUnset(double rpm) {
    // The negated comparison also makes NaN count as unset, so the balloon then shows 0.0 and OFF.
    return !(rpm > 4999.999);
}

std::string FormatToolCalibrationText(double rpm) {
    const bool unset = IsSpindleSpeedUnset(rpm);
    char text[160];
    std::snprintf(text, sizeof text, "Tool callibration: SKIPPED\nSpeed: %.1f RPM\nVacuum: %s", unset ? 0.0 : rpm,
                  unset ? "OFF" : "ON");
    return text;
}

int PickAndPlaceSideOfArgument(intptr_t argument) {
    return (argument & 0xFF) == 66 ? 1 : 0;
}

void FiducialGridOfArgument(intptr_t argument, int& columns, int& rows) {
    const uint32_t value = static_cast<uint32_t>(argument);
    columns = static_cast<int>(value >> 16);
    rows = static_cast<int>(value & 0xFFFF);
}

bool GetSelectedProcessKinds(uint32_t code, int& side) {
    constexpr uint32_t kTop = 1 | 4 | 16 | 128 | 512 | 2048 | 8192 | 32768 | 524288;
    constexpr uint32_t kBottom = 2 | 8 | 32 | 256 | 1024 | 4096 | 16384 | 65536 | 1048576;
    // code & (code - 1) clears the lowest set bit, so 6 leaves 4 and is refused; side is untouched
    // on false.
    if (code == 0 || (code & (code - 1)) != 0) return false;
    if (code & kTop) {
        side = 0;
        return true;
    }
    if (code & kBottom) {
        side = 1;
        return true;
    }
    return false;
}

uint64_t PositionSortKey(const PositionSortItem& item, uint32_t position, double zoom) {
    if (!item.hasRect) return position;
    auto key16 = [zoom](int32_t a, int32_t b) {
        // The offset keeps negative centres below positive ones: edges 100 and 300 at zoom 1 give
        // 4 + 32768 = 32772.
        const long value = std::lround((static_cast<double>(a) + b) * 0.01 * zoom) + 32768;
        return static_cast<uint64_t>(value) & 0xFFFF;
    };
    return key16(item.rect[1], item.rect[3]) << 48 | key16(item.rect[0], item.rect[2]) << 32 | position;
}

std::vector<uint32_t> SortByPosition(const std::vector<PositionSortItem>& items, double zoom) {
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    for (uint32_t i = 0; i < items.size(); ++i) keys.emplace_back(PositionSortKey(items[i], i, zoom), i);
    // The position in the low bits breaks ties, keeping the old order.
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t> order;
    for (const auto& key : keys) order.push_back(key.second);
    return order;
}

bool NumberPlacementLists(std::vector<PlacementEntry>& entries) {
    int32_t largest = 0;
    for (const PlacementEntry& e : entries) largest = std::max(largest, *e.listId);
    bool numbered = false;
    for (PlacementEntry& e : entries) {
        if (*e.listId == 0) {
            *e.listId = ++largest;
            numbered = true;
            // Every item showing the same list shares its id.
            for (PlacementEntry& other : entries)
                if (other.list == e.list) *other.listId = *e.listId;
        }
        if (*e.placementIndex != 0) continue;
        // Rescanned for each unnumbered item, so numbers given earlier in the loop count: 0, 4, 0
        // in one list become 5, 4, 6.
        int32_t index = 0;
        for (const PlacementEntry& other : entries)
            if (other.list == e.list) index = std::max(index, *other.placementIndex);
        *e.placementIndex = index + 1;
        numbered = true;
    }
    return numbered;
}
