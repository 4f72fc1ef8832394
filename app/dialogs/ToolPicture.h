#pragma once
// The dimensioned side view of a tool cutting into the copper-clad board, as
// the single-tool editor and the tool frame draw it: copper cut through by
// the tool, the cutting part and shank, the width and depth dimensions, and
// a caption with the cutting depth (red with "!!!" when the tool would not
// cut).  The geometry is computed without a window and drawn through
// ToolPictureCanvas, so that tests record the primitives.  Lengths are mils;
// pixel coordinates truncate toward zero.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Colours as 0x00BBGGRR.
constexpr uint32_t kPictureBlack = 0x000000;
constexpr uint32_t kPictureNavy = 0x800000;
constexpr uint32_t kPictureGreen = 0x008000;
constexpr uint32_t kPictureBlue = 0xFF0000;
constexpr uint32_t kPictureRed = 0x0000FF;
constexpr uint32_t kPictureCopper = 0x0078F0;

struct PicturePoint {
    int x = 0, y = 0;
    bool operator==(const PicturePoint&) const = default;
};

enum class PictureBrush { Solid, DiagonalCross };

class ToolPictureCanvas {
public:
    virtual ~ToolPictureCanvas() = default;
    virtual void Polygon(const std::vector<PicturePoint>& points, uint32_t pen, uint32_t brush, PictureBrush style) = 0;
    virtual void Polyline(const std::vector<PicturePoint>& points, uint32_t pen) = 0;
    // Text with a transparent background, its top left corner at (x, y).
    virtual void Text(int x, int y, const std::string& text, uint32_t color) = 0;
    virtual int TextWidth(const std::string& text) const = 0;
    virtual int TextHeight(const std::string& text) const = 0;
};

struct ToolPictureInput {
    double diameterMil = 0;  // D: the edited Diameter x 1000
    double tipMil = 0;       // t: the number at the start of the tip text
    double depthMil = 0;     // z: the number at the start of the depth text
    int32_t type = 0;
    bool metric = false;
    bool frame = false;  // the frame scales the picture down to fit
    int width = 0, height = 0;
};

struct ToolPictureGeometry {
    std::array<int, 50> X{}, Y{};  // points 1..21 set; 5 and 30 added to all
    double scale = 0;              // pixels per mil
    double depthMil = 0;           // g: the depth drawn
    double angle = 0;              // a: V angle, 0 for other tools
    double copperMil = 0;          // c
};

// The copper thickness: 18 micrometres, at least 0.2 mil.
double PictureCopperMil();
double ToolPictureScale(const ToolPictureInput& input, double depthMil);
ToolPictureGeometry ComputeToolPicture(const ToolPictureInput& input);
// The caption: " Cutting depth Z = ... " with "!!!" when the depth is not
// above 0 (translated through the caller's texts).
std::string ToolPictureCaption(const ToolPictureGeometry& geometry, const ToolPictureInput& input, bool* red);
// Draws the picture; returns its geometry.
ToolPictureGeometry DrawToolPicture(ToolPictureCanvas& canvas, const ToolPictureInput& input);
