#pragma once
// gerbv as the outside reference of the Gerber tests: the extents gerbv
// gives a layer, read from the command line.
//
// gerbv sizes an exported picture from its own bounding box: with the lower
// left corner given (-O), the picture is (right - origin + 0.001 in) x dpi
// wide.  Exporting at 10,000 dots per inch along one axis (and 2 along the
// other, to keep the picture small) gives the right and top edges to 0.1 dot
// of 1,000 dpi; the same with the layer turned by 180 degrees gives the left
// and bottom edges.

#include <filesystem>
#include <optional>

namespace mivra::test {

// Dots at 1,000 dpi, y up as in the file.
struct GerbvBox {
    double left;
    double bottom;
    double right;
    double top;
};

bool GerbvAvailable();

// gerbv draws something of the file (its picture is more than one pixel).
bool GerbvRendersSomething(const std::filesystem::path& layer, const std::filesystem::path& scratchFolder);

// gerbv's picture of a layer at `dpi`: white copper on black, without
// antialiasing.  False when gerbv fails or writes nothing.
bool GerbvPicture(const std::filesystem::path& layer, int dpi, const std::filesystem::path& picture);

// gerbv's extents of a layer; `near` (same units) must lie within an inch of
// the true box so that the exported pictures stay small.  Nothing when gerbv
// does not render the file.
std::optional<GerbvBox> GerbvExtents(const std::filesystem::path& layer, const GerbvBox& near,
                                     const std::filesystem::path& scratchFolder);

}  // namespace mivra::test
