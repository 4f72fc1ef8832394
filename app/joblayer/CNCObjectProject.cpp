// The job layer's own project records: the raster of an image layer with its
// resolution, and the T1 layer's records (contour states, breakout tabs).

#include <cstdint>

#include "app/core/CNCProjectClass.h"
#include "app/core/TrackedHeap.h"
#include "app/joblayer/CNCObject.h"

namespace {

constexpr uint32_t kRecordType = 0x10000001;
constexpr uint32_t kIdentity = 0x10000003;
constexpr uint32_t kHeight = 0x1000001a;
constexpr uint32_t kWidth = 0x1000001b;
constexpr uint32_t kRowBytes = 0x1000001c;
constexpr uint32_t kRasterScaled = 0x1000001d;
constexpr uint32_t kRasterSize = 0x1000001e;
constexpr uint32_t kRaster = 0x4000000a;
constexpr uint32_t kScaleX = 0x7000000f;
constexpr uint32_t kScaleY = 0x70000010;
constexpr uint32_t kDpiX = 0x70000011;
constexpr uint32_t kDpiY = 0x70000012;
constexpr int32_t kImageLayerRecordType = 4;

// The stored sizes describe the stored raster: positive sizes, rows wide
// enough for the width, and every row inside the bytes that were read.
bool SizesFitRaster(int32_t width, int32_t height, int32_t rowBytes, int rasterBytes) {
    if (width <= 0 || height <= 0 || rowBytes <= 0) return false;
    if (rowBytes < (static_cast<int64_t>(width) + 7) / 8) return false;
    return static_cast<int64_t>(height) * rowBytes <= rasterBytes;
}

}  // namespace

bool CNCObject::SaveToProject(CNCProjectClass& container) {
    CNCVector* t1 = GetToolLayer(0);
    if (!t1) return false;
    if (Kind == LayerKind::kRasterImage && !t1->RasterBits.IsNull()) {
        const Raster1& raster = t1->RasterBits;
        container.AddInt(kRecordType, kImageLayerRecordType);
        container.AddInt(kIdentity, LayerNumber);
        container.AddInt(kHeight, raster.Height());
        container.AddInt(kWidth, raster.Width());
        container.AddInt(kRowBytes, raster.Stride());
        container.AddInt(kRasterSize, raster.ImageBytes());
        container.AddCompressed(kRaster, raster.Bits(), raster.ImageBytes());
        container.AddDouble(kScaleX, t1->RasterScaleX);
        container.AddDouble(kScaleY, t1->RasterScaleY);
        container.AddInt(kRasterScaled, t1->RasterScaled);
        container.AddDouble(kDpiX, t1->RasterScaleBaseX);
        container.AddDouble(kDpiY, t1->RasterScaleBaseY);
    }
    if (IsOutlineKind(Kind)) SaveVectorRecords(container);
    return true;
}

bool CNCObject::LoadFromProject(CNCProjectClass& container, int previewSize) {
    const int32_t height = container.GetInt(kHeight, 0);
    const int32_t width = container.GetInt(kWidth, 0);
    const int32_t rowBytes = container.GetInt(kRowBytes, 0);
    char* bits = nullptr;
    int length = 0;
    if (!container.GetCompressed(kRaster, &bits, &length) || !bits) return false;
    const int32_t rasterScaled = container.GetInt(kRasterScaled, -1);
    const double dpiX = container.GetDouble(kDpiX, 1000.0);
    const double dpiY = container.GetDouble(kDpiY, 1000.0);
    bool result = false;
    if (SizesFitRaster(width, height, rowBytes, length)) {
        SourceKind = rasterScaled;
        const ImageDescription description{width, height, rowBytes, reinterpret_cast<const uint8_t*>(bits), dpiX, dpiY};
        result = LoadImage(SourceName, previewSize, &description, LayerKind::kRasterImage);
        if (result) LoadVectorRecords(container);
    } else {
        LoadFailure = "the stored image of " + SourceName + " does not fit its sizes";
    }
    // LoadImage copies the rows, so the inflated block is not kept.
    TrackedFree(&bits);
    return result;
}

// The T1 layer's contour states and breakout tabs.  Loaded tabs hold their
// points only; the next recalculation cuts them into the contours.
int CNCObject::SaveVectorRecords(CNCProjectClass& container) {
    CNCVector* t1 = GetToolLayer(0);
    if (!t1) return 0;
    t1->SaveContourStates(container);
    return 1;
}

int CNCObject::LoadVectorRecords(CNCProjectClass& container) {
    CNCVector* t1 = GetToolLayer(0);
    if (!t1) return 0;
    t1->LoadContourStates(container);
    return 1;
}
