/*
 * Runs gerbv as a separate program and learns about a layer from the PNG pictures it exports.
 * GerbvExtents asks Export for four pictures and works out the edges from their pixel sizes, which
 * PngSize reads without decoding the image. The pictures in the scratch folder have fixed names,
 * so calls running at the same time need folders of their own.
 */
#include "tests/gerber/GerbvReference.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ProcessStart.h"
#include "tests/support/GerbvPresence.h"

namespace mivra::test {
namespace {

// Generous: on a loaded two-core machine a large layer at a fine resolution
// takes gerbv minutes; the bound is only there so that a hung gerbv ends.
constexpr int kGerbvTimeoutMs = 480000;

int Run(const std::vector<std::string>& arguments) {
    return mivra::platform::RunProgram(arguments, kGerbvTimeoutMs);
}

// Width and height of a PNG picture from its header.
std::optional<std::pair<long, long>> PngSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A PNG starts with an 8-byte signature, then the length and type of the IHDR chunk, 4 bytes
    // each. Width follows at byte 16 and height at byte 20, so 24 bytes are enough.
    unsigned char header[24];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    // PNG stores numbers with the most significant byte first: 00 00 4E 2A is 20010.
    auto word = [&header](int at) {
        return (long(header[at]) << 24) | (long(header[at + 1]) << 16) | (long(header[at + 2]) << 8) | header[at + 3];
    };
    return std::make_pair(word(16), word(20));
}

// Four decimals resolve 0.0001 in, one pixel at 10,000 dpi.
std::string Inches(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// The picture size gerbv gives with this origin, resolution and turn.
std::optional<std::pair<long, long>> Export(const std::filesystem::path& layer, const std::string& dpi, double originX,
                                            double originY, bool turned, const std::filesystem::path& picture) {
    // The four exports of GerbvExtents share one file, so a leftover picture could otherwise be
    // measured as the result of a run that wrote nothing.
    std::filesystem::remove(picture);
    std::vector<std::string> arguments = {
        "gerbv", "-x", "png", "-B", "0", "-D", dpi, "-O", Inches(originX) + "x" + Inches(originY)};
    if (turned) {
        arguments.push_back("-r");
        arguments.push_back("180");
    }
    arguments.push_back("-o");
    arguments.push_back(picture.string());
    arguments.push_back(layer.string());
    if (Run(arguments) != 0) return std::nullopt;
    return PngSize(picture);
}

}  // namespace

bool GerbvAvailable() { return GerbvPresent(); }

bool GerbvRendersSomething(const std::filesystem::path& layer, const std::filesystem::path& scratchFolder) {
    const std::filesystem::path picture = scratchFolder / "gerbv-render.png";
    std::filesystem::remove(picture);
    if (Run({"gerbv", "-x", "png", "-B", "0", "-D", "100", "-o", picture.string(), layer.string()}) != 0) {
        return false;
    }
    auto size = PngSize(picture);
    // A picture one pixel wide still counts if it is taller than that, so a thin line passes.
    return size && (size->first > 1 || size->second > 1);
}

// No border option is given here, unlike in the other exports, so callers have to align the
// picture before comparing it.
bool GerbvPicture(const std::filesystem::path& layer, int dpi, const std::filesystem::path& picture) {
    std::filesystem::remove(picture);
    const int code = Run({"gerbv", "-x", "png", "--dpi=" + std::to_string(dpi), "--background=#000000",
                          "--foreground=#ffffffff", "-o", picture.string(), layer.string()});
    return code == 0 && std::filesystem::exists(picture);
}

std::optional<GerbvBox> GerbvExtents(const std::filesystem::path& layer, const GerbvBox& near,
                                     const std::filesystem::path& scratchFolder) {
    const std::filesystem::path picture = scratchFolder / "gerbv-extents.png";
    // The box comes in dots at 1,000 dpi, and gerbv takes its origin in inches.
    const double left = near.left / 1000;
    const double bottom = near.bottom / 1000;
    const double right = near.right / 1000;
    const double top = near.top / 1000;
    // Each edge: origin two inches inside it, so the picture spans about
    // two inches at 10,000 dpi along that axis.
    auto horizontal = Export(layer, "10000x2", right - 2, bottom - 1, false, picture);
    auto vertical = Export(layer, "2x10000", left - 1, top - 2, false, picture);
    // Turning by 180 degrees negates both coordinates, so the left edge becomes a right edge at
    // -left and the bottom a top edge at -bottom.
    auto turnedHorizontal = Export(layer, "10000x2", -left - 2, -top - 1, true, picture);
    auto turnedVertical = Export(layer, "2x10000", -right - 1, -bottom - 2, true, picture);
    if (!horizontal || !vertical || !turnedHorizontal || !turnedVertical) return std::nullopt;
    // With an origin of -0.5 in and 20010 pixels, the edge is -0.5 + 2.001 - 0.001 = 1.5 in, or
    // 1500 dots. An error in the near box moves the origin and the pixel count in opposite ways
    // and cancels out.
    auto edge = [](double origin, long pixels) { return (origin + pixels / 10000.0 - 0.001) * 1000; };
    GerbvBox box;
    box.right = edge(right - 2, horizontal->first);
    box.top = edge(top - 2, vertical->second);
    // The edge was measured on the turned layer, so negating it brings it back: 200 dots there is
    // -200 here.
    box.left = -edge(-left - 2, turnedHorizontal->first);
    box.bottom = -edge(-bottom - 2, turnedVertical->second);
    return box;
}

}  // namespace mivra::test
