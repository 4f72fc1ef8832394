/*
 * Lays out and paints the side view of a tool in the board. ComputeToolPicture picks the depth,
 * asks ToolPictureScale for the pixels per mil and fills the numbered points X and Y.
 * DrawToolPicture calls it first, joins those points into polygons and lines, then adds the red
 * dimensions and the text from ToolPictureCaption. The point numbers tie the layout to the
 * drawing, so renumbering a point in one means changing the other. Y grows downward, and no state
 * outlives a call.
 */
#include "app/dialogs/ToolPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/core/ToolKey.h"
#include "app/core/qt/LanguageTables.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/ToolParameters.h"

namespace {

// Points high on the shank can be negative before the final shift, and there this rounds up, not
// down: -3.7 becomes -3.
int Trunc(double value) {
    return static_cast<int>(value);  // toward zero
}

// A V type also carries its full angle in degrees in the low byte: 0x8003C is V60, as 0x3C is 60.
bool IsVTool(int32_t type) {
    return (type & kToolTypeV) != 0;
}

// Takes the full tip angle; dividing by 360 instead of 180 halves it on the way to radians. For 60
// degrees this is tan 30, about 0.577: the sideways run of one flank per unit of height.
double HalfAngleTan(double angleDegrees) {
    return std::tan(angleDegrees * std::numbers::pi / 360.0);
}

// Dimension lines with their arrowheads and texts.
class Dimensions {
public:
    explicit Dimensions(ToolPictureCanvas& canvas) : c_(canvas) {}

    // The sign of o picks the side: positive puts the dimension below y, negative above. The
    // extension lines run half as far again as the offset, so o = 20 gives lines of 30 pixels, and
    // the text sits 3 pixels beyond the dimension line.
    void Width(int x1, int x2, int y, int o, const std::string& text) {
        const int tw = c_.TextWidth(text), th = c_.TextHeight(text);
        c_.Text((x1 + x2 - tw) / 2, o >= 0 ? y + o + 3 : y + o - th - 3, text, kPictureRed);
        c_.Polyline({{x1, y}, {x1, y + 3 * o / 2}}, kPictureRed);
        c_.Polyline({{x2, y}, {x2, y + 3 * o / 2}}, kPictureRed);
        c_.Polyline({{x1, y + o}, {x2, y + o}}, kPictureRed);
        Arrow({{x1, y + o}, {x1 + 4, y + o + 2}, {x1 + 4, y + o - 2}});
        Arrow({{x2, y + o}, {x2 - 4, y + o + 2}, {x2 - 4, y + o - 2}});
    }

    // Expects y1 above y2, since the arrowheads point up at y1 and down at y2. The text's bottom
    // edge lies a third of the length above y2; a negative o puts the text left of the line.
    void Vertical(int x, int y1, int y2, int o, const std::string& text) {
        c_.Polyline({{x, y1}, {x, y2}}, kPictureRed);
        Arrow({{x, y1}, {x + 2, y1 + 4}, {x - 2, y1 + 4}});
        Arrow({{x, y2}, {x + 2, y2 - 4}, {x - 2, y2 - 4}});
        const int tw = c_.TextWidth(text), th = c_.TextHeight(text);
        c_.Text(x + o - (o < 0 ? tw : 0), y2 - std::abs(y2 - y1) / 3 - th, text, kPictureRed);
    }

private:
    void Arrow(const std::vector<PicturePoint>& points) {
        c_.Polygon(points, kPictureRed, kPictureRed, PictureBrush::Solid);
    }
    ToolPictureCanvas& c_;
};

}  // namespace

double PictureCopperMil() {
    return std::max(0.0007086614173228347 * 1000.0, 0.2);
}

// Without the frame flag the scale is fixed and depthMil is ignored. In the frame the reductions
// multiply: a depth of 14 mil and a diameter of 32 mil halve it twice, 12.5 to 3.125. V angles
// below 60 shrink it further, as a slim cone needs more height for its width.
double ToolPictureScale(const ToolPictureInput& input, double depthMil) {
    double s = 12.5;
    if (!input.frame) return s;
    const double a = IsVTool(input.type) ? (input.type & 0xFF) : 0;
    if (depthMil > 7) s = s * 7 / depthMil;
    if (input.diameterMil > 16) s = s * 16 / input.diameterMil;
    if (a > 0 && a < 60) s = s * a / 60;
    return s;
}

ToolPictureGeometry ComputeToolPicture(const ToolPictureInput& in) {
    ToolPictureGeometry g;
    const bool v = IsVTool(in.type);
    g.angle = v ? (in.type & 0xFF) : 0;
    g.copperMil = PictureCopperMil();
    // For a V tool the depth follows from the wanted cut width, the tip and the angle, and the
    // depth entered is ignored. It must be known before the scale, which depends on it.
    g.depthMil = v ? ToolDepthForCutWidth(in.diameterMil, in.tipMil, in.type, 0) : in.depthMil;
    g.scale = ToolPictureScale(in, g.depthMil);
    const double s = g.scale;
    const double c = g.copperMil * s, t = in.tipMil * s, D = in.diameterMil * s, gd = g.depthMil * s;
    // The width in pixels at which a V tool's cone meets its shank, wider for blunt angles.
    const double S = (g.angle > 90.0001 ? 31.25 : 15.625) * s;
    auto& X = g.X;
    auto& Y = g.Y;
    const int m = in.height / 3, w = in.width - 10, B = 5 + w / 3;
    X[1] = 5, Y[1] = m;
    X[2] = 5, Y[2] = Trunc(m + c);
    X[3] = 5 + w, Y[3] = m;
    X[4] = 5 + w, Y[4] = Y[2];
    X[5] = B, Y[5] = m;
    X[6] = B, Y[6] = Y[2];
    X[7] = B, Y[7] = Y[2];
    X[8] = Trunc(X[7] + D), Y[8] = Y[2];
    if (v) {
        X[9] = Trunc(X[7] + (D - t) / 2), Y[9] = Trunc(Y[7] + gd - c);
        X[10] = Trunc(X[9] + t), Y[10] = Y[9];
    } else {
        X[9] = X[7], Y[9] = Trunc(Y[7] + gd);
        X[10] = X[8], Y[10] = Y[9];
    }
    if (!v) {
        X[11] = X[7], Y[11] = Trunc(Y[7] - c - 20), X[12] = X[8];
    } else if (D - t > 0.0001) {
        // Extends the flanks from the tip, through the cut width, up to width S. With t = 4, D = 8
        // and S = 15.625 mil, q is 11.625 / 4 = 2.906, so the cone is 2.906 times as high and as
        // wide per side as its part below the surface.
        const double q = (S - t) / (D - t);
        X[11] = Trunc(X[9] - (X[9] - X[7]) * q);
        Y[11] = Trunc(Y[9] - (Y[9] - Y[7]) * q);
        X[12] = Trunc((X[9] - X[7]) * q + X[10]);
    } else {
        // With cut width and tip practically equal the ratio above would divide by about zero, so
        // the cone's height comes from the angle instead.
        X[11] = Trunc(X[9] - S / 2);
        Y[11] = Trunc(Y[9] - S / 2 / HalfAngleTan(g.angle));
        X[12] = Trunc(X[10] + S / 2);
    }
    Y[12] = Y[11];
    X[13] = X[9], Y[13] = Y[9] + 20;
    X[14] = X[10], Y[14] = Y[9] + 20;
    X[15] = X[11], Y[15] = Y[11] - 20;
    X[16] = X[12], Y[16] = Y[11] - 20;
    X[17] = X[8], Y[17] = m;
    X[18] = X[7], Y[18] = m;
    X[19] = X[8], Y[19] = m;
    // How far a flank moves inward over the copper thickness, rounded to the nearest pixel. V90 at
    // scale 12.5: tan 45 = 1 and c is about 8.86, so k = 9 and the gap is 18 pixels narrower at
    // the copper's lower edge.
    const int k = v ? Trunc(std::floor(HalfAngleTan(g.angle) * c + 0.5)) : 0;
    X[20] = X[7] + k, Y[20] = Y[2];
    X[21] = X[8] - k, Y[21] = Y[2];
    // Shifting comes last because the formulas above use unshifted points; adding whole pixels
    // then keeps the shape unchanged.
    for (int i = 0; i < 50; ++i) {
        X[i] += 5;
        Y[i] += 30;
    }
    return g;
}

// red may be null. The format may come from the language tables, so a translation must keep the
// same conversions in the same order: two numbers and a string for metric, one number and a string
// otherwise. Text beyond 255 bytes is cut.
std::string ToolPictureCaption(const ToolPictureGeometry& g, const ToolPictureInput& in, bool* red) {
    const bool v = IsVTool(in.type);
    const bool cuts = g.depthMil > 0;
    if (red) *red = !cuts;
    const char* mark = cuts ? "" : "!!!";
    // Rounds to whole micrometres: 4 mil is 0.1016 mm, 101.6 + 0.5 floors to 102, giving 0.102.
    const double mm = std::floor(g.depthMil * 25.4 * 0.001 * 1000 + 0.5) * 0.001;
    const double mil = std::floor(g.depthMil * 10 + 0.5) * 0.1;
    const QString key = in.metric ? (v ? "[S237]" : "[S239]") : (v ? "[S238]" : "[S240]");
    const QString format =
        TranslateText(key, in.metric ? " Cutting depth Z = %.3f mm (%.1f mil) %s " : " Cutting depth Z = %.1f mil %s ");
    const std::string f = format.toStdString();
    char text[256];
    if (in.metric)
        std::snprintf(text, sizeof text, f.c_str(), mm, mil, mark);
    else
        std::snprintf(text, sizeof text, f.c_str(), mil, mark);
    return text;
}

ToolPictureGeometry DrawToolPicture(ToolPictureCanvas& canvas, const ToolPictureInput& in) {
    const ToolPictureGeometry g = ComputeToolPicture(in);
    const auto& X = g.X;
    const auto& Y = g.Y;
    const auto p = [&](int i) { return PicturePoint{X[i], Y[i]}; };
    const double c = g.copperMil * g.scale;
    // Moves a copper point down by one thickness, which brings the copper's upper edge level with
    // points 7 and 8, where the cut width is measured.
    const auto copper = [&](int i) { return PicturePoint{X[i], Trunc(Y[i] + c)}; };
    const bool v = IsVTool(in.type);

    // The copper goes first so that the hatched tool, its outlines and the dimensions lie on top
    // of it.
    canvas.Polygon({copper(1), copper(18), copper(20), copper(2)}, kPictureBlack, kPictureCopper, PictureBrush::Solid);
    canvas.Polygon({copper(21), copper(4), copper(3), copper(19)}, kPictureBlack, kPictureCopper, PictureBrush::Solid);
    canvas.Polygon({p(11), p(7), p(9), p(10), p(8), p(12)}, kPictureNavy, kPictureNavy, PictureBrush::DiagonalCross);
    canvas.Polygon({p(15), p(16), p(12), p(11)}, kPictureNavy, kPictureNavy, PictureBrush::DiagonalCross);
    canvas.Polyline({p(5), p(6)}, kPictureNavy);
    canvas.Polyline({p(7), p(8)}, kPictureGreen);
    canvas.Polyline({p(7), p(9), p(10), p(8)}, kPictureBlue);
    for (auto [a, b] : {std::pair{11, 9}, {12, 10}, {11, 12}, {11, 15}, {12, 16}})
        canvas.Polyline({p(a), p(b)}, kPictureBlue);

    Dimensions dims(canvas);
    // A V tool has two widths to show, the tip below and the cut above the surface; other tools
    // are equally wide at both.
    if (v) {
        dims.Width(X[9], X[10], Y[9], 20, FormatLabeledLength("t", in.tipMil, in.metric));
        dims.Width(X[7], X[8], Y[7], -20, FormatLabeledLength("d", in.diameterMil, in.metric));
    } else {
        dims.Width(X[9], X[10], Y[9], 20, FormatLabeledLength("d", in.diameterMil, in.metric));
    }
    // Clears the wider of the cut and the tip by 30 pixels, as the tip's corner can lie further
    // right.
    const int x = std::max(X[8] + 30, X[10] + 30);
    dims.Vertical(x, Trunc(Y[5] + c), Y[10], 10, FormatLabeledLength("Z", g.depthMil, in.metric));
    canvas.Polyline({p(10), {x + 10, Y[10]}}, kPictureRed);

    bool red = false;
    const std::string caption = ToolPictureCaption(g, in, &red);
    canvas.Text((in.width - canvas.TextWidth(caption)) / 2, 2, caption, red ? kPictureRed : kPictureBlack);
    return g;
}
