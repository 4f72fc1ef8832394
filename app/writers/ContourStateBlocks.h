#pragma once
// The stored forms of a layer's contour states (16 bytes each: enabled,
// tool, start X, start Y; little-endian) and breakout tabs (24 bytes each:
// X, Y as doubles, 8 zero bytes).  Decoding checks the count against the
// block before anything is read: 0 < count and count x size = length, in
// 64 bits; a block that fails gives nothing.

#include <cstdint>
#include <optional>
#include <vector>

struct SavedContourState {
    uint32_t enabled;
    int32_t tool;
    int32_t startX;  // dots, truncated toward zero
    int32_t startY;
};

constexpr int kSavedContourStateBytes = 16;
constexpr int kSavedTabBytes = 24;
constexpr uint32_t kContourStateCountId = 0x1000001F;
constexpr uint32_t kContourStatesId = 0x4000000B;
constexpr uint32_t kBreakoutTabSizeId = 0x70000016;
constexpr uint32_t kBreakoutTabCountId = 0x10000027;
constexpr uint32_t kBreakoutTabsId = 0x4000000F;

std::vector<uint8_t> EncodeContourStates(const std::vector<SavedContourState>& states);
std::optional<std::vector<SavedContourState>> DecodeContourStates(const uint8_t* block, int64_t length, int64_t count);
std::vector<uint8_t> EncodeBreakoutTabs(const std::vector<std::pair<double, double>>& tabs);
std::optional<std::vector<std::pair<double, double>>> DecodeBreakoutTabs(const uint8_t* block, int64_t length,
                                                                         int64_t count);
