/*
 * Owns the heap block of a 1-bit-per-pixel image laid out in rows of stride_ bytes. Create
 * allocates the block after Reset has dropped the old one, and Clone goes through Create too.
 * Moves and Release hand the pointer on and leave the source empty, so that a block has one owner;
 * after Release that is the caller.
 */
#include "app/geometry/Raster1.h"

#include <climits>
#include <cstring>
#include <utility>

#include "app/core/TrackedHeap.h"

Raster1::~Raster1() {
    Reset();
}

Raster1::Raster1(Raster1&& other) noexcept
    : bits_(std::exchange(other.bits_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

Raster1& Raster1::operator=(Raster1&& other) noexcept {
    // Without this test a self-move would free the block it is about to take.
    if (this != &other) {
        Reset();
        bits_ = std::exchange(other.bits_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
    }
    return *this;
}

bool Raster1::Create(int width, int height, int stride) {
    Reset();
    if (width <= 0 || height <= 0 || stride < 0) return false;
    int64_t rowBytes = (static_cast<int64_t>(width) + 7) / 8;
    // Rows are rounded up to whole 32-bit words: width 33 gives 8 bytes.
    if (stride == 0) stride = static_cast<int>(((static_cast<int64_t>(width) + 31) / 32) * 4);
    if (stride < rowBytes) return false;
    int64_t total = static_cast<int64_t>(stride) * height + kSlackBytes;
    // TrackedAlloc takes an int, so the 64-bit total is checked, with the allocation overhead
    // counted, before it is narrowed.
    if (total > INT_MAX - static_cast<int64_t>(kTrackedOverhead)) return false;
    auto* bits = static_cast<uint8_t*>(TrackedAlloc(static_cast<int>(total)));
    if (!bits) return false;
    std::memset(bits, 0, static_cast<size_t>(total));
    bits_ = bits;
    width_ = width;
    height_ = height;
    stride_ = stride;
    return true;
}

Raster1 Raster1::Clone() const {
    Raster1 copy;
    if (bits_ && copy.Create(width_, height_, stride_))
        std::memcpy(copy.bits_, bits_, static_cast<size_t>(TotalBytes()));
    return copy;
}

void Raster1::Reset() {
    TrackedFree(&bits_);
    width_ = height_ = stride_ = 0;
}

void Raster1::Fill(bool set) {
    if (bits_) std::memset(bits_, set ? 0xFF : 0x00, static_cast<size_t>(ImageBytes()));
}

uint8_t* Raster1::Release() {
    uint8_t* bits = std::exchange(bits_, nullptr);
    width_ = height_ = stride_ = 0;
    return bits;
}
