/*
 * Saves the active design and runs Layout's ODB++ output engine over it, giving back the job
 * folder's path and the board's counts. The work is one strict sequence: attach to the editor,
 * prove the design is a writable file on disk, save it, read the counts, configure the engine, run
 * it, then check again that the same saved design is active. A failed check leaves through Fail or
 * an exception, so a result is returned only after the last one passes. Evidence, native logs and
 * the job itself go into the current run folder.
 */
#include "exporters/pads/EngineExport.h"

#include <filesystem>
#include <set>

#include "exporters/pads/LayoutSession.h"
#include "exporters/pads/PadsState.h"

namespace pads_export {

namespace {

namespace fs = std::filesystem;

std::shared_ptr<AutomationObject> ActiveDocument(const std::shared_ptr<AutomationObject>& application) {
    return ToDispatch(GetProperty(application, "ActiveDocument"));
}

}  // namespace

// The document object is fetched once and used for Save and IsSaved, while the active document is
// asked for anew at each identity check. Comparing the two is what reveals that another board
// became active. A processId of 0 lets AttachLayout accept the single running editor, whatever its
// PID.
NativeExportResult ExportThroughEngine(uint32_t processId, AutomationBackend& backend) {
    const std::shared_ptr<AutomationObject> application = AttachLayout(processId, backend);
    RequireReadyDocument(application);
    const std::shared_ptr<AutomationObject> document = ActiveDocument(application);

    const std::string design = VariantToString(GetProperty(document, "FullName"));
    std::error_code error;
    const fs::file_status status = fs::status(design, error);
    // A missing file is not thrown here but falls to the next check, which tells the user to save
    // the project. Other failures, such as denied access, are thrown with their cause.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw fs::filesystem_error("status", design, error);
    if (design.empty() || !fs::is_regular_file(status))
        Fail("Save the PCB project under a writable name before export.");
    if (IsReadOnlyFile(design)) Fail("Read-only PCB: save a writable project copy first.");

    // This first answer is only logged; unsaved changes are acceptable here because Save follows.
    const std::string savedText = VariantToString(InvokeMember(document, "IsSaved", CallKind::Method));
    WriteBridgeLog("SOURCE " + design + " IsSaved=" + savedText);
    const std::string run = CurrentRun();
    WriteEvidence(run + "/source.txt", design);

    // Stays ahead of Save and Go, the calls that write the design and the job.
    CreatePendingGuard();
    if (!VariantToBool(InvokeMember(document, "Save", CallKind::Method)))
        Fail("Native Save was cancelled or failed; no export was handed off.");
    RequireSameFile(VariantToString(GetProperty(ActiveDocument(application), "FullName")), design,
                    "Active PCB changed during Save.");
    // A true result from Save is not enough; the document itself must report that nothing is left
    // unsaved.
    if (!VariantToBool(InvokeMember(document, "IsSaved", CallKind::Method)))
        Fail("The PCB still has unsaved changes after Save.");

    NativeExportResult result;
    // The counts are read after Save, so they describe the saved design whose path the engine is
    // given.
    result.copperLayers = VariantToInt(GetProperty(document, "LayerCount"));
    if (result.copperLayers < 1) Fail("No native copper stackup.");
    result.componentCount = VariantToInt(GetProperty(ToDispatch(GetProperty(document, "Components")), "Count"));
    WriteBridgeLog("SNAPSHOT copper=" + std::to_string(result.copperLayers) +
                   " components=" + std::to_string(result.componentCount));

    const std::shared_ptr<AutomationObject> engine = CreateDispatch(backend, kEngineProgId);
    fs::create_directories(run + "/native");
    fs::create_directories(run + "/native-logs");
    PutProperty(engine, "DesignFileName", Variant::Text(design));
    PutProperty(engine, "OutputPath", Variant::Text(run + "/native"));
    PutProperty(engine, "OutputJobName", Variant::Text("job.odb"));
    PutProperty(engine, "LogFileDirectory", Variant::Text(run + "/native-logs"));
    PutProperty(engine, "ODBPPExportMode", Variant::Int(0));
    for (const char* name : {"RemoveEDAData", "NeutralizeNets", "RemoveCadnetNetlist", "CompressOutput",
                             "BoardPanelOutline", "UseGeneratedSilkscreenData"})
        PutProperty(engine, name, Variant::Bool(false));
    PutProperty(engine, "ExportPartNumbers", Variant::Bool(true));
    PutProperty(engine, "NonFuncPinPadRemoval", Variant::Int(0));
    PutProperty(engine, "NonFuncViaPadRemoval", Variant::Int(0));
    PutProperty(engine, "PackageOutlineLayer", Variant::Text(""), {Variant::Int(0)});

    // std::string compares bytes; UTF-8 byte order is code-point order, which
    // equals UTF-16 code-unit order outside the supplementary planes.
    std::set<std::string> layers;
    // The set merges both lists, drops duplicates and fixes the order. With fabrication layers TOP
    // and DRILL and assembly layer TOP, it holds DRILL, TOP, and the evidence text has those two
    // lines.
    for (const char* list : {"FabricationLayers", "AssemblyLayers"})
        for (std::string& name : ReadStringList(GetProperty(engine, list))) layers.insert(std::move(name));
    if (layers.empty()) Fail("Native exporter returned no layers.");
    // Must come before LayersToExport is assigned, since clearing afterwards would discard the
    // chosen list.
    InvokeMember(engine, "ClearExportLayers", CallKind::Method);
    std::string selected;
    for (const std::string& name : layers) selected += name + "\n";
    PutProperty(engine, "LayersToExport", Variant::TextArray({layers.begin(), layers.end()}));
    WriteEvidence(run + "/selected-layers.txt", selected);

    WriteBridgeLog("NATIVE ODBPPOutputEngine.Go begins; no geometry/unit transformations.");
    InvokeMember(engine, "Go", CallKind::Method);
    // The engine's Errors count decides the outcome, not what Go returns. One entry is enough to
    // refuse the job, which stays in the run folder.
    if (VariantToInt(GetProperty(ToDispatch(GetProperty(engine, "Errors")), "Count")) != 0)
        Fail("Native exporter reported errors/warnings; inspect retained native logs. No handoff.");
    // Repeats the check made after Save, because an edit during Go could leave the job and the
    // board different.
    if (!VariantToBool(InvokeMember(document, "IsSaved", CallKind::Method)))
        Fail("PCB changed during export; result retained but not handed off.");
    RequireSameFile(VariantToString(GetProperty(ActiveDocument(application), "FullName")), design,
                    "Active document changed during export.");
    // Composed from the OutputPath and OutputJobName values set above, so these must be changed
    // together.
    result.jobPath = run + "/native/job.odb";
    WriteBridgeLog("NATIVE export returned; validation required.");
    return result;
}

}  // namespace pads_export
