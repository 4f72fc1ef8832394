/*
 * Fills the function slots through which the rest of the program opens its dialogs. Where a
 * dialog's parameters fit the slot its address is stored directly; elsewhere a small adapter
 * converts the arguments and copies results back. Control enters at InstallProgramServices, which
 * installs the layer readers and then calls InstallProgramDialogs, which starts with the insertion
 * dialogs. The dialogs themselves open later, when a slot is called.
 */
#include "app/ProgramDialogs.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <utility>
#include <vector>

#include "app/ProgramGerberBrowser.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFormAbout.h"
#include "app/dialogs/TFormBitmapImport.h"
#include "app/dialogs/TFormCAM350.h"
#include "app/dialogs/TFormCalc.h"
#include "app/dialogs/TFormCloning.h"
#include "app/dialogs/TFormDXFImport.h"
#include "app/dialogs/TFormDataMatrixQRcode.h"
#include "app/dialogs/TFormDrillToolTable.h"
#include "app/dialogs/TFormHoleDiameter.h"
#include "app/dialogs/TFormInsertFiducial.h"
#include "app/dialogs/TFormInsertHole.h"
#include "app/dialogs/TFormInsulation.h"
#include "app/dialogs/TFormMarkers.h"
#include "app/dialogs/TFormMoveToCoord.h"
#include "app/dialogs/TFormMsgBoxNC.h"
#include "app/dialogs/TFormOutput.h"
#include "app/dialogs/TFormPrn.h"
#include "app/dialogs/TFormRubout.h"
#include "app/dialogs/TFormRuboutToolTable2.h"
#include "app/dialogs/TFormSetZ.h"
#include "app/dialogs/TFormSetup.h"
#include "app/dialogs/TFormSingleTool.h"
#include "app/dialogs/TFormStencilTool.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/TFormToolsATC.h"
#include "app/dialogs/TFormVectorText.h"
#include "app/dialogs/TFormWarmUp.h"
#include "app/importers/DrillReaders.h"
#include "app/importers/PncLayerSource.h"
#include "app/importers/PnpLayerSource.h"
#include "app/mainwindow/CalculatorHooks.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/InsertCommands.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/PickAndPlaceWindowHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/mainwindow/TFormCNCPrintDialogs.h"
#include "app/odbpp/OdbPackageReader.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/qt/TFormFilterPNP.h"
#include "app/virtualprinter/qt/TFormText.h"

namespace {

// The result of exec is not looked at: the outcome is read from the dialog however it was closed,
// so the caller must judge by the values. The dialog object has to stay alive until they are
// copied.
SettingsDialogOutcome RunSettingsDialog(QWidget* owner) {
    TFormSetup dialog(owner, ProgramMainSettings());
    dialog.exec();
    SettingsDialogOutcome outcome;
    outcome.colorChanges = dialog.ColorChangeCount();
    outcome.machineChanged = dialog.MachineChanged();
    const TFormSetup::MachineSize size = dialog.MachineSizeResult();
    outcome.deskWidthIn = size.xIn;
    outcome.deskHeightIn = size.yIn;
    outcome.deskDepthIn = size.zIn;
    outcome.resolutionDpi = size.resolutionDpi;
    return outcome;
}

// Copies the request into the dialog's options. The fallback editor below holds request by
// reference, so the options must not be used after this call returns.
bool RunDrillToolTable(QWidget* owner, DrillToolTableRequest& request) {
    DrillToolTableOptions options;
    options.list = request.list;
    options.defaultRouter = request.defaultRouter;
    options.markingTool = request.markingTool;
    options.markingEnabled = request.markingEnabled;
    options.editMarkingTool = request.editMarkingTool;
    // An editor supplied by the caller wins. The fallback is made only when there is a marking
    // tool, because it dereferences that pointer when it is called.
    if (!options.editMarkingTool && request.markingTool)
        options.editMarkingTool = [&request](QWidget* form) {
            return ShowSingleToolDialog(form, SingleToolKind::kMarkingDrill, *request.markingTool) ? 1 : 0;
        };
    options.renumber = request.renumber;
    return ShowDrillToolTableDialog(owner, options);
}

// Converts between the caller's options and the dialog's own record: three values go in and the
// same three come back. They are copied back before the answer is returned, whether or not the
// dialog was confirmed.
bool RunInsulationToolsDialog(QWidget* owner, JobToolSlots& slots, InsulationToolOptions& options) {
    InsulationDialogOptions shown;
    shown.arcPrecision = options.arcPrecision;
    shown.forcedInsulation = options.forcedInsulation;
    shown.designRuleViolations = options.designRuleViolations;
    bool spikesChanged = false;
    const bool confirmed = ShowInsulationToolsDialog(owner, slots, shown, &spikesChanged);
    options.arcPrecision = shown.arcPrecision;
    options.forcedInsulation = shown.forcedInsulation;
    options.designRuleViolations = shown.designRuleViolations;
    return confirmed;
}

// The rub-out options live for the program's run.
bool ShowProgramRuboutTools(QWidget* owner, bool* confirmed) {
    // Made at the first call; later calls pass the same record again.
    static RubOutDialogOptions options;
    return ShowRuboutToolsDialog(owner, options, confirmed);
}

// Yes/No with the question icon in the machine message box.
bool AskYesNoInMachineBox(QWidget* owner, const std::string& title, const std::string& text) {
    // The machine box takes UTF-16, with the text before the title, the reverse of this function's
    // parameters. An answer other than kMsgBoxYes counts as no.
    return ShowMachineMessageBox(owner, QString::fromStdString(text).toStdU16String(),
                                 QString::fromStdString(title).toStdU16String(), 0, 0,
                                 MsgBoxStyle(MsgBoxButtons::kYesNo, MsgBoxIcon::kQuestion)) == kMsgBoxYes;
}

// Two ways of installing meet here: InsertionDialogs() is a shared table written in place, while
// InsertDialogHooks is filled locally and takes effect with SetInsertDialogHooks.
// ShowInsertHoleDialog serves both, as pinHole and as customHole.
void InstallInsertionDialogs() {
    InsertionDialogs().bitmapImport = &ShowBitmapImportDialog;
    InsertionDialogs().vectorText = [](QWidget* owner, const std::string& file, const VectorTextSettings* settings,
                                       const char16_t* text) {
        // The slot hands over a std::string and the dialog wants a C string; the pointer is good
        // only while this call runs.
        return ShowVectorTextDialog(owner, file.c_str(), settings, text);
    };
    InsertionDialogs().code = &ShowDataMatrixQrDialog;
    InsertionDialogs().closeCode = &CloseDataMatrixQrDialog;
    InsertionDialogs().pinHole = &ShowInsertHoleDialog;
    InsertionDialogs().fiducial = &ShowInsertFiducialDialog;
    InsertionDialogs().fiducialHole = &ShowInsertFiducialHoleDialog;
    InsertionDialogs().markers = &ShowMarkersDialog;
    InsertionDialogs().text = &ShowTextDialog;
    InsertDialogHooks hooks;
    hooks.customHole = &ShowInsertHoleDialog;
    hooks.customPad = &ShowInsertThroughHoleDialog;
    SetInsertDialogHooks(std::move(hooks));
    SetPanelizationDialogRunner(&RunPanelizationDialog);
}

}  // namespace

// RunMivra gets here before RunApplication makes its application object, so this code must only
// store functions. Qt needs the application object before a widget can be made.
void InstallProgramDialogs() {
    InstallInsertionDialogs();
    InstallWriterProfileFiles();
    SetSettingsDialogRunner(&RunSettingsDialog);
    // These runners are collected in a local record and take effect together at
    // SetMachineDialogRunners. The record is moved from there, so a new runner has to be added
    // above that call.
    MachineDialogRunners machine;
    machine.warmUp = &ShowWarmUpDialog;
    machine.moveTo = &ShowMoveToCoordDialog;
    machine.projectTools = &ShowProjectToolsDialog;
    machine.countProjectTools = [](const ProjectToolsJob& job, int32_t* held, int32_t* unheld) {
        CountProjectTools(job, held, unheld);
    };
    machine.about = &ShowAboutDialog;
    machine.closeAbout = &CloseAboutDialog;
    machine.setZ = &ShowSetZDialog;
    SetMachineDialogRunners(std::move(machine));
    JobDialogs().gcodeExport = &RunGCodeExportDialog;
    JobDialogs().drillToolTable = &RunDrillToolTable;
    JobDialogs().openFolder = &OpenWithShell;
    JobDialogs().holeDiameter = &ShowHoleDiameterDialog;
    PrintDialogs().hasValidPrinter = &HasValidPrinter;
    // collect arrives by value and is moved on, which spares another copy of the function object.
    PrintDialogs().showPreview = [](QWidget* owner, std::function<int()> collect, const std::string& projectPath) {
        ShowPrintPreviewDialog(owner, std::move(collect), projectPath);
    };
    JobDialogs().askYesNo = &AskYesNoInMachineBox;
    ImportDialogs().cam350Dialog = &RunCam350ImportDialog;
    // Sets the gerberDialog slot of the same ImportDialogs() table that gets its CAM350 and DXF
    // dialogs here.
    InstallGerberBrowserDialog();
    // A refused workbook: a box of its own, error icon, no owner.
    SetPnpMessageBox([](const std::string& title, const std::string& text) {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                        QMessageBox::Ok);
        // Blocks until the user closes the box, so the code that reported the message waits for
        // that.
        box.exec();
    });
    ImportDialogs().dxfDialog = &RunDxfImportDialog;
    JobToolDialogHooks hooks;
    hooks.insulationTools = &RunInsulationToolsDialog;
    // start is passed through for the cut tool; the marking drill in RunDrillToolTable uses the
    // same dialog and leaves that argument to its default.
    hooks.cutTool = [](QWidget* owner, ToolRecord& tool, CutToolDialogStart start) {
        return ShowSingleToolDialog(owner, SingleToolKind::kCut, tool, start);
    };
    hooks.ruboutToolTable = &ShowRuboutToolTableDialog;
    hooks.ruboutTools = &ShowProgramRuboutTools;
    // The slot supplies just an owner, so the dialog's other parameters are filled with zeros and
    // null pointers.
    hooks.toolTable = [](QWidget* owner) { ShowToolTableDialog(owner, 0, nullptr, 0, nullptr); };
    hooks.stencilTool = [](QWidget* owner, ToolRecord& tool, const StencilFeature& narrowest) {
        return ShowStencilToolDialog(owner, tool, narrowest);
    };
    SetJobToolDialogHooks(std::move(hooks));
    // The four functions are matched to the fields by position, so their order here must follow
    // the declaration of CalculatorHooks.
    SetCalculatorHooks(
        CalculatorHooks{&ShowCalculator, &CloseCalculator, &RefreshCalculatorLook, &RefreshCalculatorLanguage});
    // A reference to the shared table: each assignment below takes effect at once, with no closing
    // set call.
    PickAndPlaceWindowHooks& pnp = PickAndPlaceWindow();
    pnp.show = &ShowPickAndPlaceWindow;
    pnp.close = &ClosePickAndPlaceWindow;
    pnp.isOpen = &PickAndPlaceWindowOpen;
    // FormFilterPNP is tested when the hook is called, not when it is installed. Without that form
    // the call does nothing.
    pnp.fillComponentLists = [] {
        if (FormFilterPNP) FormFilterPNP->FillComponentLists();
    };
    // With no form the answer is false, the same as when no component is found; the && keeps the
    // null pointer from being used.
    pnp.findComponentAt = [](bool busy, double x, double y) {
        return FormFilterPNP && FormFilterPNP->FindComponentAt(busy, x, y);
    };
    pnp.anyObject = &AnyPickAndPlaceObject;
}

// RunMivra calls this after InitUtilities and before the two hand-offs, and skips it when another
// instance is already running. Keep it ahead of the hand-offs, so that the readers and dialogs are
// in place before a file is requested.
void InstallProgramServices() {
    InstallDrillLayerReaders();
    InstallPncLayerReader();
    InstallPnpLayerReaders();
    // Pick-and-place lists of ODB++ jobs draw their footprints.
    InstallOdbPackageReader();
    InstallProgramDialogs();
}
