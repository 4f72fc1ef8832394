#pragma once
// A two-dimensional code symbol (DataMatrix through libdmtx, QR through
// qrcodegen) as a grid of modules, and its writers: a Gerber RS-274X layer
// (every selected module a zero-length draw of one aperture at its centre)
// and an Excellon drill file (a hole at every selected module).  The symbol
// is centred on the origin, top row first, as it is read; no quiet zone.

#include <cstdint>

class TClassDataMatrixQR {
public:
    static constexpr int kGridModules = 32768;
    static constexpr int kTextLength = 1498;  // characters kept of a text

    TClassDataMatrixQR();

    // Encodes the 8-bit text (at most kTextLength characters; null counts
    // as empty) as a QR symbol: level LOW, versions 1 to 40, mask chosen,
    // error correction boosted.  True when a symbol was made; else every
    // count is 0.
    bool EncodeQr(const char* text);
    // Encodes the text as a DataMatrix symbol of libdmtx's size index
    // (0..29, or its automatic choices) and scheme (0 ASCII ... 5 Base 256).
    bool EncodeDataMatrix(const char* text, int sizeIndex, int scheme);

    // The selected modules (dark ones when positive, light ones otherwise)
    // written whole to the path; false, writing nothing, when no module is
    // selected or the file cannot be written.
    bool WriteGerber(const char* path, bool positive, bool rectangular, double pitch) const;
    bool WriteExcellon(const char* path, bool positive, double holeDiameter, double pitch) const;

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    int ModuleCount() const { return count_; }
    bool Dark(int row, int column) const { return grid_[row * columns_ + column] != 0; }
    const char* Text() const { return text_; }

private:
    void Clear();
    void TakeText(const char* text);

    uint8_t grid_[kGridModules];
    int32_t rows_;
    int32_t columns_;
    int32_t count_;
    int32_t sizeRequest_;
    int32_t scheme_;
    char text_[1500];
};
