#pragma once
// The Gerber browser without its window: the listed folder, the loaded
// layers with their roles, the selected file and layer, import profiles
// applied to the folder and derived from the roles, the board size, the
// Gerber-to-drill conversion and the hand-over at Import.  The dialog draws
// this state and forwards its clicks here; `mvtool browse` drives it
// without dialogs.

#include <array>
#include <functional>
#include <string>

#include "app/gerberbrowser/BoardFit.h"
#include "app/gerberbrowser/BrowserLayerTable.h"
#include "app/gerberbrowser/FolderListing.h"
#include "app/gerberbrowser/GerberHandOver.h"
#include "app/gerberbrowser/ImportProfiles.h"

class GerberBrowserSession {
public:
    explicit GerberBrowserSession(BrowserLayerEvents& events);

    FolderListing& Files() { return files_; }
    const FolderListing& Files() const { return files_; }
    BrowserLayerTable& Layers() { return layers_; }
    const BrowserLayerTable& Layers() const { return layers_; }

    // ---- folder and selection ----
    // Lists a folder and drops every role; the first entry is selected.
    int ListFolder(const std::string& folder);
    int selectedEntry = -1;    // in the file list
    std::string selectedFile;  // the file loaded last by a click
    int selectedLayer = -1;    // in the layer list
    bool selectedFileRefused = false;  // no loader took the file clicked last
    bool selectedFileEmptyDrill = false;  // ... and it is a drill file without holes
    // A click (confirm false), double click or Enter (confirm true) on the selected entry.
    bool SelectFileEntry(bool confirm);
    // A click on a layer-list entry: the file list follows it.
    void ClickLayer(int index);
    // A role for the selected layer (menu) or for a clicked column.
    void SelectLayerByMenu(int code);
    // An extra role from the menu: every role is taken first.
    void SelectExtraRoleByMenu(int slot);

    // ---- import profiles ----
    // Applies the profile file to every file of the listed folder; false when it cannot be read.
    bool ApplyProfile(const std::string& profilePath);
    // Patterns derived from the roles (file names, their common beginning removed).
    ImportProfilePatterns BuildProfilePatterns();
    ImportProfilePatterns patterns;
    std::array<bool, LayerRoleCode::kCount> matched{};
    std::string lastProfilePath;
    // Polled between files while a profile is applied: true ends the application.
    std::function<bool()> escapePressed;

    // ---- board size ----
    BoardSize CurrentBoardSize(const BoardFitInputs& inputs) const;

    // ---- Gerber to drill ----
    // The loaded Gerber layer (not a drill layer) of exactly this path with objects.
    bool CanConvertToDrill(const std::string& path, int& slot) const;
    // Converts the selected file; the written files join the file list.
    bool ConvertSelectedToDrill();

    // ---- hand-over ----
    // The path of a role's file: an edited layer written out first (through
    // `writeEditedLayer`), then copied into the hand-over folder when one is given.
    std::string GetRoleFilePath(int view, const std::string& handOverFolder, std::vector<std::string>* problems);
    // The mechanical files as one path ("Mechanical.GM" in the work folder's "~Temp" for several).
    std::string BuildMechanicalFile(const std::string& handOverFolder, std::vector<std::string>* problems);
    // Fills the result as Import does.  singleLayerDesign: a bottom-only
    // design is flipped to the top (unless dualLayerWizard).
    void GatherResult(const std::string& handOverFolder, bool singleLayerDesign, bool dualLayerWizard,
                      GerberBrowserResult& result);
    std::function<bool(const BrowserLayer& layer, const std::string& path)> writeEditedLayer;

private:
    FolderListing files_;
    BrowserLayerTable layers_;
};
