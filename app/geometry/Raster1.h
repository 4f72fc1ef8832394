#pragma once
// A one-bit raster that owns its pixels.  Row y starts at byte y * Stride();
// pixel x of a row is bit 7 - (x mod 8) of byte x / 8 (most significant bit
// first) and a set bit is a set pixel.  The block always holds kSlackBytes
// more after the last row, so whole-word mask operations that run past the
// end of a row near the bottom stay inside it; TotalBytes() counts them.

#include <cstdint>

class Raster1 {
public:
    static constexpr int kSlackBytes = 64;

    Raster1() = default;
    ~Raster1();
    Raster1(Raster1&& other) noexcept;
    Raster1& operator=(Raster1&& other) noexcept;
    Raster1(const Raster1&) = delete;
    Raster1& operator=(const Raster1&) = delete;

    // A cleared raster of width x height pixels.  A stride of 0 gives rows of
    // whole 32-bit words; a given stride must hold a row.  False, with the
    // raster left empty, for a bad geometry or when memory is refused.
    bool Create(int width, int height, int stride = 0);
    // A copy; empty when memory is refused.
    Raster1 Clone() const;
    void Reset();

    bool IsNull() const { return bits_ == nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    int ImageBytes() const { return stride_ * height_; }
    int TotalBytes() const { return bits_ ? stride_ * height_ + kSlackBytes : 0; }
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }
    uint8_t* Row(int y) { return bits_ + static_cast<int64_t>(y) * stride_; }
    const uint8_t* Row(int y) const { return bits_ + static_cast<int64_t>(y) * stride_; }

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // Pixel access without a range check; the caller keeps (x, y) inside.
    bool Pixel(int x, int y) const { return (Row(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }
    void SetPixel(int x, int y, bool set) {
        uint8_t& byte = Row(y)[x >> 3];
        byte = set ? (byte | (0x80 >> (x & 7))) : (byte & ~(0x80 >> (x & 7)));
    }
    // Every byte of the rows, padding included, to all set or all clear.
    void Fill(bool set);

    // Hands the block (from the tracked heap) to the caller, leaving this
    // raster empty.
    uint8_t* Release();

private:
    uint8_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};
