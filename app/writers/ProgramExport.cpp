/*
 * Writes the filled program slots to disk, one file per process, and gathers the failures into one
 * message. ExportAllPrograms walks a fixed table of codes and names; for each, ExportProgramFile
 * builds the path, fetches the slot's text and writes it, reporting back through its result, a
 * flag and a running count.
 */
#include "app/writers/ProgramExport.h"

#include "app/core/FileHandles.h"

// These names are separate from the list texts in kProcesses, so a changed list text does not
// rename the exported files.
const std::array<ExportedProcess, 16> kExportedProcesses = {{
    {kProcessInsulationTop, "Insulation (Top)"},
    {kProcessMarkingDrillTop, "Marking Drill (Top)"},
    {kProcessDrillTop, "Drill (Top)"},
    {kProcessCountersinkTop, "Countersink (Top)"},
    {kProcessRuboutTop, "Rubout (Top)"},
    {kProcessCutTop, "Cut (Top)"},
    {kProcessDrillEpTop, "Drill EP (Top)"},
    {kProcessInsulationBottom, "Insulation (Bottom)"},
    {kProcessMarkingDrillBottom, "Marking Drill (Bottom)"},
    {kProcessDrillBottom, "Drill (Bottom)"},
    {kProcessCountersinkBottom, "Countersink (Bottom)"},
    {kProcessRuboutBottom, "Rubout (Bottom)"},
    {kProcessCutBottom, "Cut (Bottom)"},
    {kProcessDrillEpBottom, "Drill EP (Bottom)"},
    {kProcessStencilTop, "Stencil (Top)"},
    {kProcessStencilBottom, "Stencil (Bottom)"},
}};

namespace {

// The longest file name a folder entry may have.
constexpr size_t kMaxFileNameBytes = 255;

}  // namespace

std::string ProgramFileName(const ProgramExportSettings& settings, const char* processName) {
    std::string name = settings.prefix.empty() ? std::string() : settings.prefix + " - ";
    return name + processName + "." + settings.extension;
}

bool ExportProgramFile(const ProgramSlots& slots, int32_t code, const char* processName,
                       const ProgramExportSettings& settings, int& failures, bool& failed, std::string& fullPath) {
    failed = false;
    const std::string name = ProgramFileName(settings, processName);
    fullPath = settings.folder.empty() || settings.folder.back() == '/' ? settings.folder + name
                                                                        : settings.folder + "/" + name;
    const std::string* text = slots.Text(code);
    // An empty text counts as an empty slot: no file, no failure. The path has been filled in by
    // now all the same.
    if (!text || text->empty()) return false;
    // The limit is on the name alone, in bytes and without the folder; too long a name counts as a
    // failed write.
    if (name.size() <= kMaxFileNameBytes &&
        WriteWholeFile(fullPath.c_str(), text->data(), static_cast<int>(text->size())))
        return true;
    ++failures;
    failed = true;
    return false;
}

bool ExportAllPrograms(const ProgramSlots& slots, const ProgramExportSettings& settings,
                       const std::function<void(const std::string&)>& showError, ProgramExportResult* result) {
    ProgramExportResult local;
    ProgramExportResult& out = result ? *result : local;
    out = {};
    for (const ExportedProcess& process : kExportedProcesses) {
        bool failed = false;
        std::string path;
        // The failure count is raised inside the call through out.failed, so it must not be raised
        // again here.
        if (ExportProgramFile(slots, process.code, process.name, settings, out.failed, failed, path))
            ++out.written;
        else if (failed)
            out.errorText += "Cannot create the '" + path + "' file!\r\n";
    }
    if (out.failed > 0) {
        out.errorText += "\r\nInvalid path, access rights or file in use!";
        if (showError) showError(out.errorText);
    }
    // With no program in any slot this is false although showError was not called.
    return out.written > 0 && out.failed == 0;
}
