// mvtool gcode-path FILE OUT.png [--zoom Z] [--orientation Q]
//                   [--ucs A,OX,OY,TX,TY]: interprets a program and draws
// its machine path as the board view draws a loaded program (colour set 1),
// offscreen.  Z is the view's zoom in percent of 96 pixels per inch; Q the
// screen orientation (quarter turns); the user coordinate system turns by
// A degrees about (OX, OY) and shifts by (TX, TY) inches.  Prints
// "records N", "lines N", "arcs N", "path-pixels N", then the mapping a
// caller needs to find a board point in the picture: "pixels-per-inch P",
// "margin M" and "bounds MINX MINY MAXX MAXY" (inches, through the user
// system; board point (x, y) is the unturned view pixel
// ((x - MINX) * P + M, (MAXY - y) * P + M)).

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "app/boarddraw/GCodePathDrawing.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CanvasService.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/InterpreterSettings.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr int kMargin = 8;
constexpr double kMaxPixels = 400e6;
constexpr const char* kUsage =
    "usage: mvtool gcode-path FILE OUT.png [--zoom Z] [--orientation Q] [--ucs A,OX,OY,TX,TY]";

struct Bounds {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    void Add(double x, double y) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
};

}  // namespace

int GcodePathCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double zoom = 100, orientation = 0;
    std::vector<double> ucs;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == "--zoom") {
            if (!hasValue || !ReadNumber(arguments[++i], 1, 100000, zoom)) return CommandError(out, kUsage);
        } else if (a == "--orientation") {
            if (!hasValue || !ReadNumber(arguments[++i], 0, 3, orientation) || orientation != std::floor(orientation))
                return CommandError(out, kUsage);
        } else if (a == "--ucs") {
            if (!hasValue || !ReadNumberList(arguments[++i], -1e6, 1e6, ucs) || ucs.size() != 5)
                return CommandError(out, kUsage);
        } else if (!TakeFileArgument(a, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, kUsage);

    auto interpreter = std::make_unique<Interpreter>();
    ProgramRun run;
    const bool done = InterpretProgram(*interpreter, input.c_str(), &run);
    std::unique_ptr<CanonRecordList> records(run.records);
    if (!done || !records) {
        if (!records) return CommandError(out, InterpErrorReason(NCE_CANNOT_OPEN_FILE));
        return CommandError(out, "line " + std::to_string(run.lineNumber) +
                                     " refused: " + interpreter->interp_error_reason(run.lastCode));
    }

    GCodePathView view;
    if (!ucs.empty()) view.ucs.Set(ucs[0] * 3.14159265358979323846 / 180, ucs[1], ucs[2], ucs[3], ucs[4]);
    Bounds bounds;
    int arcs = 0;
    const int count = records->Count();
    for (int i = 0; i < count; ++i) {
        CanonRecord r;
        records->GetAt(i, &r);
        auto add = [&](double x, double y) {
            view.ucs.Apply(x, y);
            bounds.Add(x, y);
        };
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID:
            case CANON_STRAIGHT_FEED:
                add(r.D0, r.D1);
                break;
            case CANON_ARC_FEED_LINE:
                add(r.D0, r.D1);
                add(r.D2, r.D3);
                break;
            case CANON_ARC_FEED: {
                ++arcs;
                const double radius = std::hypot(r.D0 - r.D4, r.D1 - r.D5);
                add(r.D4 - radius, r.D5 - radius);
                add(r.D4 + radius, r.D5 + radius);
                break;
            }
            case CANON_ARC_FEED_ZX:
            case CANON_ARC_FEED_YZ: {
                // Seen from above, the arc sweeps its X (XZ) or Y (YZ) over
                // the radius about the centre.
                ++arcs;
                const double radius = std::hypot(r.D0 - r.D4, r.D1 - r.D5);
                double x, y, z;
                ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &x, &y, &z);
                const double centre = r.Code == CANON_ARC_FEED_ZX ? r.D5 : r.D4;
                if (r.Code == CANON_ARC_FEED_ZX) {
                    add(centre - radius, y);
                    add(centre + radius, y);
                } else {
                    add(x, centre - radius);
                    add(x, centre + radius);
                }
                break;
            }
            default:
                break;
        }
    }
    if (bounds.minX > bounds.maxX) bounds.Add(0, 0);
    const double ppi = 96 * zoom / 100;
    const double viewWidth = std::ceil((bounds.maxX - bounds.minX) * ppi) + 2 * kMargin + 1;
    const double viewHeight = std::ceil((bounds.maxY - bounds.minY) * ppi) + 2 * kMargin + 1;
    if (viewWidth * viewHeight > kMaxPixels) return CommandError(out, "picture too large for the zoom");
    const int q = static_cast<int>(orientation);
    const bool turned = q == 1 || q == 3;
    const int width = static_cast<int>(turned ? viewHeight : viewWidth);
    const int height = static_cast<int>(turned ? viewWidth : viewHeight);
    view.dotsPerInch = 1000;
    view.pixelsPerDot = ppi / 1000;
    view.deskHeightIn = bounds.maxY;
    view.originX = kMargin - bounds.minX * ppi;
    view.originY = kMargin;

    ResetColorMap();
    QImage picture(width, height, QImage::Format_RGB32);
    const QRgb background = QColorFromColorWord(MapColor(kColorDesktop)).rgb();
    picture.fill(background);
    {
        QImageCanvas canvas(&picture);
        BoardCanvas = &canvas;
        ScreenRotation = q;
        ScreenRotationHeight = (q == 1 || q == 2) ? height : 0;
        ScreenRotationWidth = (q == 2 || q == 3) ? width : 0;
        DrawGCodePath(records.get(), 0, 1, count, view);
        ScreenRotation = 0;
        ScreenRotationHeight = ScreenRotationWidth = 0;
        BoardCanvas = nullptr;
    }
    long long pathPixels = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) pathPixels += picture.pixel(x, y) != background;

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return CommandError(out, "cannot encode the picture");
    if (mivra::platform::ReplaceFileContents(output, png.constData(), static_cast<size_t>(png.size()),
                                             mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output + ": " + std::strerror(errno));
    std::fprintf(out, "records %d\nlines %d\narcs %d\npath-pixels %lld\n", count, run.lineNumber, arcs, pathPixels);
    std::fprintf(out, "pixels-per-inch %.6f\nmargin %d\nbounds %.6f %.6f %.6f %.6f\n", ppi, kMargin, bounds.minX,
                 bounds.minY, bounds.maxX, bounds.maxY);
    return 0;
}
