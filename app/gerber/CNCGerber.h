#pragma once
// One Gerber file as a picture: parsed into a layer at a chosen resolution
// and copper growth, drawn into a 1-bit raster sized around the layer, with
// its copper area measured.  The raster handed out is top-down, most
// significant bit leftmost, and holds copper as CLEAR bits (black in a
// monochrome image whose palette is black, white), in positive and negative
// images alike.  After a render the layer keeps its shape records but no
// longer its objects or apertures.
//
// An object is used by one thread at a time; several objects may render on
// several threads at once.  Diagnostics go to the debug log only.

#include <chrono>
#include <memory>
#include <string>

#include "app/geometry/Raster1.h"

class Gerber;

class CNCGerber {
public:
    static constexpr int64_t kMaxBitmapBytes = 0x7FF00000;
    static constexpr int kMaxFileNameBytes = 1040;

    // Throws EConvertError when the name is not valid UTF-8 or longer than
    // 1040 bytes.  noMargin: no border around the layer; singleDot: every
    // aperture a single dot.
    CNCGerber(const std::string& fileName, bool noMargin, bool singleDot);
    ~CNCGerber();
    CNCGerber(const CNCGerber&) = delete;
    CNCGerber& operator=(const CNCGerber&) = delete;

    // Parse, then Render; true with a raster in `bitmap` (emptied first).
    // growth in dots; mirrorBits: 1 mirror X, 2 mirror Y.
    bool LoadAndRender(double resolutionDpi, double growth, Raster1& bitmap, bool fixedSize, bool invertedStamping,
                       int mirrorBits, bool negative);
    // Reads the file into a new layer (a previous one is deleted first).
    // False for a resolution below 1, a file that cannot be opened or read.
    bool Parse(double resolutionDpi, double growth, bool fixedSize, bool invertedStamping, int mirrorBits,
               bool negative);
    // Draws the parsed layer; an empty raster when there is none to give.
    Raster1 Render(bool fixedSize, bool invertedStamping);

    // The offsets (dots, as offsetX and offsetY) that Render gives the
    // parsed layer, in the resolution of the last render, with a border of
    // `borderInches` round it (none for a layer drawn without one); false
    // without a layer.
    bool OffsetsWithBorder(double borderInches, double& x, double& y) const;

    // The parsed layer's image-positive flag; true without a layer.
    bool GetRenderOption() const;

    const std::string& FileName() const { return fileName_; }
    Gerber* Layer() const { return layer_.get(); }

    // The last render: raster size, the offsets added to layer coordinates
    // (dots) and the layer's extents widened by the margin (dots).
    int width = 0;  // a multiple of 32
    int height = 0;
    int stride = 0;
    int64_t byteSize = 0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double maxX = 0.0;
    double minX = 0.0;
    double maxY = 0.0;
    double minY = 0.0;
    double resolutionDpi = 1000.0;
    double growthDots = 0.0;
    bool negative = false;
    // Copper area of every render so far, cm².
    double totalAreaCm2 = 0.0;
    // Copper dots of the last render.
    int64_t copperDots = 0;
    // Why the last Parse or Render gave nothing; empty after a success.
    std::string failureText;

private:
    std::string fileName_;
    bool noMargin_;
    bool singleDot_;
    std::unique_ptr<Gerber> layer_;
    std::chrono::steady_clock::time_point constructed_;
};

// Writes "error: TEXT" to the debug log.
void GerberLogError(const char* text);

// The margin in inches that the layer renderer adds around every layer
// (setting "GerberBorder[in]", 0 .. 0.5); 0.15 until set.
void SetGerberBorderInches(double inches);
double GerberBorderInches();
