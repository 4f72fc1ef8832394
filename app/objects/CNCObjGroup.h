#pragma once
// A group of items and nested groups.  A group owns its member list, not its
// items (the object table owns those).  Members keep the order in which they
// were added.  Every group, nested or not, is registered in the program-wide
// group list from construction to destruction.
//
// What always holds: an item member's depth is the group's depth + 1, a
// nested group's depth is the group's depth + 1; a group never contains
// itself.  GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/LayerKind.h"

class CNCObj;
class CNCObject;

class CNCObjGroup {
public:
    static constexpr int32_t kGroupMember = 1;
    static constexpr int32_t kItemMember = 2;
    struct Member {
        int32_t kind;  // kGroupMember or kItemMember
        void* pointer;
        CNCObjGroup* Group() const { return kind == kGroupMember ? static_cast<CNCObjGroup*>(pointer) : nullptr; }
        CNCObj* Item() const { return kind == kItemMember ? static_cast<CNCObj*>(pointer) : nullptr; }
    };

    // ---- construction ---------------------------------------------------
    explicit CNCObjGroup(int32_t depth = 0);
    ~CNCObjGroup();
    CNCObjGroup(const CNCObjGroup&) = delete;
    CNCObjGroup& operator=(const CNCObjGroup&) = delete;

    // ---- members ----------------------------------------------------------
    bool AddObject(CNCObj* item);
    bool AddGroup(CNCObjGroup* group);
    bool RemoveObject(CNCObj* item);
    bool RemoveMember(int32_t kind, void* pointer);
    // Deletes every member (items leave the table); frees the member list.
    void Clear();
    // Ungroups: members move up one level; frees the member list.
    bool ReleaseMembers();
    void ShiftDepth(int32_t delta);
    int CountObjects() const;
    bool Contains(const CNCObj* item) const;
    bool SelectMembers(bool value);
    // A copy whose items share the originals' layers; null when an item copy
    // is refused by the full table (what was made is deleted again).
    CNCObjGroup* Clone() const;
    bool Move(double dy, double dx);
    bool Rotate(double cy, double cx, double angle);
    // Union of the members' view rectangles (left, top, right, bottom).
    bool GetBoundsRect(int32_t rect[4], int32_t xMargin, int& selectedCount, int32_t yMargin) const;
    // Union of the items' board extents (minX, minY, maxX, maxY, dots).
    bool GetExtent(double extent[4]) const;

    bool HasMembers() const { return members_ != nullptr; }
    const std::vector<Member>& Members() const;

    int32_t depth = 0;
    uint8_t selected = 0;

private:
    bool Append(Member member);
    std::unique_ptr<std::vector<Member>> members_;
};

// ---- the group list ---------------------------------------------------------
bool CreateGroupList();
void FreeGroupList();
void RegisterGroup(CNCObjGroup* group);
// The registered groups handed out (the list left empty) and put back.
std::vector<CNCObjGroup*> TakeRegisteredGroups();
void RestoreRegisteredGroups(std::vector<CNCObjGroup*> groups);
void UnregisterGroup(CNCObjGroup* group);
// The registered groups in the order they were made.
const std::vector<CNCObjGroup*>& RegisteredGroups();
CNCObjGroup* FindGroupOf(const CNCObj* item);
bool DeselectAllGroups();
// Removes the item from every group and from the table, and deletes it.
void DeleteObjectEverywhere(CNCObj* item);
// Takes the group out of every other group: the group that held it deletes
// the group object (its items stay in the table).  A group that no other
// group holds stays as it is.  True when one held it.
bool RemoveGroupEverywhere(CNCObjGroup* group);
// Clones the selection: the selected items in no group, then the selected
// top-level groups whole, each copy moved by (dy, dx) dots; the copies
// become the selection.  A copy that the full table refuses is freed, is
// not counted, and ends the cloning.  The number of items cloned.
int CloneSelection(double dy, double dx);
bool DeleteGroup(CNCObjGroup* group);
CNCObject* FindGroupOutlineLayer(const CNCObject* layer);
CNCObject* FindGroupLayerOfKind(const CNCObject* layer, LayerKind kind);
