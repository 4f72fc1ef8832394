/*
 * Recognises, loads, saves and converts image files, and builds and thins 1-bit rasters.
 * ConvertImageToBmp goes by the kind DetectImageKind finds: a BMP's path is passed through, while
 * a JPEG goes to JpegToBmp, which decodes it and saves it again under a temporary name.
 * RenderTextBitmap and ErodeMonoBitmap stand apart from the files and work on packed rows, whose
 * stride is in bytes.
 */
#include "app/core/ImageFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "app/core/FileHandles.h"
#include "app/core/FileSystem.h"
#include "app/core/RasterRoutines.h"
#include "app/core/TextFiles.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8FileStream.h"
#include "app/core/WorkFolder.h"

namespace {

// 256 glyphs of 16 rows each, one byte a row from the top, bit 7 leftmost.
constexpr int kGlyphRows = 16;
const unsigned char kBuiltinFont8x16[256 * kGlyphRows] = {
#include "app/core/BuiltinFont8x16.inc"
};

// The top byte is widened to unsigned before the shift, as a value from 0x80 up would otherwise
// reach the sign bit of int.
uint32_t ReadLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The last dot of the whole path counts, so one in a folder name gives an extension such as
// "D/PLAN", which falls to BMP like any other unknown one.
const char* FormatForPath(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return "BMP";
    QByteArray extension = QByteArray(dot + 1).toUpper();
    if (extension == "JPG" || extension == "JPEG") return "JPG";
    if (extension == "PNG") return "PNG";
    return "BMP";
}

}  // namespace

int DetectImageKind(const char* path) {
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(path, &block, &size)) return kImageUnknown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    int kind = kImageUnknown;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Tested first, because the signature tests below read up to 8 bytes without looking at the
    // size again.
    if (size <= 31) {
        kind = kImageUnknown;
    } else if (bytes[0] == 'B' && bytes[1] == 'M' && ReadLe32(bytes + 2) == static_cast<uint32_t>(size)) {
        kind = kImageBmp;
    } else if (std::memcmp(bytes, kPng, sizeof kPng) == 0) {
        kind = kImagePng;
    } else if (std::memcmp(bytes, "GIF", 3) == 0) {
        kind = kImageGif;
    } else if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        kind = kImageJpeg;
    }
    TrackedFree(&block);
    return kind;
}

// Encodes into memory first, so an image that cannot be encoded leaves the target file untouched.
bool SaveGraphicToFile(const QImage& image, const char* path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, FormatForPath(path))) return false;
    return WriteWholeFile(path, bytes.constData(), static_cast<int>(bytes.size()));
}

QImage LoadGraphicFromFile(const char* path) {
    TUTF8FileStream stream(path, kUtf8StreamRead);
    QImage image;
    image.load(stream.Stream(), nullptr);
    return image;
}

QImage LoadJpegFromFile(const char* path) {
    TUTF8FileStream stream(path, kUtf8StreamRead);
    QImage image;
    image.load(stream.Stream(), "JPG");
    return image;
}

bool JpegToBmp(const char* source, const char* target) {
    try {
        QImage image = LoadJpegFromFile(source);
        if (!image.isNull()) SaveGraphicToFile(image, target);
    } catch (const std::exception&) {
        return false;
    }
    return PathExists(target);
}

bool ConvertImageToBmp(const char* source, char* out, int outSize) {
    switch (DetectImageKind(source)) {
        case kImageBmp:
            // The terminator needs room too: a path of 259 bytes fits only from outSize 260.
            if (static_cast<int>(std::strlen(source)) >= outSize) return false;
            std::memmove(out, source, std::strlen(source) + 1);
            return true;
        case kImageJpeg:
            // The name must be made first, since JpegToBmp reads its target from out.
            return MakeTempFileNameWithExt(out, outSize, source, ".bmp") && JpegToBmp(source, out);
        default:
            return false;
    }
}

QImage RenderTextBitmap(const char* text) {
    if (!text) return {};
    const std::vector<std::string> lines = SplitTextLines(text, std::strlen(text));
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    if (lines.empty() || longest == 0 || longest > 0x10000000 / 8) return {};
    // A character is one byte wide and rows are padded to 4 bytes: 5 characters give a stride of
    // 8.
    const int stride = static_cast<int>((longest + 3) / 4 * 4);
    // Two blank rows at the top and two at the bottom: two lines take rows 2 to 17 and 18 to 33 of
    // 36.
    const int height = 16 * static_cast<int>(lines.size()) + 4;
    std::vector<unsigned char> bits(static_cast<size_t>(stride) * height, 0);
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t k = 0; k < lines[i].size(); ++k) {
            // Without the cast, a character from 128 up could be negative where char is signed and
            // index before the table. 'A' (65) starts at byte 1040.
            const unsigned char* glyph = kBuiltinFont8x16 + static_cast<unsigned char>(lines[i][k]) * kGlyphRows;
            for (int row = 0; row < 16; ++row) bits[(16 * i + 2 + row) * stride + k] = glyph[row];
        }
    return CreateMonoDibSection(static_cast<int>(8 * longest), height, bits.data(), static_cast<int>(bits.size()),
                                stride);
}

namespace {

// A row of a 1-bit raster as 64-bit words, pixel 0 at the top bit of word
// 0, padded with blank pixels.
void LoadRowWords(const unsigned char* row, int stride, uint64_t* words, size_t count) {
    // The stride need not be a multiple of 8: 12 bytes fill one and a half words, and the rest
    // must read as blank.
    std::memset(words, 0, count * sizeof(uint64_t));
    std::memcpy(words, row, static_cast<size_t>(stride));
    // A little-endian load puts the first byte lowest; swapped, neighbouring pixels are
    // neighbouring bits across the whole word, which the shifts in ErodeMonoBitmap rely on.
    for (size_t i = 0; i < count; ++i) words[i] = __builtin_bswap64(words[i]);
}

}  // namespace

// Works in place, so it keeps copies of three rows: the row above has already been overwritten
// when the next one is tested. The stride must cover width pixels, as the mask is sized from it.
bool ErodeMonoBitmap(int width, int height, int stride, unsigned char* bits) {
    if (!bits || width <= 0 || height <= 0 || stride <= 0) return false;
    if (width < 5 || height < 5) return true;  // no pixel lies 2 pixels inside every border
    const size_t count = (static_cast<size_t>(stride) + 7) / 8;
    // The rows above, at and below the row being thinned, as they were before,
    // and the columns that may change (2 .. width - 3).
    std::vector<uint64_t> rows, mask;
    try {
        rows.resize(4 * count);
        mask.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Pixel x is bit 63 - x % 64 of word x / 64: with width 70 the last column that may change,
    // 67, is bit 60 of word 1.
    for (int x = 2; x <= width - 3; ++x) mask[x / 64] |= uint64_t{1} << (63 - x % 64);
    uint64_t* up = rows.data();
    uint64_t* at = up + count;
    uint64_t* down = at + count;
    uint64_t* out = down + count;
    auto row = [&](int y) { return bits + static_cast<size_t>(y) * stride; };
    LoadRowWords(row(1), stride, up, count);
    LoadRowWords(row(2), stride, at, count);
    for (int y = 2; y <= height - 3; ++y) {
        LoadRowWords(row(y + 1), stride, down, count);
        for (size_t i = 0; i < count; ++i) {
            const uint64_t c = at[i];
            // Shifting right lays pixel x - 1 over pixel x; the top bit comes from the last pixel
            // of the word before. The next line does the same for x + 1.
            const uint64_t left = (c >> 1) | (i > 0 ? at[i - 1] << 63 : 0);
            const uint64_t right = (c << 1) | (i + 1 < count ? at[i + 1] >> 63 : 0);
            const uint64_t kept = c & left & right & up[i] & down[i];
            out[i] = __builtin_bswap64((c & ~mask[i]) | (kept & mask[i]));
        }
        std::memcpy(row(y), out, static_cast<size_t>(stride));
        // Moves the window down one row without copying: at becomes up, down becomes at, and the
        // old up buffer is free for the next load.
        std::swap(up, at);
        std::swap(at, down);
    }
    return true;
}
