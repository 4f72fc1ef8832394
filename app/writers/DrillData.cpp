/*
 * Moves drill tool entries between memory and their fixed byte layout, and keeps the format and
 * paths of a layer's drill data. Storing and loading share one set of offsets, so a change to the
 * layout must reach both. A TDrill allocates its two lists and takes the program-wide coordinate
 * format on construction. SetFormat gives X and Y the same digit counts, and Format reports the X
 * ones.
 */
#include "app/writers/DrillData.h"

#include <algorithm>
#include <cstring>

#include "app/core/Tarray.h"
#include "app/core/Utf8Text.h"

namespace {

// Field offsets of the stored drill tool entry.
constexpr int kIndexOffset = 8;
constexpr int kNameOffset = 12;
constexpr int kTypeCopyOffset = 140;
constexpr int kHoleCountOffset = 144;
constexpr int kMarkerOffset = 148;
static_assert(kMarkerOffset + 4 == kDrillEntryToolOffset, "the tool follows the reserved word");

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
    // Cleared first, so that a byte no field covers is stored as 0.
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
    // Value-initialised, so the fields that are not stored are 0 after a load.
    DrillToolEntry entry{};
    entry.HoleDiameter = Take<double>(bytes, kDrillEntryHoleOffset);
    entry.ToolIndex = Take<int32_t>(bytes, kIndexOffset);
    std::memcpy(entry.Name, bytes + kNameOffset, sizeof entry.Name);
    // Stored bytes may fill all 128 places, so the last is forced to be the terminator.
    entry.Name[sizeof entry.Name - 1] = '\0';
    entry.TypeCopy = Take<int32_t>(bytes, kTypeCopyOffset);
    entry.Marker = Take<int32_t>(bytes, kMarkerOffset);
    entry.HoleCount = Take<int32_t>(bytes, kHoleCountOffset);
    std::memcpy(&entry.Tool, bytes + kDrillEntryToolOffset, sizeof entry.Tool);
    return entry;
}

void ExcellonFormat::Clamp() {
    IntegerDigits = std::clamp(IntegerDigits, 0, kMaxIntegerDigits);
    DecimalDigits = std::clamp(DecimalDigits, 0, kMaxDecimalDigits);
}

// Handed out by reference: a change reaches every TDrill constructed later, while existing ones
// keep their own copy of the values.
ExcellonFormat& ExcellonDefaults() {
    static ExcellonFormat defaults;
    return defaults;
}

TDrill::TDrill()
    : holes_(std::make_unique<Tarray>(int(sizeof(DrillHole)), 1, 500)),
      tools_(std::make_unique<Tarray>(kDrillToolEntrySize, 1, 20)) {
    SetFormat(ExcellonDefaults());
}

// The delegated constructor has finished before the path is copied, so the destructor still runs
// if the copy throws. Flags 2 sets MirrorY alone, 3 sets both.
TDrill::TDrill(const char* path, int flags) : TDrill() {
    CopyUtf8Text(path_, path ? path : "", kPathBytes);
    MirrorX = (flags & 1) ? 1 : 0;
    MirrorY = (flags & 2) ? 1 : 0;
}

TDrill::~TDrill() {
    if (file_) std::fclose(file_);
}

void TDrill::SetToolFilePath(const char* path) {
    CopyUtf8Checked(path ? path : "", toolPath_, kPathBytes);
}

bool TDrill::SetPath(const char* path) {
    // Checked in a local buffer first, so a failure leaves path_ as it was.
    char copy[kPathBytes] = {};
    if (!path || !CopyUtf8Checked(path, copy, kPathBytes)) return false;
    std::memcpy(path_, copy, kPathBytes);
    return true;
}

void TDrill::SetFormat(const ExcellonFormat& format) {
    // Clamps a copy: 9 decimal digits become 8, and the caller's format is unchanged.
    ExcellonFormat clamped = format;
    clamped.Clamp();
    ZeroMode = clamped.ZeroMode;
    IntegerDigitsX = IntegerDigitsY = clamped.IntegerDigits;
    DecimalDigitsX = DecimalDigitsY = clamped.DecimalDigits;
    Absolute = clamped.Absolute;
    Inches = clamped.Inches;
}

ExcellonFormat TDrill::Format() const {
    ExcellonFormat format;
    format.ZeroMode = ZeroMode;
    format.IntegerDigits = IntegerDigitsX;
    format.DecimalDigits = DecimalDigitsX;
    format.Absolute = Absolute;
    format.Inches = Inches;
    return format;
}

bool TDrill::HasHolesAndTools() const {
    return holes_ && tools_ && holes_->Count() > 0 && tools_->Count() > 0;
}

bool TDrill::HasHoles() const {
    return holes_ && holes_->Count() > 0;
}
