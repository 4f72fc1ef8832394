/*
 * Turns a text into a grid of dark and light modules with qrcodegen or libdmtx, then writes the
 * dark or the light ones as Gerber draws or drill holes. Both encoders first store a bounded copy
 * of the text and zero the counts, and set the counts again only once a symbol is in the grid.
 * After a failed encoding the writers therefore find no module and return false. Both writers
 * place modules through the same centring functions, so a layer and a drill file made with one
 * pitch line up.
 */
#include "app/writers/DataMatrixQr.h"

#include <dmtx.h>
#include <qrcodegen/qrcodegen.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/FileHandles.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/GcodeNumbers.h"

TClassDataMatrixQR::TClassDataMatrixQR() {
    // Works only while the class holds nothing but integers and arrays of them; a std::string
    // member or a virtual function would be corrupted by it.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void TClassDataMatrixQR::Clear() {
    // The grid keeps its old modules; zero counts are what make the symbol empty.
    rows_ = columns_ = count_ = 0;
}

void TClassDataMatrixQR::TakeText(const char* text) {
    // At most 1498 characters are kept, so the terminator lands at index 1498 at the latest,
    // inside the 1500 bytes of text_.
    const size_t length = text ? strnlen(text, kTextLength) : 0;
    if (length) std::memcpy(text_, text, length);
    text_[length] = 0;
}

bool TClassDataMatrixQR::EncodeQr(const char* text) {
    TakeText(text);
    Clear();
    std::vector<uint8_t> code(qrcodegen_BUFFER_LEN_MAX), work(qrcodegen_BUFFER_LEN_MAX);
    if (!qrcodegen_encodeText(text_, work.data(), code.data(), qrcodegen_Ecc_LOW, qrcodegen_VERSION_MIN,
                              qrcodegen_VERSION_MAX, qrcodegen_Mask_AUTO, true))
        return false;
    const int size = qrcodegen_getSize(code.data());
    // The largest QR version has 177 modules a side, and 177 x 177 = 31,329 fits the 32,768 cells.
    if (size * size > kGridModules) return false;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) grid_[y * size + x] = qrcodegen_getModule(code.data(), x, y) ? 1 : 0;
    rows_ = columns_ = size;
    count_ = size * size;
    return true;
}

bool TClassDataMatrixQR::EncodeDataMatrix(const char* text, int sizeIndex, int scheme) {
    TakeText(text);
    sizeRequest_ = sizeIndex;
    scheme_ = scheme;
    Clear();
    DmtxEncode* encoder = dmtxEncodeCreate();
    if (!encoder) return false;
    // No margin and one pixel per module make pixel k of the image exactly cell k of the grid.
    dmtxEncodeSetProp(encoder, DmtxPropMarginSize, 0);
    dmtxEncodeSetProp(encoder, DmtxPropModuleSize, 1);
    dmtxEncodeSetProp(encoder, DmtxPropScheme, scheme);
    dmtxEncodeSetProp(encoder, DmtxPropSizeRequest, sizeIndex);
    const int length = static_cast<int>(std::strlen(text_));
    if (dmtxEncodeDataMatrix(encoder, length, reinterpret_cast<unsigned char*>(text_)) == DmtxPass && encoder->image &&
        encoder->image->pxl) {
        const int width = dmtxImageGetProp(encoder->image, DmtxPropWidth);
        const int height = dmtxImageGetProp(encoder->image, DmtxPropHeight);
        const int bytesPerPixel = dmtxImageGetProp(encoder->image, DmtxPropBytesPerPixel);
        if (width > 0 && height > 0 && bytesPerPixel > 0 && width * height <= kGridModules) {
            const unsigned char* pixels = encoder->image->pxl;
            // The first byte of a pixel decides: 0 is black and counts as dark.
            for (int k = 0; k < width * height; ++k) grid_[k] = pixels[k * bytesPerPixel] == 0 ? 1 : 0;
            rows_ = height;
            columns_ = width;
            count_ = width * height;
        }
    }
    // Reached after a failed encoding too; the pixels belong to the encoder, so they are copied
    // before this.
    dmtxEncodeDestroy(&encoder);
    return count_ > 0;
}

namespace {

// The centre of module (r, c) in pitches from the symbol's centre.
double CentreX(int c, int columns) {
    // With 21 columns the centres run from -10 to 10, with 10 columns from -4.5 to 4.5; dividing
    // by 2.0 keeps the half.
    return c - (columns - 1) / 2.0;
}
double CentreY(int r, int rows) {
    // Row 0 gets the largest value, since Y points up while rows count downwards.
    return (rows - 1) / 2.0 - r;
}

}  // namespace

bool TClassDataMatrixQR::WriteGerber(const char* path, bool positive, bool rectangular, double pitch) const {
    std::string text = "G04 Mivra RS274X GERBER FILE DataMatrix and QR code*\r\n%FSLAX66Y66*%\r\n%MOIN*%\r\n";
    // Dark squares overlap their neighbours by a millionth of an inch so that no hairline stays
    // between them; light ones fall short by as much. A pitch of 0.01 gives 0.010001 or 0.009999.
    const double size = positive ? pitch + 0.000001 : pitch - 0.000001;
    text += rectangular ? "%ADD10R," : "%ADD10C,";
    AppendFixed(text, size, 6);
    if (rectangular) {
        text += ',';
        AppendFixed(text, size, 6);
    }
    text += "*%\r\nG54D10*\r\nG75*\r\n";
    int written = 0;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            if (Dark(r, c) != positive) continue;
            // The header declares inches with six decimals, so coordinates are whole millionths;
            // floor with 0.5 rounds alike on both sides of the origin, where a bare cast would cut
            // towards zero.
            const int64_t x = static_cast<int64_t>(std::floor(CentreX(c, columns_) * pitch * 1000000 + 0.5));
            const int64_t y = static_cast<int64_t>(std::floor(CentreY(r, rows_) * pitch * 1000000 + 0.5));
            for (const char* code : {"D02*\r\n", "D01*\r\n"}) {
                text += "G01X";
                AppendInteger(text, x);
                text += 'Y';
                AppendInteger(text, y);
                text += code;
            }
            ++written;
        }
    text += "M00*\r\n";
    return written > 0 && WriteWholeFile(path, text.data(), static_cast<int>(text.size()));
}

bool TClassDataMatrixQR::WriteExcellon(const char* path, bool positive, double holeDiameter, double pitch) const {
    // The one tool is defined where the body starts, which selects it.
    constexpr ExcellonTextForm kCodeForm{"\r\n", true, true, 6, {5}};
    std::string text;
    ExcellonLines lines(text, kCodeForm);
    lines.Header({"INCH"});
    lines.EndHeader();
    lines.DefineTool(1, holeDiameter);
    int written = 0;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            if (Dark(r, c) != positive) continue;
            lines.Hole(CentreX(c, columns_) * pitch, CentreY(r, rows_) * pitch);
            ++written;
        }
    lines.End();
    // The text is built in memory first, so the path is not touched when no module was selected.
    return written > 0 && WriteWholeFile(path, text.data(), static_cast<int>(text.size()));
}
