// Printing the layer preview: a corpus copper layer printed to a PDF file
// at true size, checked with qpdf, pdfinfo and pdftoppm against the layer's
// own raster; and the printer dialog on a fixed list of printers.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPrinter>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/gerber/CNCGerber.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/gerberview/TFormPrintSetup.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::CorpusPath;
namespace fs = std::filesystem;

// The shell's own lookup returns 0 when the program is found; its output is thrown away.
bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command writes to standard output; error output needs a redirection in the
// command itself. A pipe that cannot be opened gives an empty string, and the exit status is
// dropped, so callers judge by the text.
std::string OutputOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A black-and-white mask: true where there is ink.
struct Mask {
    // The pixels lie row by row, one byte each, so (x, y) is at y * width + x.
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    // A position outside the mask counts as no ink. The comparison below depends on this when it
    // shifts coordinates or looks at neighbours beyond the border.
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<size_t>(y) * width + x];
    }
    // Top-left corner of the ink.
    QPoint Corner() const {
        // The smallest x and y are found independently, so the corner itself need not have ink. A
        // mask without ink gives (width, height).
        int minX = width, minY = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y)) minX = std::min(minX, x), minY = std::min(minY, y);
        return {minX, minY};
    }
    // Counting the value 1 is enough because the masks are filled from truth values.
    int64_t Count() const { return std::count(ink.begin(), ink.end(), 1); }
};

// An unreadable file gives a mask of width 0, which the test catches before it compares anything.
Mask ReadPgm(const fs::path& path) {
    QImage image(QString::fromStdString(path.string()));
    Mask mask{image.width(), image.height(), {}};
    mask.ink.resize(static_cast<size_t>(mask.width) * mask.height);
    // Anything darker than near-white is ink, so grey edge pixels count too.
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) mask.ink[static_cast<size_t>(y) * mask.width + x] = qGray(image.pixel(x, y)) < 250;
    return mask;
}

// Copper of the layer rendered by its own renderer (clear bits are copper).
Mask LayerRaster(const std::string& path, double dpi) {
    CNCGerber gerber(path, false, false);
    Raster1 raster;
    // A failed load gives an empty mask, whose ink count of 0 stops the test.
    if (!gerber.LoadAndRender(dpi, 0, raster, false, false, 0, false)) return {};
    Mask mask{raster.Width(), raster.Height(), {}};
    mask.ink.resize(static_cast<size_t>(mask.width) * mask.height);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.ink[static_cast<size_t>(y) * mask.width + x] = !raster.Pixel(x, y);
    return mask;
}

TEST(PaintViewPrint, CopperLayerPrintsAtTrueSizeOnOnePage) {
    const auto copper = CorpusPath("gerbv/example/hellboard/hellboard.front.gbr");
    if (!copper) GTEST_SKIP() << "corpus absent: hellboard.front.gbr";
    if (!HaveProgram("qpdf") || !HaveProgram("pdfinfo") || !HaveProgram("pdftoppm"))
        GTEST_SKIP() << "qpdf or poppler-utils absent";
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("mivra-print-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path pdf = dir / "layer.pdf";

    TGerberView layer;
    ASSERT_TRUE(layer.LoadGerber(copper->string(), 0, false));
    QWidget host;
    TFormPaintView* view = CreatePaintView(&host, {}, 0);
    view->AddView(&layer, PreviewRole::kTop);
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        // The same 300 dpi is used for printing, for pdftoppm and for the layer's own raster, so
        // one pixel means the same length in all three and the masks compare without scaling.
        printer.setResolution(300);
        ASSERT_TRUE(view->PrintLayersOn(printer));
    }
    // The messages may go to either output stream, so both are searched for the one that reports
    // no errors.
    EXPECT_NE(OutputOf("qpdf --check '" + pdf.string() + "' 2>&1").find("No syntax or stream encoding errors"),
              std::string::npos);
    EXPECT_NE(OutputOf("pdfinfo '" + pdf.string() + "'").find("Pages:           1"), std::string::npos);
    {
        // The copper is not stored as JPEG, which would blur its edges.
        std::ifstream file(pdf, std::ios::binary);
        // DCTDecode is the name of the PDF filter for JPEG data, so its absence shows that no
        // image was stored that way.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("/DCTDecode"), std::string::npos);
    }
    // With -singlefile no page number is added to the name, so the picture is found as page.pgm.
    OutputOf("pdftoppm -r 300 -gray -singlefile '" + pdf.string() + "' '" + (dir / "page").string() + "'");
    const Mask page = ReadPgm(dir / "page.pgm");
    ASSERT_GT(page.width, 0);

    // The layer's raster at 300 dpi: 3 pixels per preview dot.
    const Mask own = LayerRaster(copper->string(), 300);
    ASSERT_GT(own.Count(), 0);
    // The printed copper starts somewhere inside the page, so the two pictures are lined up by the
    // top-left corners of their ink.
    const QPoint shift = page.Corner() - own.Corner();
    // True when a pixel within three steps, the size of one preview dot, has the other colour.
    // Differences there come from the coarser dots and from edge grey, not from a wrong size or
    // place.
    auto nearEdge = [&](int x, int y) {
        const bool ink = own.At(x, y);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (own.At(x + dx, y + dy) != ink) return true;
        return false;
    };
    int64_t farDiffer = 0;
    for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x)
            if (page.At(x + shift.x(), y + shift.y()) != own.At(x, y) && !nearEdge(x, y)) ++farDiffer;
    EXPECT_EQ(farDiffer, 0);
    // The page's images are stored losslessly; pdftoppm still leaves a row
    // of grey along edges, which the threshold counts as ink.
    EXPECT_NEAR(static_cast<double>(page.Count()) / own.Count(), 1.0, 0.02);
    fs::remove_all(dir);
}

class PrinterDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed list makes the dialog independent of the printers installed on the machine.
        SetPrinterListSource([] {
            return std::vector<PrinterEntry>{{"Laser", "Office"}, {"Plotter", "Shop"}, {"Photo", "Lab"}};
        });
        // Stands in for the printer's properties window. It counts its calls and turns the page to
        // landscape, which differs from a new printer's portrait, so the change can be followed.
        SetPrinterPropertiesRunner([this](QWidget*, QPrinter& printer) {
            ++propertiesShown_;
            printer.setPageOrientation(QPageLayout::Landscape);
            return true;
        });
        // The chosen printer and its settings are global, so a choice made in an earlier test must
        // not show up here.
        SelectedPrinterName.clear();
        SelectedPrinterDevMode.reset();
    }
    void TearDown() override {
        SetPrinterListSource(nullptr);
        // The runner holds a pointer to this fixture and has to be removed before the fixture
        // goes.
        SetPrinterPropertiesRunner(nullptr);
        SelectedPrinterDevMode.reset();
    }
    int propertiesShown_ = 0;
};

TEST_F(PrinterDialogTest, NameIsCutBeforeOnAndSelectedOnReopening) {
    {
        TFormPrintSetup dialog(nullptr, &SelectedPrinterDevMode, &SelectedPrinterName, "Printer Select");
        EXPECT_EQ(dialog.windowTitle(), "Printer Select");
        ASSERT_EQ(dialog.ListBox1->count(), 3);
        EXPECT_EQ(dialog.ListBox1->item(1)->text(), "Plotter on Shop");
        EXPECT_EQ(dialog.ListBox1->currentRow(), 0) << "no stored name: the first line";
        EXPECT_TRUE(dialog.SpeedButtonSetup->isEnabled());
        dialog.ListBox1->setCurrentRow(1);
        // Setting the row in code is not a click, so the click handler is called directly, as the
        // list would do for the user.
        dialog.ListBox1Click();
        dialog.close();
    }
    EXPECT_EQ(SelectedPrinterName, "Plotter");
    TFormPrintSetup again(nullptr, &SelectedPrinterDevMode, &SelectedPrinterName, "Printer Select");
    // The stored name has no location, so reopening has to match "Plotter" with the line "Plotter
    // on Shop".
    EXPECT_EQ(again.ListBox1->currentRow(), 1);
}

TEST_F(PrinterDialogTest, SetupSettingsStayForThePrintAndGoWithAnotherPrinter) {
    {
        TFormPrintSetup dialog(nullptr, &SelectedPrinterDevMode, &SelectedPrinterName, "Printer Select");
        dialog.ListBox1->setCurrentRow(2);
        dialog.ListBox1Click();
        dialog.SpeedButtonSetupClick();
        EXPECT_EQ(propertiesShown_, 1);
        dialog.close();
    }
    ASSERT_NE(SelectedPrinterDevMode, nullptr) << "the settings chosen in Setup survive the dialog";
    EXPECT_EQ(SelectedPrinterDevMode->printerName, "Photo");
    EXPECT_EQ(SelectedPrinterDevMode->pageLayout.orientation(), QPageLayout::Landscape);
    // A fresh printer shows that the stored settings alone carry the orientation to the print.
    QPrinter printer;
    SelectedPrinterDevMode->ApplyTo(printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    {
        TFormPrintSetup dialog(nullptr, &SelectedPrinterDevMode, &SelectedPrinterName, "Printer Select");
        EXPECT_EQ(dialog.ListBox1->currentRow(), 2);
        dialog.ListBox1->setCurrentRow(0);
        dialog.ListBox1Click();
        dialog.close();
    }
    // The landscape page was chosen for "Photo", so the settings are dropped when "Laser" is
    // picked instead.
    EXPECT_EQ(SelectedPrinterDevMode, nullptr) << "another printer was picked";
    EXPECT_EQ(SelectedPrinterName, "Laser");
}

TEST_F(PrinterDialogTest, NoPrinterLeavesSetupDisabledAndTheNameAsItWas) {
    // Replaces the three printers from SetUp. With no line to choose, closing the dialog must not
    // overwrite the stored name.
    SetPrinterListSource([] { return std::vector<PrinterEntry>{}; });
    SelectedPrinterName = "Old";
    {
        TFormPrintSetup dialog(nullptr, &SelectedPrinterDevMode, &SelectedPrinterName, "Printer Select");
        EXPECT_FALSE(dialog.SpeedButtonSetup->isEnabled());
        dialog.close();
    }
    EXPECT_EQ(SelectedPrinterName, "Old");
    // The cut is at the first " on ", so a location may contain the word too. A match at the very
    // start would leave no name and is ignored, and upper or lower case makes no difference.
    EXPECT_EQ(PrinterNameOfLine("A on B on C"), "A");
    EXPECT_EQ(PrinterNameOfLine(" on x"), " on x") << "not at the first character";
    EXPECT_EQ(PrinterNameOfLine("Laser ON Office"), "Laser");
}

}  // namespace
