#pragma once
// Image files of the bitmap import and the printing code: recognising a
// file by its signature, loading and saving through UTF-8-named streams,
// turning a JPEG into a BMP, drawing a text into a 1-bit image with the
// built-in 8 x 16 font, and the one-pixel erosion of a 1-bit image.  1-bit
// rows are most significant bit first.

#include <QImage>

enum ImageKind { kImageUnknown = 0, kImageBmp = 1, kImageJpeg = 2, kImageGif = 3, kImagePng = 4 };

// By signature; files that cannot be read or have 31 bytes or fewer are
// unknown.  A BMP's header must state the file's own size.
int DetectImageKind(const char* path);

// Saves through a whole-file replace (the format from the extension, else
// BMP); false when the image cannot be encoded or written.
bool SaveGraphicToFile(const QImage& image, const char* path);
// Loads through a read stream; raises EConvertError when the file cannot be
// opened, a null image when it does not decode.
QImage LoadGraphicFromFile(const char* path);
QImage LoadJpegFromFile(const char* path);

// The target exists afterwards.
bool JpegToBmp(const char* source, const char* target);
// A BMP is used as it is (out = source); a JPEG becomes a BMP of the same
// base name in the work folder; every other kind fails.
bool ConvertImageToBmp(const char* source, char* out, int outSize);

// The text's lines, 8 x 16 pixels a character, in a top-down 1-bit image
// (index 1, white, is ink) 8 x longest line wide and 16 x lines + 4 high,
// two rows above each line's glyphs; null for a text without lines.
QImage RenderTextBitmap(const char* text);

// Keeps a set pixel only when its four neighbours were set (every pixel is
// tested against the raster as it was); the two outermost rows and columns
// stay as they are.  Works on 64-bit words.  False for null bits or when no
// room for three rows can be had.
bool ErodeMonoBitmap(int width, int height, int stride, unsigned char* bits);
