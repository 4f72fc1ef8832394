#include "app/writers/DrillData.h"

#include <cstring>

namespace {

// Field offsets of the stored drill tool entry.
constexpr int kIndexOffset = 8;
constexpr int kNameOffset = 12;
constexpr int kTypeCopyOffset = 140;
constexpr int kMarkerOffset = 144;
constexpr int kHoleCountOffset = 148;
static_assert(kHoleCountOffset + 4 == kDrillEntryToolOffset, "the tool follows the hole count");

template <typename T>
void Put(unsigned char* bytes, int offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);  // x86-64: little-endian as stored
}

template <typename T>
T Take(const unsigned char* bytes, int offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

}  // namespace

void StoreDrillToolEntry(const DrillToolEntry& entry, unsigned char* bytes) {
    std::memset(bytes, 0, kDrillToolEntrySize);
    Put(bytes, kDrillEntryHoleOffset, entry.HoleDiameter);
    Put(bytes, kIndexOffset, entry.ToolIndex);
    std::memcpy(bytes + kNameOffset, entry.Name, sizeof entry.Name);
    Put(bytes, kTypeCopyOffset, entry.TypeCopy);
    Put(bytes, kMarkerOffset, entry.Marker);
    Put(bytes, kHoleCountOffset, entry.HoleCount);
    std::memcpy(bytes + kDrillEntryToolOffset, &entry.Tool, sizeof entry.Tool);
}

DrillToolEntry LoadDrillToolEntry(const unsigned char* bytes) {
    DrillToolEntry entry{};
    entry.HoleDiameter = Take<double>(bytes, kDrillEntryHoleOffset);
    entry.ToolIndex = Take<int32_t>(bytes, kIndexOffset);
    std::memcpy(entry.Name, bytes + kNameOffset, sizeof entry.Name);
    entry.Name[sizeof entry.Name - 1] = '\0';
    entry.TypeCopy = Take<int32_t>(bytes, kTypeCopyOffset);
    entry.Marker = Take<int32_t>(bytes, kMarkerOffset);
    entry.HoleCount = Take<int32_t>(bytes, kHoleCountOffset);
    std::memcpy(&entry.Tool, bytes + kDrillEntryToolOffset, sizeof entry.Tool);
    return entry;
}

TDrill::TDrill()
    : holes_(std::make_unique<Tarray>(int(sizeof(DrillHole)), 1, 1000)),
      tools_(std::make_unique<Tarray>(kDrillToolEntrySize, 1, 40)) {}
