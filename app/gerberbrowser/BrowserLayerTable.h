#pragma once
// The layers of the Gerber browser and their roles.  Up to 48 view slots,
// each empty or owning one loaded file; the layer list holds the first
// Count() slots in order (entry i is slot i).  Loaded files not (yet) in the
// list sit in the slots after it and may be dropped for a newer file.
//
// Invariants: a Gerber layer holds at most one of top, bottom, mechanical,
// stencil top, stencil bottom and an extra role; a drill layer holds only
// drill membership; the mechanical and drill sets never hold an index twice.
// Dialogs and repaints are reached through BrowserLayerEvents.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gerber/ApertureList.h"
#include "app/gerberbrowser/BrowserLayer.h"
#include "app/gerberbrowser/LayerRoles.h"
#include "app/importers/ExcellonFormatSearch.h"

class BrowserLayerEvents {
public:
    virtual ~BrowserLayerEvents() = default;
    // The drill format dialog for a file: the reader it made on OK, else null.
    virtual std::unique_ptr<TDrill> ChooseDrillFormat(const std::string& path, const LayerExtents& extents,
                                                      const TDrill* existing, bool profileRunning, int mirrorFlags);
    // The missing-aperture dialog: the path of the completed file it wrote, "" when it closed
    // without a result, nothing when no such dialog is installed.
    virtual std::optional<std::string> CompleteMissingApertures(const std::string& folder, Rs274dSettings& settings,
                                                                const std::string& path, const std::vector<int>& dCodes);
    // A layer-list row to repaint; the roles changed (previews to rebuild); a view goes away.
    virtual void RowChanged(int) {}
    virtual void RolesChanged() {}
    virtual void ViewRemoved(const BrowserLayer&) {}
};

// The drill format as the automatic import finds it: the number format
// searched against the extents (when known), then a lenient read; null
// when the file does not read.
std::unique_ptr<TDrill> AutomaticDrillFormat(const std::string& path, const LayerExtents& extents, int mirrorFlags);

class BrowserLayerTable {
public:
    explicit BrowserLayerTable(BrowserLayerEvents& events);
    ~BrowserLayerTable();

    // ---- the list ----
    int Count() const { return count_; }
    const std::string& EntryPath(int index) const { return views_[index]->path; }
    BrowserLayer* View(int slot) const { return slot >= 0 && slot < kLayerViewSlots ? views_[slot].get() : nullptr; }
    // The list entry whose path or file name equals the path's, or -1.
    int FindEntry(const std::string& path) const;
    // Puts the loaded view of the path at the end of the list; its index, or -1.
    int AppendEntry(const std::string& path);

    // ---- views ----
    // The slot of the path's view, loading it when needed; -1 when no loader takes it.
    int LoadLayerView(const std::string& path, std::unique_ptr<TDrill> drill = nullptr,
                      std::unique_ptr<TPickAndPlaceClass> pickAndPlace = nullptr);
    int FindViewSlot(const std::string& path);

    // ---- roles ----
    void AssignRole(int index, int code);
    void RemoveLayerEntry(int index);
    // Removes every entry without a role, last first; true when one went.
    bool PurgeUnassignedLayers();
    // Every view and role gone, the list empty, the RS-274-D settings back to their defaults.
    void ResetRoles();
    // Every view loaded again under the new mirror flags from the data it already read; roles stay.
    void ReloadMirrored(int flags);
    // The union of the extents of the views with top, bottom, drill, mechanical, stencil, V-cut or
    // pick-and-place roles; true when it has a positive width and height.
    bool GetLayerExtents(bool leaveOutDrills, LayerBox& box) const;
    // Top, bottom, a drill, a mechanical, a stencil or a V-cut role is held.
    bool HasBoardRole() const;
    // The drill format dialog for a path's view; true when a new reader was taken.
    bool OpenDrillFormat(const std::string& path);
    void EditDrillLayer(int index);
    // The missing-aperture dialog for a listed layer that lacks apertures.
    void CompleteMissingApertures(int index);
    // The edited layer's file: the view now reads the written file.
    bool ReplaceView(int slot, const std::string& path);

    LayerRoleState roles;
    int mirrorFlags = 0;
    double borderInches = 0.15;
    bool profileRunning = false;
    bool cancelApply = false;
    Rs274dSettings rs274d;
    std::string folder;  // the browsed folder, for the dialogs

private:
    void FreeView(int slot);
    void ClearRoles(int index);
    void ClearGerberRolesExcept(int index, int keep);
    void RoleChangedAt(int index);

    BrowserLayerEvents& events_;
    std::array<std::unique_ptr<BrowserLayer>, kLayerViewSlots> views_;
    int count_ = 0;
};
