/*
 * Turns a picture file into a one-bit black and white BMP. PreparePictureForImport drives the
 * steps: the source is drawn with a white border into a 24-bit scratch BMP, loaded again, reduced
 * by brightness to two colours, written to the result file and read back. Each load goes through
 * LoadPictureChecked, which has ReadPictureSize judge the dimensions before decoding. Failures
 * come back as a false or null result, with a message where the function has an error argument.
 */
#include "app/importers/BitmapPicture.h"

#include <QImageReader>
#include <QPainter>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/core/EConvertError.h"
#include "app/core/FileHandles.h"
#include "app/core/ImageFiles.h"
#include "app/core/Utf8FileStream.h"

namespace {

// Low byte first, as BMP needs on any machine: 3780 (0x0EC4) with 4 bytes gives C4 0E 00 00.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The weights add up to 65536, so the shift by 16 divides by their sum and white stays 255; 0x8000
// rounds to nearest.
int Luma(QRgb pixel) {
    return static_cast<int>((qRed(pixel) * 19595u + qGreen(pixel) * 38470u + qBlue(pixel) * 7471u + 0x8000u) >> 16);
}

}  // namespace

bool ReadPictureSize(const std::string& path, int& width, int& height, std::string& error) {
    width = height = 0;
    try {
        TUTF8FileStream stream(path.c_str(), kUtf8StreamRead);
        QImageReader reader(stream.Stream());
        const QSize size = reader.size();
        if (!size.isValid() || size.width() <= 0 || size.height() <= 0) {
            error = "The picture cannot be read: " + path;
            return false;
        }
        width = size.width();
        height = size.height();
    } catch (const EConvertError&) {
        error = "The picture cannot be opened: " + path;
        return false;
    }
    // Computed in long long, so neither the border nor the product can overflow. 8192 x 8192
    // becomes 8196 x 8196, or 268,697,664 bytes at 4 a pixel, just over the limit of 268,435,456,
    // and is refused.
    const long long bordered[2] = {width + 2LL * kPictureBorder, height + 2LL * kPictureBorder};
    if (bordered[0] > kLargestPictureSide || bordered[1] > kLargestPictureSide ||
        bordered[0] * bordered[1] * 4 > kPictureByteLimit) {
        error = "The picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                " pixels): " + path;
        return false;
    }
    return true;
}

QImage LoadPictureChecked(const std::string& path, std::string& error) {
    int width = 0, height = 0;
    if (!ReadPictureSize(path, width, height, error)) return {};
    QImage image;
    try {
        image = LoadGraphicFromFile(path.c_str());
    } catch (const EConvertError&) {
        image = QImage();
    }
    // The limits were tested on the header's figures, so a decoded image of another size is
    // refused as well.
    if (image.isNull() || image.width() != width || image.height() != height) {
        error = "The picture cannot be read: " + path;
        return {};
    }
    // Transparent parts count as the white ground.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

bool RasterizeToBitmapFile(const std::string& source, const std::string& scratch, std::string& error) {
    const QImage picture = LoadPictureChecked(source, error);
    if (picture.isNull()) return false;
    QImage bordered(picture.width() + 2 * kPictureBorder, picture.height() + 2 * kPictureBorder, QImage::Format_RGB32);
    bordered.fill(Qt::white);
    QPainter painter(&bordered);
    painter.drawImage(kPictureBorder, kPictureBorder, picture);
    painter.end();
    QImage rgb = bordered.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> out;
    // A 24-bit BMP of our own, so its depth does not depend on the toolkit.
    const int w = rgb.width(), h = rgb.height();
    // Rows are rounded up to a multiple of 4 bytes: 105 pixels take 315 bytes and get a stride of
    // 316.
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t dataBytes = static_cast<uint32_t>(stride) * static_cast<uint32_t>(h);
    out.reserve(54 + dataBytes);
    out.push_back('B'), out.push_back('M');
    PutLe(out, 54 + dataBytes, 4), PutLe(out, 0, 4), PutLe(out, 54, 4);
    PutLe(out, 40, 4), PutLe(out, static_cast<uint32_t>(w), 4), PutLe(out, static_cast<uint32_t>(h), 4);
    PutLe(out, 1, 2), PutLe(out, 24, 2), PutLe(out, 0, 4), PutLe(out, dataBytes, 4);
    PutLe(out, 3780, 4), PutLe(out, 3780, 4), PutLe(out, 0, 4), PutLe(out, 0, 4);
    // A positive height in the header means the bottom row comes first. RGB888 holds red first,
    // BMP blue first, hence the order 2, 1, 0.
    for (int y = h - 1; y >= 0; --y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x) out.push_back(line[3 * x + 2]), out.push_back(line[3 * x + 1]), out.push_back(line[3 * x]);
        for (int pad = w * 3; pad < stride; ++pad) out.push_back(0);
    }
    if (!WriteWholeFile(scratch.c_str(), out.data(), static_cast<int>(out.size()))) {
        error = "The picture cannot be written: " + scratch;
        return false;
    }
    return true;
}

QImage MakeMonochrome(const QImage& image) {
    if (image.isNull()) return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage mono(rgb.size(), QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // For a Format_Mono image setPixel takes the palette index, not a colour. Luma 127 gives
        // index 0, black; 128 gives 1, white.
        for (int x = 0; x < rgb.width(); ++x) mono.setPixel(x, y, Luma(line[x]) < 128 ? 0 : 1);
    }
    return mono;
}

bool WriteMonoBmp(const QImage& mono, const std::string& path) {
    // Format_MonoLSB is refused too, since its bits run the other way round from those of a BMP.
    if (mono.isNull() || mono.format() != QImage::Format_Mono) return false;
    const int w = mono.width(), h = mono.height();
    const int stride = ((w + 31) / 32) * 4;
    const uint32_t dataBytes = static_cast<uint32_t>(stride) * static_cast<uint32_t>(h);
    const uint32_t offset = 14 + 40 + 8;
    std::vector<uint8_t> out;
    out.reserve(offset + dataBytes);
    out.push_back('B'), out.push_back('M');
    PutLe(out, offset + dataBytes, 4), PutLe(out, 0, 4), PutLe(out, offset, 4);
    PutLe(out, 40, 4), PutLe(out, static_cast<uint32_t>(w), 4), PutLe(out, static_cast<uint32_t>(h), 4);
    PutLe(out, 1, 2), PutLe(out, 1, 2), PutLe(out, 0, 4), PutLe(out, dataBytes, 4);
    PutLe(out, 3780, 4), PutLe(out, 3780, 4), PutLe(out, 2, 4), PutLe(out, 2, 4);
    // Palette: index 0 black, 1 white (blue, green, red, reserved).
    for (uint8_t c : {0, 0, 0, 0, 255, 255, 255, 0}) out.push_back(c);
    const QRgb zero = mono.color(0);
    // The file's palette is fixed to black first, so an image whose index 0 is light has its bits
    // inverted to look the same.
    const bool swap = qGray(zero) > 127;  // a table with white first
    for (int y = h - 1; y >= 0; --y) {
        const uchar* line = mono.constScanLine(y);
        const int bytes = (w + 7) / 8;
        for (int i = 0; i < bytes; ++i) {
            uint8_t b = swap ? static_cast<uint8_t>(~line[i]) : line[i];
            // Clears the bits past the last pixel, which the inversion may have set: at a width of
            // 10 the mask is 0xC0 and keeps two bits.
            if (i == bytes - 1 && (w % 8)) b &= static_cast<uint8_t>(0xFF << (8 - w % 8));
            out.push_back(b);
        }
        for (int pad = bytes; pad < stride; ++pad) out.push_back(0);
    }
    return WriteWholeFile(path.c_str(), out.data(), static_cast<int>(out.size()));
}

PreparedPicture PreparePictureForImport(const std::string& source, const std::string& scratch,
                                        const std::string& result) {
    PreparedPicture prepared;
    std::string error;
    const bool rasterized = RasterizeToBitmapFile(source, scratch, error);
    // When the scratch file could not be made, the source itself is loaded, without the white
    // border. If that fails too, its message replaces the earlier one.
    QImage picture = LoadPictureChecked(rasterized ? scratch : source, error);
    if (picture.isNull()) {
        prepared.error = error;
        return prepared;
    }
    const QImage mono = MakeMonochrome(picture);
    if (!WriteMonoBmp(mono, result)) {
        prepared.error = "The bitmap cannot be written: " + result;
        return prepared;
    }
    prepared.picture = LoadPictureChecked(result, prepared.error);
    // LoadPictureChecked returns RGB32, so the picture is made one-bit again; with only black and
    // white pixels left, the rule changes none of them.
    if (!prepared.picture.isNull()) prepared.picture = MakeMonochrome(prepared.picture);
    return prepared;
}
