/*
 * Produces closed copper outlines already grown by a tool radius, either from a Gerber file or
 * from a computed pad grid. The reader splits the text into commands, keeps position, aperture and
 * modes between them, and appends paths for flashes, strokes and filled regions. Positions stay in
 * inches until a path is built and then become whole engine units. The paths may overlap and are
 * not united here. Format, unit and aperture commands change how later ones are read, so the text
 * is processed strictly in order.
 */
#include "bench/BenchGerberCopper.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <vector>

namespace bench {
namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

constexpr double kPi = std::numbers::pi;

// Picks the step so that a chord strays from its arc by at most chordUnits. Radius 100 with
// chordUnits 1 gives a step of about 0.283 rad, so a full turn takes 23 steps. A radius no larger
// than chordUnits uses eighth turns instead, which keeps the acos argument in range and the
// division away from radius 0.
int StepsFor(double radius, double sweep, double chordUnits) {
    if (radius <= chordUnits) return std::max(3, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 4))));
    const double step = 2 * std::acos(1 - chordUnits / radius);
    return std::max(3, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
}

// Rounds to the nearest unit, halves away from zero; the result has to fit in 32 bits.
IntPoint ToPoint(double x, double y) {
    return IntPoint(static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)));
}

// Appends n + 1 points, both ends included; a positive sweep runs counter-clockwise.
void AddArcPoints(Path& path, double cx, double cy, double r, double a0, double sweep, double chordUnits) {
    const int n = StepsFor(r, sweep, chordUnits);
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        path.push_back(ToPoint(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
}

struct Aperture {
    char type = 'C';
    double a = 0;  // diameter or width, inches
    double b = 0;  // height, inches
};

// Reads one Gerber file into widened shapes (units, see header).
class MiniGerber {
public:
    MiniGerber(double toolRadiusInch, double chordUnits) : tool_(toolRadiusInch), chord_(chordUnits) {}

    // A block opened by a percent sign runs to the next one and may hold several commands; any
    // other block ends at its asterisk. A block without its end mark stops the reading, and the
    // shapes found so far are returned. They are moved out while position, modes and apertures
    // stay, so use a new reader for each text.
    Paths Read(const std::string& text) {
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '\n' || text[i] == '\r' || text[i] == ' ') {
                ++i;
            } else if (text[i] == '%') {
                const size_t end = text.find('%', i + 1);
                if (end == std::string::npos) break;
                Extended(text.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                const size_t end = text.find('*', i);
                if (end == std::string::npos) break;
                Block(text.substr(i, end - i));
                i = end + 1;
            }
        }
        return std::move(shapes_);
    }

private:
    void Extended(const std::string& block) {
        std::stringstream commands(block);
        std::string c;
        while (std::getline(commands, c, '*')) {
            c.erase(std::remove_if(c.begin(), c.end(), [](char ch) { return ch == '\n' || ch == '\r'; }), c.end());
            if (c.rfind("FS", 0) == 0) {
                // In FSLAX24Y24 the digits after X give 2 integer and 4 decimal places, used for
                // both axes. The third letter tells which zeros are left out: T for trailing, L
                // for leading.
                const size_t x = c.find('X');
                if (x != std::string::npos && x + 2 < c.size()) {
                    intDigits_ = c[x + 1] - '0';
                    decDigits_ = c[x + 2] - '0';
                }
                trailingOmitted_ = c.find('T') == 2;
            } else if (c.rfind("MO", 0) == 0) {
                // Lengths are converted as they are read, so this command has to come before the
                // apertures and coordinates it applies to.
                inchPerUnit_ = c.find("MM") != std::string::npos ? 1 / 25.4 : 1;
            } else if (c.rfind("AD", 0) == 0 && c.size() > 4) {
                // Index 3 is just past ADD: ADD11R,0.06X0.03 gives code 11, type R, a = 0.06 and b
                // = 0.03. A circle's single diameter leaves b at 0.
                size_t p = 3;
                int code = 0;
                while (p < c.size() && std::isdigit(static_cast<unsigned char>(c[p])))
                    code = code * 10 + (c[p++] - '0');
                Aperture ap;
                ap.type = p < c.size() ? c[p] : 'C';
                const size_t comma = c.find(',', p);
                if (comma != std::string::npos) {
                    std::string params = c.substr(comma + 1);
                    std::replace(params.begin(), params.end(), 'X', ' ');
                    std::stringstream values(params);
                    values >> ap.a >> ap.b;
                    ap.a *= inchPerUnit_;
                    ap.b *= inchPerUnit_;
                }
                if (ap.type != 'C' && ap.type != 'R' && ap.type != 'O') ap.type = 'C';  // macros and polygons: a dot
                apertures_[code] = ap;
            }
        }
    }

    // Returns inches. The sign is removed first so that padding counts digits only. With 2.4
    // format, 15000 without leading zeros is 1.5, and 015 without trailing zeros is padded to
    // 015000, also 1.5. A number with a decimal point ignores the digit format.
    double Number(const std::string& digits) const {
        std::string d = digits;
        const bool negative = !d.empty() && d[0] == '-';
        if (!d.empty() && (d[0] == '-' || d[0] == '+')) d.erase(0, 1);
        if (d.find('.') != std::string::npos) return (negative ? -1 : 1) * std::stod(d) * inchPerUnit_;
        if (trailingOmitted_) d.resize(std::max<size_t>(d.size(), intDigits_ + decDigits_), '0');
        long long v = 0;
        std::from_chars(d.data(), d.data() + d.size(), v);
        return (negative ? -1 : 1) * static_cast<double>(v) / std::pow(10.0, decDigits_) * inchPerUnit_;
    }

    void Block(const std::string& raw) {
        std::string b;
        for (char ch : raw) {
            if (ch != '\n' && ch != '\r' && ch != ' ') b.push_back(ch);
        }
        if (b.empty() || b.rfind("G04", 0) == 0) return;
        // Coordinates are modal, so an axis missing from the block keeps its last value, while the
        // arc offsets start from 0 in each block.
        double x = x_, y = y_, i = 0, j = 0;
        int d = -1;
        size_t p = 0;
        while (p < b.size()) {
            const char letter = b[p++];
            size_t q = p;
            while (q < b.size() &&
                   (std::isdigit(static_cast<unsigned char>(b[q])) || b[q] == '-' || b[q] == '+' || b[q] == '.')) {
                ++q;
            }
            const std::string digits = b.substr(p, q - p);
            p = q;
            if (digits.empty()) continue;
            switch (letter) {
                case 'G': {
                    const int g = std::atoi(digits.c_str());
                    if (g >= 1 && g <= 3) mode_ = g;
                    if (g == 74) multiQuadrant_ = false;
                    if (g == 75) multiQuadrant_ = true;
                    if (g == 36) {
                        region_ = true;
                        contour_.clear();
                    }
                    if (g == 37) {
                        FinishContour();
                        region_ = false;
                    }
                    break;
                }
                case 'D':
                    d = std::atoi(digits.c_str());
                    break;
                case 'X':
                    x = Number(digits);
                    break;
                case 'Y':
                    y = Number(digits);
                    break;
                case 'I':
                    i = Number(digits);
                    break;
                case 'J':
                    j = Number(digits);
                    break;
                default:
                    break;
            }
        }
        // Codes from 10 up select an aperture; the block ends here and the position stays.
        if (d >= 10) {
            aperture_ = d;
            return;
        }
        // A block with a new position but no D code goes on drawing if the last operation was a
        // draw; after a move or a flash it only moves.
        if (d == 1 || (d == -1 && (x != x_ || y != y_) && lastD_ == 1)) {
            Draw(x, y, i, j);
            lastD_ = 1;
        } else if (d == 2) {
            // A move inside a region ends the current contour, so one region can hold several.
            if (region_) FinishContour();
            lastD_ = 2;
        } else if (d == 3) {
            Flash(x, y);
            lastD_ = 3;
        }
        // Updated last, because Draw takes the old position as the start of the stroke.
        x_ = x;
        y_ = y;
    }

    // Points of the current interpolation from (x_, y_) to (x, y), the start excluded.
    std::vector<std::pair<double, double>> Trace(double x, double y, double i, double j) const {
        std::vector<std::pair<double, double>> points;
        if (mode_ == 1) {
            points.emplace_back(x, y);
            return points;
        }
        double cx = x_ + i, cy = y_ + j;
        // Single-quadrant offsets carry no sign, so the four possible centres are tried and the
        // one whose distances to start and end agree best is kept. From (1, 0) to (0, 1) with I =
        // 1 and J = 0, centre (0, 0) has error 0 and (2, 0) about 1.24.
        if (!multiQuadrant_) {
            double best = INFINITY;
            for (double si : {-1.0, 1.0}) {
                for (double sj : {-1.0, 1.0}) {
                    const double tx = x_ + si * std::fabs(i), ty = y_ + sj * std::fabs(j);
                    const double err = std::fabs(std::hypot(x_ - tx, y_ - ty) - std::hypot(x - tx, y - ty));
                    if (err < best) {
                        best = err;
                        cx = tx;
                        cy = ty;
                    }
                }
            }
        }
        const double r = std::hypot(x_ - cx, y_ - cy);
        const double a0 = std::atan2(y_ - cy, x_ - cx);
        const double a1 = std::atan2(y - cy, x - cx);
        double sweep = a1 - a0;
        // Turns the angle difference to the wanted direction: a clockwise arc from 0 to 90 degrees
        // becomes -270. Equal start and end angles give a full turn.
        if (mode_ == 2) {  // clockwise
            if (sweep >= 0) sweep -= 2 * kPi;
        } else if (sweep <= 0) {
            sweep += 2 * kPi;
        }
        // Single-quadrant arcs span at most a quarter turn, so equal ends mean no arc here, not a
        // full circle. The tolerance keeps exact quarter turns despite rounding.
        if (!multiQuadrant_ && std::fabs(sweep) > kPi / 2 + 1e-6) sweep = 0;
        // The radius is in inches but chord_ is in engine units, hence the factor.
        const int n = StepsFor(r * kUnitsPerInch, sweep, chord_);
        for (int k = 1; k <= n; ++k) {
            const double a = a0 + sweep * k / n;
            points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        // The exact end replaces the computed one, so the stroke meets the next one, which starts
        // from the commanded position.
        points.back() = {x, y};
        return points;
    }

    void Draw(double x, double y, double i, double j) {
        const auto points = Trace(x, y, i, j);
        if (region_) {
            // Trace leaves out the start, so the first draw of a contour has to add it.
            if (contour_.empty()) contour_.emplace_back(x_, y_);
            contour_.insert(contour_.end(), points.begin(), points.end());
            return;
        }
        // A code that was not defined yields a round aperture of size 0, and the stroke is then as
        // wide as the tool alone.
        const Aperture ap = apertures_[aperture_];
        // Strokes are drawn with a round pen; for other shapes its diameter is the shorter side,
        // so 0.06 by 0.02 gives a half width of 0.01.
        const double halfWidth = (ap.type == 'C' ? ap.a : std::min(ap.a, ap.b)) / 2;
        double px = x_, py = y_;
        for (const auto& [qx, qy] : points) {
            shapes_.push_back(Capsule(px, py, qx, qy, halfWidth + tool_));
            px = qx;
            py = qy;
        }
    }

    void Flash(double x, double y) {
        const Aperture ap = apertures_[aperture_];
        const double u = kUnitsPerInch;
        if (ap.type == 'C') {
            shapes_.push_back(CirclePath(x * u, y * u, (ap.a / 2 + tool_) * u, chord_));
        } else if (ap.type == 'O') {
            // An oblong is a stroke along its longer side: 0.06 by 0.02 gives r = 0.01, dx = 0.02
            // and dy = 0.
            const double r = std::min(ap.a, ap.b) / 2;
            const double dx = ap.a / 2 - r, dy = ap.b / 2 - r;
            shapes_.push_back(Capsule(x - dx, y - dy, x + dx, y + dy, r + tool_));
        } else {
            // A rectangle grown by the tool: rounded corners of the tool radius.
            const double hx = ap.a / 2, hy = ap.b / 2, r = tool_ * u;
            Path path;
            // Corners run counter-clockwise from the lower right, matching the quarter arcs that
            // start at -90 degrees; another order would make the outline cross itself.
            const double corners[4][2] = {{hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
            for (int k = 0; k < 4; ++k) {
                AddArcPoints(path, (x + corners[k][0]) * u, (y + corners[k][1]) * u, r, -kPi / 2 + k * kPi / 2, kPi / 2,
                             chord_);
            }
            shapes_.push_back(std::move(path));
        }
    }

    // Adds the contour as drawn and then a capsule of tool radius along its edges, which together
    // widen it without an offset step. Fewer than three points enclose nothing and are dropped.
    void FinishContour() {
        if (contour_.size() >= 3) {
            const double u = kUnitsPerInch;
            Path path;
            for (const auto& [px, py] : contour_) path.push_back(ToPoint(px * u, py * u));
            shapes_.push_back(std::move(path));
            for (size_t k = 0; k + 1 < contour_.size(); ++k) {
                shapes_.push_back(Capsule(contour_[k].first, contour_[k].second, contour_[k + 1].first,
                                          contour_[k + 1].second, tool_));
            }
        }
        contour_.clear();
    }

    Path Capsule(double x0, double y0, double x1, double y1, double radiusInch) const {
        const double u = kUnitsPerInch;
        return CapsulePath(x0 * u, y0 * u, x1 * u, y1 * u, radiusInch * u, chord_);
    }

    double tool_;
    double chord_;
    int intDigits_ = 2, decDigits_ = 4;
    bool trailingOmitted_ = false;
    double inchPerUnit_ = 1;
    std::map<int, Aperture> apertures_;
    int aperture_ = 10;
    int mode_ = 1;
    // Starts as a move, so coordinates before the first D code draw nothing.
    int lastD_ = 2;
    bool multiQuadrant_ = false;
    bool region_ = false;
    double x_ = 0, y_ = 0;
    std::vector<std::pair<double, double>> contour_;
    Paths shapes_;
};

}  // namespace

Path CirclePath(double cx, double cy, double radius, double chordUnits) {
    Path path;
    AddArcPoints(path, cx, cy, radius, 0, 2 * kPi, chordUnits);
    path.pop_back();  // the end repeats the start
    return path;
}

// Half a turn around the end point, then half a turn around the start; the straight sides are the
// joins between the two. The path runs counter-clockwise, and equal end points give a circle.
Path CapsulePath(double x0, double y0, double x1, double y1, double radius, double chordUnits) {
    const double a = std::atan2(y1 - y0, x1 - x0);
    Path path;
    AddArcPoints(path, x1, y1, radius, a - kPi / 2, kPi, chordUnits);
    AddArcPoints(path, x0, y0, radius, a + kPi / 2, kPi, chordUnits);
    return path;
}

Paths WidenedGerberCopper(const std::string& path, double toolRadiusInch, double chordUnits) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty list, the same result as one that draws nothing.
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return MiniGerber(toolRadiusInch, chordUnits).Read(text.str());
}

// Builds the same grid for the same arguments, with pads 0.05 inch apart. Three pads per side give
// 9 pads and 4 traces, 13 paths; zero or fewer give none.
Paths SyntheticWidenedCopper(int padsPerSide, double toolRadiusInch, double chordUnits) {
    const double u = kUnitsPerInch, pitch = 0.05 * u, pad = 0.03 * u, trace = 0.008 * u, tool = toolRadiusInch * u;
    Paths shapes;
    for (int i = 0; i < padsPerSide; ++i) {
        for (int j = 0; j < padsPerSide; ++j) {
            const double x = i * pitch, y = j * pitch;
            if ((i + j) % 3 == 0) {
                shapes.push_back(CirclePath(x, y, pad / 2 + tool, chordUnits));
            } else {
                // The oblong pad is 0.03 inch long and 0.015 high before the tool is added.
                shapes.push_back(CapsulePath(x - pad / 4, y, x + pad / 4, y, pad / 4 + tool, chordUnits));
            }
            // Traces start only in even columns and lean half a pitch sideways; the last row has
            // none, as no row follows it.
            if (j + 1 < padsPerSide && (i % 2 == 0)) {
                shapes.push_back(CapsulePath(x, y, x + pitch / 2, y + pitch, trace / 2 + tool, chordUnits));
            }
        }
    }
    return shapes;
}

}  // namespace bench
