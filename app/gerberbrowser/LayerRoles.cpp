/*
 * Keeps track of which loaded layer plays which role, using layer-list indexes with -1 for "none".
 * Single roles and extra slots hold one index each, while the mechanical and drill roles use a
 * MemberSet of limited size. When a layer leaves the list, ShiftAfterRemoval must be run with its
 * index so that the stored indexes still point at the same layers.
 */
#include "app/gerberbrowser/LayerRoles.h"

namespace {

// Indexed directly by extra slot, so the order is fixed. The blank row at index 11 keeps the
// bottom rubout entry at 12.
const ExtraRoleInfo kExtraRoles[kExtraRoleSlots] = {
    {"Top Rubout Regions", "Ruboutregion1", "Top Rubout Region"},
    {"Info 1 Top", "Info11", "Top Info"},
    {"Info 2 Bottom", "Info21", "Bottom Info"},
    {"Info 3 Top", "Info31", "Top Info 2"},
    {"Info 4 Bottom", "Info41", "Bottom Info 2"},
    {"Top Overlay", "SilkTop1", "Top Overlay"},
    {"Bottom Overlay", "SilkBottom1", "Bottom  Overlay"},
    {"Top Solder", "MaskTop1", "Top Solder"},
    {"Bottom Solder", "MaskBottom1", "Bottom Solder"},
    {"V-Cut Top", "TopVCut1", "V-Cut Top"},
    {"V-Cut Bottom", "BottomVCut1", "V-Cut Bottom"},
    {"", "", ""},
    {"Bottom Rubout Regions", "Ruboutregion2", "Bottom Rubout Region"},
};

// With 3 removed, 5 becomes 4, while 2 and -1 stay. An index equal to the removed one is also left
// alone and would then name the following layer, so that layer's roles have to be cleared
// separately.
void Shift(int& index, int removed) {
    if (index > removed) --index;
}

}  // namespace

// The slot is not checked; it must lie from 0 to kExtraRoleSlots - 1. ExtraSlotOfCode returns -1
// for codes without a slot, which must be filtered out first.
const ExtraRoleInfo& ExtraRoleOf(int slot) { return kExtraRoles[slot]; }

int ExtraSlotOfCode(int code) {
    const int slot = code - LayerRoleCode::kFirstExtra;
    if (slot < 0 || slot >= kExtraRoleSlots || slot == kUnusedExtraSlot) return -1;
    return slot;
}

bool MemberSet::Has(int index) const {
    if (index < 0) return false;
    for (int entry : entries_)
        if (entry == index) return true;
    return false;
}

// Adding a present index succeeds without a second entry. False means a negative index or a full
// set.
bool MemberSet::Add(int index) {
    if (index < 0 || Has(index)) return index >= 0;
    for (int& entry : entries_)
        if (entry < 0) {
            entry = index;
            return true;
        }
    return false;
}

// A negative index empties the whole set, which Clear relies on. Removing one member leaves a gap
// that the next Add may fill, so member order is not always the order of adding.
bool MemberSet::Remove(int index) {
    if (index < 0) {
        entries_.fill(-1);
        return true;
    }
    for (int& entry : entries_)
        if (entry == index) {
            entry = -1;
            return true;
        }
    return false;
}

int MemberSet::Count() const {
    int count = 0;
    for (int entry : entries_) count += entry >= 0 ? 1 : 0;
    return count;
}

// Gaps are not counted: with entries 4, -1, 7, Member(1) is 7 and Position(7) is 1. The result is
// -1 when n is out of range.
int MemberSet::Member(int n) const {
    for (int entry : entries_)
        if (entry >= 0 && n-- == 0) return entry;
    return -1;
}

int MemberSet::Position(int index) const {
    int position = 0;
    for (int entry : entries_) {
        if (entry < 0) continue;
        if (entry == index) return position;
        ++position;
    }
    return -1;
}

void MemberSet::ShiftAfterRemoval(int removed) {
    for (int& entry : entries_) Shift(entry, removed);
}

int LayerRoleState::FindExtraRole(int view) const {
    // Free slots hold -1, so a negative view would otherwise match the first free one.
    if (view < 0) return -1;
    for (int s = 0; s < kExtraRoleSlots; ++s)
        if (extras[s] == view) return s;
    return -1;
}

// Frees just the lowest slot holding the view; a view in several slots needs repeated calls.
bool LayerRoleState::ClearExtraRole(int view) {
    const int slot = FindExtraRole(view);
    if (slot < 0) return false;
    extras[slot] = -1;
    return true;
}

bool LayerRoleState::HoldsRole(int view) const {
    return view >= 0 && (view == top || view == bottom || view == stencilTop || view == stencilBottom ||
                         view == pickAndPlace || mechanical.Has(view) || drills.Has(view) || FindExtraRole(view) >= 0);
}

void LayerRoleState::ShiftAfterRemoval(int removed) {
    Shift(top, removed);
    Shift(bottom, removed);
    Shift(stencilTop, removed);
    Shift(stencilBottom, removed);
    Shift(pickAndPlace, removed);
    for (int& extra : extras) Shift(extra, removed);
    mechanical.ShiftAfterRemoval(removed);
    drills.ShiftAfterRemoval(removed);
}

void LayerRoleState::Clear() {
    top = bottom = stencilTop = stencilBottom = pickAndPlace = -1;
    mechanical.Remove(-1);
    drills.Remove(-1);
    extras.fill(-1);
}
