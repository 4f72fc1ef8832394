#pragma once
// The picture path of the bitmap import: a picture file of any format the
// toolkit reads (WMF and EMF are not read) becomes a one-bit BMP in the
// work folder.  Its size is read before anything is decoded, and a picture
// too large is refused with a message; the picture is drawn on a white
// ground 2 pixels larger on every side, and a pixel is dark when its
// ITU-R 601-2 luma (alpha composited on white) is below 128, without
// dithering.

#include <QImage>
#include <string>

// The largest side of a prepared picture, and the most bytes a decoded
// picture may take (32 bits a pixel).
constexpr int kLargestPictureSide = 65534;
constexpr long long kPictureByteLimit = 256LL * 1024 * 1024;
constexpr int kPictureBorder = 2;

// The picture's pixel size from its header alone; false with a message when
// it cannot be read or is too large once bordered.
bool ReadPictureSize(const std::string& path, int& width, int& height, std::string& error);

// The picture decoded (after the size check), alpha composited on white;
// a null image with a message on failure.
QImage LoadPictureChecked(const std::string& path, std::string& error);

// Draws the picture at (2, 2) on a white ground 4 pixels wider and higher
// and saves it as a BMP (whole-file replace); true when the file exists.
bool RasterizeToBitmapFile(const std::string& source, const std::string& scratch, std::string& error);

// The monochrome rule: luma (R·19595 + G·38470 + B·7471 + 2^15) >> 16 below
// 128 is dark.  The result is Format_Mono with index 0 black, 1 white.
QImage MakeMonochrome(const QImage& image);

// A Format_Mono image as a one-bit BMP (black and white palette, rows
// bottom-up, padded to 4 bytes), written whole through a temporary name.
bool WriteMonoBmp(const QImage& mono, const std::string& path);

// What the dialog prepares: the result file and the one-bit picture in it.
struct PreparedPicture {
    QImage picture;      // Format_Mono, null when the source was refused
    std::string error;   // why, for the operator
};

// Rasterizes the source into the scratch file (falling back to the source
// itself), makes it monochrome and writes the result file; the result file
// read back.
PreparedPicture PreparePictureForImport(const std::string& source, const std::string& scratch,
                                        const std::string& result);
