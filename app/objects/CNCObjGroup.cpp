/*
 * Builds trees of items and nested groups, and keeps a list of groups that the constructor and
 * destructor maintain. A member is a kind with a raw pointer, and destroying a group leaves its
 * members alone: Clear removes them first, while ReleaseMembers keeps them and lifts them one
 * level. Depth is 0 for a top-level group and one more for each level below, and finding and
 * cloning rely on it, so it must be adjusted whenever a member moves. Removing a member can
 * shorten the group list, which is why removals walk a copy of it.
 */
#include "app/objects/CNCObjGroup.h"

#include <algorithm>

#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

struct GroupList {
    bool exists = false;
    std::vector<CNCObjGroup*> groups;
};

// Built on first use, so a group created during static initialisation already finds a list to
// register in.
GroupList& Groups() {
    static GroupList list;
    return list;
}

// Stands in for the member list of a group that was cleared or released, so walks over Members()
// need no null test.
const std::vector<CNCObjGroup::Member> kNoMembers;

}  // namespace

// Registration happens at once, so nested groups and half-built clones are in the list too.
CNCObjGroup::CNCObjGroup(int32_t initialDepth)
    : depth(initialDepth), members_(std::make_unique<std::vector<Member>>()) {
    RegisterGroup(this);
}

CNCObjGroup::~CNCObjGroup() {
    UnregisterGroup(this);
}

const std::vector<CNCObjGroup::Member>& CNCObjGroup::Members() const {
    return members_ ? *members_ : kNoMembers;
}

// Sets no depth; AddObject and AddGroup do that before they come here. It fails once Clear or
// ReleaseMembers has dropped the list.
bool CNCObjGroup::Append(Member member) {
    if (!members_) return false;
    members_->push_back(member);
    return true;
}

bool CNCObjGroup::AddObject(CNCObj* item) {
    if (!item || !members_) return false;
    item->depth = depth + 1;
    return Append({kItemMember, item});
}

// The whole subtree moves by one difference: a group at depth 0 with items at 1, put into another
// at depth 0, ends at 1 with its items at 2. Only the group itself is refused, so the caller must
// not pass a group that already contains this one, or the recursive walks would not end.
bool CNCObjGroup::AddGroup(CNCObjGroup* group) {
    if (!group || group == this || !members_) return false;
    group->ShiftDepth(depth + 1 - group->depth);
    return Append({kGroupMember, group});
}

bool CNCObjGroup::RemoveObject(CNCObj* item) {
    return RemoveMember(kItemMember, item);
}

// Searches from the newest member back and descends into nested groups on the way; the first match
// is removed and the search stops.
bool CNCObjGroup::RemoveMember(int32_t kind, void* pointer) {
    if (!members_) return false;
    for (size_t i = members_->size(); i-- > 0;) {
        // A copy, because the erase below would leave a reference pointing at another member or
        // past the end.
        const Member member = (*members_)[i];
        if (member.kind == kind && member.pointer == pointer) {
            members_->erase(members_->begin() + static_cast<std::ptrdiff_t>(i));
            if (CNCObjGroup* group = member.Group()) {
                // An entry for the group itself is only dropped; deleting it would destroy the
                // object whose method is running.
                if (group == this) return false;
                delete group;
            } else if (CNCObj* item = member.Item()) {
                RemoveObjectFromTable(item, true);
            }
            return true;
        }
        if (CNCObjGroup* group = member.Group(); group && group != this && group->RemoveMember(kind, pointer))
            return true;
    }
    return false;
}

// Each member leaves the list before it is destroyed, so the list never holds a pointer to
// something gone. Nested groups are cleared before the delete because the destructor would leave
// their items in the table. Afterwards the group accepts no more members.
void CNCObjGroup::Clear() {
    if (!members_) return;
    while (!members_->empty()) {
        const Member member = members_->back();
        members_->pop_back();
        if (CNCObjGroup* group = member.Group(); group && group != this) {
            group->Clear();
            delete group;
        } else if (CNCObj* item = member.Item()) {
            RemoveObjectFromTable(item, true);
        }
    }
    members_.reset();
}

// The counterpart of Clear: the members live on at this group's own depth. Releasing a group at
// depth 0 brings its items from 1 to 0, where CloneSelection sees them as single items, and shifts
// a nested group's subtree by -1.
bool CNCObjGroup::ReleaseMembers() {
    if (members_) {
        for (const Member& member : *members_) {
            if (CNCObjGroup* group = member.Group(); group && group != this)
                group->ShiftDepth(depth - group->depth);
            else if (CNCObj* item = member.Item())
                item->depth = depth;
        }
    }
    members_.reset();
    return true;
}

// Works with a difference rather than a fixed depth, so the levels inside the subtree keep their
// distances.
void CNCObjGroup::ShiftDepth(int32_t delta) {
    depth += delta;
    for (const Member& member : Members()) {
        if (CNCObjGroup* group = member.Group(); group && group != this)
            group->ShiftDepth(delta);
        else if (CNCObj* item = member.Item())
            item->depth += delta;
    }
}

int CNCObjGroup::CountObjects() const {
    int count = 0;
    for (const Member& member : Members()) {
        if (CNCObjGroup* group = member.Group(); group && group != this)
            count += group->CountObjects();
        else if (member.Item())
            ++count;
    }
    return count;
}

bool CNCObjGroup::Contains(const CNCObj* item) const {
    for (const Member& member : Members()) {
        // A null item never matches, even where Item() itself gives null.
        if (member.Item() == item && item) return true;
        if (CNCObjGroup* group = member.Group(); group && group != this && group->Contains(item)) return true;
    }
    return false;
}

bool CNCObjGroup::SelectMembers(bool value) {
    selected = value;
    for (const Member& member : Members()) {
        if (CNCObjGroup* group = member.Group(); group && group != this)
            group->SelectMembers(value);
        else if (CNCObj* item = member.Item())
            item->selected = value;
    }
    return true;
}

// Copies the tree with new items and new groups; the selection flag is not carried over, and
// CloneSelection sets it afterwards.
CNCObjGroup* CNCObjGroup::Clone() const {
    auto* copy = new CNCObjGroup(depth);
    for (const Member& member : Members()) {
        if (CNCObjGroup* group = member.Group(); group && group != this) {
            CNCObjGroup* nested = group->Clone();
            if (!nested) {
                // Clear has to come before the delete, or the items cloned so far would stay in
                // the table without a group.
                copy->Clear();
                delete copy;
                return nullptr;
            }
            copy->AddGroup(nested);
        } else if (CNCObj* item = member.Item()) {
            CNCObj* clone = CloneObject(item);
            if (!clone) {
                copy->Clear();
                delete copy;
                return nullptr;
            }
            copy->AddObject(clone);
        }
    }
    return copy;
}

bool CNCObjGroup::Move(double dy, double dx) {
    for (const Member& member : Members()) {
        if (CNCObjGroup* group = member.Group(); group && group != this)
            group->Move(dy, dx);
        else if (CNCObj* item = member.Item())
            item->SetPosition(false, item->y + dy, item->x + dx);
    }
    return true;
}

bool CNCObjGroup::Rotate(double cy, double cx, double theta) {
    if (!members_) return false;
    bool turned = false;
    for (size_t i = members_->size(); i-- > 0;) {
        const Member member = (*members_)[i];
        if (CNCObjGroup* group = member.Group(); group && group != this) {
            // The call stands before `|| turned` on purpose: the other way round, the first turned
            // member would stop the nested groups after it from rotating.
            turned = group->Rotate(cy, cx, theta) || turned;
        } else if (CNCObj* item = member.Item()) {
            item->UpdateView(&CurrentViewRecord);
            item->RotateAbout(cy, cx, theta);
            turned = true;
        }
    }
    return turned;
}

namespace {

// The first rectangle is copied, not merged. Merging {50, 60, 90, 80} into the zero-filled start
// would give {0, 0, 90, 80} and stretch the box to the origin.
void Unite(bool& any, int32_t into[4], const int32_t add[4]) {
    if (!any) {
        std::copy(add, add + 4, into);
        any = true;
        return;
    }
    into[0] = std::min(into[0], add[0]);
    into[1] = std::min(into[1], add[1]);
    into[2] = std::max(into[2], add[2]);
    into[3] = std::max(into[3], add[3]);
}

}  // namespace

// `selectedCount` is added to through all levels and never reset here, so the caller must start it
// at 0. A selected item counts even when it yields no rectangle.
bool CNCObjGroup::GetBoundsRect(int32_t rect[4], int32_t xMargin, int& selectedCount, int32_t yMargin) const {
    bool any = false;
    std::fill(rect, rect + 4, 0);
    for (const Member& member : Members()) {
        int32_t part[4];
        if (CNCObjGroup* group = member.Group()) {
            if (group == this) return false;
            if (group->GetBoundsRect(part, xMargin, selectedCount, yMargin)) Unite(any, rect, part);
        } else if (CNCObj* item = member.Item()) {
            item->UpdateView(&CurrentViewRecord);
            if (item->GetBoundsRect(part, xMargin, false, yMargin)) Unite(any, rect, part);
            if (item->selected) ++selectedCount;
        }
    }
    return any;
}

// Gives minimum x, minimum y, maximum x and maximum y in dots. Members without an extent are
// skipped, and when none has one the array is all zeros and the result false.
bool CNCObjGroup::GetExtent(double extent[4]) const {
    bool any = false;
    std::fill(extent, extent + 4, 0.0);
    for (const Member& member : Members()) {
        double part[4];
        bool got = false;
        if (CNCObjGroup* group = member.Group()) {
            if (group == this) return false;
            got = group->GetExtent(part);
        } else if (CNCObj* item = member.Item()) {
            item->UpdateView(&CurrentViewRecord);
            got = item->ComputeExtent(part[0], part[1], part[2], part[3], false);
        }
        if (!got) continue;
        if (!any) {
            std::copy(part, part + 4, extent);
            any = true;
        } else {
            extent[0] = std::min(extent[0], part[0]);
            extent[1] = std::min(extent[1], part[1]);
            extent[2] = std::max(extent[2], part[2]);
            extent[3] = std::max(extent[3], part[3]);
        }
    }
    return any;
}

// ---- the group list -------------------------------------------------------------

bool CreateGroupList() {
    Groups().exists = true;
    return true;
}

void FreeGroupList() {
    GroupList& list = Groups();
    // Deleting a group unregisters it, so take the last one each time.
    while (!list.groups.empty()) delete list.groups.back();
    list.exists = false;
}

// The swap leaves the registry empty while the groups live on, so the caller must hold on to the
// pointers; FreeGroupList would not reach them meanwhile.
std::vector<CNCObjGroup*> TakeRegisteredGroups() {
    std::vector<CNCObjGroup*> groups;
    groups.swap(Groups().groups);
    return groups;
}

// Replaces the list as a whole: groups registered since it was taken are no longer in it.
void RestoreRegisteredGroups(std::vector<CNCObjGroup*> groups) {
    Groups().groups = std::move(groups);
}

void RegisterGroup(CNCObjGroup* group) {
    Groups().groups.push_back(group);
}

// A group that is not in the list, such as one taken out by TakeRegisteredGroups, can still be
// destroyed; nothing is erased then.
void UnregisterGroup(CNCObjGroup* group) {
    auto& groups = Groups().groups;
    groups.erase(std::remove(groups.begin(), groups.end(), group), groups.end());
}

const std::vector<CNCObjGroup*>& RegisteredGroups() {
    return Groups().groups;
}

// Gives the outermost group, not the one that directly holds the item, because nested groups have
// a depth above 0.
CNCObjGroup* FindGroupOf(const CNCObj* item) {
    const auto& groups = Groups().groups;
    for (size_t i = groups.size(); i-- > 0;)
        if (groups[i]->depth == 0 && groups[i]->Contains(item)) return groups[i];
    return nullptr;
}

bool DeselectAllGroups() {
    for (CNCObjGroup* group : Groups().groups) group->SelectMembers(false);
    return !Groups().groups.empty();
}

void DeleteObjectEverywhere(CNCObj* item) {
    // A removal may delete nested groups, so walk a copy of the list and
    // skip groups that are gone.
    const std::vector<CNCObjGroup*> snapshot = Groups().groups;
    for (size_t i = snapshot.size(); i-- > 0;) {
        const auto& live = Groups().groups;
        if (std::find(live.begin(), live.end(), snapshot[i]) == live.end()) continue;
        if (snapshot[i]->RemoveObject(item)) return;
    }
    // Reached only when no group held the item; RemoveObject has otherwise already taken it out of
    // the table.
    RemoveObjectFromTable(item, true);
}

// Finds the group's parent and lets it delete the group. A top-level group has no parent, so the
// answer is false and the group stays.
bool RemoveGroupEverywhere(CNCObjGroup* group) {
    if (!group) return false;
    // As above: the removal deletes groups, so walk a copy.
    const std::vector<CNCObjGroup*> snapshot = Groups().groups;
    for (size_t i = snapshot.size(); i-- > 0;) {
        const auto& live = Groups().groups;
        if (snapshot[i] == group || std::find(live.begin(), live.end(), snapshot[i]) == live.end()) continue;
        if (snapshot[i]->RemoveMember(CNCObjGroup::kGroupMember, group)) return true;
    }
    return false;
}

int CloneSelection(double dy, double dx) {
    // The selection is collected before anything is cloned, because a cloned group registers
    // itself and would upset a walk over the live list. Only depth 0 is taken; deeper members are
    // copied with their group.
    std::vector<CNCObj*> items;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->depth == 0 && ObjectTable[i]->selected) items.push_back(ObjectTable[i]);
    std::vector<CNCObjGroup*> groups;
    for (CNCObjGroup* group : Groups().groups)
        if (group->depth == 0 && group->selected) groups.push_back(group);
    std::vector<CNCObj*> itemCopies;
    std::vector<CNCObjGroup*> groupCopies;
    int cloned = 0;
    bool refused = false;
    // The first refusal ends the cloning, groups included, but copies already made are kept, moved
    // and selected.
    for (CNCObj* item : items) {
        CNCObj* copy = CloneObject(item);  // a refused copy is freed there
        if (!copy) {
            refused = true;
            break;
        }
        copy->SetPosition(false, copy->y + dy, copy->x + dx);
        itemCopies.push_back(copy);
        ++cloned;
    }
    for (size_t i = 0; i < groups.size() && !refused; ++i) {
        CNCObjGroup* copy = groups[i]->Clone();  // null: what it made is freed
        if (!copy) break;
        copy->Move(dy, dx);
        groupCopies.push_back(copy);
        // Counts items, not groups: two single items and a group of three give 5.
        cloned += copy->CountObjects();
    }
    // The selection passes from the originals to the copies, also when only some of them could be
    // cloned.
    for (CNCObj* item : items) item->selected = 0;
    for (CNCObjGroup* group : groups) {
        group->selected = 0;
        group->SelectMembers(false);
    }
    for (CNCObj* copy : itemCopies) copy->selected = 1;
    for (CNCObjGroup* copy : groupCopies) {
        copy->selected = 1;
        copy->SelectMembers(true);
    }
    return cloned;
}

// Ungroups: the members are released first and survive one level up.
bool DeleteGroup(CNCObjGroup* group) {
    if (!group) return false;
    group->ReleaseMembers();
    delete group;
    return true;
}

namespace {

// The newest group that directly holds an item with this layer decides alone; items in its nested
// groups are not looked at. Among its members the last match wins, which may be the given layer
// itself.
CNCObject* FindGroupLayer(const CNCObject* layer, bool (*matches)(const CNCObj&, LayerKind), LayerKind kind) {
    const auto& groups = Groups().groups;
    for (size_t i = groups.size(); i-- > 0;) {
        const auto& members = groups[i]->Members();
        const bool holdsLayer = std::any_of(members.begin(), members.end(), [&](const CNCObjGroup::Member& m) {
            return m.Item() && m.Item()->Layer() == layer;
        });
        if (!holdsLayer) continue;
        for (size_t k = members.size(); k-- > 0;)
            if (CNCObj* item = members[k].Item(); item && matches(*item, kind)) return item->Layer();
        // Older groups holding the same layer through a clone are not tried.
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// Takes a mechanical layer even from an item that is not enabled, unlike FindGroupLayerOfKind,
// which skips those.
CNCObject* FindGroupOutlineLayer(const CNCObject* layer) {
    return FindGroupLayer(
        layer, [](const CNCObj& item, LayerKind) { return item.kind == LayerKind::kMechanical; },
        LayerKind::kMechanical);
}

CNCObject* FindGroupLayerOfKind(const CNCObject* layer, LayerKind kind) {
    return FindGroupLayer(
        layer, [](const CNCObj& item, LayerKind k) { return item.enabled && item.kind == k; }, kind);
}
