/*
 * Saves a job as a flat run of records (id, length, payload) and loads it again, taking back what
 * was added when a record fails. A save fills one container with header, source files, items,
 * tables and settings, then closes it with a CRC-32 of all bytes before. A load first checks the
 * framing of the whole file, then passes the records to their loaders in file order. Most settings
 * are only collected in a ProjectLoad, and ApplyProjectSettings copies them into the program's
 * settings afterwards. The last outcome also stays in three globals.
 */
#include "app/project/ProjectFile.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/AsciiText.h"
#include "app/core/CNCProjectClass.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/EmbeddedSourceFiles.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/KeyedRecordCopy.h"
#include "app/core/ProductTexts.h"
#include "app/core/ProgramVersion.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableSnapshots.h"
#include "app/core/TrackedHeap.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectRecords.h"
#include "app/objects/ObjectTable.h"

namespace {

// Header records.
constexpr uint32_t kDescription = 0x20000005;
constexpr uint32_t kVersion = 0x10000017;
constexpr uint32_t kInsulationTool = 0x7000000c;
constexpr uint32_t kCutTool = 0x7000000d;
constexpr uint32_t kStencilTool = 0x70000014;
constexpr uint32_t kStencilOffset = 0x70000015;
constexpr uint32_t kResolution = 0x7000000e;
constexpr uint32_t kBreakoutTab = 0x70000017;
constexpr uint32_t kDepthLimiter = 0x10000023;
constexpr uint32_t kDeskWidth = 0x70000023;
constexpr uint32_t kDeskHeight = 0x70000024;
// Present (1) where the items' places keep their place on the machine's
// travel: a load on a desk of another height moves them by the difference,
// so that each lies as far above the travel's lower edge as it was saved.
// Absent in older projects, whose places keep their distance from the
// desk's top edge.
constexpr uint32_t kPlacesOnTravel = 0x10000042;
constexpr uint32_t kFinalCutEnabled = 0x10000038;
constexpr uint32_t kFinalCutRate = 0x70000025;
constexpr uint32_t kForcedInsulation = 0x1000002a;
constexpr uint32_t kToolsOrder = 0x1000002e;
constexpr uint32_t kCornerPrecision = 0x7000001f;
constexpr uint32_t kRuboutOverlap = 0x70000020;
constexpr uint32_t kHatchDirection = 0x1000002f;
constexpr uint32_t kProfileName = 0x30000006;
constexpr uint32_t kProfileContents = 0x30000005;
constexpr uint32_t kRuboutRecordSize = 0x10000018;
constexpr uint32_t kRuboutCount = 0x10000019;
constexpr uint32_t kRuboutList = 0x40000009;

// Settings records.
constexpr uint32_t kRuboutType = 0x10000024;
constexpr uint32_t kLimitRubout = 0x10000030;
constexpr uint32_t kExcludeRegions = 0x10000031;
constexpr uint32_t kMarkingDrill = 0x10000032;
constexpr uint32_t kPositiveRegions = 0x10000035;
constexpr uint32_t kDrillEnabled = 0x10000036;
constexpr uint32_t kCuttingDirection = 0x10000037;

// The settings records: every project file holds each once, after its
// items and tables.
constexpr uint32_t kSettingsRecords[] = {kRuboutType,      kLimitRubout,  kExcludeRegions,  kMarkingDrill,
                                         kPositiveRegions, kDrillEnabled, kCuttingDirection};
// Id, length and value, 4 bytes each. A record's length field counts its own 8 header bytes too.
constexpr int kIntRecordLength = 12;

// The outcome of the latest check or load, for callers that no longer hold its ProjectLoad.
// CheckProjectFile overwrites it as well, and nothing here locks it.
int g_lastKind = kLoadNone;
int g_lastCode = 0;
std::string g_lastProblem;

// Put together byte by byte, so neither the alignment of the record nor the byte order of the
// machine matters.
uint32_t LE32(const char* in) {
    const auto* b = reinterpret_cast<const uint8_t*>(in);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Writer and checker both use this routine, so a change to it makes files already saved fail their
// check.
uint32_t FileChecksum(const char* bytes, int64_t count) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(count)));
}

// The name of a top-level record in messages; empty for an id the reader
// does not know.
std::string RecordKindName(uint32_t id) {
    // CheckProjectRecords takes an empty name as "unknown record" and may refuse the file for it,
    // so a new record kind needs a case here as well as one in the loading loop.
    switch (id) {
        case kProjectHeaderRecord:
            return "header";
        case kEmbeddedFileRecord:
            return "embedded source file";
        case kItemRecord:
            return "item";
        case kGroupRecord:
            return "group";
        case kDrillTableRecord:
            return "drill table";
        case kRuboutTableRecord:
            return "rub-out table";
        case kToolSettingsRecord:
            return "tool settings";
        case kRuboutType:
            return "rub-out type";
        case kLimitRubout:
            return "rub-out limit";
        case kExcludeRegions:
            return "rub-out region exclusion";
        case kMarkingDrill:
            return "marking drill";
        case kPositiveRegions:
            return "rub-out region polarity";
        case kDrillEnabled:
            return "drilling";
        case kCuttingDirection:
            return "cutting direction";
        case kProjectChecksumRecord:
            return "checksum";
        default:
            return {};
    }
}

// "the item record at byte 120", "an unknown record 0x50000011 at byte 120".
std::string RecordAt(uint32_t id, int64_t offset) {
    const std::string kind = RecordKindName(id);
    char text[96];
    if (kind.empty())
        std::snprintf(text, sizeof text, "an unknown record 0x%08X at byte %lld", id, static_cast<long long>(offset));
    else
        std::snprintf(text, sizeof text, "the %s record at byte %lld", kind.c_str(), static_cast<long long>(offset));
    return text;
}

// The index is also the record's bit number in settingsSeen of CheckProjectRecords; -1 stands for
// any other id.
int SettingsIndex(uint32_t id) {
    const auto* end = std::end(kSettingsRecords);
    const auto* at = std::find(std::begin(kSettingsRecords), end, id);
    return at == end ? -1 : static_cast<int>(at - std::begin(kSettingsRecords));
}

// Whether a header record's payload announces the checksum record: a whole
// int record 0x10000041 other than 0 among its nested records.
bool AnnouncesChecksum(const char* payload, int64_t length) {
    for (int64_t at = 0; at + 8 <= length;) {
        const uint32_t id = LE32(payload + at);
        const uint32_t size = LE32(payload + at + 4);
        // A size below 8 could stall the loop and one beyond the rest would leave the payload.
        // Both count as "not announced" here rather than as damage.
        if (size < 8 || size > length - at) return false;
        if (id == kProjectChecksumAnnounced) return size == kIntRecordLength && LE32(payload + at + 8) != 0;
        at += size;
    }
    return false;
}

ProjectLoad Damaged(int code, const std::string& problem) {
    ProjectLoad load;
    load.kind = kLoadDamaged;
    load.code = code;
    load.problem = problem;
    return load;
}

// The message of a record that failed to load, by the loop's code.
std::string LoadFailure(int code, uint32_t id, int64_t offset) {
    // Code 8 is a header that was read but refused by ReadProjectHeader. Among the codes the loop
    // gives as plain numbers, odd means the payload could not be taken out and even means its
    // loader refused it, for example 9 and 10 for the drill table.
    if (code == 8) return RecordAt(id, offset) + " holds no project description, or a file version above 1";
    return RecordAt(id, offset) + (code % 2 == 1 ? " could not be read" : " could not be loaded");
}

// What a load may change besides the object table: the job's tool settings,
// the project drill tool list and the drill-layer choice, kept before the
// loop and put back after a failure.
struct KeptTools {
    JobToolSettings job{};
    KeyedRecords drills;
    int32_t drillLayer = 0;
};

KeptTools KeepTools(ProjectToolHost& host) {
    KeptTools kept;
    kept.job = host.JobSettings();
    kept.drillLayer = host.DrillLayerChoice();
    // A host without a list leaves drills empty, and PutBackTools then skips the list as well.
    if (Tarray* list = host.DrillToolList()) kept.drills = CopyKeyedRecords(*list);
    return kept;
}

// What the host made of restored tool settings (StencilOffsetRestored) is
// its owner's to put back; the slot table derived from them is made again.
void PutBackTools(ProjectToolHost& host, const KeptTools& kept, bool settingsRestored) {
    host.JobSettings() = kept.job;
    host.DrillLayerChoice() = kept.drillLayer;
    if (Tarray* list = host.DrillToolList()) RefillKeyedRecords(*list, kept.drills);
    // Comes last because the table is made from the job settings put back above.
    if (settingsRestored) host.InitToolSlotTable();
}

// Takes out what a failed load added to the object table: the groups it
// made (their members are the load's own items) and the items behind the
// table's count at its start; the change counter as it was.
void DropLoadedObjects(int itemsBefore, const std::vector<CNCObjGroup*>& groupsBefore, int32_t changesBefore) {
    // Items can be told by their index, but groups have no such mark, so the new ones are found by
    // comparison with the list taken before the load.
    std::vector<CNCObjGroup*> made;
    for (CNCObjGroup* group : RegisteredGroups())
        if (std::find(groupsBefore.begin(), groupsBefore.end(), group) == groupsBefore.end()) made.push_back(group);
    // Released first, so that no group is deleted while another holds it.
    for (CNCObjGroup* group : made) group->ReleaseMembers();
    for (CNCObjGroup* group : made) delete group;
    // Deletes from the end, so the indices of the older items do not shift. A refused deletion
    // ends the loop, which would otherwise try the same item forever.
    while (ObjectCount > itemsBefore && DeleteObjectAt(ObjectCount - 1, false)) {
    }
    // Set after the deletions, so that any counting done during them is overwritten too.
    ObjectChangeCount = changesBefore;
}

// A nested record at the cursor, adopted by `nested`.
bool ReadPayload(CNCProjectClass& container, uint32_t id, CNCProjectClass& nested) {
    return container.GetBlob(id, &nested.buffer, &nested.used);
}

// A fresh subfolder "~%X" of the work folder (or of base) for a save or load.
bool MakeProjectWorkFolder(std::string& out, const std::string& base = {}) {
    char name[32];
    // A tick number of 0x1A2B gives the folder name "~1A2B".
    std::snprintf(name, sizeof name, "~%X", UniqueTickNumber());
    char path[kDataPathSize] = {};
    if (!base.empty())
        std::snprintf(path, sizeof path, "%s/%s", base.c_str(), name);
    else if (!GetWorkPath(path, sizeof path, name))
        return false;
    if (!EnsureFolder(path)) return false;
    // Assigned only once the folder exists; after a false return, out is as the caller passed it.
    out = path;
    return true;
}

// An empty result means no path, an unreadable file or an empty file alike. WriteProjectHeader
// treats them the same and leaves out the profile contents.
std::string ReadDataFile(const std::string& name) {
    char path[kDataPathSize] = {};
    if (!GetDataPath(path, sizeof path, name.c_str()) || !*path) return {};
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(path, &block, &size)) return {};
    std::string bytes(block, static_cast<size_t>(size));
    TrackedFree(reinterpret_cast<void**>(&block));
    return bytes;
}

// Goes through the whole object table; the selection that SaveProjectObjects applies plays no part
// here.
void EmbedSources(CNCProjectClass& container, Tarray& list) {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->Layer()) continue;
        // A pick-and-place item can bring in two files, that of its placement list and that of its
        // layer.
        if (const LayerSource* list_ = item->GetPickAndPlace()) {
            const std::string source = list_->SourceName();
            if (!source.empty()) EmbedSourceFile(container, source.c_str(), list);
        }
        if (!item->Layer()->SourceName.empty()) EmbedSourceFile(container, item->Layer()->SourceName.c_str(), list);
    }
}

// The rub-out list of a header, checked against its length: count × size.
void ReadRuboutTools(CNCProjectClass& header, ProjectHeader& out) {
    // Missing records read as 0 and fail the test below, which leaves ruboutToolsPresent false, so
    // ApplyProjectSettings keeps the tools in use.
    const int32_t size = header.GetInt(kRuboutRecordSize, 0);
    const int32_t count = header.GetInt(kRuboutCount, 0);
    if ((size != kOldRuboutToolRecordSize && size != kRuboutToolRecordSize) || count <= 0) return;
    char* block = nullptr;
    int length = 0;
    if (!header.GetBlob(kRuboutList, &block, &length)) return;
    // The product is taken in 64 bits, so a huge count cannot wrap round to the real length. Since
    // both agree, the copies below stay inside the block.
    if (int64_t(count) * size == length) {
        out.ruboutToolsPresent = true;
        out.ruboutRecordSize = size;
        for (int32_t i = 0; i < count; ++i) {
            RuboutToolRecord record{};
            std::memcpy(record.data(), block + int64_t(i) * size,
                        static_cast<size_t>(std::min(size, kRuboutToolRecordSize)));
            // Of an old record only the diameter at its start is taken over; the rest of the new
            // record is zero.
            if (size == kOldRuboutToolRecordSize) record = MakeRuboutToolRecord(RuboutToolDiameter(record));
            DebugPrintf(
                size == kOldRuboutToolRecordSize ? "Tool%i: %g mil (rubout) OLD\r\n" : "Tool%i: %g mil (rubout)\r\n",
                i + 1, RuboutToolDiameter(record));
            out.settings.ruboutTools.push_back(record);
        }
    } else {
        DebugPrintf("Rubout tools: %i records of %i bytes do not fill %i bytes (skipped)\r\n", count, size, length);
    }
    // Reached with fitting and with unfitting lengths, so the block is released in both cases.
    TrackedFree(reinterpret_cast<void**>(&block));
}

std::optional<int32_t> ReadSetting(CNCProjectClass& container, uint32_t id) {
    // A missing record gives nullopt, while a stored -1 is passed on as a value.
    // ApplyProjectSettings decides for each setting what -1 means.
    int32_t value = -1;
    if (!container.FindInt(id, value)) return std::nullopt;
    return value;
}

}  // namespace

double RuboutToolDiameter(const RuboutToolRecord& record) {
    double diameter = 0;
    // The diameter is the first 8 bytes of the record. Copying it avoids reading a double from a
    // byte array that may not be aligned for one.
    std::memcpy(&diameter, record.data(), sizeof diameter);
    return diameter;
}

RuboutToolRecord MakeRuboutToolRecord(double diameterInch) {
    RuboutToolRecord record{};
    std::memcpy(record.data(), &diameterInch, sizeof diameterInch);
    return record;
}

// ---- writing ----------------------------------------------------------------------

bool WriteProjectHeader(CNCProjectClass& container, const ProjectSettings& s) {
    // The header is a container of its own and goes into the file as the payload of one record, so
    // its nested ids are not seen by the walk over the top-level records.
    CNCProjectClass header;
    char description[512];
    const char* version = GetFileVersionText();  // null for a program without a version block
    std::snprintf(description, sizeof description, "Mivra %sv%s (project ver.%i)", GetEditionName(),
                  version ? version : "", kProjectFileVersion);
    // Must be present: ReadProjectHeader refuses a header without a description.
    header.AddString(kDescription, description);
    header.AddInt(kVersion, kProjectFileVersion);
    header.AddDouble(kInsulationTool, s.insulationToolMil);
    header.AddDouble(kCutTool, s.cutToolMil);
    header.AddDouble(kStencilTool, s.stencilToolMil);
    header.AddDouble(kStencilOffset, s.stencilOffsetMil);
    header.AddDouble(kResolution, s.resolutionDpi);
    header.AddDouble(kBreakoutTab, s.breakoutTabInch);
    header.AddInt(kDepthLimiter, s.depthLimiter);
    header.AddDouble(kDeskWidth, s.deskWidthInch);
    header.AddDouble(kDeskHeight, s.deskHeightInch);
    header.AddInt(kPlacesOnTravel, 1);
    header.AddInt(kFinalCutEnabled, s.finalCutFeedEnabled);
    // Left out when the feed is off; the reader then takes 0 as the rate.
    if (s.finalCutFeedEnabled) header.AddDouble(kFinalCutRate, s.finalCutFeedRate);
    header.AddInt(kForcedInsulation, s.forcedInsulation);
    header.AddInt(kToolsOrder, s.insulationToolsOrder);
    header.AddDouble(kCornerPrecision, s.cornerPrecision);
    header.AddDouble(kRuboutOverlap, s.ruboutOverlap);
    header.AddInt(kHatchDirection, s.hatchDirection);
    header.AddString(kProfileName, s.machineProfile.c_str());
    // The profile's contents travel with its name, so that ApplyProjectSettings can create the
    // file where it does not exist. If it cannot be read here, the project is still saved, with
    // the name alone.
    if (!s.machineProfile.empty()) {
        const std::string bytes = ReadDataFile(s.machineProfile);
        if (!bytes.empty()) header.AddCompressed(kProfileContents, bytes.data(), static_cast<int>(bytes.size()));
    }
    // The size is written even without tools, the count only with them. A reader finding no count
    // takes the list as absent.
    header.AddInt(kRuboutRecordSize, kRuboutToolRecordSize);
    if (!s.ruboutTools.empty()) {
        header.AddInt(kRuboutCount, static_cast<int32_t>(s.ruboutTools.size()));
        header.AddBlob(kRuboutList, s.ruboutTools.data(),
                       static_cast<int>(s.ruboutTools.size() * kRuboutToolRecordSize));
    }
    // Makes a lost tail noticeable: once the header holds this mark, CheckProjectRecords refuses a
    // file without a checksum record. Files without the mark pass without one.
    header.AddInt(kProjectChecksumAnnounced, 1);
    if (!header.buffer) return false;
    return container.AddBlob(kProjectHeaderRecord, header.buffer, header.used) == 1;
}

ProjectWriteResult WriteProjectFile(const std::string& path, bool selectedOnly, const ProjectSettings& s,
                                    ProjectToolHost* tools) {
    std::string folder;
    if (!MakeProjectWorkFolder(folder)) return ProjectWriteResult::NoWorkFolder;
    CNCProjectClass container;
    Tarray list(sizeof(EmbeddedFileEntry), 1, 20);
    if (!WriteProjectHeader(container, s)) return ProjectWriteResult::NotBuilt;
    // Source files go before the items, because a load works in file order and must have extracted
    // them by the time an item asks for its source.
    EmbedSources(container, list);
    const int written = SaveProjectObjects(container, selectedOnly);
    // Without a host the three tool tables are left out, and a load accepts their absence.
    if (tools) {
        EmbedDrillTable(container, folder.c_str(), *tools);
        EmbedRuboutTable(container, *tools);
        EmbedToolSettings(container, folder.c_str(), *tools);
    }
    // All seven are written whatever their values, because CheckProjectRecords takes a file that
    // lacks one as cut short. For the same reason, a new entry in kSettingsRecords would make it
    // refuse every project saved without that record.
    container.AddInt(kRuboutType, s.ruboutType);
    container.AddInt(kLimitRubout, s.limitRuboutToMechanical);
    container.AddInt(kExcludeRegions, s.excludeRuboutRegions);
    container.AddInt(kPositiveRegions, s.positiveRuboutRegions);
    container.AddInt(kMarkingDrill, s.markingDrill);
    container.AddInt(kDrillEnabled, s.drillEnabled);
    container.AddInt(kCuttingDirection, s.cuttingDirection);
    if (!container.buffer || container.used <= 0) return ProjectWriteResult::NotBuilt;
    // The argument is computed before AddInt appends the record, so the checksum covers exactly
    // the bytes in front of it. Anything added after this line would make the file fail its check.
    container.AddInt(kProjectChecksumRecord, static_cast<int32_t>(FileChecksum(container.buffer, container.used)));
    if (!WriteWholeFile(path.c_str(), container.buffer, container.used)) return ProjectWriteResult::WriteFailed;
    // Empty still means that the file was written, with header and settings but no object.
    return written > 0 ? ProjectWriteResult::Written : ProjectWriteResult::Empty;
}

// ---- reading ----------------------------------------------------------------------

int LastProjectLoadKind() {
    return g_lastKind;
}
int LastProjectLoadCode() {
    return g_lastCode;
}
const std::string& LastProjectLoadProblem() {
    return g_lastProblem;
}

bool ReadProjectHeader(CNCProjectClass& header, const ProjectSettings& current, ProjectHeader& out) {
    char text[512] = {};
    if (!header.GetString(kDescription, text, sizeof text)) return false;
    out.description = text;
    DebugPrintf("Project description: %s\r\n", text);
    out.version = header.GetInt(kVersion, 0);
    DebugPrintf("Project file version: %i\r\n", out.version);
    // A missing version record reads as 0 and passes; only a version above the program's own is
    // refused.
    if (out.version > kProjectFileVersion) return false;
    ProjectSettings& s = out.settings;
    // Starting from current gives each setting without a record the value in use. The rub-out
    // tools are cleared because ReadRuboutTools appends to them.
    s = current;
    s.ruboutTools.clear();
    s.breakoutTabInch = header.GetDouble(kBreakoutTab, current.breakoutTabInch);
    s.insulationToolMil = header.GetDouble(kInsulationTool, current.insulationToolMil);
    s.cutToolMil = header.GetDouble(kCutTool, current.cutToolMil);
    s.stencilToolMil = header.GetDouble(kStencilTool, current.stencilToolMil);
    s.stencilOffsetMil = header.GetDouble(kStencilOffset, current.stencilOffsetMil);
    s.resolutionDpi = header.GetDouble(kResolution, current.resolutionDpi);
    DebugPrintf(
        "ToolDiameter: %g mil\r\nToolDiameterCut: %g mil\r\nToolDiameterStencil: %g mil\r\n"
        "ToolOffsetStencil: %g mil\r\nTarget DPI: %g\r\n",
        s.insulationToolMil, s.cutToolMil, s.stencilToolMil, s.stencilOffsetMil, s.resolutionDpi);
    // The default is -1 and not the current size, so that a project without a desk size can be
    // told from one saved on an equal desk. deskPresent needs both sides above 0.
    s.deskWidthInch = header.GetDouble(kDeskWidth, -1);
    s.deskHeightInch = header.GetDouble(kDeskHeight, -1);
    out.deskPresent = s.deskWidthInch > 0 && s.deskHeightInch > 0;
    out.placesOnTravel = header.GetInt(kPlacesOnTravel, 0) != 0;
    // Here absence means off, not "as current": a project without these records switches the final
    // cut feed off when it is applied.
    s.finalCutFeedEnabled = header.GetInt(kFinalCutEnabled, 0) != 0;
    s.finalCutFeedRate = header.GetDouble(kFinalCutRate, 0);
    DebugPrintf("Insulation tools order: %i\r\n", header.GetInt(kToolsOrder, 0) != 0 ? 1 : 0);
    DebugPrintf("Rubout Hatches Direction: %i\r\n", header.GetInt(kHatchDirection, 0));
    DebugPrintf("corner_precision_coef: %f\r\n", header.GetDouble(kCornerPrecision, current.cornerPrecision));
    DebugPrintf("RuboutToolOverlap: %f\r\n", header.GetDouble(kRuboutOverlap, current.ruboutOverlap));
    char profile[1040] = {};
    header.GetString(kProfileName, profile, sizeof profile);
    s.machineProfile = profile;
    DebugPrintf("Config Profile: '%s'\r\n", profile);
    s.forcedInsulation = header.GetInt(kForcedInsulation, 0) != 0;
    char* block = nullptr;
    int size = 0;
    // The contents stay in memory at this point; writing them to disk is left to
    // ApplyProjectSettings, which runs only after a load.
    if (header.GetCompressed(kProfileContents, &block, &size)) {
        out.profileContentsPresent = true;
        out.profileContents.assign(block, static_cast<size_t>(size));
        TrackedFree(reinterpret_cast<void**>(&block));
    }
    ReadRuboutTools(header, out);
    return true;
}

ProjectLoad CheckProjectRecords(const CNCProjectClass& container) {
    const char* bytes = container.buffer;
    // A container without a buffer counts as 0 bytes and is reported as an empty file.
    const int64_t used = bytes ? container.used : 0;
    bool headerSeen = false, announced = false, checksummed = false;
    int settingsSeen = 0;
    // One bit for each settings record: seven of them give 0x7F.
    const int allSettings = (1 << std::size(kSettingsRecords)) - 1;
    uint32_t lastId = 0;
    int64_t lastOffset = -1;
    char text[200];
    // A file that ends in its checksum record is checked as a whole first,
    // so a changed byte is named as a change whatever record it falls in:
    // a checksum record that does not match the bytes before it, and also
    // a last 12 bytes whose checksum matches them but whose id or length
    // is no longer that of the checksum record.  The walk below then needs
    // no checksum of its own: a checksum record it accepts is the last 12
    // bytes, which matched here.
    if (used >= kIntRecordLength) {
        const int64_t at = used - kIntRecordLength;
        // Both true is a file with an intact checksum record. Both false is left to the walk,
        // which knows whether the header announced a checksum. One without the other is a changed
        // file.
        const bool framed = LE32(bytes + at) == kProjectChecksumRecord && LE32(bytes + at + 4) == kIntRecordLength;
        const bool matches = FileChecksum(bytes, at) == LE32(bytes + at + 8);
        if (framed != matches)
            return Damaged(kChecksumMismatch,
                           RecordAt(kProjectChecksumRecord, at) +
                               (framed ? " does not match the bytes before it" : " has lost its id or length") +
                               ": the file was changed");
    }
    for (int64_t at = 0; at < used;) {
        const int64_t left = used - at;
        if (left < 8) {
            std::snprintf(text, sizeof text, "the file ends %lld bytes into the record header at byte %lld",
                          static_cast<long long>(left), static_cast<long long>(at));
            // With at least 4 bytes left the id is complete and the record can be named; with 1 to
            // 3 only the position can be given.
            return Damaged(kRecordCut, left >= 4
                                           ? "the file ends inside the header of " + RecordAt(LE32(bytes + at), at)
                                           : std::string(text));
        }
        const uint32_t id = LE32(bytes + at);
        const uint32_t length = LE32(bytes + at + 4);
        // A length of 0 would keep the walk at the same byte forever, and 1 to 7 would step into
        // the record's own header.
        if (length < 8) {
            std::snprintf(text, sizeof text, " gives its length as %u bytes (at least 8)", length);
            return Damaged(kRecordCut, RecordAt(id, at) + text);
        }
        // Compared in 64 bits: a length of 0xFFFFFFFF with 100 bytes left is refused and does not
        // turn negative.
        if (length > left) {
            std::snprintf(text, sizeof text, " runs past the end of the file: it has %u bytes, %lld of them present",
                          length, static_cast<long long>(left));
            return Damaged(kRecordCut, RecordAt(id, at) + text);
        }
        const int setting = SettingsIndex(id);
        if (RecordKindName(id).empty()) {
            // A record of a later program may follow the settings; before
            // them, the records after it would be left unread.
            if (settingsSeen != allSettings) return Damaged(kUnknownRecord, RecordAt(id, at));
        } else if ((setting >= 0 || id == kProjectChecksumRecord) && length != kIntRecordLength) {
            std::snprintf(text, sizeof text, " has %u bytes, not %i", length, kIntRecordLength);
            return Damaged(kRecordCut, RecordAt(id, at) + text);
        }
        // Kept as bits, so the order of the settings records does not matter and a repeated one
        // cannot stand in for a missing one.
        if (setting >= 0) settingsSeen |= 1 << setting;
        // Only the first header decides whether a checksum is due.
        if (id == kProjectHeaderRecord && !headerSeen) {
            headerSeen = true;
            announced = AnnouncesChecksum(bytes + at + 8, length - 8);
        }
        if (id == kProjectChecksumRecord) {
            // Bytes behind the checksum record would be covered by no checksum, so it has to fill
            // exactly what is left.
            if (length != left) return Damaged(kChecksumMismatch, RecordAt(id, at) + " is not the last record");
            checksummed = true;
        }
        lastId = id;
        lastOffset = at;
        at += length;
    }
    // Tested first because the messages below name the last record seen, and an empty file has
    // none.
    if (used == 0) return Damaged(kClosingRecordsMissing, "the file is empty");
    if (settingsSeen != allSettings)
        return Damaged(kClosingRecordsMissing,
                       "the file ends after " + RecordAt(lastId, lastOffset) + ", before its settings records");
    if (announced && !checksummed)
        return Damaged(kClosingRecordsMissing, "the file ends after " + RecordAt(lastId, lastOffset) +
                                                   ", without the checksum record its header announces");
    // kLoadNone says here that the framing holds; nothing has been loaded yet.
    ProjectLoad whole;
    whole.kind = kLoadNone;
    return whole;
}

// Checks a file without touching the job or the tools; only the three globals change.
ProjectLoad CheckProjectFile(const std::string& path) {
    CNCProjectClass container;
    ProjectLoad load;
    if (!ReadWholeFile(path.c_str(), &container.buffer, &container.used))
        load.kind = kLoadNotReadable;
    else
        load = CheckProjectRecords(container);
    g_lastKind = load.kind;
    g_lastCode = load.code;
    g_lastProblem = load.problem;
    return load;
}

ProjectLoad ReadProjectRecords(const std::string& path, bool import, const ProjectSettings& current,
                               ProjectToolHost* tools, const std::string& extractBase) {
    // Set to failure before any work, so that a load broken off by an exception cannot leave an
    // earlier outcome behind as if it were its own.
    g_lastKind = kLoadDamaged;
    g_lastCode = 0;
    g_lastProblem.clear();
    CNCProjectClass container;
    if (!ReadWholeFile(path.c_str(), &container.buffer, &container.used)) {
        ProjectLoad load;
        load.kind = g_lastKind = kLoadNotReadable;
        return load;
    }
    return ReadProjectBytes(container, import, current, tools, extractBase);
}

ProjectLoad ReadProjectBytes(CNCProjectClass& container, bool import, const ProjectSettings& current,
                             ProjectToolHost* tools, const std::string& extractBase) {
    // Framing is checked before the first change to the job, so a file cut short is refused with
    // nothing to take back.
    ProjectLoad load = CheckProjectRecords(container);
    g_lastKind = load.kind;
    g_lastCode = load.code;
    g_lastProblem = load.problem;
    if (load.kind != kLoadNone) {
        DebugPrintf("Project refused (#%04i): %s\r\n", load.code, load.problem.c_str());
        return load;
    }
    // From here until the loop has ended, the globals say "damaged", so an exception on the way
    // does not read as a successful check.
    load.kind = g_lastKind = kLoadDamaged;
    Tarray list(sizeof(EmbeddedFileEntry), 1, 30);
    if (!MakeProjectWorkFolder(load.workFolder, extractBase)) {
        load.kind = g_lastKind = kLoadNoFolder;
        return load;
    }
    // These three describe the job before the first record is loaded; DropLoadedObjects needs them
    // to tell the load's own objects from older ones.
    const int itemsBefore = ObjectCount;
    const std::vector<CNCObjGroup*> groupsBefore = RegisteredGroups();
    const int32_t changesBefore = ObjectChangeCount.load();
    std::optional<KeptTools> keptTools;
    bool toolSettingsRestored = false;
    char folder[kDataPathSize] = {};
    std::snprintf(folder, sizeof folder, "%s", load.workFolder.c_str());
    ObjectLoad objects;
    // ExtractEmbeddedFile works on this list and the object loaders see it through pathMap, so an
    // embedded file has to come before the items that use it.
    objects.pathMap = &list;
    // 0 ends the loop normally and a positive value is the number of a failure.
    int code = -1;  // −1: the loop goes on
    for (uint32_t id; code < 0;) {
        id = container.PeekId();
        CNCProjectClass nested;
        switch (id) {
            // When an item or group fails, the cause given in objects.failure becomes the code;
            // the general code of the record kind is used only if none was set.
            case kItemRecord:
                if (!ReadPayload(container, id, nested))
                    code = kItemRecordUnreadable;
                else if (!LoadObjectFromProject(nested, objects))
                    code = objects.failure != kObjectsLoaded ? objects.failure : kItemRecordFailed;
                else
                    ++load.items, ++load.counted;
                break;
            case kGroupRecord:
                if (!ReadPayload(container, id, nested))
                    code = kGroupRecordUnreadable;
                else if (!LoadGroupRecord(nested, objects))
                    code = objects.failure != kObjectsLoaded ? objects.failure : kGroupRecordFailed;
                else
                    ++load.groups, ++load.counted;
                break;
            // Embedded files add to counted as items and groups do, so a project holding nothing
            // else still counts as succeeded.
            case kEmbeddedFileRecord:
                if (!ReadPayload(container, id, nested))
                    code = 5;
                else if (!ExtractEmbeddedFile(nested, folder, list, 0, sizeof folder))
                    code = 6;
                else
                    ++load.embedded, ++load.counted;
                break;
            // The header does not add to counted: a file with only header and settings ends with
            // kLoadNone but succeeded false.
            case kProjectHeaderRecord:
                if (!ReadPayload(container, id, nested))
                    code = 7;
                else if (!ReadProjectHeader(nested, current, load.header))
                    code = 8;
                else
                    load.headerRead = true;
                break;
            case kDrillTableRecord:
            case kRuboutTableRecord:
            case kToolSettingsRecord: {
                // base stands for an unreadable payload and base + 1 for a refused table: 9 and 10
                // for the drill table, 11 and 12 for the rub-out table, 13 and 14 for the tool
                // settings.
                const int base = id == kDrillTableRecord ? 9 : id == kRuboutTableRecord ? 11 : 13;
                if (!ReadPayload(container, id, nested)) {
                    code = base;
                    break;
                }
                // Without a tool host the record is passed over, which is no failure.
                if (!tools) {
                    container.FindRecord(id);
                    break;
                }
                // Taken once, before the first table changes the host. A second copy at a later
                // table would hold values this load had already changed.
                if (!keptTools) keptTools = KeepTools(*tools);
                bool restored = false;
                if (id == kDrillTableRecord)
                    restored = load.drillTableRead =
                        ExtractDrillTable(nested, import, &load.drillLayerSet, folder, *tools);
                else if (id == kRuboutTableRecord)
                    restored = ExtractRuboutTable(nested, folder);
                else
                    restored = ExtractToolSettings(nested, import, folder, *tools);
                // Stays set once tool settings were restored outside an import. After a later
                // failure it tells PutBackTools to make the slot table again.
                toolSettingsRestored |= id == kToolSettingsRecord && restored && !import;
                if (!restored) code = base + 1;
                break;
            }
            case kRuboutType:
                // The settings are only noted in load here; nothing of the program changes until
                // ApplyProjectSettings.
                load.ruboutType = ReadSetting(container, id);
                break;
            case kLimitRubout:
                load.limitRubout = ReadSetting(container, id);
                break;
            case kExcludeRegions:
                load.excludeRegions = ReadSetting(container, id);
                break;
            case kMarkingDrill:
                load.markingDrill = ReadSetting(container, id);
                break;
            case kPositiveRegions:
                load.positiveRegions = ReadSetting(container, id);
                break;
            case kDrillEnabled:
                load.drillEnabled = ReadSetting(container, id);
                break;
            case kCuttingDirection:
                load.cuttingDirection = ReadSetting(container, id);
                break;
            // After CheckProjectRecords, an id that comes here is the closing checksum or a record
            // unknown to this program behind all seven settings, so stopping loses none of them.
            default:
                code = 0;  // the end, or an id of no known record
                break;
        }
        if (code < 0) {
            // If Next does not move the cursor, the loop ends instead of loading the same record
            // again and again.
            const int before = container.Cursor();
            container.Next();
            if (container.Cursor() <= before) code = 0;
        } else if (code > 0) {
            load.problem = LoadFailure(code, id, container.Cursor());
        }
    }
    if (code == 0) {
        load.toolSettingsRestored = toolSettingsRestored;
        OrderLoadedAsSaved(objects, itemsBefore);
        // The shift needs the saved desk height as well as the present one, so a header without a
        // desk size leaves the places as loaded.
        if (load.headerRead && load.header.placesOnTravel && load.header.deskPresent)
            KeepPlacesOnTravel(itemsBefore, load.header.settings.deskHeightInch, current.deskHeightInch);
        load.kind = kLoadNone;
        load.succeeded = load.counted > 0;
    } else {
        load.kind = kLoadDamaged;
        load.code = code;
        DebugPrintf("Project load failed (#%04i): %s\r\n", code, load.problem.c_str());
        // load keeps the header and settings read before the failure, and ApplyProjectSettings
        // does not look at kind, so the caller has to test it first.
        DropLoadedObjects(itemsBefore, groupsBefore, changesBefore);
        // keptTools is filled only where tools is not null, so the dereference needs no test of
        // its own.
        if (keptTools) PutBackTools(*tools, *keptTools, toolSettingsRestored);
    }
    g_lastKind = load.kind;
    g_lastCode = load.code;
    g_lastProblem = load.problem;
    return load;
}

// ---- applying -----------------------------------------------------------------------

std::optional<std::string> SafeProfileName(const std::string& stored) {
    // Drops any folder or drive in front of the name: "C:\cfg\a.mpf" becomes "a.mpf". A path
    // ending in a separator leaves an empty name and is refused.
    const size_t cut = stored.find_last_of("/\\:");
    const std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // Five characters are ".mpf" and at least one more, so the bare extension is refused.
    if (name.size() < 5) return std::nullopt;
    if (!EndsWithNoCase(name, ".mpf")) return std::nullopt;
    return name;
}

AppliedProjectSettings ApplyProjectSettings(ProjectSettings& s, const ProjectLoad& load, bool import,
                                            const std::string& dataFolder) {
    AppliedProjectSettings applied;
    if (load.headerRead) {
        const ProjectHeader& h = load.header;
        const ProjectSettings& r = h.settings;
        // The final cut feed is taken over by an import too; the rest of the header is applied
        // only when the project is opened as the job.
        s.finalCutFeedEnabled = r.finalCutFeedEnabled;
        s.finalCutFeedRate = r.finalCutFeedRate;
        if (!import) {
            s.breakoutTabInch = r.breakoutTabInch;
            DebugPrintf("Breakout Tab: %g mil\r\n", r.breakoutTabInch * 1000);
            // Differences up to half an inch are ignored: 12.0 against 12.4 is the same desk, 12.0
            // against 12.6 is not. The change is only reported to the caller; s keeps its own desk
            // size.
            if (h.deskPresent && (std::fabs(r.deskWidthInch - s.deskWidthInch) > 0.5 ||
                                  std::fabs(r.deskHeightInch - s.deskHeightInch) > 0.5))
                applied.deskSizeChanged = true;
            applied.forcedInsulation = r.forcedInsulation;
            DebugPrintf("Forced Insulation: '%s'\r\n", r.forcedInsulation ? "Yes" : "No");
            if (!r.machineProfile.empty()) {
                const std::optional<std::string> name = SafeProfileName(r.machineProfile);
                // Starts as true for a refused name, so the block that dereferences name is
                // entered only when there is one.
                bool writeFailed = !name;
                if (name && h.profileContentsPresent && !dataFolder.empty()) {
                    // A file already there is kept and used as it is. Without contents in the
                    // header, or without a data folder, nothing is written, but the switch to the
                    // named profile still takes place.
                    const std::string target = dataFolder + "/" + *name;
                    if (PathExists(target.c_str()))
                        DebugPrintf("Config Profile '%s' already exist (skip)\r\n", target.c_str());
                    else
                        writeFailed = !WriteWholeFile(target.c_str(), h.profileContents.data(),
                                                      static_cast<int>(h.profileContents.size()));
                }
                if (!writeFailed) {
                    applied.switchProfile = true;
                    applied.profile = *name;
                    s.machineProfile = *name;
                }
            }
            s.insulationToolMil = r.insulationToolMil;
            s.cutToolMil = r.cutToolMil;
            s.stencilToolMil = r.stencilToolMil;
            s.stencilOffsetMil = r.stencilOffsetMil;
            // Drops a fraction towards zero: 1000.7 becomes 1000.
            s.resolutionDpi = std::trunc(r.resolutionDpi);
            applied.toolsChanged = true;
            if (h.ruboutToolsPresent) s.ruboutTools = r.ruboutTools;
        }
    }
    // 2 stays 2 and other values become 1, except -1, which like a missing record leaves the
    // setting alone. This holds for an import too.
    if (load.ruboutType && *load.ruboutType != -1) s.ruboutType = *load.ruboutType == 2 ? 2 : 1;
    if (!import) {
        // A missing record or -1 keeps the present choice; 0 clears it and other values set it.
        const auto flag = [](const std::optional<int32_t>& value, bool& target) {
            if (value && *value != -1) target = *value != 0;
        };
        flag(load.limitRubout, s.limitRuboutToMechanical);
        flag(load.excludeRegions, s.excludeRuboutRegions);
        flag(load.markingDrill, s.markingDrill);
        flag(load.positiveRegions, s.positiveRuboutRegions);
    }
    // No exception for -1 in these two: it switches drilling off, and the cutting direction
    // becomes 1.
    if (load.drillEnabled) s.drillEnabled = *load.drillEnabled > 0;
    if (load.cuttingDirection) s.cuttingDirection = *load.cuttingDirection == 2 ? 2 : 1;
    return applied;
}

std::string ProjectLoadMessage(int kind, int code, const std::string& path, const std::string& problem) {
    char text[1200];
    switch (kind) {
        case kLoadDamaged: {
            // The check and the loading loop both give a text with each fault they find. Damage
            // without one is the state set at the start of a load, left standing when it broke
            // off, and is reported as lack of memory.
            if (problem.empty()) {
                std::snprintf(text, sizeof text, "Out of memory (#%04i)", code);
                return text;
            }
            std::snprintf(text, sizeof text, "Damaged or unsupported project file (#%04i)\n", code);
            std::string message = text + problem + ".";
            // The length of text is the index where problem begins, so "the file is empty" is
            // shown as "The file is empty."
            message[std::strlen(text)] = AsciiUpperChar(problem[0]);
            return message + "\nNothing was loaded; the job stays as it was.";
        }
        case kLoadNotReadable:
            return "File '" + path + "'\nNot Found!";
        case kLoadNoFolder:
            return "Create folder error!";
        default:
            return {};
    }
}
