#include "app/project/ProjectFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/CNCProjectClass.h"
#include "app/core/DataFolders.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/DebugLog.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/EmbeddedSourceFiles.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/ProductTexts.h"
#include "app/core/ProgramVersion.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableSnapshots.h"
#include "app/core/TrackedHeap.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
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

int g_lastKind = kLoadNone;
int g_lastCode = 0;

// A nested record at the cursor, adopted by `nested`.
bool ReadPayload(CNCProjectClass& container, uint32_t id, CNCProjectClass& nested) {
    return container.GetBlob(id, &nested.buffer, &nested.used);
}

// A fresh subfolder "~%X" of the work folder (or of base) for a save or load.
bool MakeProjectWorkFolder(std::string& out, const std::string& base = {}) {
    char name[32];
    std::snprintf(name, sizeof name, "~%X", UniqueTickNumber());
    char path[kDataPathSize] = {};
    if (!base.empty())
        std::snprintf(path, sizeof path, "%s/%s", base.c_str(), name);
    else if (!GetWorkPath(path, sizeof path, name))
        return false;
    if (!EnsureFolder(path)) return false;
    out = path;
    return true;
}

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

void EmbedSources(CNCProjectClass& container, Tarray& list) {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->Layer()) continue;
        if (const LayerSource* list_ = item->GetPickAndPlace()) {
            const std::string source = list_->SourceName();
            if (!source.empty()) EmbedSourceFile(container, source.c_str(), list);
        }
        if (!item->Layer()->SourceName.empty()) EmbedSourceFile(container, item->Layer()->SourceName.c_str(), list);
    }
}

// The rub-out list of a header, checked against its length: count × size.
void ReadRuboutTools(CNCProjectClass& header, ProjectHeader& out) {
    const int32_t size = header.GetInt(kRuboutRecordSize, 0);
    const int32_t count = header.GetInt(kRuboutCount, 0);
    if ((size != kOldRuboutToolRecordSize && size != kRuboutToolRecordSize) || count <= 0) return;
    char* block = nullptr;
    int length = 0;
    if (!header.GetBlob(kRuboutList, &block, &length)) return;
    if (int64_t(count) * size == length) {
        out.ruboutToolsPresent = true;
        out.ruboutRecordSize = size;
        for (int32_t i = 0; i < count; ++i) {
            RuboutToolRecord record{};
            std::memcpy(record.data(), block + int64_t(i) * size,
                        static_cast<size_t>(std::min(size, kRuboutToolRecordSize)));
            if (size == kOldRuboutToolRecordSize) record = MakeRuboutToolRecord(RuboutToolDiameter(record));
            DebugPrintf(
                size == kOldRuboutToolRecordSize ? "Tool%i: %g mil (rubout) OLD\r\n" : "Tool%i: %g mil (rubout)\r\n",
                i + 1, RuboutToolDiameter(record));
            out.settings.ruboutTools.push_back(record);
        }
    } else {
        DebugPrintf("Rubout tools: %i records of %i bytes do not fill %i bytes (skipped)\r\n", count, size, length);
    }
    TrackedFree(reinterpret_cast<void**>(&block));
}

std::optional<int32_t> ReadSetting(CNCProjectClass& container, uint32_t id) {
    int32_t value = -1;
    if (!container.FindInt(id, value)) return std::nullopt;
    return value;
}

}  // namespace

double RuboutToolDiameter(const RuboutToolRecord& record) {
    double diameter = 0;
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
    CNCProjectClass header;
    char description[512];
    std::snprintf(description, sizeof description, "Mivra %sv%s (project ver.%i)", GetEditionName(),
                  GetFileVersionText(), kProjectFileVersion);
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
    header.AddInt(kFinalCutEnabled, s.finalCutFeedEnabled);
    if (s.finalCutFeedEnabled) header.AddDouble(kFinalCutRate, s.finalCutFeedRate);
    header.AddInt(kForcedInsulation, s.forcedInsulation);
    header.AddInt(kToolsOrder, s.insulationToolsOrder);
    header.AddDouble(kCornerPrecision, s.cornerPrecision);
    header.AddDouble(kRuboutOverlap, s.ruboutOverlap);
    header.AddInt(kHatchDirection, s.hatchDirection);
    header.AddString(kProfileName, s.machineProfile.c_str());
    if (!s.machineProfile.empty()) {
        const std::string bytes = ReadDataFile(s.machineProfile);
        if (!bytes.empty()) header.AddCompressed(kProfileContents, bytes.data(), static_cast<int>(bytes.size()));
    }
    header.AddInt(kRuboutRecordSize, kRuboutToolRecordSize);
    if (!s.ruboutTools.empty()) {
        header.AddInt(kRuboutCount, static_cast<int32_t>(s.ruboutTools.size()));
        header.AddBlob(kRuboutList, s.ruboutTools.data(),
                       static_cast<int>(s.ruboutTools.size() * kRuboutToolRecordSize));
    }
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
    EmbedSources(container, list);
    const int written = SaveProjectObjects(container, selectedOnly);
    if (tools) {
        EmbedDrillTable(container, folder.c_str(), *tools);
        EmbedRuboutTable(container, *tools);
        EmbedToolSettings(container, folder.c_str(), *tools);
    }
    container.AddInt(kRuboutType, s.ruboutType);
    container.AddInt(kLimitRubout, s.limitRuboutToMechanical);
    container.AddInt(kExcludeRegions, s.excludeRuboutRegions);
    container.AddInt(kPositiveRegions, s.positiveRuboutRegions);
    container.AddInt(kMarkingDrill, s.markingDrill);
    container.AddInt(kDrillEnabled, s.drillEnabled);
    container.AddInt(kCuttingDirection, s.cuttingDirection);
    if (!container.buffer || container.used <= 0) return ProjectWriteResult::NotBuilt;
    if (!WriteWholeFile(path.c_str(), container.buffer, container.used)) return ProjectWriteResult::WriteFailed;
    return written > 0 ? ProjectWriteResult::Written : ProjectWriteResult::Empty;
}

// ---- reading ----------------------------------------------------------------------

int LastProjectLoadKind() {
    return g_lastKind;
}
int LastProjectLoadCode() {
    return g_lastCode;
}

bool ReadProjectHeader(CNCProjectClass& header, const ProjectSettings& current, ProjectHeader& out) {
    char text[512] = {};
    if (!header.GetString(kDescription, text, sizeof text)) return false;
    out.description = text;
    DebugPrintf("Project description: %s\r\n", text);
    out.version = header.GetInt(kVersion, 0);
    DebugPrintf("Project file version: %i\r\n", out.version);
    if (out.version > kProjectFileVersion) return false;
    ProjectSettings& s = out.settings;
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
    s.deskWidthInch = header.GetDouble(kDeskWidth, -1);
    s.deskHeightInch = header.GetDouble(kDeskHeight, -1);
    out.deskPresent = s.deskWidthInch > 0 && s.deskHeightInch > 0;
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
    if (header.GetCompressed(kProfileContents, &block, &size)) {
        out.profileContentsPresent = true;
        out.profileContents.assign(block, static_cast<size_t>(size));
        TrackedFree(reinterpret_cast<void**>(&block));
    }
    ReadRuboutTools(header, out);
    return true;
}

ProjectLoad ReadProjectRecords(const std::string& path, bool import, const ProjectSettings& current,
                               ProjectToolHost* tools, const std::string& extractBase) {
    g_lastKind = kLoadDamaged;
    g_lastCode = 0;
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
    ProjectLoad load;
    g_lastKind = kLoadDamaged;
    g_lastCode = 0;
    Tarray list(sizeof(EmbeddedFileEntry), 1, 30);
    if (!MakeProjectWorkFolder(load.workFolder, extractBase)) {
        load.kind = g_lastKind = kLoadNoFolder;
        return load;
    }
    char folder[kDataPathSize] = {};
    std::snprintf(folder, sizeof folder, "%s", load.workFolder.c_str());
    ObjectLoad objects;
    objects.pathMap = &list;
    int code = -1;  // −1: the loop goes on
    for (uint32_t id; code < 0;) {
        id = container.PeekId();
        CNCProjectClass nested;
        switch (id) {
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
            case kEmbeddedFileRecord:
                if (!ReadPayload(container, id, nested))
                    code = 5;
                else if (!ExtractEmbeddedFile(nested, folder, list, 0, sizeof folder))
                    code = 6;
                else
                    ++load.embedded, ++load.counted;
                break;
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
                const int base = id == kDrillTableRecord ? 9 : id == kRuboutTableRecord ? 11 : 13;
                if (!ReadPayload(container, id, nested)) {
                    code = base;
                    break;
                }
                if (!tools) {
                    container.FindRecord(id);
                    break;
                }
                bool restored = false;
                if (id == kDrillTableRecord)
                    restored = ExtractDrillTable(nested, import, &load.drillLayerSet, folder, *tools);
                else if (id == kRuboutTableRecord)
                    restored = ExtractRuboutTable(nested, folder);
                else
                    restored = ExtractToolSettings(nested, import, folder, *tools);
                if (!restored) code = base + 1;
                break;
            }
            case kRuboutType:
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
            default:
                code = 0;  // the end, or an id of no known record
                break;
        }
        if (code < 0) {
            const int before = container.Cursor();
            container.Next();
            if (container.Cursor() <= before) code = 0;
        }
    }
    if (code == 0) {
        load.kind = kLoadNone;
        load.succeeded = load.counted > 0;
    } else {
        load.kind = kLoadDamaged;
        load.code = code;
    }
    g_lastKind = load.kind;
    g_lastCode = load.code;
    return load;
}

// ---- applying -----------------------------------------------------------------------

std::optional<std::string> SafeProfileName(const std::string& stored) {
    const size_t cut = stored.find_last_of("/\\:");
    const std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (name.size() < 5) return std::nullopt;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mpf") return std::nullopt;
    return name;
}

AppliedProjectSettings ApplyProjectSettings(ProjectSettings& s, const ProjectLoad& load, bool import,
                                            const std::string& dataFolder) {
    AppliedProjectSettings applied;
    if (load.headerRead) {
        const ProjectHeader& h = load.header;
        const ProjectSettings& r = h.settings;
        s.finalCutFeedEnabled = r.finalCutFeedEnabled;
        s.finalCutFeedRate = r.finalCutFeedRate;
        if (!import) {
            s.breakoutTabInch = r.breakoutTabInch;
            DebugPrintf("Breakout Tab: %g mil\r\n", r.breakoutTabInch * 1000);
            if (h.deskPresent && (std::fabs(r.deskWidthInch - s.deskWidthInch) > 0.5 ||
                                  std::fabs(r.deskHeightInch - s.deskHeightInch) > 0.5))
                applied.deskSizeChanged = true;
            applied.forcedInsulation = r.forcedInsulation;
            DebugPrintf("Forced Insulation: '%s'\r\n", r.forcedInsulation ? "Yes" : "No");
            if (!r.machineProfile.empty()) {
                const std::optional<std::string> name = SafeProfileName(r.machineProfile);
                bool writeFailed = !name;
                if (name && h.profileContentsPresent && !dataFolder.empty()) {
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
            s.resolutionDpi = std::trunc(r.resolutionDpi);
            applied.toolsChanged = true;
            if (h.ruboutToolsPresent) s.ruboutTools = r.ruboutTools;
        }
    }
    if (load.ruboutType && *load.ruboutType != -1) s.ruboutType = *load.ruboutType == 2 ? 2 : 1;
    if (!import) {
        const auto flag = [](const std::optional<int32_t>& value, bool& target) {
            if (value && *value != -1) target = *value != 0;
        };
        flag(load.limitRubout, s.limitRuboutToMechanical);
        flag(load.excludeRegions, s.excludeRuboutRegions);
        flag(load.markingDrill, s.markingDrill);
        flag(load.positiveRegions, s.positiveRuboutRegions);
    }
    if (load.drillEnabled) s.drillEnabled = *load.drillEnabled > 0;
    if (load.cuttingDirection) s.cuttingDirection = *load.cuttingDirection == 2 ? 2 : 1;
    return applied;
}

std::string ProjectLoadMessage(int kind, int code, const std::string& path) {
    char text[1200];
    switch (kind) {
        case kLoadDamaged:
            std::snprintf(text, sizeof text, "Out of memory (#%04i)", code);
            return text;
        case kLoadNotReadable:
            return "File '" + path + "'\nNot Found!";
        case kLoadNoFolder:
            return "Create folder error!";
        default:
            return {};
    }
}
