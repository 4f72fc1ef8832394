// mvtool print-layer FILE.gbr OUT.png --dpi N [--inverted] [--mirrored]
// [--pdf OUT.pdf]: draws a Gerber layer into a print picture (the metafile
// of the print layers), replays it onto an image at N dots per inch (upright
// unless mirrored; the clear colour as background) and, with --pdf, onto a
// PDF page of the picture's size.  Prints
//   elements N       elements drawn
//   pens N           pens made
//   brushes N        brushes made
//   copper-pixels N  pixels of the image in the dark colour

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <memory>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "platform/AtomicFileWrite.h"
#include "tools/mvtool/Commands.h"

namespace {

// Both the PNG replay and the PDF page receive this margin, so the two outputs are framed alike.
constexpr int kMarginPixels = 2;

// Any outcome other than Replaced comes back as false, so callers can report only that the write
// failed, not why.
bool Replace(const std::string& path, const QByteArray& bytes) {
    return mivra::platform::ReplaceFileContents(path, bytes.constData(), static_cast<size_t>(bytes.size()),
                                                mivra::platform::TargetLink::Follow) ==
           mivra::platform::ReplaceResult::Replaced;
}

}  // namespace

int PrintLayerCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, pdf, error;
    double dpi = 0;
    bool inverted = false, mirrored = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--dpi") {
            // hasValue is tested before ++i, so a trailing --dpi fails here instead of indexing
            // past the end. The lower bound of 10 also lets a dpi of 0 mean "not given" in the
            // usage check.
            if (!hasValue || !ReadNumber(arguments[++i], 10, 10000, dpi)) {
                return CommandError(out, "--dpi must be a number from 10 to 10000");
            }
        } else if (argument == "--inverted") {
            inverted = true;
        } else if (argument == "--mirrored") {
            mirrored = true;
        } else if (argument == "--pdf") {
            if (!hasValue) return CommandError(out, "--pdf needs a file name");
            pdf = arguments[++i];
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty() || dpi == 0) {
        return CommandError(out,
                            "usage: print-layer FILE.gbr OUT.png --dpi N [--inverted] [--mirrored] [--pdf OUT.pdf]");
    }
    std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, 1000, 0, error);
    if (!reader) return CommandError(out, error);
    // This reference points at the layer obtained from reader, so reader has to stay alive while
    // gerber is in use.
    const Gerber& gerber = *reader->Layer();
    // Declared before layer, which is built with a raw pointer to it; locals are destroyed in
    // reverse order, so the registry outlives the layer.
    std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer = NewGerberToolLayer(gerber, 0, arcSources.get());
    layer->Resolution = gerber.dotsPerInch;

    // QGuiApplication keeps references to argc and argv, so these locals are declared ahead of it
    // and outlive it.
    int argc = 1;
    char name[] = "mvtool";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    if (!QGuiApplication::instance()) {
        // Qt reads the platform name while the application is constructed, so it must be set
        // first; offscreen lets the command run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    int elements = 0;
    std::unique_ptr<MetafilePicture> picture = PictureOfLayer(*layer, inverted, mirrored, &elements);
    if (!picture) return CommandError(out, "nothing to print in " + input);
    const QImage image = ReplayedImage(*picture, dpi, kMarginPixels, inverted);
    if (image.isNull()) return CommandError(out, "the picture is too large at this resolution");
    const QRgb dark = inverted ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    long long copper = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Each row is fetched through constScanLine and read as 32-bit pixels. The mask drops
        // alpha and the comparison adds 0 or 1, so 0xFF000000 counts as dark in a normal print,
        // while an in-between shade such as 0xFF808080 does not.
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) copper += (row[x] & 0xFFFFFF) == (dark & 0xFFFFFF);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory first, so a failed encoding leaves the output file untouched.
    if (!image.save(&buffer, "PNG") || !Replace(output, png)) return CommandError(out, "cannot write " + output);
    // By now the PNG has been written, and it stays in place if the PDF fails; the figures are
    // then not printed.
    if (!pdf.empty() && !Replace(pdf, MetafilePdfPage(*picture, dpi, kMarginPixels))) {
        return CommandError(out, "cannot write " + pdf);
    }
    std::fprintf(out, "elements %d\npens %d\nbrushes %d\ncopper-pixels %lld\n", elements, picture->Pens(),
                 picture->Brushes(), copper);
    return 0;
}
