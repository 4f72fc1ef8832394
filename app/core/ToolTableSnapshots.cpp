/*
 * Carries a job's drill list, rub-out table and tool settings into a project file and back. Drill
 * list and settings are first written as INI files in the work folder, while the rub-out table is
 * taken from the file the host names. The file's bytes are then compressed into a nested project
 * that becomes one record of the outer one. Extraction gets that nested project, writes the bytes
 * back to a work file and, except for the rub-out table, reads the values from there into the
 * host's live data. The host supplies the lists, settings and choices, so it must be ready before
 * any of these calls.
 */
#include "app/core/ToolTableSnapshots.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/IniSettings.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableEntry.h"
#include "app/core/TrackedHeap.h"

namespace {

// A drill list snapshot ends at its first section without a hole size, or
// after this many entries: far beyond any board, and it keeps a crafted
// snapshot from keeping the load busy.
constexpr int kMaxDrillSnapshotEntries = 1000;
// Exclusive limit. It keeps the hole key, which counts ten-thousandths of an inch, at 1,000,000 or
// below.
constexpr double kMaxHoleInch = 100.0;

// Job tool sections of the settings snapshot.
constexpr int kSlotOneSection = 1;
constexpr int kFirstOtherSlotSection = 101;  // slots 2 to 8: 101 to 107
// The single tools' numbers must stay clear of 1 and of 101 to 107, which the slots use in the
// same file.
constexpr int kCutToolSection = 8;
constexpr int kSingleToolSection = 32;
constexpr int kMarkingDrillSection = 128;
constexpr int kDrillEpSection = 256;
constexpr int kFinalCutSection = 512;

std::string SnapshotPath(const char* folder, const char* name) {
    return std::string(folder) + "/" + name;
}

// Reads the snapshot file and appends it, compressed, as a nested record.
bool EmbedSnapshotFile(CNCProjectClass& project, uint32_t recordId, uint32_t contentsId, const std::string& path) {
    char* contents = nullptr;
    int size = 0;
    if (!ReadWholeFile(path.c_str(), &contents, &size)) return false;
    CNCProjectClass nested;
    // An empty file is refused. The contents are compressed under their own id first, then the
    // whole nested buffer becomes one blob under the record id. The file buffer is freed below
    // whether or not this works.
    const bool added = size > 0 && nested.AddCompressed(contentsId, contents, size) &&
                       project.AddBlob(recordId, nested.buffer, nested.used);
    TrackedFree(&contents);
    return added;
}

// Missing means the record holds no such contents, Failed that they could not be written to disk.
// ExtractDrillTable returns false for the first only; after the second it skips the tools and goes
// on.
enum class SnapshotWrite { Missing, Failed, Written };

// Writes the snapshot held in the record to the path, replacing an old file.
SnapshotWrite WriteSnapshotFile(CNCProjectClass& nested, uint32_t contentsId, const std::string& path) {
    char* contents = nullptr;
    int size = 0;
    if (!nested.GetCompressed(contentsId, &contents, &size)) return SnapshotWrite::Missing;
    RemoveFile(path.c_str());
    const bool written = WriteWholeFile(path.c_str(), contents, size);
    TrackedFree(&contents);
    return written ? SnapshotWrite::Written : SnapshotWrite::Failed;
}

// Entries are always marked enabled and have no "Hole" key. For slots 2 to 8 the presence of the
// section is itself the enabled flag.
void WriteJobTool(const char* file, int section, const ToolRecord& tool) {
    WriteToolTableEntry(file, section, tool, -1.0, nullptr, 1);
}

}  // namespace

bool EmbedDrillTable(CNCProjectClass& project, const char* workFolder, ProjectToolHost& host) {
    Tarray* list = host.DrillToolList();
    if (!list || !workFolder) return false;
    const std::string path = SnapshotPath(workFolder, "~DrillTable.tbl");
    const char* file = path.c_str();
    // INI writes replace single keys, so sections of an earlier, longer snapshot would otherwise
    // remain and be read back as tools.
    RemoveFile(file);
    IniFileWriteBatch snapshot(file);
    list->Lock();
    char entry[kDrillToolEntrySize];
    for (int i = 0; i < list->Count(); ++i) {
        if (!list->GetAt(i, entry)) continue;
        double hole;
        ToolRecord tool;
        // Copied out byte by byte, since the char buffer need not be aligned for a double or a
        // ToolRecord.
        std::memcpy(&hole, entry + kDrillEntryHoleOffset, sizeof hole);
        std::memcpy(&tool, entry + kDrillEntryToolOffset, sizeof tool);
        WriteToolTableEntry(file, i + 1, tool, hole, nullptr, 1);
    }
    list->Unlock();
    IniFileWriteInt(file, "Options", "DrillLayer", host.DrillLayerChoice());
    // The keys must be on disk before the next step, which reads the file back as plain bytes.
    if (!snapshot.Commit()) return false;
    return EmbedSnapshotFile(project, kDrillTableRecord, kDrillTableContentsId, path);
}

bool ExtractDrillTable(CNCProjectClass& nested, bool merge, bool* layerChoiceChanged, const char* workFolder,
                       ProjectToolHost& host) {
    if (layerChoiceChanged) *layerChoiceChanged = false;
    Tarray* list = host.DrillToolList();
    if (!list || !workFolder) return false;
    // Replacing empties the list before the snapshot is looked at, so when the contents are
    // missing the call returns false with the list already empty.
    if (!merge) {
        list->Lock();
        list->Clear();
        list->Unlock();
    }
    // Taken after the clearing and before the first Put, so it tells whether tools from before
    // this call are still in the list.
    const bool heldTools = list->Count() > 0;
    bool added = false;
    const std::string path = SnapshotPath(workFolder, "~DrillTable.tbl");
    const char* file = path.c_str();
    const SnapshotWrite write = WriteSnapshotFile(nested, kDrillTableContentsId, path);
    if (write == SnapshotWrite::Missing) return false;
    // The snapshot is read key by key from one parse of the file.
    IniFileWriteBatch snapshot(file);
    if (write == SnapshotWrite::Written) {
        list->Lock();
        for (int n = 1; n <= kMaxDrillSnapshotEntries; ++n) {
            char entry[kDrillToolEntrySize] = {};
            ToolRecord tool{};
            double hole = 0.0;
            // The result is ignored and the hole size decides. A missing section leaves hole at
            // the 0.0 set above, and a section without "Hole" reads as 0, so both end the loop.
            ReadToolTableEntry(file, n, tool, &hole);
            if (hole == 0.0) break;
            // A size that is no hole at all cannot be keyed; it is passed over.
            if (!(hole > 0.0 && hole < kMaxHoleInch)) continue;
            // Sizes are keyed in steps of 0.0001 in: 0.0394 gives 394, and so does 0.03942.
            const uint64_t key = static_cast<uint64_t>(std::floor(hole * 10000.0 + 0.5));
            // The tool already under the key stays. In a merge that is the job's own tool, and
            // among equal sizes in the snapshot the first one.
            if (list->Find(key) >= 0) continue;
            std::memcpy(entry + kDrillEntryHoleOffset, &hole, sizeof hole);
            std::memcpy(entry + kDrillEntryToolOffset, &tool, sizeof tool);
            list->Put(entry, key);
            added = true;
        }
        list->Unlock();
    }
    // The tools keep the numbers they were saved with, so that the job's
    // programs call them as before the save.  A merge that added sizes to
    // the tools the job held numbers the list anew, its numbers coming from
    // two jobs; one that added none (the job's own items coming back) keeps
    // the job's numbers.
    if (merge && heldTools && added) host.RenumberProjectTools();
    // A merge leaves the job's layer choice alone. Otherwise only 0 and 1 are taken; the default
    // -12345 is neither, so a snapshot without the key changes nothing and *layerChoiceChanged
    // stays false.
    if (!merge) {
        const int choice = IniFileReadInt(file, "Options", "DrillLayer", -12345);
        if (choice == 0 || choice == 1) {
            host.DrillLayerChoice() = choice;
            if (layerChoiceChanged) *layerChoiceChanged = true;
        }
    }
    return true;
}

// Embeds the table as it stands on disk, so edits still held in memory must be saved first to be
// included. An unreadable or empty file gives false.
bool EmbedRuboutTable(CNCProjectClass& project, ProjectToolHost& host) {
    if (!host.DrillToolList()) return false;
    return EmbedSnapshotFile(project, kRuboutTableRecord, kRuboutTableContentsId, host.RuboutToolTablePath());
}

// Only puts the file into the work folder; reading it into the rub-out tools is left to the
// caller.
bool ExtractRuboutTable(CNCProjectClass& nested, const char* workFolder) {
    if (!workFolder) return false;
    return WriteSnapshotFile(nested, kRuboutTableContentsId, SnapshotPath(workFolder, "~RuboutTable.tbl")) ==
           SnapshotWrite::Written;
}

bool EmbedToolSettings(CNCProjectClass& project, const char* workFolder, ProjectToolHost& host) {
    if (!workFolder) return false;
    const std::string path = SnapshotPath(workFolder, "~Tools.tbl");
    const char* file = path.c_str();
    RemoveFile(file);
    IniFileWriteBatch snapshot(file);
    JobToolSettings& job = host.JobSettings();
    // Slot 1 is written whatever its flag says, and extraction turns it on. The other slots are
    // written only when enabled, so the tool of a disabled slot is not kept in the project.
    WriteJobTool(file, kSlotOneSection, job.slots.tool[0]);
    for (int slot = 1; slot < 8; ++slot)
        if (job.slots.enabled[slot]) WriteJobTool(file, kFirstOtherSlotSection + slot - 1, job.slots.tool[slot]);
    WriteJobTool(file, kCutToolSection, job.tools.cutTool);
    WriteJobTool(file, kSingleToolSection, job.tools.singleTool);
    WriteJobTool(file, kMarkingDrillSection, job.tools.markingDrillTool);
    IniFileWriteInt(file, "CUT", "DrillEnabled", job.cut.drillEnabled);
    WriteJobTool(file, kDrillEpSection, job.tools.drillEpTool);
    // Clears the flag in the live job too, not just in the snapshot.
    if (!host.FinalCutToolEnabled()) job.cut.finalCutEnabled = 0;
    IniFileWriteInt(file, "CUT", "FinalCutEnabled", job.cut.finalCutEnabled);
    WriteJobTool(file, kFinalCutSection, job.tools.finalCutTool);
    IniFileWriteInt(file, "CUT", "FinalCutPasses", job.cut.finalCutPasses);
    // The key's spelling is part of the format. ExtractToolSettings uses the same one, and with a
    // different spelling it would silently keep the job's current thickness.
    IniFileWriteDouble(file, "Stencil", "Tickness[mil]", job.stencil.thicknessMil);
    IniFileWriteDouble(file, "Stencil", "ToolTip[mil]", job.stencil.toolTipMil);
    IniFileWriteDouble(file, "Stencil", "Offset[mil]", job.stencil.offsetMil);
    if (!snapshot.Commit()) return false;
    return EmbedSnapshotFile(project, kToolSettingsRecord, kToolSettingsContentsId, path);
}

bool ExtractToolSettings(CNCProjectClass& nested, bool merge, const char* workFolder, ProjectToolHost& host) {
    // A merge keeps the settings of the job being added to, and that counts as success.
    if (merge) return true;
    if (!workFolder) return false;
    const std::string path = SnapshotPath(workFolder, "~Tools.tbl");
    if (WriteSnapshotFile(nested, kToolSettingsContentsId, path) != SnapshotWrite::Written) return false;
    const char* file = path.c_str();
    IniFileWriteBatch snapshot(file);  // read key by key from one parse of the file
    JobToolSettings& job = host.JobSettings();
    // A section that is missing leaves the job's present tool in place, here and for the single
    // tools below.
    ReadToolTableEntry(file, kSlotOneSection, job.slots.tool[0]);
    job.slots.enabled[0] = 1;
    // A slot without a section gives false and so becomes disabled, while its old record stays.
    for (int slot = 1; slot < 8; ++slot)
        job.slots.enabled[slot] = ReadToolTableEntry(file, kFirstOtherSlotSection + slot - 1, job.slots.tool[slot]);
    ReadToolTableEntry(file, kCutToolSection, job.tools.cutTool);
    ReadToolTableEntry(file, kSingleToolSection, job.tools.singleTool);
    ReadToolTableEntry(file, kMarkingDrillSection, job.tools.markingDrillTool);
    ReadToolTableEntry(file, kDrillEpSection, job.tools.drillEpTool);
    // When the key is missing, this flag and the stencil values keep what the job has, whereas the
    // final cut falls back to off and one pass.
    job.cut.drillEnabled = IniFileReadInt(file, "CUT", "DrillEnabled", job.cut.drillEnabled) != 0;
    job.cut.finalCutEnabled = IniFileReadInt(file, "CUT", "FinalCutEnabled", 0) != 0;
    // The host's switch outranks the snapshot, so a job saved with a final cut opens without it
    // when the switch is off.
    if (!host.FinalCutToolEnabled()) job.cut.finalCutEnabled = 0;
    ReadToolTableEntry(file, kFinalCutSection, job.tools.finalCutTool);
    job.cut.finalCutPasses = IniFileReadInt(file, "CUT", "FinalCutPasses", 1);
    job.stencil.thicknessMil = IniFileReadDouble(file, "Stencil", "Tickness[mil]", job.stencil.thicknessMil);
    job.stencil.toolTipMil = IniFileReadDouble(file, "Stencil", "ToolTip[mil]", job.stencil.toolTipMil);
    job.stencil.offsetMil = IniFileReadDouble(file, "Stencil", "Offset[mil]", job.stencil.offsetMil);
    // Both calls come after all values are in place, so the host sees the restored job and not a
    // mixture of old and new.
    host.StencilOffsetRestored();
    host.InitToolSlotTable();
    // Drilling stays on only if its drill is no wider than the cutting tool: a 0.040 drill with a
    // 0.030 cutter turns it off, equal diameters keep it. Both tools must have been read before
    // this test.
    if (job.cut.drillEnabled && job.tools.drillEpTool.Diameter > job.tools.cutTool.Diameter) job.cut.drillEnabled = 0;
    return true;
}
