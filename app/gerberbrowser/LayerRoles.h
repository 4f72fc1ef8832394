#pragma once
// The roles a file of the Gerber browser can hold, their codes and the sets
// that hold several files.  A role code is what a click in a layer-list
// column, a menu item or an import profile's pattern slot asks for; the
// codes 0..20 also index the 21 pattern slots of an import profile.

#include <array>

namespace LayerRoleCode {
constexpr int kTop = 0;          // on a drill layer: drill from the top; on a pick-and-place layer: its role
constexpr int kBottom = 1;       // on a drill layer: drill from the bottom
constexpr int kMechanical = 2;   // toggles membership of the mechanical set
constexpr int kStencilTop = 3;
constexpr int kStencilBottom = 4;
constexpr int kClear = 5;        // takes every role from the layer
constexpr int kNoEffect = 6;
constexpr int kFirstExtra = 7;   // 7 + s for extra slot s (0..10, 12)
constexpr int kDrill = 18;       // the drill pattern slot of a profile; no effect on a layer
constexpr int kPickAndPlace = 20;
constexpr int kCount = 21;
}  // namespace LayerRoleCode

constexpr int kLayerViewSlots = 48;
constexpr int kMemberSetSize = 8;
constexpr int kExtraRoleSlots = 13;
constexpr int kUnusedExtraSlot = 11;

// Extra role slots by meaning.
namespace ExtraRole {
constexpr int kTopRubout = 0;
constexpr int kInfo1Top = 1;
constexpr int kInfo2Bottom = 2;
constexpr int kInfo3Top = 3;
constexpr int kInfo4Bottom = 4;
constexpr int kTopOverlay = 5;
constexpr int kBottomOverlay = 6;
constexpr int kTopSolder = 7;
constexpr int kBottomSolder = 8;
constexpr int kVCutTop = 9;
constexpr int kVCutBottom = 10;
constexpr int kBottomRubout = 12;
}  // namespace ExtraRole

// One extra role: its list label, the menu item that gives it and the item's caption.
struct ExtraRoleInfo {
    const char* listLabel;
    const char* menuItem;
    const char* menuCaption;
};
const ExtraRoleInfo& ExtraRoleOf(int slot);

// The role code of extra slot s, and the slot of a code (-1 when the code is no extra role).
constexpr int ExtraRoleCode(int slot) { return LayerRoleCode::kFirstExtra + slot; }
int ExtraSlotOfCode(int code);

// Up to eight view indexes (-1 empty); an index is held at most once.
class MemberSet {
public:
    MemberSet() { entries_.fill(-1); }

    bool Has(int index) const;
    // Into the entry that already holds it, else the first free one; false when all are taken.
    bool Add(int index);
    // Empties the first entry holding it; -1 empties the set.
    bool Remove(int index);
    int Count() const;
    // The n-th non-empty entry in entry order, or -1.
    int Member(int n) const;
    // The position of an index among the members, or -1.
    int Position(int index) const;
    int Entry(int i) const { return entries_[i]; }
    // After the view at `removed` went away: later indexes move down by one.
    void ShiftAfterRemoval(int removed);

private:
    std::array<int, kMemberSetSize> entries_;
};

// Which view holds which role; view indexes are slot numbers, -1 none.
struct LayerRoleState {
    int top = -1;
    int bottom = -1;
    int stencilTop = -1;
    int stencilBottom = -1;
    int drillSide = 0;  // 0 top, 1 bottom: one side for every drill file
    MemberSet mechanical;
    MemberSet drills;
    std::array<int, kExtraRoleSlots> extras;
    int pickAndPlace = -1;

    LayerRoleState() { extras.fill(-1); }

    // The first extra slot holding the view, or -1.
    int FindExtraRole(int view) const;
    // Empties that slot; whether one was found.
    bool ClearExtraRole(int view);
    // Any role at all (pick-and-place and extra roles included).
    bool HoldsRole(int view) const;
    // Every index greater than `removed` moves down by one.
    void ShiftAfterRemoval(int removed);
    // Empties every role; the drill side stays.
    void Clear();
};
