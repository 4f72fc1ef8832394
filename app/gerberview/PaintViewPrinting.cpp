// Printing the layer preview: every listed layer on one page, drawn in
// bands into images at the printer's resolution.

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/gerberview/TFormPrintSetup.h"

namespace {

// Limits the memory for a page: 4960 by 7000 pixels at 4 bytes take about 139 MB as one image, but
// about 10 MB per band.
constexpr int kBandRows = 512;

// The paper is white: the desk colour (clear features, the ground) prints
// as the paper while the page is drawn.
class PaperGround {
public:
    // Changes the global colour for the lifetime of the object. The palettes are updated after
    // both the change and the restore, so the screen colours return however the scope is left.
    PaperGround() : saved_(ColorMap[kColorDesktop].color) {
        ColorMap[kColorDesktop].color = 0xFFFFFF;
        UpdateLayerPalettes();
    }
    ~PaperGround() {
        ColorMap[kColorDesktop].color = saved_;
        UpdateLayerPalettes();
    }
    PaperGround(const PaperGround&) = delete;
    PaperGround& operator=(const PaperGround&) = delete;

private:
    ColorWord saved_;
};

}  // namespace

bool TFormPaintView::PrintLayers(const std::string& printerName, const void* devMode) {
    (void)devMode;
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(printerName));
    // An unknown printer name prints nothing and still returns true.
    if (info.isNull()) return true;
    QPrinter printer(info, QPrinter::HighResolution);
    // The stored setup is applied only if it was made for this same printer, and before painting
    // begins.
    if (SelectedPrinterDevMode && SelectedPrinterDevMode->printerName == printerName)
        SelectedPrinterDevMode->ApplyTo(printer);
    PrintLayersOn(printer);
    return true;
}

bool TFormPaintView::PrintLayersOn(QPrinter& printer) {
    printer.setDocName("Test");
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // The bands go into a PDF without JPEG compression, whose blur and
    // ringing would widen every edge of the copper.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // widthMM() is a whole number that may be 0, hence the lower bound of 1.
    const double pixelsPerMmX = static_cast<double>(printer.width()) / std::max(1, printer.widthMM());
    const double pixelsPerMmY = static_cast<double>(printer.height()) / std::max(1, printer.heightMM());
    const double m = std::min(pixelsPerMmX, pixelsPerMmY);
    RecomputeBounds();
    if (boundsValid_ && m > 0) {
        const PaperGround paper;
        // Layer dots per printer pixel: at a ViewResolution of 25400 and a 600 dpi printer, 25400
        // / 600 is about 42.3.
        const double dotsPerPixel = record_.ViewResolution / (m * 25.4);
        // Adds a 5% margin and stops at the page edge: 10000 dots at 20 per pixel give 525 pixels.
        // The picture is never shrunk to fit, so a larger one is cut off.
        const int width = std::min(printer.width(), static_cast<int>(std::ceil(
                                                        (bounds_.maxX - bounds_.minX) * 1.05 / dotsPerPixel)));
        const int height = std::min(printer.height(), static_cast<int>(std::ceil(
                                                          (bounds_.maxY - bounds_.minY) * 1.05 / dotsPerPixel)));
        for (int top = 0; top < height && width > 0; top += kBandRows) {
            // The last band is only as high as needed: 1200 rows make 512, 512 and 176.
            QImage band(width, std::min(kBandRows, height - top), QImage::Format_RGB32);
            band.fill(Qt::white);
            {
                QImageCanvas canvas(&band);
                // Shifts the layers up by the rows already printed: at 20 dots per pixel the band
                // starting at row 512 gets -10240.
                auto draw = [&](const Slot& slot) {
                    if (slot.view && slot.view->Loaded())
                        slot.view->PaintAt(&canvas, record_, dotsPerPixel, -top * dotsPerPixel, 0, drawMode_, &bounds_,
                                           slot.colour, nullptr);
                };
                // Follows the list order, without the special place RenderFrame gives to selected
                // and drill layers.
                for (int i = 0; i < count_; ++i) draw(slots_[static_cast<size_t>(i)]);
            }
            // The canvas has gone out of scope here, so the band is complete before it is copied
            // to the page.
            painter.drawImage(0, top, band);
        }
    }
    painter.end();
    return true;
}

void TFormPaintView::TntSpeedButtonPrintClick() {
    ShowPrinterSelect(this);
    PrintLayers(SelectedPrinterName, SelectedPrinterDevMode.get());
}
