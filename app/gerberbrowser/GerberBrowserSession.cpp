/*
 * Ties the folder listing to the layer table: picking a file loads it as a layer, menus and import
 * profiles give layers their roles, and the roles finally become the paths and drill readers of an
 * import result. The selection is shared state, with selectedEntry pointing into the file list,
 * selectedLayer into the layer list, and selectedFile naming the file last picked. Listing a
 * folder or applying a profile resets the roles and that file, so the next pick loads afresh.
 * GatherResult belongs at the end of a session, because it moves the drill readers out of their
 * views.
 */
#include "app/gerberbrowser/GerberBrowserSession.h"

#include <filesystem>

#include "app/core/AsciiText.h"
#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/LayerMirror.h"
#include "app/core/WorkFolder.h"
#include "app/gerber/Gerber.h"
#include "app/gerberbrowser/GerberToDrill.h"

namespace fs = std::filesystem;

namespace {

std::string FileNamePart(const std::string& path) { return fs::path(path).filename().string(); }

// Labels a view in problem messages. The tests run in order and the first role that fits names the
// view; one without a role is called "Layer".
const char* RoleName(const LayerRoleState& roles, int view) {
    if (view == roles.top) return "Top";
    if (view == roles.bottom) return "Bottom";
    if (roles.mechanical.Has(view)) return "Mechanical";
    if (roles.drills.Has(view)) return "Drill";
    if (view == roles.stencilTop) return "Stencil Top";
    if (view == roles.stencilBottom) return "Stencil Bottom";
    if (view == roles.pickAndPlace) return "P&P";
    const int extra = roles.FindExtraRole(view);
    return extra >= 0 ? ExtraRoleOf(extra).listLabel : "Layer";
}

// A short read counts as a failure, and text may already be resized by then, so it is meaningful
// only when this returns true. An empty file succeeds with empty text.
bool ReadFileText(const std::string& path, std::string& text) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return false;
    text.resize(size);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const size_t read = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    return read == text.size();
}

}  // namespace

GerberBrowserSession::GerberBrowserSession(BrowserLayerEvents& events) : layers_(events) {}

// The listing comes first because the layers then take over the folder in its normal form, as
// files_ stores it.
int GerberBrowserSession::ListFolder(const std::string& folder) {
    const int count = files_.ListFolder(folder);
    selectedEntry = count > 0 ? 0 : -1;
    layers_.ResetRoles();
    layers_.folder = files_.Folder();
    selectedFile.clear();
    selectedFileRefused = false;
    selectedFileEmptyDrill = false;
    selectedLayer = -1;
    return count;
}

// Returns false when there is no entry or a folder was not entered, which needs confirm. A file
// that no loader takes still returns true; the refusal is reported through selectedFileRefused.
bool GerberBrowserSession::SelectFileEntry(bool confirm) {
    if (selectedEntry < 0 || selectedEntry >= files_.Count()) return false;
    const FolderEntry& entry = files_.Entry(selectedEntry);
    if (entry.folder) {
        if (!confirm || entry.name == ".") return false;
        if (entry.name == "..") {
            ListFolder(FolderListing::ParentFolder(files_.Folder()));
            return true;
        }
        // A copy, since ListFolder clears the entries that the reference above points into.
        const std::string path = files_.EntryPath(selectedEntry);
        if (FolderListing::NormalFolder(path) == files_.Folder()) return false;
        ListFolder(path);
        return true;
    }
    const std::string path = files_.EntryPath(selectedEntry);
    // Picking the same file again does not reload it, and the refusal flags of the first attempt
    // stay valid.
    if (path == selectedFile) return true;
    selectedFile = path;
    const int slot = layers_.LoadLayerView(path);
    selectedFileRefused = slot < 0;
    // Tried only for a refused file, to tell a drill file that merely has no holes from one that
    // cannot be read.
    selectedFileEmptyDrill = selectedFileRefused && IsDrillFileWithoutHoles(path, layers_.mirrorFlags);
    if (slot < 0) {
        selectedLayer = -1;
        return true;
    }
    const int listed = layers_.FindEntry(path);
    if (listed >= 0) {
        selectedLayer = listed;
        return true;
    }
    // Layers that were looked at but got no role leave the list before the new one joins, so
    // browsing through many files does not pile them up. The removal has to come first, as the new
    // layer has no role yet either and would go with them.
    layers_.PurgeUnassignedLayers();
    selectedLayer = layers_.AppendEntry(path);
    ClickLayer(selectedLayer);
    return true;
}

// Brings the file selection in line with a clicked layer without loading anything, since the layer
// already has its view. When no listed file fits, the file selection stays as it was, for instance
// for a layer whose view now reads a temporary file.
void GerberBrowserSession::ClickLayer(int index) {
    if (index < 0 || index >= layers_.Count()) return;
    selectedLayer = index;
    const std::string& path = layers_.EntryPath(index);
    if (selectedEntry >= 0 && selectedEntry < files_.Count() && files_.EntryPath(selectedEntry) == path) return;
    for (int i = 0; i < files_.Count(); ++i) {
        if (files_.Entry(i).folder || !StartsWithNoCase(files_.EntryPath(i), path)) continue;
        selectedEntry = i;
        selectedFile = files_.EntryPath(i);
        return;
    }
}

void GerberBrowserSession::SelectLayerByMenu(int code) {
    if (selectedLayer < 0) return;
    layers_.AssignRole(selectedLayer, code);
}

void GerberBrowserSession::SelectExtraRoleByMenu(int slot) {
    // Converting the slot to a code and back checks its range. This happens before the clearing
    // below, so an invalid slot leaves the layer's present role alone.
    if (selectedLayer < 0 || ExtraSlotOfCode(ExtraRoleCode(slot)) < 0) return;
    layers_.AssignRole(selectedLayer, LayerRoleCode::kClear);
    layers_.AssignRole(selectedLayer, ExtraRoleCode(slot));
}

// Assigns roles by matching the file names of the current folder against the profile's patterns.
// The profile is read into locals first, so one that cannot be read leaves the layers and settings
// untouched. Cancelling does not undo anything: roles given so far stay, and the result is still
// true.
bool GerberBrowserSession::ApplyProfile(const std::string& profilePath) {
    ImportProfilePatterns read;
    Rs274dSettings settings = layers_.rs274d;
    if (profilePath.empty() || !ReadImportProfile(profilePath, read, settings)) return false;
    layers_.profileRunning = true;
    layers_.ResetRoles();
    selectedFile.clear();
    selectedLayer = -1;
    patterns = read;
    // Has to follow ResetRoles, which puts the RS-274-D settings back to their defaults and would
    // wipe those of the profile. The list path is taken from the table rather than from the
    // profile.
    settings.listPath = layers_.rs274d.listPath;
    layers_.rs274d = settings;
    lastProfilePath = profilePath;
    layers_.cancelApply = false;
    matched.fill(false);
    // Once set, cancelApply stays set, so a key press noticed in the middle of a file also ends
    // the outer loop and the second pass. The file in progress is still finished.
    auto escape = [this] {
        if (escapePressed && escapePressed()) layers_.cancelApply = true;
        return layers_.cancelApply;
    };
    // Drill and pick-and-place files wait for the second pass. By then the other layers are loaded
    // and have roles, so there are extents against which a drill number format can be searched.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < files_.Count(); ++i) {
            if (escape()) break;
            if (files_.Entry(i).folder) continue;
            const std::string path = files_.EntryPath(i);
            // Skips files that an earlier step already listed. FindEntry also accepts an equal
            // file name, so the full path is compared as well.
            if (layers_.FindEntry(path) >= 0 && layers_.EntryPath(layers_.FindEntry(path)) == path) continue;
            const std::string name = files_.Entry(i).name;
            bool assigned = false;
            for (int slot = 0; slot < LayerRoleCode::kCount && !assigned; ++slot) {
                const bool secondPass = slot == LayerRoleCode::kDrill || slot == LayerRoleCode::kPickAndPlace;
                // In pass 0 the drill slot has secondPass true and is skipped; in pass 1 it is
                // tried and the top slot is skipped. The first slot whose pattern fits takes the
                // file, because assigned ends the loop.
                if (secondPass != (pass == 1) || !PatternMatches(patterns[slot], name)) continue;
                DebugPrintf("Ext%i: '%s'\n", slot, name.c_str());
                selectedEntry = i;
                escape();
                SelectFileEntry(false);
                escape();
                // A refused file leaves selectedLayer at -1, so no role is given to it or, by
                // mistake, to the layer selected before.
                const bool isThisFile = selectedLayer >= 0 && layers_.EntryPath(selectedLayer) == path;
                if (slot == LayerRoleCode::kDrill) {
                    if (isThisFile) {
                        ClickLayer(selectedLayer);
                        layers_.AssignRole(selectedLayer, LayerRoleCode::kTop);
                    }
                } else if (isThisFile) {
                    layers_.AssignRole(selectedLayer, slot);
                }
                // Records that the pattern met a file, even when that file was refused and got no
                // role.
                matched[slot] = true;
                assigned = true;
            }
        }
    }
    ClickLayer(selectedLayer);
    layers_.profileRunning = false;
    return true;
}

// The counterpart of ApplyProfile: turns the files that now hold roles into name patterns. No
// hand-over copies are made, but GetRoleFilePath still writes out edited layers and switches their
// views to the written files, so this call can change the layer table.
ImportProfilePatterns GerberBrowserSession::BuildProfilePatterns() {
    ImportProfilePatterns built;
    const LayerRoleState& roles = layers_.roles;
    auto name = [this](int view) { return FileNamePart(GetRoleFilePath(view, "", nullptr)); };
    built[LayerRoleCode::kTop] = name(roles.top);
    built[LayerRoleCode::kBottom] = name(roles.bottom);
    built[LayerRoleCode::kMechanical] = FileNamePart(BuildMechanicalFile("", nullptr));
    built[LayerRoleCode::kStencilTop] = name(roles.stencilTop);
    built[LayerRoleCode::kStencilBottom] = name(roles.stencilBottom);
    // The drill role has a single pattern, so with several drill files the last member's name
    // stands.
    for (int n = 0; n < roles.drills.Count(); ++n) built[LayerRoleCode::kDrill] = name(roles.drills.Member(n));
    for (int s = 0; s < kExtraRoleSlots; ++s)
        if (roles.extras[s] >= 0) built[ExtraRoleCode(s)] = name(roles.extras[s]);
    for (std::string& pattern : built)
        if (pattern.size() >= kProfilePatternBytes) pattern.resize(kProfilePatternBytes - 1);
    StripCommonPrefix(built);
    return built;
}

BoardSize GerberBrowserSession::CurrentBoardSize(const BoardFitInputs& inputs) const {
    LayerBox box;
    const bool valid = layers_.GetLayerExtents(false, box);
    return UpdateBoardSize(layers_.HasBoardRole(), box, valid, inputs);
}

// Searches all view slots, not just the list, because a loaded file may sit in a slot after the
// listed ones. The first Gerber view with this path decides, and slot is written only on success.
bool GerberBrowserSession::CanConvertToDrill(const std::string& path, int& slot) const {
    for (int s = 0; s < kLayerViewSlots; ++s) {
        const BrowserLayer* layer = layers_.View(s);
        if (!layer || layer->IsDrill() || layer->path != path || !layer->gerber) continue;
        if (layer->gerber->ShapeCount() <= 0) return false;
        slot = s;
        return true;
    }
    return false;
}

bool GerberBrowserSession::ConvertSelectedToDrill() {
    int slot = -1;
    if (!CanConvertToDrill(selectedFile, slot)) return false;
    const bool written = ConvertGerberToDrill(*layers_.View(slot)->gerber, selectedFile);
    // Either file may be absent after a conversion, so each is appended only if it exists. They go
    // to the end of the list unsorted, which keeps the current selection's row number valid.
    for (const std::string& path : {MakeDrillFileName(selectedFile), MakeSlotFileName(selectedFile)}) {
        std::error_code error;
        if (fs::is_regular_file(path, error)) files_.AppendFile(path);
    }
    return written;
}

// An unassigned role comes in as a negative view and gives an empty path. An edited layer is first
// saved to a temporary file; if that fails, the path is empty and a problem is noted, so that the
// outdated file on disk is not imported in its place.
std::string GerberBrowserSession::GetRoleFilePath(int view, const std::string& handOverFolder,
                                                  std::vector<std::string>* problems) {
    const BrowserLayer* layer = layers_.View(view);
    if (!layer) return {};
    std::string path = layer->path;
    if (layer->edited) {
        char temp[kDataPathSize] = {};
        const std::string name = FileNamePart(path);
        // Each step needs the one before, and the chain stops at the first failure. The view is
        // switched last, once the file is written; path and name were copied earlier because the
        // layer pointer should not be relied on after ReplaceView.
        const bool written = MakeUniqueTempPath(temp, sizeof temp, name.c_str()) && writeEditedLayer &&
                             writeEditedLayer(*layer, temp) && layers_.ReplaceView(view, temp);
        if (!written) {
            if (problems) problems->push_back(std::string(RoleName(layers_.roles, view)) + ": " + name);
            return {};
        }
        path = temp;
    }
    if (!handOverFolder.empty()) {
        const std::string copy = (fs::path(handOverFolder) / FileNamePart(path)).string();
        // When the copy fails, the path of the source file is returned instead.
        if (CopyFileLogged(path.c_str(), copy.c_str(), false)) path = copy;
    }
    return path;
}

// No member gives an empty path and a single one passes through as its own file; only two or more
// are merged into a new file.
std::string GerberBrowserSession::BuildMechanicalFile(const std::string& handOverFolder,
                                                      std::vector<std::string>* problems) {
    const MemberSet& set = layers_.roles.mechanical;
    if (set.Count() == 0) return {};
    if (set.Count() == 1) return GetRoleFilePath(set.Member(0), handOverFolder, problems);
    std::vector<std::string> texts;
    for (int n = 0; n < set.Count(); ++n) {
        std::string text;
        // The hand-over folder is left out here, as only the merged file is to be copied there,
        // not its parts.
        const std::string path = GetRoleFilePath(set.Member(n), "", problems);
        if (!path.empty() && ReadFileText(path, text)) texts.push_back(text);
    }
    const std::string merged = MergeMechanicalTexts(texts);
    char target[kDataPathSize] = {};
    if (merged.empty() || !MakeTempFilePath(target, sizeof target, "Mechanical.GM") ||
        !WriteWholeFile(target, merged.data(), static_cast<int>(merged.size()))) {
        if (problems) problems->push_back("Mechanical: Mechanical.GM");
        return {};
    }
    if (handOverFolder.empty()) return target;
    const std::string copy = (fs::path(handOverFolder) / "Mechanical.GM").string();
    return CopyFileLogged(target, copy.c_str(), false) ? copy : std::string(target);
}

// Collects paths first and readers last. The order matters: the mirrored reload in between works
// from the data the views still hold, so the drill readers must not leave them before it.
void GerberBrowserSession::GatherResult(const std::string& handOverFolder, bool singleLayerDesign,
                                        bool dualLayerWizard, GerberBrowserResult& result) {
    LayerRoleState& roles = layers_.roles;
    std::vector<std::string>* problems = &result.problems;
    result.top = GetRoleFilePath(roles.top, handOverFolder, problems);
    result.bottom = GetRoleFilePath(roles.bottom, handOverFolder, problems);
    result.mechanical = BuildMechanicalFile(handOverFolder, problems);
    result.pickAndPlace = GetRoleFilePath(roles.pickAndPlace, handOverFolder, problems);
    std::array<int, kMemberSetSize> drillViews;
    drillViews.fill(-1);
    size_t next = 0;
    // The set may have gaps, which are closed here: entries 4, -1, 7 fill drills[0] and drills[1],
    // with drillViews holding 4 and 7. A view whose path comes back empty still uses up a place,
    // so both arrays stay in step.
    for (int e = 0; e < kMemberSetSize; ++e) {
        const int view = roles.drills.Entry(e);
        if (view < 0) continue;
        result.drills[next] = GetRoleFilePath(view, handOverFolder, problems);
        drillViews[next++] = view;
    }
    result.stencilTop = GetRoleFilePath(roles.stencilTop, handOverFolder, problems);
    result.stencilBottom = GetRoleFilePath(roles.stencilBottom, handOverFolder, problems);
    for (int s = 0; s < kExtraRoleSlots; ++s) result.extras[s] = GetRoleFilePath(roles.extras[s], handOverFolder, problems);
    result.somethingToImport = result.CountedPaths() > 0;
    result.drillSide = roles.drillSide;
    if (!dualLayerWizard && singleLayerDesign && IsSingleSidedBottom(result)) {
        // The flag is added to those already set, so other mirroring is kept. The paths move to
        // the top side in the result only after the views have been reloaded.
        layers_.ReloadMirrored(layers_.mirrorFlags | kMirrorNegateY);
        FlipBottomToTop(result);
        roles.drillSide = 0;
    }
    // Read after the possible reload, so that the result carries the flags the views were last
    // loaded with.
    result.mirrorFlags = layers_.mirrorFlags;
    // The readers go with the paths, in the same order.
    for (size_t n = 0; n < next; ++n) {
        BrowserLayer* layer = layers_.View(drillViews[n]);
        if (result.drills[n].empty() || !layer || !layer->drill) continue;
        result.drillReaders[n] = layer->TakeDrill();
        // The reader may have been loaded from another place than the file handed over, such as
        // the original of a copy, so it is given the path that the result names.
        result.drillReaders[n]->SetPath(result.drills[n].c_str());
    }
}
