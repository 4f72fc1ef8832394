// mvtool draw-board FILE.gbr OUT.png [--zoom Z]: loads a Gerber layer as the
// board does (1000 dpi), draws it filled in both passes of a drawing cycle
// at Z pixels per dot (default 1) on a QImage and writes the PNG.  Prints:
//   size W H            picture size in pixels
//   elements N          drawing elements of the layer
//   copper-pixels N     pixels not in the background colour
//   paint-ms T          time of the drawing
// With --tool MIL (and any --region L,T,R,B in T1 dots), FILE (a Gerber
// layer, or a binary PBM image) becomes a job layer with that T1 tool and is
// drawn as the board view draws it: copper, T1 tool paths as bands and
// centre lines with their start markers, and the rub-out region markers;
// the lines above, then `tool-paths N` and `regions N`.

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/toolpath/GerberToolLayer.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr int kMarginPixels = 2;
constexpr double kMaxPixels = 400e6;

// A view at `zoom` pixels a dot with the screen origin at the margin.
ViewRecord ZoomedView(uint32_t flags, double zoom) {
    ViewRecord view;
    view.ViewFlags = flags;
    view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = zoom;
    view.ViewInverseScale = 1 / zoom;
    view.ViewScreenOriginX = view.ViewScreenOriginY = kMarginPixels;
    return view;
}

long long CopperPixels(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    long long copper = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) copper += line[x] != background;
    }
    return copper;
}

// Writes the picture and its lines; 0, or the error's exit code.
int WritePicture(const QImage& image, const std::string& output, int elements, double paintMs, std::FILE* out) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return CommandError(out, "cannot encode the picture");
    if (mivra::platform::ReplaceFileContents(output, png.constData(), static_cast<size_t>(png.size()),
                                             mivra::platform::TargetLink::Follow) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output + ": " + std::strerror(errno));
    std::fprintf(out, "size %d %d\n", image.width(), image.height());
    std::fprintf(out, "elements %d\n", elements);
    std::fprintf(out, "copper-pixels %lld\n", CopperPixels(image));
    std::fprintf(out, "paint-ms %.3f\n", paintMs);
    return 0;
}

// The job layer's drawing: copper, T1 paths with start markers, regions.
int DrawJobLayer(const std::string& input, const std::string& output, double zoom, double toolMil,
                 const std::vector<std::vector<double>>& regions, std::FILE* out) {
    const Length tool = Length::FromMil(toolMil);
    SetJobInsulationTools({&tool, 1});
    CNCObject object;
    LoadGeneration.fetch_add(1);
    const bool image =
        input.size() > 4 && (input.substr(input.size() - 4) == ".pbm" || input.substr(input.size() - 4) == ".PBM");
    const bool loaded = image ? object.LoadImage(input, 0, nullptr, LayerKind::kRasterImage)
                              : object.LoadGerber(input, 0, LayerKind::kCopper, 0, 0, 0, 0, 0);
    // An image is its own T1 layer: its paths are its traced outlines.
    if (loaded && image && object.GetToolLayer(0)) object.GetToolLayer(0)->BuildContours();
    if (!loaded || !object.GetToolLayer(0))
        return CommandError(out, object.LoadFailure.empty() ? "cannot use " + input : object.LoadFailure);
    const CNCVector& t1 = *object.GetToolLayer(0);
    const double R = object.View.ViewResolution;
    for (const std::vector<double>& r : regions)
        object.AddRuboutRegion({(r[0] + t1.PositionX) / R, (r[1] + t1.PositionY) / R, (r[2] + t1.PositionX) / R,
                                (r[3] + t1.PositionY) / R});
    const double widthPx = std::ceil(object.WidthDots * zoom) + 2 * kMarginPixels + 1;
    const double heightPx = std::ceil(object.HeightDots * zoom) + 2 * kMarginPixels + 1;
    if (!(widthPx > 0 && heightPx > 0) || widthPx * heightPx > kMaxPixels)
        return CommandError(out, "picture too large or empty for zoom " + std::to_string(zoom));
    QImage picture(static_cast<int>(widthPx), static_cast<int>(heightPx), QImage::Format_RGB32);
    ResetColorMap();
    picture.fill(QColorFromColorWord(MapColor(kColorDesktop)));
    ViewRecord view = ZoomedView(kViewFilled | kViewToolOutline | kViewCentreLines, zoom);
    view.ViewResolution = R;
    BoardView.PathStartOption = true;
    const auto start = std::chrono::steady_clock::now();
    {
        QImageCanvas canvas(&picture);
        view.ViewCanvas = &canvas;
        BoardCanvas = &canvas;
        object.UpdateView(&view);
        object.SetOrigin(0, 0);
        object.Draw(nullptr, 0);
        BoardCanvas = nullptr;
    }
    const double paintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const CNCVector* copper = object.CopperLayer();
    const int elements = copper && copper->ArrayVectorInfo ? copper->ArrayVectorInfo->Count() : 0;
    if (const int code = WritePicture(picture, output, elements, paintMs, out)) return code;
    std::fprintf(out, "tool-paths %d\n", t1.ContourList ? t1.ContourList->Count() : 0);
    std::fprintf(out, "regions %d\n", object.GetRuboutRegionCount());
    return 0;
}

}  // namespace

int DrawBoardCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double zoom = 1.0, toolMil = 0;
    std::vector<std::vector<double>> regions;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--zoom") {
            if (i + 1 >= arguments.size() || !ReadNumber(arguments[i + 1], 0.01, 100.0, zoom))
                return CommandError(out, "--zoom needs a number from 0.01 to 100");
            ++i;
        } else if (arguments[i] == "--tool") {
            if (i + 1 >= arguments.size() || !ReadNumber(arguments[i + 1], 0.5, 1000.0, toolMil))
                return CommandError(out, "--tool needs a diameter in mil from 0.5 to 1000");
            ++i;
        } else if (arguments[i] == "--region") {
            std::vector<double> r;
            if (i + 1 >= arguments.size() || !ReadNumberList(arguments[i + 1], -1e7, 1e7, r) || r.size() != 4)
                return CommandError(out, "--region needs left,top,right,bottom in dots");
            regions.push_back(r);
            ++i;
        } else if (!TakeFileArgument(arguments[i], input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty())
        return CommandError(out, "usage: draw-board FILE.gbr OUT.png [--zoom Z] [--tool MIL [--region L,T,R,B]...]");
    if (!regions.empty() && toolMil <= 0) return CommandError(out, "--region needs --tool");
    if (toolMil > 0) return DrawJobLayer(input, output, zoom, toolMil, regions, out);
    std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, 1000.0, 0.0, error);
    if (!reader) return CommandError(out, error);
    const Gerber& gerber = *reader->Layer();
    std::unique_ptr<CNCVector> layer = NewGerberToolLayer(gerber, 0.0, nullptr);
    const double widthPx = std::ceil((gerber.maxX - gerber.minX) * zoom) + 2 * kMarginPixels + 1;
    const double heightPx = std::ceil((gerber.maxY - gerber.minY) * zoom) + 2 * kMarginPixels + 1;
    if (!(widthPx > 0 && heightPx > 0) || widthPx * heightPx > kMaxPixels)
        return CommandError(out, "picture too large or empty for zoom " + std::to_string(zoom));
    QImage image(static_cast<int>(widthPx), static_cast<int>(heightPx), QImage::Format_RGB32);
    ResetColorMap();
    image.fill(QColorFromColorWord(MapColor(kColorDesktop)));

    ViewRecord view = ZoomedView(kViewFilled, zoom);
    view.ViewItemX = -gerber.minX;
    view.ViewItemY = -gerber.minY;
    const auto start = std::chrono::steady_clock::now();
    {
        QImageCanvas canvas(&image);
        view.ViewCanvas = &canvas;
        BoardCanvas = &canvas;
        SetupLayerDrawContext(*layer, LayerKind::kNone, view);
        layer->Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
        BoardCanvas = nullptr;
    }
    const double paintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WritePicture(image, output, layer->ArrayVectorInfo ? layer->ArrayVectorInfo->Count() : 0, paintMs, out);
}
