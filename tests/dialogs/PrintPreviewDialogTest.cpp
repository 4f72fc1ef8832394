// "Print Preview": the buttons' rules, the page flags that redraw every page
// and keep what is printed, the printer's values, the print settings, the
// placement rule, and two corpus layers printed to a PDF file (one
// negative, one mirrored) compared with gerbv's render of their sources.
#define QT_NO_KEYWORDS  // the print layers reach the job structures' field "slots"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <regex>

#include "app/boarddraw/qt/MetafilePicture.h"
#include "app/core/IniSettings.h"
#include "app/core/Tarray.h"
#include "app/dialogs/TFormPrn.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/mainwindow/PrintLayers.h"
#include "app/toolpath/GerberToolLayer.h"
#include "tests/dialogs/DialogFixture.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/CommandRun.h"

namespace {

using namespace mivra::test;

// A page's drawing: a vector layer whose picture the preview's collection
// draws again with the page's flags.
struct PageSource {
    // Filled for corpus pages only, and kept with the page because its layer is made from this
    // reader's data and the arc registry below.
    std::unique_ptr<CNCGerber> reader;
    std::unique_ptr<Tarray> arcs;
    std::unique_ptr<CNCVector> layer;
    // The flash layer gets this table's address. The page is held by unique_ptr, so moving it into
    // the map leaves that address unchanged.
    Tarray elements{sizeof(GerberShape), 1, 16};
};

// Stands in for the program around TFormPrn: it holds the page sources, draws their pictures on
// request and replaces the printer with a PDF file. The print layers, settings and printer access
// are global, so they are reset or restored around each test.
class PrintPreview : public DialogTest {
protected:
    PrintPreview() {
        InstallPictureMetafiles();
        // Taken before the access functions are replaced, so the destructor can put the real ones
        // back.
        saved = PrintPreviewPrinters();
        pdf = env.root() / "print.pdf";
        PrintPreviewPrinters().names = [] { return std::vector<std::string>{"PDF file"}; };
        // Sends the output to the PDF with a fixed paper size and orientation, so the results do
        // not depend on the machine's printers.
        PrintPreviewPrinters().select = [this](QPrinter& printer, const std::string&) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf.string()));
            printer.setPageSize(QPageSize(QPageSize::Letter));
            printer.setPageOrientation(QPageLayout::Portrait);
            return true;
        };
        Reset();
    }
    ~PrintPreview() override {
        Reset();
        PrintPreviewPrinters() = saved;
        SetMetafileFactory(nullptr);
    }
    static void Reset() {
        ResetPrintLayers();
        PrintSettingsState() = PrintSettings{};
    }
    // A page of two round flashes (0.05 in apart) in slot `slot`.
    void FlashPage(int slot, const char* name) {
        auto source = std::make_unique<PageSource>();
        // Zeroed, so the first flash lies at 0,0 and only the second needs its coordinates set.
        GerberShape s{};
        s.kind = kObjectFlash;
        s.shapeType = ApertureShapeType::kCircle;
        s.width = s.height = 50;
        source->elements.Append(&s, 1);
        s.a = s.c = 400;  // the flash's point (dots)
        s.b = s.d = 300;
        source->elements.Append(&s, 1);
        source->layer =
            std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, nullptr, &source->elements, 0, 0, 0, 0);
        source->layer->Resolution = 1000;
        AddPage(slot, name, std::move(source));
    }
    // A corpus layer in slot `slot`; false when the corpus is absent.
    bool CorpusPage(int slot, const char* name, const std::string& file) {
        const auto path = CorpusPath("gerbv/example/" + file);
        // Covers both an unknown corpus folder and a missing file; the caller then skips.
        if (!path || !std::filesystem::exists(*path)) return false;
        auto source = std::make_unique<PageSource>();
        source->reader = std::make_unique<CNCGerber>(path->string(), true, false);
        EXPECT_TRUE(source->reader->Parse(1000, 0, false, false, 0, false));
        source->arcs = NewArcSourceRegistry();
        source->layer = NewGerberToolLayer(*source->reader->Layer(), 0, source->arcs.get());
        // A corpus layer takes its density from the file's reader, whereas the flash page sets
        // 1000 itself.
        source->layer->Resolution = source->reader->Layer()->dotsPerInch;
        AddPage(slot, name, std::move(source));
        return true;
    }
    // Leaves Negative and MirrorY alone, so a test may set them before adding the page.
    // CaptionVisible is switched on here, so a test that wants no caption must clear it
    // afterwards.
    void AddPage(int slot, const char* name, std::unique_ptr<PageSource> source) {
        PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(slot)];
        record.Id = slot;
        record.Name = name;
        record.CaptionVisible = 1;
        sources[slot] = std::move(source);
        Collect();
    }
    // The collection: every page drawn with its flags, enabled.
    int Collect() {
        // Lets a test see whether a change in the form caused a redraw.
        ++collections;
        int pages = 0;
        for (auto& [slot, source] : sources) {
            PrintLayerRecord& record = PrintLayers()[static_cast<size_t>(slot)];
            record.Picture = PictureOfLayer(*source->layer, record.Negative != 0, record.MirrorY != 0);
            // Enables every page that has a picture, also one a test or the user had left out.
            // Tests therefore disable pages after adding the last one, and the form must restore
            // the choice after a redraw.
            record.HasContent = record.Enabled = record.Picture != nullptr;
            pages += record.HasContent;
        }
        return pages;
    }
    std::unique_ptr<TFormPrn> Open() {
        // The form gets Collect as its way to redraw the pages, so the fixture must outlive it.
        return std::make_unique<TFormPrn>(
            nullptr, [this] { return Collect(); }, "/jobs/My Board.MVJ");
    }
    template <typename W>
    static W* Find(QWidget& form, const char* name) {
        return form.findChild<W*>(name);
    }
    static void Select(TFormPrn& form, int slot) {
        // Rows in the list are not slot numbers, so the record's ListIndex translates between
        // them.
        Find<QListWidget>(form, "ListBoxPages")->setCurrentRow(PrintLayers()[static_cast<size_t>(slot)].ListIndex);
    }

    PrinterAccess saved;
    std::filesystem::path pdf;
    std::map<int, std::unique_ptr<PageSource>> sources;
    // Counts the runs of Collect, those from AddPage included, so tests compare it with an earlier
    // reading.
    int collections = 0;
};

TEST_F(PrintPreview, PrinterValuesOutsideTheirLimitsAreNotValid) {
    struct Case {
        int rx, ry, w, h;
        // The limits are tested from both sides: a resolution of 10 fails and 11 passes, a width
        // of 60 dots fails and 61 passes.
        bool valid;
    } cases[] = {{600, 600, 5100, 6600, true}, {10, 600, 5100, 6600, false}, {600, 11, 5100, 6600, true},
                 {600, 600, 60, 6600, false},  {600, 600, 61, 6600, true},   {100000000, 600, 5100, 6600, false}};
    for (const Case& c : cases) {
        const PrinterPageInfo info = ReadPrinterPageInfo(c.rx, c.ry, c.w, c.h, 2);
        EXPECT_EQ(info.Valid, c.valid) << c.rx << " " << c.ry << " " << c.w;
        // One bad value discards the others too, and the whole record falls back to fixed values
        // such as 96 dots an inch and a height of 1152.
        if (!c.valid) {
            EXPECT_EQ(info.ResolutionX, 96);
            EXPECT_EQ(info.PhysicalHeight, 1152);
            EXPECT_EQ(info.PageWidthIn, 10);
        }
    }
    // 5100 / 600 = 8.5 and 6600 / 600 = 11 inches. Equal resolutions are written once.
    EXPECT_EQ(PrinterInfoText(ReadPrinterPageInfo(600, 600, 5100, 6600, 2), false),
              "Page size [in]: 8.50 x 11.00 \nResolution: 600dpi\nOrientation: Portrait");
    // Each axis uses its own resolution: 5100 / 600 x 25.4 = 215.9 and 3300 / 300 x 25.4 = 279.4
    // mm.
    EXPECT_EQ(PrinterInfoText(ReadPrinterPageInfo(600, 300, 5100, 3300, 1), true),
              "Page size [mm]: 215.9 x 279.4 \nResolution: 600x300dpi\nOrientation: Landscape");
}

TEST_F(PrintPreview, PagesAreCentredAtEachAxisDensityAndTheCaptionNeedsTheBottomBand) {
    const QRect paper(0, 0, 850, 1100);         // 8.5 x 11 in at 100 dots an inch
    const PrintBounds box{0, 0, 20000, 30000};  // 2 x 3 in
    PagePlacement p = PlacePage(paper, 100, 100, box, 100, 100, QSize(80, 20));
    // Two by three inches make 200 x 300 dots, centred at (850 - 200) / 2 = 325 and (1100 - 300) /
    // 2 = 400.
    EXPECT_EQ(p.image, QRect(325, 400, 200, 300));
    EXPECT_EQ(p.caption, QRect(325 + (200 - 80) / 2, 1100 - 40, 80, 20));
    // Half the density down the page and 200 percent cancel out, 3 x 50 x 2 = 300 dots, while 50
    // percent across gives 100 dots from x 375. The caption's height follows the density alone.
    p = PlacePage(paper, 100, 50, box, 50, 200, QSize(80, 20));
    EXPECT_EQ(p.image, QRect(375, 400, 100, 300)) << "each axis at its own density";
    EXPECT_EQ(p.caption.height(), 10);
    // The image reaching into the band leaves the caption out.
    EXPECT_TRUE(PlacePage(paper, 100, 100, box, 100, 339, QSize(80, 20)).caption.isEmpty() == false);
    // At 339 percent the image is 1017 dots high and ends near row 1058. At 340 it is 1020 high
    // and ends at 1060, where the band begins.
    EXPECT_TRUE(PlacePage(paper, 100, 100, box, 100, 340, QSize(80, 20)).caption.isEmpty());
}

TEST_F(PrintPreview, WithNoPageEnabledNeitherPrintButtonWorksAndTheLargeButtonEnablesThePage) {
    FlashPage(0, "Top Layer");
    FlashPage(6, "Top Silk");
    // Done after both pages are added, because adding the second one enables the first again.
    PrintLayers()[0].Enabled = PrintLayers()[6].Enabled = false;
    auto form = Open();
    // The title is the project's file name without folder and extension.
    EXPECT_EQ(form->JobTitle(), "My Board");
    EXPECT_TRUE(form->PageInfo().Valid);
    EXPECT_FALSE(Find<QToolButton>(*form, "TntSpeedButtonPrintAll")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*form, "TntSpeedButtonPrintSelectedPage")->isEnabled());
    EXPECT_EQ(Find<QTabBar>(*form, "TntTabControlPages")->count(), 0);
    auto* large = Find<QToolButton>(*form, "TntSpeedButtonEnablePrint");
    EXPECT_FALSE(large->isHidden());
    // The first page is selected on opening, and the caption follows the selection from then on.
    EXPECT_EQ(large->text().toStdString(), "Add \"Top Layer\" to the print queue");
    Select(*form, 6);
    EXPECT_EQ(large->text().toStdString(), "Add \"Top Silk\" to the print queue");
    large->click();
    EXPECT_TRUE(PrintLayers()[6].Enabled);
    EXPECT_TRUE(large->isHidden());
    EXPECT_TRUE(Find<QToolButton>(*form, "TntSpeedButtonPrintAll")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*form, "TntSpeedButtonPrintSelectedPage")->isEnabled());
    ASSERT_EQ(Find<QTabBar>(*form, "TntTabControlPages")->count(), 1);
    // Tabs number the enabled pages in turn, so slot 6 becomes page 1.
    EXPECT_EQ(Find<QTabBar>(*form, "TntTabControlPages")->tabText(0).toStdString(), "Page 1 - Top Silk");
    // Without a printer nothing prints.
    PrintPreviewPrinters().names = [] { return std::vector<std::string>{}; };
    auto none = Open();
    EXPECT_FALSE(none->PageInfo().Valid);
    EXPECT_EQ(Find<QLabel>(*none, "LabelPrinterInfo")->text().toStdString(), "Invalid Printer!");
    EXPECT_FALSE(Find<QToolButton>(*none, "TntSpeedButtonPrintAll")->isEnabled());
}

TEST_F(PrintPreview, NegativeRedrawsEveryPageAndKeepsWhatIsPrinted) {
    FlashPage(0, "Top Layer");
    FlashPage(1, "Bottom Layer");
    FlashPage(4, "Top Mechanical");
    PrintLayers()[1].Enabled = false;
    auto form = Open();
    // Adding pages and opening the form may already have collected, so only the increase from here
    // counts.
    const int before = collections;
    Select(*form, 0);
    Find<QCheckBox>(*form, "TntCheckBoxNegative")->setChecked(true);
    EXPECT_EQ(collections, before + 1);
    EXPECT_EQ(PrintLayers()[0].Negative, 1);
    EXPECT_TRUE(PrintLayers()[0].Enabled);
    EXPECT_FALSE(PrintLayers()[1].Enabled) << "a page left out stays out";
    EXPECT_TRUE(PrintLayers()[4].Enabled);
    EXPECT_EQ(form->SelectedPage(), 0);
    // The same value again draws nothing.
    Find<QCheckBox>(*form, "TntCheckBoxNegative")->setChecked(true);
    // A check box set to the value it already has sends no toggle signal.
    EXPECT_EQ(collections, before + 1);

    // The mechanical pages cannot take the mechanical layer.
    Select(*form, 4);
    EXPECT_FALSE(Find<QCheckBox>(*form, "TntCheckBoxIncludeMechanical")->isEnabled());
    Select(*form, 1);
    EXPECT_TRUE(Find<QCheckBox>(*form, "TntCheckBoxIncludeMechanical")->isEnabled());
    // Set behind the form's back, to show that selecting a mechanical page clears a stale flag.
    PrintLayers()[4].IncludeMechanical = 1;
    Select(*form, 4);
    EXPECT_EQ(PrintLayers()[4].IncludeMechanical, 0);
    // A double click toggles "Print".
    Select(*form, 1);
    // Calls the handler directly; it acts on the page selected just before.
    form->ListBoxPagesDblClick();
    EXPECT_TRUE(PrintLayers()[1].Enabled);
    EXPECT_TRUE(Find<QCheckBox>(*form, "TntCheckBoxPrint")->isChecked());
}

TEST_F(PrintPreview, SettingsAreWrittenOnlyAfterTheDialogWasOpened) {
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the first read.
    std::ofstream(GetIniPath(), std::ios::binary)
        << ("[Print]\r\nPrintScaleX=2000\r\nPrintScaleY=55.5\r\nP3.N=1\r\nP0.C=0\r\n");
    // Makes sure the reader sees this file before the loaded values are judged.
    ASSERT_EQ(IniReadInt("Print", "P3.N", 0), 1);
    LoadPrintSettings();
    EXPECT_DOUBLE_EQ(PrintSettingsState().ScaleX, 100) << "2000 is out of range";
    EXPECT_DOUBLE_EQ(PrintSettingsState().ScaleY, 55.5);
    EXPECT_EQ(PrintLayers()[3].Negative, 1);
    EXPECT_EQ(PrintLayers()[1].MirrorY, 1) << "a missing key keeps the table's own value";
    EXPECT_EQ(PrintLayers()[0].CaptionVisible, 0);
    EXPECT_EQ(PrintLayers()[2].CaptionVisible, 1);
    // No form has been opened yet, so there is nothing to save and the call says so.
    EXPECT_FALSE(SavePrintSettings());
    FlashPage(0, "Top Layer");
    {
        // The inner block destroys the form before the settings are checked, so edits taken over
        // on closing count as well.
        auto form = Open();
        Find<QLineEdit>(*form, "EditScaleX")->setText("250");
        Find<QLineEdit>(*form, "EditScaleY")->setText("5000");
    }
    EXPECT_DOUBLE_EQ(PrintSettingsState().ScaleX, 250);
    // The rejected 5000 leaves the value loaded earlier instead of going back to 100.
    EXPECT_DOUBLE_EQ(PrintSettingsState().ScaleY, 55.5) << "a scale out of range is ignored";
    EXPECT_TRUE(SavePrintSettings());
    EXPECT_DOUBLE_EQ(IniReadDouble("Print", "PrintScaleX", 0), 250);
    // Saving must also carry over page flags that nobody touched in the dialog.
    EXPECT_EQ(IniReadInt("Print", "P3.N", 0), 1);
    char printer[130] = {};
    IniReadString("Print", "Printer", printer, sizeof printer, "");
    EXPECT_STREQ(printer, "PDF file");
}

// The pdftoppm picture of one page at 300 dots an inch.
QImage PdfPage(const std::filesystem::path& pdf, int page, const std::filesystem::path& folder) {
    // Given without an extension, because pdftoppm adds ".png" itself.
    const std::string out = (folder / ("page" + std::to_string(page))).string();
    const CommandResult run =
        RunCommand("pdftoppm -r 300 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) +
                   " -singlefile -png '" + pdf.string() + "' '" + out + "' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // A file that cannot be read gives a null image, which a check of the page size would catch.
    return QImage(QString::fromStdString(out + ".png"));
}

// Dots of a page as copper: dark on a positive page, light on a negative.
CopperGrid Ink(const QImage& image, bool light) {
    // A cell is set when "at least 128" equals light: gray 200 counts as ink on a negative page
    // and gray 20 on a positive one.
    CopperGrid grid{image.width(), image.height(), {}};
    grid.cells.resize(static_cast<size_t>(grid.width) * grid.height);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            grid.cells[static_cast<size_t>(y) * grid.width + x] = (qGray(image.pixel(x, y)) >= 128) == light;
    return grid;
}

// Turns the grid upside down by copying whole rows, row y from row height - 1 - y. It fills a
// copy, since rows overwritten in place would be needed again later.
CopperGrid Flipped(const CopperGrid& grid) {
    CopperGrid flipped = grid;
    for (int y = 0; y < grid.height; ++y)
        std::copy_n(grid.cells.begin() + static_cast<ptrdiff_t>(grid.height - 1 - y) * grid.width, grid.width,
                    flipped.cells.begin() + static_cast<ptrdiff_t>(y) * grid.width);
    return flipped;
}

bool Present(const char* program) {
    // The shell's "command -v" exits with 0 when it finds the program, without running it.
    return RunCommand(std::string("command -v ") + program + " >/dev/null 2>&1").exitCode == 0;
}

TEST_F(PrintPreview, CorpusLayersPrintToPdfAtTrueScaleNegativeAndMirrored) {
    for (const char* program : {"gerbv", "qpdf", "pdfinfo", "pdftoppm"})
        if (!Present(program)) GTEST_SKIP() << program << " is not installed";
    const std::string negativeFile = "eaglecad1/top-cop.gbx", mirroredFile = "hellboard/hellboard.front.gbr";
    // Set before the pages are added, so their first pictures already have these flags.
    PrintLayers()[0].Negative = 1;
    PrintLayers()[1].MirrorY = 1;
    if (!CorpusPage(0, "Top Layer", negativeFile) || !CorpusPage(1, "Bottom Layer", mirroredFile))
        GTEST_SKIP() << "corpus absent";
    FlashPage(6, "Top Silk");
    // Has to follow the last page added. The disabled page shows that printing skips it: the PDF
    // must have two pages, not three.
    PrintLayers()[6].Enabled = false;  // not printed
    // Captions would count as ink and spoil the comparison; adding a page had switched them on.
    for (int slot : {0, 1}) PrintLayers()[static_cast<size_t>(slot)].CaptionVisible = 0;
    auto form = Open();
    ASSERT_TRUE(form->PrintPages(-1));
    EXPECT_TRUE(form->Result());
    const CommandResult check = RunCommand("qpdf --check '" + pdf.string() + "' 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::string info = RunCommand("pdfinfo '" + pdf.string() + "' 2>&1").output;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\n"))) << info;

    struct Expected {
        int page;
        std::string file;
        bool negative, mirrored;
    } expected[] = {{1, negativeFile, true, false}, {2, mirroredFile, false, true}};
    for (const Expected& e : expected) {
        const QImage page = PdfPage(pdf, e.page, env.root());
        // 8.5 x 300 = 2550 and 11 x 300 = 3300.
        ASSERT_EQ(page.size(), QSize(2550, 3300)) << "letter paper at 300 dots an inch";
        // On the negative page the copper is the light part, so it is read the other way round and
        // compared with the same kind of reference.
        const CopperGrid ours = Ink(page, e.negative);
        const std::filesystem::path png = env.root() / "gerbv.png";
        // Same density as the page picture and no border, with white copper on black.
        const CommandResult gerbv =
            RunCommand("gerbv -x png -B 0 -D 300 -b '#000000' -f '#ffffffff' -o '" + png.string() + "' '" +
                       CorpusPath("gerbv/example/" + e.file)->string() + "' 2>&1");
        ASSERT_EQ(gerbv.exitCode, 0) << gerbv.output;
        CopperGrid reference = GridFromPng(png.string());
        // The reference is drawn unmirrored, so its rows are reversed to match the page.
        if (e.mirrored) reference = Flipped(reference);
        // The page is centred on paper while gerbv crops to the drawing, so the two must be
        // aligned before they are compared.
        const Comparison c = BestAligned(ours, reference, 1);
        EXPECT_EQ(c.farFromEdges, 0) << e.file << " first at " << c.firstFarX << "," << c.firstFarY;
        // Alignment hides no change of size: two dots are under 0.007 inch, so a wrong print scale
        // would show here.
        EXPECT_NEAR(c.oursBox.Width(), c.referenceBox.Width(), 2) << e.file;
        EXPECT_NEAR(c.oursBox.Height(), c.referenceBox.Height(), 2) << e.file;
    }
}

TEST_F(PrintPreview, ScalesStretchTheInkAboutThePaperCentreAndTheCaptionKeepsToTheBottomBand) {
    if (!Present("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
    if (!CorpusPage(0, "Top Layer", "eaglecad1/top-cop.gbx")) GTEST_SKIP() << "corpus absent";
    PrintLayers()[0].CaptionVisible = 0;
    // Prints through a new form each time, so that it starts from the scales just set. The PDF is
    // overwritten, which is fine because the picture returned is already in memory.
    auto print = [&](double sx, double sy) {
        PrintSettingsState().ScaleX = sx;
        PrintSettingsState().ScaleY = sy;
        auto form = Open();
        EXPECT_TRUE(form->PrintPages(-1));
        return PdfPage(pdf, 1, env.root());
    };
    // Both boxes are measured without a caption, which would otherwise widen or lengthen them.
    const CopperBox plain = BoxOf(Ink(print(100, 100), false));
    const CopperBox scaled = BoxOf(Ink(print(50, 200), false));
    EXPECT_NEAR(scaled.Width(), plain.Width() / 2.0, 1.5);
    EXPECT_NEAR(scaled.Height(), plain.Height() * 2.0, 1.5);
    // Only the size may change; an image scaled from a corner would move its centre.
    EXPECT_NEAR((scaled.x0 + scaled.x1) / 2.0, (plain.x0 + plain.x1) / 2.0, 1.5);
    EXPECT_NEAR((scaled.y0 + scaled.y1) / 2.0, (plain.y0 + plain.y1) / 2.0, 1.5);

    // The caption in the band 0.4 to 0.2 inch above the bottom (rows 3180 to
    // 3240 at 300 dots an inch) while the image ends above it.
    PrintLayers()[0].CaptionVisible = 1;
    auto bandInk = [](const QImage& page) {
        int64_t ink = 0;
        // These rows are 3300 - 0.4 x 300 = 3180 up to, but not including, 3300 - 0.2 x 300 =
        // 3240.
        for (int y = 3180; y < 3240; ++y)
            for (int x = 0; x < page.width(); ++x) ink += qGray(page.pixel(x, y)) < 128;
        return ink;
    };
    EXPECT_GT(bandInk(print(100, 300)), 100);
    // Measured with the caption switched on, to be compared below with the same print without it.
    // Equal counts mean that none was drawn.
    const int64_t reaching = bandInk(print(100, 345));  // the image itself reaches into the band
    PrintLayers()[0].CaptionVisible = 0;
    // Without the caption the band is empty at this scale, so the ink found there before was the
    // caption's.
    EXPECT_EQ(bandInk(print(100, 300)), 0);
    EXPECT_EQ(bandInk(print(100, 345)), reaching) << "no caption over an image in the band";
    // Runs only when the variable names a folder, and makes a picture without checking anything.
    if (const char* dir = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        // Undoes the scales of the last print, which are still in the shared settings.
        PrintSettingsState().ScaleX = PrintSettingsState().ScaleY = 100;
        PrintLayers()[0].CaptionVisible = 1;
        FlashPage(6, "Top Silk");
        auto form = Open();
        form->resize(1100, 760);
        form->show();
        QApplication::processEvents();
        form->grab().save(QString::fromUtf8(dir) + "/print-preview.png");
    }
}

}  // namespace
