// Construction, destruction, buffers and lists of a vector layer.

#include "app/geometry/CNCVector.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WorkerSlots.h"
#include "app/geometry/PncProgram.h"
#include "app/geometry/VectorLayerHelpers.h"

namespace {

std::atomic<uint64_t> chainCounter{0};

constexpr uint32_t kElementGrowBytes = 133120;
constexpr uint32_t kPointGrowBytes = 32768;
// Contour records freed per worker item.
constexpr size_t kFreedPerItem = 2048;
// The first point buffer is never made larger than this; longer walks grow it.
constexpr int64_t kMaxInitialPointBytes = int64_t{1} << 28;

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string Utf8Prefix(const std::string& text, size_t limit) {
    // The byte at the cut is the first one dropped. While it is a continuation byte the cut would
    // split a character, so it moves back to the lead byte: a limit of 4 on three ASCII letters
    // and a two-byte character keeps the three letters.
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string FileNamePart(const std::string& path) {
    // The colon counts as a separator, so a drive prefix without a slash is cut off too; a path
    // ending in a separator gives an empty name.
    const size_t cut = path.find_last_of("/:\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Deletes the list and, for a record size above 0, makes it anew and empty.
bool RecreateList(Tarray** list, int recordSize) {
    delete *list;
    *list = recordSize > 0 ? new Tarray(recordSize, 1, 5000) : nullptr;
    return true;
}

}  // namespace

uint64_t NextChainCounterKey() {
    // Relaxed order is enough because callers need distinct values only, not an ordering of other
    // memory.
    return chainCounter.fetch_add(1, std::memory_order_relaxed);
}

CNCVector::CNCVector(int mode, std::unique_ptr<Raster1> sourceBitmap, const GerberLayerInfo* gerber, void* ownerData,
                     const char* fileName, const Tarray* vectorInfo, double positionX, double positionY, double originX,
                     double originY)
    : Mode(mode) {
    // Gives the job fields defined values until a tool's computation sets its own.
    SetJobContext(1, 0, 0, nullptr, 0);
    if (fileName) {
        FileName = Utf8Prefix(fileName, kFileNameBytes);
        FileTitle = Utf8Prefix(FileNamePart(FileName), kFileTitleBytes);
    }
    OwnerData = ownerData;
    if (gerber) {
        // Extents come in as dots and are kept in inches, so 2000 dots at 1000 per inch become 2.
        // A resolution of 0 or less would spoil the division, so the defaults stay.
        if (gerber->dotsPerInch > 0) {
            DotsPerInch = gerber->dotsPerInch;
            Extents[0] = gerber->extentX1 / gerber->dotsPerInch;
            Extents[1] = gerber->extentX2 / gerber->dotsPerInch;
            Extents[2] = gerber->extentY1 / gerber->dotsPerInch;
            Extents[3] = gerber->extentY2 / gerber->dotsPerInch;
        }
        RenderOption = gerber->renderOption;
    }
    SourceBitmap = std::move(sourceBitmap);
    PositionX = positionX;
    PositionY = positionY;
    BaseOriginX = OriginX = originX;
    BaseOriginY = OriginY = originY;

    KeySet = new Tarray(0, 1, 100000);
    ChainList = new Tarray(sizeof(ChainRecord), 1, 1000);
    ArrayVectorInfo = Tarray::Clone(vectorInfo);

    // The layer works on a copy, which leaves SourceBitmap unchanged. If memory is refused, the
    // object is still constructed but has no raster.
    if (SourceBitmap && !SourceBitmap->IsNull()) TakeRaster(SourceBitmap->Clone());
}

bool CNCVector::TakeRaster(Raster1 raster) {
    // The order matters: AttachRaster sets the width and height from which AllocPointBuffer works
    // out its size. If either fails, the lines below drop the raster and the buffer together.
    if (!raster.IsNull() && AttachRaster(std::move(raster)) && AllocPointBuffer()) return true;
    RasterBits.Reset();
    TrackedFree(&WalkPointBuffer);
    WalkPointCapacity = 0;
    return false;
}

// The raw lists and tracked blocks are released by hand here. SourceList and OwnerData are
// borrowed and must not be freed.
CNCVector::~CNCVector() {
    delete ArrayVectorInfo;
    FreeContourList();
    FreeIsolationList();
    FreeRuboutList();
    FreeElements();
    SourceBitmap.reset();
    MaskCopy.Reset();
    delete KeySet;
    delete ChainSubList;
    FreeArrayOfArrays(ChainList, true);
    RasterBits.Reset();
    VisitedMask.Reset();
    TrackedFree(&WalkPointBuffer);
    FreeArcList();
    FreeLineList();
}

bool CNCVector::AttachRaster(Raster1 raster) {
    VisitedMask.Reset();
    if (raster.IsNull()) return false;
    // The sizes are read before the raster is moved into RasterBits.
    RasterWidth = raster.Width();
    RasterHeight = raster.Height();
    RasterStride = raster.Stride();
    RasterBytes = raster.ImageBytes();
    RasterBits = std::move(raster);
    // The mask takes the raster's stride as well, so a pixel has the same byte offset in both.
    if (!VisitedMask.Create(RasterWidth, RasterHeight, RasterStride)) {
        OutOfMemory = 1;
        RasterBits.Reset();
        RasterWidth = RasterHeight = RasterStride = RasterBytes = 0;
        return false;
    }
    return true;
}

bool CNCVector::AllocPointBuffer() {
    // Room for four points per pixel of width plus height, computed in 64 bits. A 10000 x 8000
    // raster gets 72,000 points or 576,000 bytes; a 1000 x 800 one would get 7,200 and is raised
    // to 65,536 points, 524,288 bytes.
    int64_t points = 4 * (static_cast<int64_t>(RasterWidth) + RasterHeight);
    if (points < 65533) points = 65536;
    const int64_t bytes = std::min<int64_t>(8 * points, kMaxInitialPointBytes);
    TrackedFree(&WalkPointBuffer);
    // The 16 bytes on top are not counted in WalkPointCapacity, so the block is larger than the
    // capacity says.
    WalkPointBuffer = static_cast<ChainPoint*>(TrackedAlloc(static_cast<int>(bytes + 16)));
    WalkPointCapacity = WalkPointBuffer ? static_cast<uint32_t>(bytes) : 0;
    return ResetPointBuffer();
}

bool CNCVector::ResetPointBuffer() {
    WalkPointBytes = 0;
    WalkPointCount = 0;
    // AllocPointBuffer relies on this check to report its own refused allocation.
    if (!WalkPointBuffer) {
        WalkPointCapacity = 0;
        OutOfMemory = 1;
        return false;
    }
    return true;
}

bool CNCVector::GrowWalkPoints(Walk& walk) {
    // Doubling keeps the number of regrowths small on long walks: 524,288 bytes become 1,081,344.
    // The 64-bit sum cannot wrap before it is compared with INT_MAX.
    const uint64_t capacity = 2 * static_cast<uint64_t>(walk.capacity) + kPointGrowBytes;
    void* grown = capacity + 16 < INT_MAX ? TrackedReserve(walk.points, static_cast<unsigned>(capacity + 16)) : nullptr;
    if (!grown) {
        // The failure is noted on the walk, not in OutOfMemory, since this function is static and
        // has no layer. Taking 8 bytes off undoes the reservation for the point that did not fit,
        // so callers must add it before calling; the points gathered so far stay in the old block.
        walk.refused = true;
        walk.bytes -= 8;
        return false;
    }
    walk.points = static_cast<ChainPoint*>(grown);
    walk.capacity = static_cast<uint32_t>(capacity);
    return true;
}

bool GrowElementBlock(uint8_t*& block, uint32_t& capacity) {
    // Growth is by a fixed step, from 0 to 133,120 to 266,240. Both references are changed only
    // after the reservation succeeds, so a failure leaves the caller's block and capacity usable.
    const uint64_t grownCapacity = static_cast<uint64_t>(capacity) + kElementGrowBytes;
    void* grown =
        grownCapacity + 130 < INT_MAX ? TrackedReserve(block, static_cast<unsigned>(grownCapacity + 130)) : nullptr;
    if (!grown) return false;
    block = static_cast<uint8_t*>(grown);
    capacity = static_cast<uint32_t>(grownCapacity);
    return true;
}

bool CNCVector::GrowElementBuffer() {
    if (GrowElementBlock(ElementBuffer, ElementCapacity)) return true;
    OutOfMemory = 1;
    return false;
}

bool CNCVector::ResetElements() {
    // Starting from 0 makes GrowElementBuffer set the capacity to exactly one step, whatever size
    // was reached before.
    ElementCapacity = 0;
    LastIsLine = 0;
    ClearCounts();
    return GrowElementBuffer();
}

// Keeps the block and its capacity for the next contour, so unlike ResetElements it cannot fail.
void CNCVector::ClearElements() {
    LastIsLine = 0;
    ClearCounts();
}

void CNCVector::ClearCounts() {
    LastElementOffset = 0;
    ElementBytesUsed = 0;
    ElementCount = 0;
    RunCount = 0;
}

void CNCVector::FreeElements() {
    TrackedFree(&ElementBuffer);
    ElementCapacity = 0;
    ClearCounts();
}

void CNCVector::FreeChainList() {
    FreeArrayOfArrays(ChainList, false);
}

bool CNCVector::CreateArcList() {
    return RecreateList(&ArcList, sizeof(ArcRecord));
}

void CNCVector::FreeArcList() {
    RecreateList(&ArcList, 0);
}

bool CNCVector::CreateLineList() {
    return RecreateList(&LineList, sizeof(LineRecord));
}

void CNCVector::FreeLineList() {
    RecreateList(&LineList, 0);
}

void CNCVector::FreeContourRecords(Tarray** member) {
    Tarray* list = *member;
    *member = nullptr;
    // The member is already null here, so a second call finds nothing and cannot free the blocks
    // twice.
    if (!list) return;
    list->Lock();
    // The records' blocks are freed in chunks on worker threads: a layer's
    // list holds thousands, and the list is already out of every reader's
    // reach.
    const auto count = static_cast<size_t>(std::max(list->Count(), 0));
    // The division rounds up: 5,000 records make 3 items, the last covering records 4,096 to
    // 4,999, and an empty list makes none. Items cover separate index ranges, so no block is freed
    // by two threads.
    mivra::workers::ParallelFor((count + kFreedPerItem - 1) / kFreedPerItem, [&](size_t c) {
        ContourRecord record;
        for (size_t i = c * kFreedPerItem; i < std::min(count, (c + 1) * kFreedPerItem); ++i)
            if (list->GetAt(static_cast<int>(i), &record)) TrackedFree(&record.elements);
    });
    // The lock belongs to the list, so it is released before the list is deleted.
    list->Unlock();
    delete list;
}

void CNCVector::FreeContourList() {
    FreeContourRecords(&ContourList);
}

void CNCVector::FreeIsolationList() {
    FreeContourRecords(&ContourBackup);
}

void CNCVector::FreeRuboutList() {
    FreeContourRecords(&IpdContours);
}

void CNCVector::SetRelativeOffset(double dx, double dy) {
    PathOffsetX = RelOffsetX = dx;
    PathOffsetY = RelOffsetY = dy;
}

void CNCVector::SetJobContext(uint8_t positive, int jobNumber, uint8_t invert, Tarray* arcSources, double toolWidth) {
    ToolFlag = positive;
    ToolNumber = jobNumber;
    PenOverride = invert;
    ToolWidth = toolWidth - 0.001;
    // Each job number owns a block of 100,000,000 ids, so job 3 has 300,000,000 to 399,999,999 and
    // neighbouring jobs never overlap. The cast comes before the product because 32 bits would
    // overflow from job 22 on.
    ElementIdFirst = static_cast<int64_t>(jobNumber) * 100000000;
    ElementIdLast = ElementIdFirst + 99999999;
    // Only the pointer is kept, so the registry must outlive its use by this layer.
    SourceList = arcSources;
}
