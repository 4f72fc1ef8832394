// The main window's part of the ODB++ import: the window is the pipeline's
// board.  Each converted step's files go through the layer import as one
// set; every set after the first is moved so that its file origin lies on
// the first set's, so the placed steps and their copies land where the
// job puts them.  The new items are marked (CNCObj::fresh) and grouped at
// the end, taking the clearance of a bridge request being imported; the
// command that starts the import has recorded its undo step.

#include <functional>
#include <vector>

#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/DebugLog.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"
#include "app/odbpp/OdbImport.h"

namespace {

void ForEachItem(const CNCObjGroup& group, const std::function<void(CNCObj&)>& visit) {
    for (const CNCObjGroup::Member& member : group.Members()) {
        if (CNCObjGroup* nested = member.Group(); nested && nested != &group)
            ForEachItem(*nested, visit);
        else if (CNCObj* item = member.Item())
            visit(*item);
    }
}

// The board point of an item's file origin (dots), when its layer draws
// one.
bool FileOriginOf(const CNCObj& item, double& x, double& y) {
    const CNCVector* copper = item.Layer() ? item.Layer()->CopperLayer() : nullptr;
    if (!copper) return false;
    x = item.x + copper->OriginX;
    y = item.y + copper->OriginY;
    return true;
}

class MainWindowOdbHost final : public OdbImportHost {
public:
    explicit MainWindowOdbHost(TFormCNC& window) : window_(window) {}

    void MarkObjectsAsOld() override {
        for (int i = 0; i < ObjectCount; ++i)
            if (ObjectTable[i]) ObjectTable[i]->fresh = 0;
    }

    bool ImportOutputSet(const OdbOutputSet& set, OdbTemplate& made) override {
        const int before = ObjectCount;
        ImportPlacement placement;
        LayerImportRequest request;
        request.topCopper = set.slots[0];
        request.bottomCopper = set.slots[1];
        request.mechanical1 = set.slots[2];
        request.mechanical2 = set.slots[3];
        for (int i = 0; i < kOdbDrillSlots; ++i)
            request.drills[static_cast<size_t>(i)] = set.slots[static_cast<size_t>(kOdbFirstDrillSlot + i)];
        request.stencilTop = set.slots[12];
        request.stencilBottom = set.slots[13];
        for (int i = 0; i < kOdbExtraSlots; ++i)
            request.extras[static_cast<size_t>(i)] = set.slots[static_cast<size_t>(kOdbFirstExtraSlot + i)];
        request.pickAndPlace = set.slots[kOdbPickAndPlaceSlot];
        request.placement = &placement;
        if (!window_.ImportLayerFile(request) || (!placement.group && !placement.item)) return false;
        made.id = static_cast<int>(templates_.size());
        made.items = ObjectCount - before;
        templates_.push_back({placement.group, placement.item});
        PinToFirstSet(templates_.back());
        return made.items > 0;
    }

    int FreeItemCapacity() override { return kMaxObjects - ObjectCount; }
    int ItemCapacity() override { return kMaxObjects; }

    bool PlaceCopy(const OdbTemplate& source, const OdbCopy& copy) override {
        const Made& from = templates_.at(static_cast<size_t>(source.id));
        if (from.group) {
            CNCObjGroup* clone = from.group->Clone();
            if (!clone) return false;
            clone->Move(copy.dyDots, copy.dxDots);
            ForEachItem(*clone, [](CNCObj& item) { item.fresh = 1; });
            return true;
        }
        CNCObj* clone = CloneObject(from.item);
        if (!clone) return false;
        clone->SetPosition(false, from.item->y + copy.dyDots, from.item->x + copy.dxDots);
        clone->fresh = 1;
        return true;
    }

    void DeleteTemplate(const OdbTemplate& source) override {
        Made& from = templates_.at(static_cast<size_t>(source.id));
        if (from.group) {
            from.group->Clear();
            delete from.group;
        } else if (from.item) {
            DeleteObjectEverywhere(from.item);
        }
        from = Made{};
        window_.InvalidateBoardView();
    }

    // The new items, each with the outermost group it belongs to, in one new
    // group; fewer than two stay as they are.
    bool GroupImportedObjects() override {
        auto* group = new CNCObjGroup(0);
        int counted = 0;
        const double clearance = PendingBridge().clearanceInches;
        for (int i = 0; i < ObjectCount; ++i) {
            CNCObj* item = ObjectTable[i];
            if (!item || !item->fresh) continue;
            ++counted;
            // A design tool's request gives its clearance to everything the
            // import made.
            if (CNCObject* layer = item->Layer(); layer && layer->DesignClearance != clearance)
                layer->DesignClearance = clearance;
            if (CNCObjGroup* top = FindGroupOf(item)) {
                if (top != group) group->AddGroup(top);
            } else {
                group->AddObject(item);
            }
        }
        if (counted >= 2) return true;
        DeleteGroup(group);
        return false;
    }

    int NewItemCount() override {
        int count = 0;
        for (int i = 0; i < ObjectCount; ++i) count += ObjectTable[i] && ObjectTable[i]->fresh;
        return count;
    }

    double Resolution() override { return window_.View().dotsPerInch; }

private:
    struct Made {
        CNCObjGroup* group = nullptr;
        CNCObj* item = nullptr;
    };

    // The first set's file origin is the job's; later sets are moved onto it.
    void PinToFirstSet(const Made& made) {
        CNCObj* reference = made.item;
        if (made.group)
            ForEachItem(*made.group, [&](CNCObj& item) {
                double x, y;
                if (!reference && FileOriginOf(item, x, y)) reference = &item;
            });
        double x = 0, y = 0;
        if (!reference || !FileOriginOf(*reference, x, y)) return;
        if (!anchored_) {
            anchored_ = true;
            anchorX_ = x, anchorY_ = y;
            return;
        }
        const double dx = anchorX_ - x, dy = anchorY_ - y;
        if (made.group)
            made.group->Move(dy, dx);
        else
            made.item->SetPosition(false, made.item->y + dy, made.item->x + dx);
    }

    TFormCNC& window_;
    std::vector<Made> templates_;
    bool anchored_ = false;
    double anchorX_ = 0, anchorY_ = 0;
};

}  // namespace

bool TFormCNC::ImportOdbJobIntoBoard(const std::string& folder, std::string& message, std::string* notes) {
    MainWindowOdbHost host(*this);
    OdbImportResult result;
    const int count = ImportOdbJob(folder, message, host, &result);
    if (notes) *notes = result.notes;
    RebuildObjectList();
    UpdateAllObjectViews();
    InvalidateBoardView();
    return count > 0;
}
