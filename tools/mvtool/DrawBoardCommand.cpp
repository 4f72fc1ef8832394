// mvtool draw-board FILE.gbr OUT.png [--zoom Z]: loads a Gerber layer as the
// board does (1000 dpi), draws it filled in both passes of a drawing cycle
// at Z pixels per dot (default 1) on a QImage and writes the PNG.  Prints:
//   size W H            picture size in pixels
//   elements N          drawing elements of the layer
//   copper-pixels N     pixels not in the background colour
//   paint-ms T          time of the drawing

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr int kMarginPixels = 2;
constexpr double kMaxPixels = 400e6;

}  // namespace

int DrawBoardCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    double zoom = 1.0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--zoom") {
            if (i + 1 >= arguments.size() || !ReadNumber(arguments[i + 1], 0.01, 100.0, zoom))
                return CommandError(out, "--zoom needs a number from 0.01 to 100");
            ++i;
        } else if (!TakeFileArgument(arguments[i], input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, "usage: draw-board FILE.gbr OUT.png [--zoom Z]");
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

    ViewRecord view;
    view.ViewFlags = kViewFilled;
    view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = zoom;
    view.ViewInverseScale = 1 / zoom;
    view.ViewItemX = -gerber.minX;
    view.ViewItemY = -gerber.minY;
    view.ViewScreenOriginX = view.ViewScreenOriginY = kMarginPixels;
    const auto start = std::chrono::steady_clock::now();
    {
        QImageCanvas canvas(&image);
        view.ViewCanvas = &canvas;
        BoardCanvas = &canvas;
        SetupLayerDrawContext(*layer, 0, view);
        layer->Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
        BoardCanvas = nullptr;
    }
    const double paintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const QRgb background = image.pixel(0, 0);
    long long copper = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) copper += line[x] != background;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return CommandError(out, "cannot encode the picture");
    if (mivra::platform::ReplaceFileContents(output, png.constData(), static_cast<size_t>(png.size())) !=
        mivra::platform::ReplaceResult::Replaced)
        return CommandError(out, "cannot write " + output + ": " + std::strerror(errno));
    std::fprintf(out, "size %d %d\n", image.width(), image.height());
    std::fprintf(out, "elements %d\n", layer->ArrayVectorInfo ? layer->ArrayVectorInfo->Count() : 0);
    std::fprintf(out, "copper-pixels %lld\n", copper);
    std::fprintf(out, "paint-ms %.3f\n", paintMs);
    return 0;
}
