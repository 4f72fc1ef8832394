// The program bodies of a layer: isolation (and stencil), cut, the IPD
// block and the two rub-out writers, each in nearest-next order.
//
// The writers never change what the layer's lists hold, except for one
// explicit step: automatic entry points chosen for a program that keeps the
// contours' direction are also given to the layer's own contours, so that
// later programs and the view start where this program did.  Each writer
// works on its own copy of the contours (element blocks included).

#include <cassert>
#include <cstring>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/GcodeBuffer.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PolylineContour.h"
#include "app/writers/NearestNextOrder.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Deep copies of a list's contours; frees every block it holds.
class OwnedContours {
public:
    OwnedContours() = default;
    OwnedContours(const OwnedContours&) = delete;
    OwnedContours& operator=(const OwnedContours&) = delete;
    ~OwnedContours() {
        for (ContourRecord& record : records) TrackedFree(&record.elements);
    }

    // False when a block is refused (nothing is kept then).
    bool CopyFrom(Tarray& list) {
        list.Lock();
        bool ok = true;
        for (int i = 0; i < list.Count() && ok; ++i) {
            ContourRecord record{};
            if (!list.GetAt(i, &record)) continue;
            uint8_t* block = nullptr;
            if (record.elements && record.byteLength > 0) {
                block = static_cast<uint8_t*>(TrackedAlloc(static_cast<size_t>(record.byteLength)));
                if (!block) {
                    ok = false;
                    break;
                }
                std::memcpy(block, record.elements, static_cast<size_t>(record.byteLength));
            }
            record.elements = block;
            records.push_back(record);
            keys.push_back(list.KeyAt(i));
        }
        list.Unlock();
        return ok;
    }

    void ReverseAll() {
        for (ContourRecord& record : records) {
            uint8_t* old = record.elements;
            if (CNCVector::ReverseChain(record)) TrackedFree(&old);
        }
    }

    std::vector<ContourRecord> records;
    std::vector<uint64_t> keys;
};

int32_t SwappedDirection(int32_t direction) {
    return direction == 2 ? 1 : 2;
}

// The order items of the contours that pass the filter: start of the first
// element, and the end where the tool stops (the start again for closed
// contours).  `indices` maps items back to records.
template <typename Filter>
std::vector<OrderItem> ContourItems(const std::vector<ContourRecord>& records, Filter filter,
                                    std::vector<int>& indices) {
    std::vector<OrderItem> items;
    indices.clear();
    for (size_t i = 0; i < records.size(); ++i) {
        const ContourRecord& record = records[i];
        OrderItem item{};
        if (!filter(record) || !CNCVector::GetFirstElementStart(record, &item.startX, &item.startY)) continue;
        item.endX = item.startX;
        item.endY = item.startY;
        if (!record.closed && !CNCVector::GetLastElementEnd(record, &item.endX, &item.endY)) continue;
        items.push_back(item);
        indices.push_back(static_cast<int>(i));
    }
    return items;
}

// Writes the filtered contours in nearest-next order from *fromX, *fromY,
// which end at the last contour's end; the count written.
template <typename Filter>
int WriteOrdered(CNCVector& layer, const std::vector<ContourRecord>& records, Filter filter, double feed, double plunge,
                 double* fromX, double* fromY) {
    std::vector<int> indices;
    std::vector<OrderItem> items = ContourItems(records, filter, indices);
    int written = 0;
    for (int k : NearestNextOrder(items, *fromX, *fromY)) {
        if (layer.WriteContour(records[static_cast<size_t>(indices[static_cast<size_t>(k)])], feed, plunge)) ++written;
        *fromX = items[static_cast<size_t>(k)].endX;
        *fromY = items[static_cast<size_t>(k)].endY;
    }
    return written;
}

// Reverses the copy for climb milling and sets automatic entry points; an
// entry chosen on contours that keep their direction goes to the layer's
// own contours too.
void PrepareDirection(CNCVector& layer, OwnedContours& copy, int32_t direction) {
    bool reversed = direction == 2;
    if (reversed) copy.ReverseAll();
    if (!WriterGlobals.Programs.AutoEntryPoints) return;
    for (size_t i = copy.records.size(); i-- > 0;) {
        ContourRecord& record = copy.records[i];
        if (!layer.AutoEntryPoints(record) || reversed) continue;
        Tarray& list = *layer.ContourList;
        list.Lock();
        ContourRecord own{};
        if (list.Get(&own, copy.keys[i]) && own.elements && own.byteLength == record.byteLength) {
            std::memcpy(own.elements, record.elements, static_cast<size_t>(record.byteLength));
            own.lastElementOffset = record.lastElementOffset;
            list.Put(&own, copy.keys[i]);
        }
        list.Unlock();
    }
}

void AssertNoJobRuns(const CNCVector& layer) {
    assert(layer.RunningJobs.load() == 0 && "a program is written while a job of its layer runs");
    (void)layer;
}

bool RuboutToolRates(int32_t toolIndex, double* feed, double* plunge) {
    ToolRecord tool{};
    int32_t holder = 0;
    *feed = *plunge = 0;
    if (toolIndex < 0 || toolIndex > 0xFFFF || !GetToolByKey(kToolKeyRubout | toolIndex, tool, holder)) return false;
    *feed = tool.FeedRate;
    *plunge = tool.PlungeRate;
    return true;
}

// The polylines of a locked list that have points, with their first and
// last points moved by (dx, dy) as order items.
std::vector<OrderItem> PolylineItems(Tarray& list, double dx, double dy, std::vector<PolylineContour>& records) {
    std::vector<OrderItem> items;
    for (int i = 0; i < list.Count(); ++i) {
        PolylineContour record{};
        if (!list.GetAt(i, &record) || record.pointCount < 1 || !record.points) continue;
        const double* p = record.points;
        int last = 2 * (record.pointCount - 1);
        items.push_back({p[0] + dx, p[1] + dy, p[last] + dx, p[last + 1] + dy});
        records.push_back(record);
    }
    return items;
}

}  // namespace

bool CNCVector::WriteIsolationGCode(bool mirror, int32_t programIndex, int32_t toolIndex, CNCVector* forcedSource) {
    AssertNoJobRuns(*this);
    if (!ContourList) return false;
    BottomSide = mirror;
    OwnedContours copy;
    if (!copy.CopyFrom(*ContourList)) return false;
    int32_t direction = WriterGlobals.Programs.CuttingDirection;
    if (WriterGlobals.StencilSide != 0) direction = SwappedDirection(direction);
    if (SideSwapped) direction = SwappedDirection(direction);
    PrepareDirection(*this, copy, direction);
    WriteToolHeader(programIndex, toolIndex);

    JobToolSettings& job = GetToolStores().job;
    double feed = 0, plunge = 0;
    if (WriterGlobals.StencilSide != 0) {
        feed = job.tools.singleTool.FeedRate;
        plunge = job.tools.singleTool.PlungeRate;
    } else if (toolIndex >= 0 && toolIndex <= 7) {
        feed = job.slots.tool[toolIndex].FeedRate;
        plunge = job.slots.tool[toolIndex].PlungeRate;
    } else {
        LoggedBeep(0);
    }
    feed = FeedRateOrDefault(feed);
    plunge = PlungeRateOrDefault(plunge);

    bool mechanical = ScaleMode == 1;
    double x = 0, y = 0;
    int count = WriteOrdered(
        *this, copy.records,
        [&](const ContourRecord& record) { return !mechanical || record.state.toolCode == toolIndex; }, feed, plunge,
        &x, &y);
    const ProgramSettings& settings = WriterGlobals.Programs;
    if (settings.ForcedInsulation && forcedSource && toolIndex == 0 &&
        WriteForcedInsulation(forcedSource, mirror, programIndex + 1))
        ++count;
    if (settings.InsulationProblemDetector && IpdContours && WriteIpdBlock(mirror, programIndex, toolIndex)) ++count;
    return count != 0;
}

bool CNCVector::WriteCutGCode(bool mirror, int32_t programIndex, int32_t toolSelector) {
    AssertNoJobRuns(*this);
    if (!ContourList) return false;
    BottomSide = mirror;
    OwnedContours copy;
    if (!copy.CopyFrom(*ContourList)) return false;
    int32_t direction = WriterGlobals.Programs.CuttingDirection;
    if (SideSwapped) direction = SwappedDirection(direction);
    PrepareDirection(*this, copy, direction);
    WriteToolHeader(programIndex, toolSelector);
    const ToolRecord& cutTool = GetToolStores().job.tools.cutTool;
    double plunge = PlungeRateOrDefault(cutTool.PlungeRate);
    double feed = FeedRateOrDefault(cutTool.FeedRate);

    int32_t highest = 0;
    for (const ContourRecord& record : copy.records)
        if (record.state.nestingDepth > highest) highest = record.state.nestingDepth;
    bool mechanical = ScaleMode == 1;
    double x = 0, y = 0;
    int count = 0;
    // Inner cut-outs before the outline that holds them.
    for (int32_t level = highest; level >= 0; --level) {
        count += WriteOrdered(
            *this, copy.records,
            [&](const ContourRecord& record) {
                return record.state.nestingDepth == level && (!mechanical || record.state.toolCode == 9);
            },
            feed, plunge, &x, &y);
    }
    return count != 0;
}

bool CNCVector::WriteIpdBlock(bool side, int32_t, int32_t slot) {
    AssertNoJobRuns(*this);
    if (!IpdContours) return false;
    BottomSide = side;
    OwnedContours copy;
    if (!copy.CopyFrom(*IpdContours)) return false;
    // Every slot's IPD block is cut with slot 0's rates (the stencil tool's
    // in a stencil program).
    JobToolSettings& job = GetToolStores().job;
    const ToolRecord& tool = WriterGlobals.StencilSide != 0 ? job.tools.singleTool : job.slots.tool[0];
    double feed = FeedRateOrDefault(tool.FeedRate);
    double plunge = PlungeRateOrDefault(tool.PlungeRate);
    if (copy.records.empty()) return false;
    GcodeBufferPrintf("( T%i IPD - Begin )\r\n", slot);
    bool mechanical = ScaleMode == 1;
    double x = 0, y = 0;
    int count = WriteOrdered(
        *this, copy.records, [&](const ContourRecord& record) { return !mechanical || record.state.toolCode == 0; },
        feed, plunge, &x, &y);
    GcodeBufferPrintf("( T%i IPD - End )\r\n", slot);
    return count != 0;
}

int32_t CNCVector::WriteRuboutGCode(Tarray* paths, bool mirror, double offsetY, double offsetX, int32_t toolIndex,
                                    int32_t) {
    AssertNoJobRuns(*this);
    if (!paths) return 0;
    RuboutOffsetX = offsetX;
    RuboutOffsetY = offsetY;
    BottomSide = mirror;
    WriteRuboutHeader(false, toolIndex);
    double feed = 0, plunge = 0;
    RuboutToolRates(toolIndex, &feed, &plunge);
    paths->Lock();
    std::vector<PolylineContour> records;
    std::vector<OrderItem> items = PolylineItems(*paths, 0, 0, records);
    for (int k : NearestNextOrder(items, 0, 0)) WriteRuboutPathWindowed(records[static_cast<size_t>(k)], feed, plunge);
    paths->Unlock();
    return 1;
}
