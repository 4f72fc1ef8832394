// A drill layer in a project (a reference to its file with its tool list and
// format; loading reads the file again), and the program-wide format
// defaults in the main settings file.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/EConvertError.h"
#include "app/core/EmbeddedSourceFiles.h"
#include "app/core/IniSettings.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/writers/DrillData.h"

namespace {

// Tags of the fields in a saved project. Their first hex digit goes with the kind of value stored
// here: 1 for integers, 2 for strings, 4 for blobs and 7 for doubles. Changing a tag makes the
// field unfindable in projects already saved.
constexpr uint32_t kDrillRecord = 0x40000005;
constexpr uint32_t kMirrorX = 0x1000002B;
constexpr uint32_t kMirrorY = 0x1000002C;
constexpr uint32_t kReservedX = 0x70000019;
constexpr uint32_t kReservedY = 0x7000001A;
constexpr uint32_t kVersion = 0x10000001;
constexpr uint32_t kToolCount = 0x1000000B;
constexpr uint32_t kToolSize = 0x1000000C;
constexpr uint32_t kDrillPath = 0x20000003;
constexpr uint32_t kToolFilePath = 0x20000004;
constexpr uint32_t kCounterSink = 0x10000021;
constexpr uint32_t kTools = 0x40000004;
constexpr uint32_t kHoleCount = 0x1000000E;
constexpr uint32_t kInches = 0x1000000F;
constexpr uint32_t kZeroMode = 0x10000010;
constexpr uint32_t kAbsolute = 0x10000011;
constexpr uint32_t kIntegerX = 0x10000012, kIntegerY = 0x10000013;
constexpr uint32_t kDecimalX = 0x10000014, kDecimalY = 0x10000015;

// LoadDrillFromProject accepts no other version, so raising this number shuts out existing
// projects unless the loader is changed as well.
constexpr int kRecordVersion = 3;
constexpr int kOldestEntrySize = 152;
constexpr int kPreviousEntrySize = 504;
// Byte positions inside a tool entry: the text fills bytes 12 to 139, and the four-byte use count
// starts at 144.
constexpr int kUseCountOffset = 144;
constexpr int kTextOffset = 12;
constexpr int kTextBytes = 128;

const char kSection[] = "ExcellonImport";

// The stored tool entries as 520-byte entries, by the stored entry size;
// the count follows from the blob's length, and every line text ends
// within its 128 bytes.
std::vector<std::vector<unsigned char>> StoredEntries(const char* block, int count, int size) {
    // `count` is the blob's length in bytes, not a number of tools. The entries are copied, so the
    // caller may free the block afterwards.
    std::vector<std::vector<unsigned char>> entries;
    if (!block || count <= 0 || size <= 0) return entries;
    // Accepts 152, the current size, and any size from 504 up. The sizes in between and below
    // match no known layout, and copying 504 bytes from them would run past the entry.
    if (size != kDrillToolEntrySize && size != kOldestEntrySize && size < kPreviousEntrySize) return entries;
    // The division drops an incomplete entry at the end: 1100 bytes of 520 each give 2 entries.
    const int n = count / size;
    for (int i = 0; i < n; ++i) {
        const char* stored = block + static_cast<size_t>(i) * size;
        std::vector<unsigned char> entry(kDrillToolEntrySize, 0);
        // The oldest layout ends behind the words at 140 and 144; larger
        // ones keep the field positions of the previous 504-byte layout.
        const int taken = size == kDrillToolEntrySize ? kDrillToolEntrySize
                          : size == kOldestEntrySize  ? kOldestEntrySize - 4
                                                      : kPreviousEntrySize;
        std::memcpy(entry.data(), stored, static_cast<size_t>(taken));
        // Ends the text at byte 139, so a stored text without a terminator cannot run on into the
        // next field.
        entry[kTextOffset + kTextBytes - 1] = 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

// Fills a record of its own and adds it to the project as one blob, so these tags do not mix with
// the project's other fields. The holes themselves are not stored, only their number; without hole
// and tool lists nothing is saved.
bool TDrill::SaveToProject(CNCProjectClass& project) const {
    if (!holes_ || !tools_) return false;
    CNCProjectClass record;
    record.AddInt(kMirrorX, MirrorX);
    record.AddInt(kMirrorY, MirrorY);
    record.AddDouble(kReservedX, ReservedX);
    record.AddDouble(kReservedY, ReservedY);
    record.AddInt(kVersion, kRecordVersion);
    record.AddInt(kToolCount, tools_->Count());
    record.AddInt(kToolSize, kDrillToolEntrySize);
    record.AddString(kDrillPath, path_);
    record.AddString(kToolFilePath, toolPath_);
    record.AddInt(kCounterSink, CounterSink);
    std::vector<unsigned char> entries(static_cast<size_t>(tools_->Count()) * kDrillToolEntrySize);
    for (int i = 0; i < tools_->Count(); ++i) {
        unsigned char* entry = entries.data() + static_cast<size_t>(i) * kDrillToolEntrySize;
        tools_->GetAt(i, entry);
        // Clears the use count in the copy only; the live tool list keeps its own.
        std::memset(entry + kUseCountOffset, 0, 4);
    }
    // With no tools the blob is left out, and StoredEntries takes a null block as an empty list.
    if (!entries.empty()) record.AddBlob(kTools, entries.data(), static_cast<int>(entries.size()));
    record.AddInt(kHoleCount, holes_->Count());
    record.AddInt(kInches, Inches);
    record.AddInt(kZeroMode, ZeroMode);
    record.AddInt(kAbsolute, Absolute);
    record.AddInt(kIntegerX, IntegerDigitsX);
    record.AddInt(kIntegerY, IntegerDigitsY);
    record.AddInt(kDecimalX, DecimalDigitsX);
    record.AddInt(kDecimalY, DecimalDigitsY);
    return project.AddBlob(kDrillRecord, record.buffer, record.used) == 1;
}

// Expects the inner record that SaveToProject builds, not the project around it. Tools and format
// come from that record and the holes from the drill file, so a drill file that cannot be found or
// read gives nullptr.
std::unique_ptr<TDrill> LoadDrillFromProject(CNCProjectClass& project, Tarray* pathMap) {
    if (project.GetInt(kVersion, -1) != kRecordVersion) return nullptr;
    char stored[TDrill::kPathBytes] = {};
    if (!project.GetString(kDrillPath, stored, sizeof stored)) return nullptr;
    std::string present;
    // The stored path is translated through pathMap first, as the file may now lie elsewhere; the
    // result must be an existing regular file.
    if (!FindEmbeddedFile(pathMap, stored, present) || !std::filesystem::is_regular_file(present)) return nullptr;

    char toolPath[TDrill::kPathBytes] = {};
    project.GetString(kToolFilePath, toolPath, sizeof toolPath);
    char* block = nullptr;
    int blockBytes = 0;
    project.GetBlob(kTools, &block, &blockBytes);
    const auto entries = StoredEntries(block, blockBytes, project.GetInt(kToolSize, 0));
    // The block can go now because StoredEntries has made its own copies.
    TrackedFree(&block);

    ExcellonFormat format;
    // A missing field yields -1, which is not 0, so a record without these values loads as inches
    // and absolute.
    format.Inches = project.GetInt(kInches, -1) != 0 ? 1 : 0;
    format.ZeroMode = project.GetInt(kZeroMode, -1);
    format.Absolute = project.GetInt(kAbsolute, -1) != 0 ? 1 : 0;

    std::unique_ptr<TDrill> drill;
    try {
        drill = std::make_unique<TDrill>(present.c_str(), 0);
    } catch (const EConvertError&) {
        return nullptr;
    }
    drill->CounterSink = project.GetInt(kCounterSink, 0) ? 1 : 0;
    if (!drill->OpenInput()) return nullptr;
    drill->SetFormat(format);
    auto clamped = [](int32_t value, int high) { return std::clamp<int32_t>(value, 0, high); };
    // X and Y digits are stored separately, while ExcellonFormat has a single pair, so they are
    // set one by one after SetFormat. The clamp keeps damaged values from reaching the reader.
    drill->IntegerDigitsX = clamped(project.GetInt(kIntegerX, 0), ExcellonFormat::kMaxIntegerDigits);
    drill->IntegerDigitsY = clamped(project.GetInt(kIntegerY, 0), ExcellonFormat::kMaxIntegerDigits);
    drill->DecimalDigitsX = clamped(project.GetInt(kDecimalX, 0), ExcellonFormat::kMaxDecimalDigits);
    drill->DecimalDigitsY = clamped(project.GetInt(kDecimalY, 0), ExcellonFormat::kMaxDecimalDigits);
    drill->MirrorX = project.GetInt(kMirrorX, 0) ? 1 : 0;
    drill->MirrorY = project.GetInt(kMirrorY, 0) ? 1 : 0;
    drill->ReservedX = project.GetDouble(kReservedX, 0.0);
    drill->ReservedY = project.GetDouble(kReservedY, 0.0);
    // Only the path is remembered here; the tools are taken from the saved entries below.
    drill->SetToolFilePath(toolPath);
    for (const auto& entry : entries) {
        int32_t number;
        std::memcpy(&number, entry.data() + 8, sizeof number);
        // The tool number sits at byte 8 and the key is that number plus one, so tool 0 gets key
        // 1. The sum is made in 64 bits because the largest int32_t would overflow.
        drill->Tools()->Put(entry.data(), static_cast<uint64_t>(int64_t(number) + 1));
    }
    // The saved tools must already be in the list when the file is parsed. The input is closed
    // before the result is looked at, so both outcomes leave it closed.
    const bool read = drill->Parse(false);
    drill->CloseInput();
    if (!read) return nullptr;
    return drill;
}

// Without stored settings the defaults are 2.4 digits, 'L', inches and absolute.
void LoadExcellonImportSettings() {
    ExcellonFormat& defaults = ExcellonDefaults();
    defaults.IntegerDigits = IniReadInt(kSection, "Ints", 2);
    defaults.DecimalDigits = IniReadInt(kSection, "Decs", 4);
    defaults.ZeroMode = IniReadInt(kSection, "ZOF", 'L');
    defaults.Inches = IniReadInt(kSection, "Inches", 1) != 0 ? 1 : 0;
    defaults.Absolute = IniReadInt(kSection, "Abs", 1) != 0 ? 1 : 0;
    // Any stored value other than the codes of 'L' and 'T' becomes 0, and Clamp then bounds what
    // was read, so a hand-edited settings file cannot bring in odd values.
    if (defaults.ZeroMode != 'L' && defaults.ZeroMode != 'T') defaults.ZeroMode = 0;
    defaults.Clamp();
}

// The key names must match those in LoadExcellonImportSettings. ZeroMode is written as a number,
// so 'L' appears as 76.
void SaveExcellonImportSettings() {
    const ExcellonFormat& defaults = ExcellonDefaults();
    IniWriteInt(kSection, "Ints", defaults.IntegerDigits);
    IniWriteInt(kSection, "Decs", defaults.DecimalDigits);
    IniWriteInt(kSection, "ZOF", defaults.ZeroMode);
    IniWriteInt(kSection, "Inches", defaults.Inches);
    IniWriteInt(kSection, "Abs", defaults.Absolute);
}

// Makes the reader's present format the default for this run; it reaches the settings file only
// through SaveExcellonImportSettings. A null reader leaves the defaults alone.
void RememberExcellonFormat(const TDrill* reader) {
    if (!reader) return;
    ExcellonDefaults() = reader->Format();
}
