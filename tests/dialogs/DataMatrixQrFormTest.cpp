// The DataMatrix & QR code dialog offscreen: what it shows when it opens
// (the 29 sizes, a size or encoding not offered, a rotation beyond ten
// turns), the lengths in millimetres and mils and back, the outputs that
// always keep one side and one kind, the file stem, the clipboard bitmap,
// OK's files rendered by gerbv and read back by zbarimg or dmtxread
// (positive and negative), "Regenerate" accepting at once, and a file that
// cannot be written keeping the dialog open.  With MIVRA_SCREENSHOT_DIR set
// the dialog's picture is kept there.

#include <dmtx.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/dialogs/TFormDataMatrixQRcode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DataMatrixQr.h"
#include "tests/dialogs/DialogFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::RunCommand;
using DataMatrixQrDialog = DialogTest;

constexpr double kPi = 3.14159265358979323846;

// Asks the shell, whose "command -v" exits with 0 only when it finds the tool.
bool ToolPresent(const char* tool) {
    return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1").exitCode == 0;
}

// Keeps blanks and special characters in a path from the shell. The string must not contain a
// single quote itself, which would end the quoting.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Starts from the default settings; a DataMatrix request keeps the default message, a QR request
// gets its own.
DataMatrixQrRequest Request(int kind) {
    DataMatrixQrRequest request;
    request.Settings = DataMatrixQrSettings();
    request.Settings.Mode = kind;
    if (kind == kCodeQr) request.Settings.Message = "Mivra Qcode";
    return request;
}

TEST_F(DataMatrixQrDialog, OpensWithTheOfferedSizesAndFallsBackForOthers) {
    DataMatrixQrRequest request = Request(kCodeDataMatrix);
    // The offered sizes have the indices 0 to 28, so 29 is the first one outside.
    request.Settings.DataMatrixSymbol = 29;
    request.Settings.DataMatrixEncoding = 7;
    // 4000 degrees are 11.1 turns; ten turns would be 62.8 radians.
    request.Settings.Rotate = 4000 * kPi / 180;  // 69.8 radians
    TFormDataMatrixQRcode form(nullptr, request);
    ASSERT_EQ(form.ComboBoxSymbol->count(), 29);
    // The position in the list is libdmtx's own size index, so the texts are compared with the
    // library's rows and columns for that index.
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(form.ComboBoxSymbol->itemText(i).toStdString(),
                  std::to_string(dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, i)) + "x" +
                      std::to_string(dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, i)));
    EXPECT_EQ(form.ComboBoxSymbol->itemText(0), "10x10");
    EXPECT_EQ(form.ComboBoxSymbol->itemText(28), "16x36");
    EXPECT_EQ(form.ComboBoxSymbol->currentText(), "12x26") << "size 29 is not offered";
    EXPECT_EQ(form.ComboBoxScheme->currentText(), "Text") << "encoding 7 is not in the table";
    // The dialog works on the caller's request, so the corrected value is visible here without
    // closing it.
    EXPECT_EQ(request.Settings.Rotate, 0) << "beyond ten turns";
    EXPECT_EQ(form.ComboBoxAngle->currentText(), "0.000");
    // The fallback size is also the one encoded, not just the one displayed.
    EXPECT_EQ(form.Symbol().Rows(), 12);
    EXPECT_EQ(form.Symbol().Columns(), 26);
    form.ComboBoxAngle->setEditText("4000");
    EXPECT_EQ(request.Settings.Rotate, 0);
    // The angle is typed in degrees and stored in radians.
    form.ComboBoxAngle->setEditText("90");
    EXPECT_DOUBLE_EQ(request.Settings.Rotate, kPi / 2);
    // A text the chosen size cannot hold disables OK and the copy.
    form.ComboBoxSymbol->setCurrentIndex(0);
    form.Memo1->setPlainText("far too long for ten by ten");
    // A failed encoding shows as a symbol with no modules.
    EXPECT_EQ(form.Symbol().ModuleCount(), 0);
    EXPECT_FALSE(form.TntSpeedButtonOK->isEnabled());
    EXPECT_FALSE(form.TntSpeedButtonCopy2Clipboard->isEnabled());
}

TEST_F(DataMatrixQrDialog, LengthsRoundTripInBothUnits) {
    // Lengths are stored in inches whatever the unit. 1 mm is 1 / 25.4 = 0.03937; 200 mil would be
    // 0.2 and is held at the upper limit 0.125; 0.1 mil is raised to the lower limit 0.001.
    // Millimetres are shown with three decimals, mils with one.
    struct Case {
        int unitsMm;
        const char* typed;
        double stored;
        const char* shown;
    } cases[] = {{1, "1", 0.03937007874015748, "1.000"}, {0, "200", 0.125, "125.0"}, {0, "0.1", 0.001, "1.0"}};
    for (const Case& c : cases) {
        ProgramMainSettings().unitsMm = c.unitsMm;
        DataMatrixQrRequest request = Request(kCodeQr);
        {
            TFormDataMatrixQRcode form(nullptr, request);
            EXPECT_EQ(form.TntLabelPitchSize->text(), c.unitsMm ? "Pitch [mm]:" : "Pitch [mil]:");
            form.EditPitchSize->setText(c.typed);
            // Takes the typed text into the settings before the form goes; the request outlives it
            // and feeds the second form.
            form.Refresh(false);
        }
        EXPECT_DOUBLE_EQ(request.Settings.PixelSize, c.stored) << c.typed;
        TFormDataMatrixQRcode again(nullptr, request);
        EXPECT_EQ(again.EditPitchSize->text(), c.shown) << c.typed;
    }
}

TEST_F(DataMatrixQrDialog, OneSideAndOneOutputStayChecked) {
    DataMatrixQrRequest request = Request(kCodeQr);
    TFormDataMatrixQRcode form(nullptr, request);
    // With no drill file to write, the hole size has no use and is disabled.
    form.TntCheckBoxExcellon->setChecked(false);
    EXPECT_FALSE(form.EditHoleSize->isEnabled());
    // Excellon is already off, so this would leave no output at all.
    form.TntCheckBoxGerber->setChecked(false);
    EXPECT_TRUE(form.TntCheckBoxExcellon->isChecked()) << "the second uncheck checks the other box";
    EXPECT_FALSE(form.TntCheckBoxRectangularAperture->isEnabled());
    EXPECT_FALSE(form.TntCheckBoxAddRuboutRegion->isEnabled());
    // Top goes first, so unchecking Bottom is what would leave no side and brings Top back.
    form.TntCheckBoxTopLayer->setChecked(false);
    form.TntCheckBoxBottomLayer->setChecked(false);
    EXPECT_TRUE(form.TntCheckBoxTopLayer->isChecked());
    EXPECT_FALSE(form.ComboBoxSymbol->isEnabled()) << "a QR code has no DataMatrix size";
}

TEST_F(DataMatrixQrDialog, FileStems) {
    // Characters unfit for a file name are replaced one for one, so the length stays the same.
    EXPECT_EQ(CodeFileStem("<>"), "__");
    EXPECT_EQ(CodeFileStem("a/b:c"), "a-b-c");
    // 40 characters are cut to 31.
    EXPECT_EQ(CodeFileStem(std::string(40, 'x')), std::string(31, 'x'));
    // An empty message still needs a file name: the stem is then made of upper-case hexadecimal
    // digits, whose value is not fixed here.
    const std::string empty = CodeFileStem("");
    EXPECT_FALSE(empty.empty());
    EXPECT_EQ(empty.find_first_not_of("0123456789ABCDEF"), std::string::npos) << empty;
}

TEST_F(DataMatrixQrDialog, ClipboardBitmapIsTheSymbolAtTheScale) {
    DataMatrixQrRequest request = Request(kCodeQr);
    TFormDataMatrixQRcode form(nullptr, request);
    // The sizes below rest on 21 modules a side: 21 * 8 = 168 pixels, and 21 * 32 = 672.
    ASSERT_EQ(form.Symbol().Rows(), 21);
    ClipboardBitmapScale = 8;
    QImage image = form.ClipboardImage();
    EXPECT_EQ(image.size(), QSize(168, 168));
    // One pixel inside each module is sampled, at column 3 and row 5 of its 8x8 square. Different
    // offsets for the two axes and the check of every module would show swapped rows and columns.
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            ASSERT_EQ(qGray(image.pixel(c * 8 + 3, r * 8 + 5)) < 128, form.Symbol().Dark(r, c)) << r << "," << c;
    form.TntCheckBoxPositive->setChecked(false);
    image = form.ClipboardImage();
    EXPECT_EQ(qGray(image.pixel(0, 0)) < 128, !form.Symbol().Dark(0, 0)) << "the light modules are the black ones";
    ClipboardBitmapScale = 32;
    EXPECT_EQ(form.ClipboardImage().size(), QSize(672, 672));
    // The scale is a global, so it is set back to 8 before the copy, which is expected at 168
    // pixels.
    ClipboardBitmapScale = 8;
    form.TntSpeedButtonCopy2Clipboard->click();
    const QImage copied = QApplication::clipboard()->image();
    // The clipboard may hand back no image on some platforms; the size is checked only when there
    // is one.
    if (!copied.isNull()) {
        EXPECT_EQ(copied.size(), QSize(168, 168));
    }
}

// gerbv's picture of a code layer (its modules within halfX, halfY of the
// origin) at 200 dpi, copper black on a white field around it.
QImage Rendered(const std::string& gerber, const fs::path& folder, double halfX, double halfY, bool positive) {
    constexpr int kDpi = 200;
    // Inches of empty field on each side, 40 pixels at 200 dpi, which serve as the quiet zone the
    // decoders need.
    constexpr double kField = 0.2;
    const fs::path png = folder / (positive ? "positive.png" : "negative.png");
    char origin[64], window[64];
    // The window starts at the lower left corner. For halfX = 0.42 the origin is -0.62 and the
    // width 1.24 inches, or 248 pixels.
    std::snprintf(origin, sizeof origin, "--origin=%.4fx%.4f", -halfX - kField, -halfY - kField);
    std::snprintf(window, sizeof window, "--window_inch=%.4fx%.4f", 2 * (halfX + kField), 2 * (halfY + kField));
    // The negative image's copper is the light modules: drawn white on black.
    const std::string colours =
        positive ? "--foreground=#000000ff --background=#ffffff" : "--foreground=#ffffffff --background=#000000";
    // If gerbv fails the result is a null image, which the caller checks before decoding.
    if (RunCommand("gerbv -x png --dpi=" + std::to_string(kDpi) + " --border=0 " + origin + " " + window + " " +
                   colours + " -o " + Quoted(png.string()) + " " + Quoted(gerber) + " >/dev/null 2>&1")
            .exitCode != 0)
        return {};
    QImage image(QString::fromStdString(png.string()));
    // In this format setPixel() takes a colour; in a palette image it would take an index.
    image = image.convertToFormat(QImage::Format_RGB32);
    if (!positive) {
        // Outside the symbol the field is white, as a quiet zone.
        const int field = static_cast<int>(std::lround(kField * kDpi));
        // The background of the negative picture is black, so the outer 40 pixels on each side are
        // painted white; without that the dark modules at the rim would run into the field.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (x < field || y < field || x >= image.width() - field || y >= image.height() - field)
                    image.setPixel(x, y, 0xFFFFFFFF);
    }
    // Written back to the same path, because the decoders read the file and not this image.
    image.save(QString::fromStdString(png.string()));
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        image.save(QString::fromLocal8Bit(shots) + "/" + QString::fromStdString(gerber).section('/', -1) +
                   (positive ? "-positive.png" : "-negative.png"));
    return image;
}

// Returns the text the outside decoder reads from the picture, empty if it finds nothing. dmtxread
// is given at most 60 seconds, and the line ends the tools add are removed so that the text can be
// compared directly.
std::string Decoded(int kind, const fs::path& png) {
    const std::string command = kind == kCodeQr ? "zbarimg -q --raw " + Quoted(png.string()) + " 2>/dev/null"
                                                : "dmtxread -m 60000 " + Quoted(png.string()) + " 2>/dev/null";
    std::string text = RunCommand(command).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST_F(DataMatrixQrDialog, OkWritesFilesThatGerbvRendersAndTheDecodersRead) {
    if (!ToolPresent("gerbv")) GTEST_SKIP() << "gerbv is not installed";
    for (int kind : {kCodeQr, kCodeDataMatrix}) {
        const char* decoder = kind == kCodeQr ? "zbarimg" : "dmtxread";
        if (!ToolPresent(decoder)) {
            std::printf("%s is not installed: not decoded\n", decoder);
            // A decoder that is not installed skips only its own kind of code; without gerbv the
            // whole test is skipped.
            continue;
        }
        for (bool positive : {true, false}) {
            SCOPED_TRACE(std::string(decoder) + (positive ? " positive" : " negative"));
            DataMatrixQrRequest request = Request(kind);
            const std::string text = kind == kCodeQr ? "https://example.com/42" : "Mivra DataMatrix";
            // ShowDataMatrixQrDialog() blocks until the dialog ends, so the input is queued first
            // and runs inside the dialog's event loop. The captured locals are still alive then,
            // because the call below has not returned.
            QTimer::singleShot(0, [&] {
                auto* form = dynamic_cast<TFormDataMatrixQRcode*>(QApplication::activeModalWidget());
                ASSERT_NE(form, nullptr);
                form->Memo1->setPlainText(QString::fromStdString(text));
                // Mils: a pitch of 0.04 inch and holes of 0.02 inch, on which the size checks
                // below depend.
                form->EditPitchSize->setText("40");
                form->EditHoleSize->setText("20");
                form->TntCheckBoxPositive->setChecked(positive);
                // gerbv draws no zero-length draw of a rectangular aperture.
                form->TntCheckBoxRectangularAperture->setChecked(false);
                const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
                if (!shots.isEmpty() && positive)
                    form->grab().save(QString::fromLocal8Bit(shots) + (kind ? "/qr-dialog.png" : "/dm-dialog.png"));
                form->TntSpeedButtonOK->click();
            });
            ASSERT_TRUE(ShowDataMatrixQrDialog(nullptr, request));
            ASSERT_TRUE(fs::exists(request.GerberPath));
            ASSERT_TRUE(fs::exists(request.ExcellonPath));
            EXPECT_EQ(fs::path(request.GerberPath).extension(), ".GBR");
            EXPECT_EQ(fs::path(request.ExcellonPath).extension(), ".NCD");
            // The width runs from the centre of the first column to that of the last: 21 columns
            // give 20 * 0.04 = 0.8.
            EXPECT_NEAR(request.Width, (request.Columns - 1) * 0.04, 1e-12);
            // Half a module more on each side reaches the outer edge: 0.8 / 2 + 0.02 = 0.42.
            const double halfX = request.Width / 2 + 0.02, halfY = request.Height / 2 + 0.02;
            const fs::path folder = env.root() / "render";
            fs::create_directories(folder);
            ASSERT_FALSE(Rendered(request.GerberPath, folder, halfX, halfY, positive).isNull());
            // The file name must match the one Rendered() chose for the same polarity.
            EXPECT_EQ(Decoded(kind, folder / (positive ? "positive.png" : "negative.png")), text);
        }
    }
}

TEST_F(DataMatrixQrDialog, RegenerateAcceptsAtOnceWithTheSameFiles) {
    DataMatrixQrRequest request = Request(kCodeDataMatrix);
    // With no drill file wanted, its path must stay empty while the Gerber file is still written.
    request.Settings.Excellon = false;
    request.Regenerate = true;
    // Should it wait for input, the test closes it after 5 s and fails.
    bool waited = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Closing the active dialog ends the blocking call, so the test fails at the checks instead of
    // hanging.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        waited = true;
        if (QWidget* open = QApplication::activeModalWidget()) open->close();
    });
    guard.start(5000);
    ASSERT_TRUE(ShowDataMatrixQrDialog(nullptr, request));
    EXPECT_FALSE(waited);
    ASSERT_TRUE(fs::exists(request.GerberPath));
    EXPECT_TRUE(request.ExcellonPath.empty());
    EXPECT_EQ(request.Rows, 12);
    EXPECT_EQ(request.Columns, 26);
    // Read before the second run, which may write to the same path. Equal bytes mean that nothing
    // in the file may change from run to run, such as a time.
    const std::string first = mivra::test::ReadFileBytes(request.GerberPath);
    ASSERT_TRUE(ShowDataMatrixQrDialog(nullptr, request));
    EXPECT_EQ(mivra::test::ReadFileBytes(request.GerberPath), first);
}

// A file limit below the code's size: the write fails, the dialog says so
// and stays open, and no path is handed on.
TEST_F(DataMatrixQrDialog, AFileThatCannotBeWrittenKeepsTheDialogOpen) {
    DataMatrixQrRequest request = Request(kCodeQr);
    // Both results are noted while the dialog is still open and checked after it has ended.
    bool stayedOpen = false;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TFormDataMatrixQRcode*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        // Crossing the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
        // the write fail with an error instead.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit drops, to 64 bytes; a process may raise it again up to the untouched
        // hard limit without privileges.
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        form->TntSpeedButtonOK->click();
        // The limit holds for every file the process writes, so it is lifted right after the
        // click.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);
        stayedOpen = form->isVisible();
        shown = form->LabelError->text();
        // The dialog has stayed open, so it must be cancelled here or the blocking call would not
        // return.
        form->TntSpeedButtonCancel->click();
    });
    EXPECT_FALSE(ShowDataMatrixQrDialog(nullptr, request));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(shown.startsWith("The Gerber file cannot be written")) << shown.toStdString();
    EXPECT_TRUE(request.GerberPath.empty());
    EXPECT_TRUE(request.ExcellonPath.empty());
}

}  // namespace
