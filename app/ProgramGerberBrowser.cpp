

/*
 * Carries the main settings into the Gerber browser and the user's choice back out.
 * RunGerberBrowserDialog copies the settings into a setup record, runs the dialog, stores what it
 * remembered and moves its result into the import request. The other dialog functions are reached
 * from the browser through BrowserHooks(), which InstallGerberBrowserDialog fills together with
 * the import slot. Each of them builds its dialog on the stack, so results must be taken out
 * before the function returns.
 */
#include "app/ProgramGerberBrowser.h"

#include <QMessageBox>
#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/PathParts.h"
#include "app/dialogs/TFormImportExcellon.h"
#include "app/geometry/DeskMargins.h"
#include "app/gerber/Gerber.h"
#include "app/gerberbrowser/qt/TFormGerberBrowser.h"
#include "app/gerberimport/TFormMissingApertures.h"
#include "app/gerberimport/TTntFormGerberImportProfile.h"
#include "app/gerberview/PickAndPlaceReading.h"
#include "app/gerberview/TGerberView.h"
#include "app/gerberwizard/TFormWizard.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

// Returns bare file names, not paths. The error_code form makes a folder that cannot be opened
// give an empty list instead of an exception.
std::vector<std::string> MachineProfiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (EndsWithNoCase(name, ".mpf")) names.push_back(name);
    }
    // Directory order is unspecified, so the names are sorted. The comparison is by character
    // code: "B.mpf" comes before "a.mpf".
    std::sort(names.begin(), names.end());
    return names;
}

GerberBrowserSetup SetupFromSettings(const MainSettings& s) {
    GerberBrowserSetup setup;
    // One buffer serves all three lookups. It is emptied between them, and a lookup that fails
    // leaves its folder as "".
    char folder[kDataPathSize] = {};
    setup.dataFolder = GetDataPath(folder, sizeof folder, nullptr) ? folder : "";
    folder[0] = 0;
    setup.workFolder = GetWorkPath(folder, sizeof folder, nullptr) ? folder : "";
    folder[0] = 0;
    setup.programFolder = GetProgramPath(folder, sizeof folder, nullptr) ? folder : "";
    setup.openPath2 = s.openPath2;
    setup.openPath = s.openPath;
    setup.profileName = s.cgic;
    setup.useImportWizard = s.useImpWiz;
    setup.wizardDualLayer = s.wizDualLayer;
    setup.useOrigin = s.useOrigin;
    setup.showOrigin2 = s.showOrigin2;
    setup.razirezo = s.razirezo;
    setup.centreObjects = s.centerObjs;
    setup.defDrillLayer = s.defDrillLayer;
    setup.fit.borderInches = s.gerberBorderIn;
    setup.fit.millimetres = s.unitsMm == 1;
    // What the margins leave of the desk, in inches: a width of 12 with margins of 0.5 and 0.25
    // gives 11.25.
    setup.fit.deskUsableWidth = s.deskWidthIn - s.deskMarginLeftIn - s.deskMarginRightIn;
    setup.fit.deskFreeHeight = s.deskHeightIn - s.deskMarginBottomIn - s.deskMarginTopIn;
    setup.fit.extendedDeskX = ExtendedDeskX;
    setup.fit.extendedDeskY = ExtendedDeskY;
    // Needs dataFolder, so it must stay below the lookup that sets it.
    setup.machineProfiles = MachineProfiles(setup.dataFolder);
    setup.machineProfile = s.configProfile;
    return setup;
}

// The dialog holds the reader until TakeReader passes ownership to the caller. Null means that the
// dialog ended without a result.
std::unique_ptr<TDrill> RunDrillFormatDialog(QWidget* owner, const std::string& path, const LayerExtents& extents,
                                             const TDrill* existing, bool profileRunning) {
    TFormImportExcellon dialog(owner, profileRunning, extents, existing, "", path);
    dialog.exec();
    return dialog.Result() ? dialog.TakeReader() : nullptr;
}

// The missing apertures of the layer file: the completed file, or "" when
// the dialog was not accepted or the layer does not read.
std::string RunMissingAperturesDialog(QWidget* owner, const std::string& folder, Rs274dSettings& settings,
                                      const std::string& path, const std::vector<int>&) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    Gerber layer(file, 1000.0, 0.0, false, false, false, 0, false);
    // The layer is used after its file is closed, so the Gerber constructor must have read
    // everything it needs by this point.
    std::fclose(file);
    TFormMissingApertures dialog(owner, folder, &settings, path, layer);
    dialog.exec();
    return dialog.Accepted() ? dialog.ResultPath() : std::string();
}

// The profile editor: the name of the profile saved last, or "".
std::string RunImportProfileEditor(QWidget* owner, const ImportProfilePatterns& patterns, Rs274dSettings& settings) {
    TTntFormGerberImportProfile editor(owner, &settings, &patterns);
    editor.exec();
    return editor.SavedName();
}

}  // namespace

// Settings are written back in two steps: the remembered ones after any closing, centerObjs only
// after an import. choice is touched only on the path that returns true.
bool RunGerberBrowserDialog(QWidget* owner, GerberImportChoice& choice) {
    MainSettings& settings = ProgramMainSettings();
    // The wizard runs before the settings are copied, so the setup holds their state after it.
    // With the wizard turned off the flags are 0.
    const int startFlags = settings.useImpWiz ? ShowImportWizard(owner) : 0;
    GerberBrowserSetup setup = SetupFromSettings(settings);
    setup.startFlags = startFlags;
    TFormGerberBrowser dialog(owner, setup);
    dialog.exec();
    const GerberBrowserSetup& remembered = dialog.Remembered();
    settings.openPath2 = remembered.openPath2;
    settings.cgic = remembered.profileName;
    settings.useImpWiz = remembered.useImportWizard;
    settings.useOrigin = remembered.useOrigin;
    // A reference into the dialog, valid only while the dialog lives.
    GerberBrowserResult& result = dialog.Result();
    if (!dialog.Imported()) return false;
    settings.centerObjs = result.centreObjects;
    if (!result.somethingToImport) return false;
    choice.drillSide = result.drillSide;
    choice.profile = result.machineProfile;
    // Stays last, after the side and the profile have been read, because it hands the result's
    // contents over to the request.
    result.MoveInto(choice.request);
    return true;
}

void InstallGerberBrowserDialog() {
    ImportDialogs().gerberDialog = &RunGerberBrowserDialog;
    // The slot passes a third number that the list loader has no parameter for, so the adapter
    // drops it.
    SetPickAndPlaceReader(
        [](const std::string& path, int mirrorBits, int) { return LoadPickAndPlaceList(path, mirrorBits); });
    BrowserHooks().drillFormat = &RunDrillFormatDialog;
    BrowserHooks().missingApertures = &RunMissingAperturesDialog;
    BrowserHooks().profileEditor = &RunImportProfileEditor;
    BrowserHooks().showMessage = [](QWidget* owner, const std::string& title, const std::string& text) {
        QMessageBox::warning(owner, QString::fromStdString(title), QString::fromStdString(text));
    };
}
