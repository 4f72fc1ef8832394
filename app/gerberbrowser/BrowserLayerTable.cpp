/*
 * Keeps the browser's loaded files in views_ and the roles that refer to them by slot number. The
 * first count_ slots are the listed entries; later slots may hold views that are loaded but not
 * listed. A file is loaded by LoadLayerView, listed by AppendEntry and given a role by AssignRole,
 * and the box of the role holders then serves the drill format search. Because roles store slot
 * numbers, a view is replaced in its own slot, and a removal must shift roles and views together.
 * Changes are reported through events_.
 */
#include "app/gerberbrowser/BrowserLayerTable.h"

#include <filesystem>
#include <utility>

#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/LayerMirror.h"

namespace {

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Board extents as the drill format search takes them: the layers' own box, without the preview border.
LayerExtents SearchExtents(const LayerBox& box, bool valid, double border) {
    // Without a valid box the extents go back as constructed. Otherwise the border is taken off
    // again: -0.15 to 4.15 with border 0.15 becomes 0 to 4.
    LayerExtents extents;
    if (!valid) return extents;
    extents.MinX = box.minX + border;
    extents.MaxX = box.maxX - border;
    extents.MinY = box.minY + border;
    extents.MaxY = box.maxY - border;
    extents.Known = true;
    return extents;
}

}  // namespace

// The default asks nobody: it ignores the existing data and the profile flag and searches for the
// format by the extents.
std::unique_ptr<TDrill> BrowserLayerEvents::ChooseDrillFormat(const std::string& path, const LayerExtents& extents,
                                                              const TDrill*, bool, int mirrorFlags) {
    return AutomaticDrillFormat(path, extents, mirrorFlags);
}

std::optional<std::string> BrowserLayerEvents::CompleteMissingApertures(const std::string&, Rs274dSettings&,
                                                                        const std::string&, const std::vector<int>&) {
    // No value means "leave the layer as it is"; an empty string would instead cancel, as
    // CompleteMissingApertures below treats it.
    return std::nullopt;
}

std::unique_ptr<TDrill> AutomaticDrillFormat(const std::string& path, const LayerExtents& extents, int mirrorFlags) {
    std::unique_ptr<TDrill> drill;
    try {
        drill = std::make_unique<TDrill>(path.c_str(), mirrorFlags);
    } catch (const EConvertError&) {
        return nullptr;
    }
    if (extents.Known) {
        std::vector<ExcellonCandidate> tried;
        const int best = FindExcellonFormat(path, "", extents, tried);
        // The format is set before the read so that the coordinates are interpreted with it.
        // Without a match the reader keeps the format it was constructed with.
        if (best >= 0) drill->SetFormat(FormatOf(tried[static_cast<size_t>(best)]));
    }
    if (!drill->ReadLenient() || !drill->HasHolesAndTools()) return nullptr;
    return drill;
}

BrowserLayerTable::BrowserLayerTable(BrowserLayerEvents& events) : events_(events) {}

BrowserLayerTable::~BrowserLayerTable() = default;

// Looks at listed entries only. A file of the same name in another folder counts as the same
// entry, and the lowest index wins.
int BrowserLayerTable::FindEntry(const std::string& path) const {
    const std::string name = FileNamePart(path);
    for (int i = 0; i < count_; ++i)
        if (views_[i]->path == path || FileNamePart(views_[i]->path) == name) return i;
    return -1;
}

// Lists a view that is already loaded under exactly this path, else returns -1. With three entries
// and the view in slot 5, slots 5 and 3 are swapped and 3 is returned. A path already listed keeps
// its index.
int BrowserLayerTable::AppendEntry(const std::string& path) {
    for (int slot = 0; slot < kLayerViewSlots; ++slot) {
        if (!views_[slot] || views_[slot]->path != path) continue;
        if (slot < count_) return slot;
        std::swap(views_[slot], views_[count_]);
        return count_++;
    }
    return -1;
}

// Returns the slot that holds the path, else a free unlisted slot, else one emptied for the
// purpose; the caller tells these apart by whether views_ is set there. Listed entries are never
// evicted, so -1 is possible.
int BrowserLayerTable::FindViewSlot(const std::string& path) {
    for (int slot = 0; slot < kLayerViewSlots; ++slot)
        if (views_[slot] && views_[slot]->path == path) return slot;
    for (int slot = count_; slot < kLayerViewSlots; ++slot)
        if (!views_[slot]) return slot;
    // A loaded file that is not listed holds no role: its slot is taken.
    for (int slot = count_; slot < kLayerViewSlots; ++slot)
        if (!roles.HoldsRole(slot)) {
            FreeView(slot);
            return slot;
        }
    return -1;
}

int BrowserLayerTable::LoadLayerView(const std::string& path, std::unique_ptr<TDrill> drill,
                                     std::unique_ptr<TPickAndPlaceClass> pickAndPlace) {
    const int slot = FindViewSlot(path);
    // An existing view is returned unchanged, and drill data or a list passed in for it is dropped
    // with the parameters.
    if (slot < 0 || views_[slot]) return slot;
    std::unique_ptr<BrowserLayer> layer = LoadBrowserLayer(path, mirrorFlags, borderInches, drill, pickAndPlace);
    if (!layer) return -1;
    views_[slot] = std::move(layer);
    return slot;
}

void BrowserLayerTable::FreeView(int slot) {
    if (!views_[slot]) return;
    // Reported before the reset, while the view can still be looked at. Roles are not touched
    // here.
    events_.ViewRemoved(*views_[slot]);
    views_[slot].reset();
}

// Covers only the five plain Gerber roles; the drill, pick-and-place and extra roles stay. Callers
// pass -1 to keep none of the five.
void BrowserLayerTable::ClearGerberRolesExcept(int index, int keep) {
    using namespace LayerRoleCode;
    if (keep != kTop && roles.top == index) roles.top = -1;
    if (keep != kBottom && roles.bottom == index) roles.bottom = -1;
    if (keep != kMechanical) roles.mechanical.Remove(index);
    if (keep != kStencilTop && roles.stencilTop == index) roles.stencilTop = -1;
    if (keep != kStencilBottom && roles.stencilBottom == index) roles.stencilBottom = -1;
}

// Changes the roles without reporting it, so the caller must send the events. A drill file only
// leaves the drill set.
void BrowserLayerTable::ClearRoles(int index) {
    if (views_[index] && views_[index]->IsDrill()) {
        roles.drills.Remove(index);
        return;
    }
    if (roles.pickAndPlace == index) roles.pickAndPlace = -1;
    ClearGerberRolesExcept(index, -1);
    roles.ClearExtraRole(index);
}

void BrowserLayerTable::RoleChangedAt(int index) {
    events_.RowChanged(index);
    events_.RolesChanged();
}

// Giving a layer the role it already has takes the role away again. The index must be a listed
// entry whose view LoadLayerView finds in that same slot. A Gerber role replaces the layer's other
// Gerber and extra roles: a top layer made bottom leaves roles.top at -1.
void BrowserLayerTable::AssignRole(int index, int code) {
    using namespace LayerRoleCode;
    if (index < 0 || index >= count_ || LoadLayerView(EntryPath(index)) != index) return;
    const BrowserLayer& layer = *views_[index];
    bool followUp = false;
    if (layer.IsDrill()) {
        if (code == kTop || code == kBottom) {
            if (roles.drills.Has(index) && roles.drillSide == code) {
                roles.drills.Remove(index);
            } else {
                // One side serves the whole drill set, so choosing the other side moves all the
                // drills. EditDrillLayer may replace the view, after which the layer reference is
                // dead; this branch returns without using it again.
                roles.drillSide = code;
                // The set takes the file whatever the dialog's outcome.
                EditDrillLayer(index);
                roles.drills.Add(index);
            }
        } else if (code == kClear) {
            roles.drills.Remove(index);
        } else {
            return;
        }
        RoleChangedAt(index);
        return;
    }
    // For a pick-and-place list the top code means this role too. There is one holder, so a
    // previous one loses the role and its row is reported as well.
    if (code == kPickAndPlace || (code == kTop && layer.IsPickAndPlace())) {
        const int previous = roles.pickAndPlace;
        roles.pickAndPlace = previous == index ? -1 : index;
        if (previous >= 0 && previous != index) events_.RowChanged(previous);
        RoleChangedAt(index);
        return;
    }
    // The pointer lets the four roles with a single holder share the toggle and take-over steps
    // below.
    int* single = code == kTop              ? &roles.top
                  : code == kBottom         ? &roles.bottom
                  : code == kStencilTop     ? &roles.stencilTop
                  : code == kStencilBottom  ? &roles.stencilBottom
                                            : nullptr;
    const int extraSlot = ExtraSlotOfCode(code);
    if (single) {
        if (*single == index) {
            ClearRoles(index);
        } else {
            if (*single >= 0) events_.RowChanged(*single);
            ClearGerberRolesExcept(index, code);
            *single = index;
            roles.ClearExtraRole(index);
            followUp = true;
        }
    } else if (code == kMechanical) {
        // Mechanical is a set, so a new member displaces nobody and no other row needs reporting.
        if (roles.mechanical.Has(index)) {
            ClearRoles(index);
        } else {
            ClearGerberRolesExcept(index, code);
            roles.mechanical.Add(index);
            roles.ClearExtraRole(index);
            followUp = true;
        }
    } else if (code == kClear) {
        ClearRoles(index);
    } else if (extraSlot >= 0) {
        if (roles.extras[extraSlot] == index) {
            ClearRoles(index);
        } else {
            ClearGerberRolesExcept(index, -1);
            roles.ClearExtraRole(index);
            if (roles.extras[extraSlot] >= 0) events_.RowChanged(roles.extras[extraSlot]);
            roles.extras[extraSlot] = index;
            // Only extra roles in this range lead on to the completion of missing apertures.
            followUp = extraSlot >= ExtraRole::kInfo1Top && extraSlot <= ExtraRole::kBottomSolder;
        }
    } else {
        return;
    }
    RoleChangedAt(index);
    // Comes last because completion may replace the view that layer refers to. It runs for a role
    // just given, not for one taken away.
    if (followUp && layer.HasMissingApertures()) CompleteMissingApertures(index);
}

// Roles are cleared and shifted before the views move, while the index still means the same layer.
// Removing entry 1 of four moves views 2 and 3 to slots 1 and 2. Only ViewRemoved is sent, so
// callers must report the role change.
void BrowserLayerTable::RemoveLayerEntry(int index) {
    if (index < 0 || index >= count_) return;
    ClearRoles(index);
    // ClearRoles returns early for a drill file, before it reaches this role.
    if (roles.pickAndPlace == index) roles.pickAndPlace = -1;
    roles.ShiftAfterRemoval(index);
    FreeView(index);
    // Runs through the unlisted slots too, so views loaded but not listed also move down by one.
    for (int slot = index; slot + 1 < kLayerViewSlots; ++slot) views_[slot] = std::move(views_[slot + 1]);
    --count_;
}

bool BrowserLayerTable::PurgeUnassignedLayers() {
    bool removed = false;
    // Runs backwards because a removal shifts only higher entries, which have already been
    // checked.
    for (int i = count_ - 1; i >= 0; --i)
        if (!roles.HoldsRole(i)) {
            RemoveLayerEntry(i);
            removed = true;
        }
    return removed;
}

void BrowserLayerTable::ResetRoles() {
    rs274d = Rs274dSettings();
    // Unlisted views go too; RolesChanged follows only once the table is empty.
    for (int slot = 0; slot < kLayerViewSlots; ++slot) FreeView(slot);
    roles.Clear();
    count_ = 0;
    events_.RolesChanged();
}

// Reloads every view in its own slot, so roles stay valid. Drill data and lists are detached, read
// again under the new flags and passed to the loader; Gerber files are read from disk again.
void BrowserLayerTable::ReloadMirrored(int flags) {
    mirrorFlags = flags;
    for (int slot = 0; slot < kLayerViewSlots; ++slot) {
        if (!views_[slot]) continue;
        BrowserLayer& old = *views_[slot];
        std::unique_ptr<TDrill> drill = old.TakeDrill();
        std::unique_ptr<TPickAndPlaceClass> list = old.TakePickAndPlace();
        if (drill) drill->ReadWithFlags(flags);
        // The list is read again under the new flags, its extents with it.
        if (list && !list->Reload(static_cast<uint8_t>(flags & 3))) list.reset();
        std::unique_ptr<BrowserLayer> layer = LoadBrowserLayer(old.path, flags, borderInches, drill, list);
        if (!layer) {
            // The file went away: the layer stays as it was drawn.
            old.drill = std::move(drill);
            old.pickAndPlace = std::move(list);
            continue;
        }
        // Freed only now because old and its path are needed up to the load, and old is dead
        // afterwards.
        FreeView(slot);
        views_[slot] = std::move(layer);
    }
    events_.RolesChanged();
}

// A pick-and-place list alone does not make a board, although its extents count in
// GetLayerExtents.
bool BrowserLayerTable::HasBoardRole() const {
    return roles.top >= 0 || roles.bottom >= 0 || roles.drills.Count() > 0 || roles.mechanical.Count() > 0 ||
           roles.stencilTop >= 0 || roles.stencilBottom >= 0 || roles.extras[ExtraRole::kVCutTop] >= 0 ||
           roles.extras[ExtraRole::kVCutBottom] >= 0;
}

// The box is filled even when the result is false; true needs a positive width and height. Roles
// at -1 and slots without a view add nothing.
bool BrowserLayerTable::GetLayerExtents(bool leaveOutDrills, LayerBox& box) const {
    box = LayerBox();
    auto add = [&](int slot) {
        if (slot >= 0 && slot < kLayerViewSlots && views_[slot]) box.Unite(views_[slot]->extents);
    };
    add(roles.top);
    add(roles.bottom);
    add(roles.stencilTop);
    add(roles.stencilBottom);
    add(roles.pickAndPlace);
    add(roles.extras[ExtraRole::kVCutTop]);
    add(roles.extras[ExtraRole::kVCutBottom]);
    for (int n = 0; n < roles.mechanical.Count(); ++n) add(roles.mechanical.Member(n));
    if (!leaveOutDrills)
        for (int n = 0; n < roles.drills.Count(); ++n) add(roles.drills.Member(n));
    return box.valid && box.maxX > box.minX && box.maxY > box.minY;
}

bool BrowserLayerTable::OpenDrillFormat(const std::string& path) {
    const int slot = FindViewSlot(path);
    if (slot < 0 || !views_[slot]) return false;
    // The pointer is good only for the call below, since the view that owns the data may be
    // replaced.
    const TDrill* existing = views_[slot]->IsDrill() ? views_[slot]->drill.get() : nullptr;
    LayerBox box;
    // Drill files are left out because their size depends on the very format being sought.
    const bool known = GetLayerExtents(true, box);
    std::unique_ptr<TDrill> chosen = events_.ChooseDrillFormat(path, SearchExtents(box, known, borderInches), existing,
                                                               profileRunning, mirrorFlags);
    if (!chosen) return false;
    std::unique_ptr<TPickAndPlaceClass> none;
    std::unique_ptr<BrowserLayer> layer = LoadBrowserLayer(path, mirrorFlags, borderInches, chosen, none);
    // The Gerber loader is tried first, so the result may not be a drill layer. The old view is
    // freed only after this check and survives a refusal.
    if (!layer || !layer->IsDrill()) return false;
    FreeView(slot);
    views_[slot] = std::move(layer);
    roles.drills.Add(slot);
    events_.RolesChanged();
    return true;
}

void BrowserLayerTable::EditDrillLayer(int index) {
    if (index < 0 || index >= count_) return;
    // The row is reported whether or not a format was chosen.
    OpenDrillFormat(EntryPath(index));
    events_.RowChanged(index);
}

void BrowserLayerTable::CompleteMissingApertures(int index) {
    if (index < 0 || index >= count_ || !views_[index]->HasMissingApertures()) return;
    // No value changes nothing, an empty string sets cancelApply, and a path names the completed
    // file that takes the slot.
    const std::optional<std::string> result =
        events_.CompleteMissingApertures(folder, rs274d, EntryPath(index), views_[index]->MissingDCodes());
    if (!result) return;
    if (result->empty()) {
        cancelApply = true;
        return;
    }
    // If the completed file does not load, the old view stays and only the debug log tells.
    if (!ReplaceView(index, *result)) DebugPrintf("The completed layer %s does not load\n", result->c_str());
}

// Loads the new file before freeing the old view, so a failure changes nothing. The slot number
// stays, and with it the roles.
bool BrowserLayerTable::ReplaceView(int slot, const std::string& path) {
    if (slot < 0 || slot >= kLayerViewSlots || !views_[slot]) return false;
    std::unique_ptr<TDrill> drill;
    std::unique_ptr<TPickAndPlaceClass> list;
    std::unique_ptr<BrowserLayer> layer = LoadBrowserLayer(path, mirrorFlags, borderInches, drill, list);
    if (!layer) return false;
    FreeView(slot);
    views_[slot] = std::move(layer);
    events_.RowChanged(slot);
    events_.RolesChanged();
    return true;
}
