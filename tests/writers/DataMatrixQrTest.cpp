// Two-dimensional codes: the module grid's geometry in the Gerber and
// Excellon files (centred, top row first, rectangular DataMatrix, negative
// images), the text limit and failed encodings; and codes written by
// mvtool code, drawn by gerbv and by our renderer inside a white margin,
// decoded back by zbarimg (QR) and dmtxread (DataMatrix).

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/writers/DataMatrixQr.h"
#include "tests/support/CommandRun.h"
#include "tests/writers/GerbvFrames.h"

namespace {

using namespace mivra::test;
namespace fs = std::filesystem;

// Checks codes at two levels. The first tests encode into a symbol, write it, and compare the
// file's text with what Dark() reports for each module; a write needs a successful encoding before
// it. The last test runs the command-line tool instead, turns its Gerber file into a picture and
// expects a decoder to return the original text. The tests work in a scratch folder that the
// fixture makes and removes, and decoders or gerbv that are not installed are passed over.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    return whole.str();
}

class CodeTest : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so no encoding carries over from one to the
    // next.
    std::unique_ptr<TClassDataMatrixQR> symbol = std::make_unique<TClassDataMatrixQR>();
    // The process id keeps test runs going on at the same time out of each other's files. The
    // closing slash lets file names be appended directly.
    std::string folder = testing::TempDir() + "codes-" + std::to_string(getpid()) + "/";
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(CodeTest, QrModulesAreCentredTopRowFirst) {
    ASSERT_TRUE(symbol->EncodeQr("Mivra"));
    ASSERT_EQ(symbol->Rows(), 21);
    ASSERT_EQ(symbol->Columns(), 21);
    ASSERT_EQ(symbol->ModuleCount(), 441);
    ASSERT_TRUE(symbol->Dark(0, 0));  // the finder pattern's corner
    const std::string gerber = folder + "qr.gbr", drill = folder + "qr.drl";
    ASSERT_TRUE(symbol->WriteGerber(gerber.c_str(), true, false, 0.0394));
    ASSERT_TRUE(symbol->WriteExcellon(drill.c_str(), true, 0.03, 0.0394));
    // rfind with position 0 tests for a prefix. The centre of 21 modules is index 10, so the first
    // lies 10 x 0.0394 = 0.394 inch left of and above the origin, written as 394000 with six
    // decimals. The aperture is a millionth wider than the pitch, so neighbouring dark modules
    // overlap slightly.
    EXPECT_EQ(Contents(gerber).rfind("G04 Mivra RS274X GERBER FILE DataMatrix and QR code*\r\n%FSLAX66Y66*%\r\n"
                                     "%MOIN*%\r\n%ADD10C,0.039401*%\r\nG54D10*\r\nG75*\r\n"
                                     "G01X-394000Y394000D02*\r\nG01X-394000Y394000D01*\r\n",
                                     0),
              0u);
    EXPECT_TRUE(Contents(gerber).ends_with("M00*\r\n"));
    EXPECT_EQ(Contents(drill).rfind("M48\r\nINCH\r\n%\r\nT01C0.030000\r\nX-0.39400Y0.39400\r\n", 0), 0u);
    EXPECT_TRUE(Contents(drill).ends_with("M30\r\n"));
    int dark = 0;
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) dark += symbol->Dark(r, c);
    const std::string holes = Contents(drill);
    int lines = 0;
    // Hole lines are the ones that begin with X, so counting line breaks followed by X counts
    // holes. One hole is expected for each dark module.
    for (size_t at = holes.find("\r\nX"); at != std::string::npos; at = holes.find("\r\nX", at + 1)) ++lines;
    EXPECT_EQ(lines, dark);
}

TEST_F(CodeTest, RectangularDataMatrixAndNegativeImages) {
    ASSERT_TRUE(symbol->EncodeDataMatrix("12345", 26, 0));  // libdmtx's 12 x 26
    ASSERT_EQ(symbol->Rows(), 12);
    ASSERT_EQ(symbol->Columns(), 26);
    const double pitch = 0.01;
    const std::string negative = folder + "neg.drl";
    // The false asks for the negative image, which drills the light modules.
    ASSERT_TRUE(symbol->WriteExcellon(negative.c_str(), false, 0.005, pitch));
    int light = 0;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 26; ++c) light += !symbol->Dark(r, c);
    std::istringstream lines(Contents(negative));
    std::string line;
    int holes = 0;
    while (std::getline(lines, line)) {
        double x = 0, y = 0;
        // Header and closing lines do not yield two numbers and are skipped. The carriage return
        // left by getline comes after the second number and does no harm.
        if (std::sscanf(line.c_str(), "X%lfY%lf", &x, &y) != 2) continue;
        ++holes;
        // Even counts put the centre between two modules: 26 columns reach (26 - 1) / 2 = 12.5
        // pitches to each side and 12 rows reach 5.5. The small addition absorbs floating-point
        // rounding.
        EXPECT_LE(std::fabs(x), 12.5 * pitch + 1e-9) << line;  // inside the outline
        EXPECT_LE(std::fabs(y), 5.5 * pitch + 1e-9) << line;
    }
    EXPECT_EQ(holes, light);
    // A negative image's modules are a millionth narrower than the pitch.
    ASSERT_TRUE(symbol->WriteGerber((folder + "neg.gbr").c_str(), false, true, pitch));
    EXPECT_NE(Contents(folder + "neg.gbr").find("%ADD10R,0.009999,0.009999*%"), std::string::npos);
}

TEST_F(CodeTest, TextLimitFailuresAndTheLastEncodingCounts) {
    const std::string long1600(1600, 'x');
    ASSERT_TRUE(symbol->EncodeQr(long1600.c_str()));
    // Text that is too long is cut to 1498 characters and still encoded, not refused.
    EXPECT_EQ(std::string(symbol->Text()), std::string(1498, 'x'));
    ASSERT_TRUE(symbol->EncodeDataMatrix("abc", -2, 0));
    EXPECT_EQ(symbol->Rows(), 10);
    ASSERT_TRUE(symbol->EncodeQr(nullptr));  // an empty text still makes a symbol
    EXPECT_EQ(symbol->Rows(), 21);
    // 40 characters do not fit the 10 x 10 DataMatrix: no symbol, no file.
    EXPECT_FALSE(symbol->EncodeDataMatrix(std::string(40, '7').c_str(), 0, 0));
    // The failed encoding also drops the 21-row symbol made before it, so the writer has nothing
    // old to put in a file.
    EXPECT_EQ(symbol->Rows(), 0);
    EXPECT_EQ(symbol->ModuleCount(), 0);
    EXPECT_FALSE(symbol->WriteGerber((folder + "none.gbr").c_str(), true, false, 0.02));
    EXPECT_FALSE(fs::exists(folder + "none.gbr"));
}

// The picture as zbarimg or dmtxread reads it: its text, empty when unread.
std::string Decoded(const std::string& type, const std::string& png) {
    // --raw leaves out the code type that zbarimg otherwise prints before the text, and -m stops
    // dmtxread after 60,000 milliseconds. Error output is discarded, so an unread picture gives an
    // empty string.
    const std::string command = type == "qr" ? "zbarimg -q --raw " + Quoted(png) + " 2>/dev/null"
                                             : "dmtxread -m 60000 " + Quoted(png) + " 2>/dev/null";
    std::string text = RunCommand(command).output;
    // Takes off the one line end zbarimg adds; any other difference still fails the comparison.
    if (type == "qr" && !text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Asks the shell to look the program up without running it; exit code 0 means it was found.
bool ToolPresent(const char* tool) {
    return RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1").exitCode == 0;
}

TEST_F(CodeTest, CodesDrawnByGerbvAndByOurRendererDecodeToTheirText) {
    const std::string tool = MVTOOL_PATH;
    const std::string alphabet = "Mivra 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz-+/.";
    for (const std::string type : {"qr", "datamatrix"}) {
        const char* decoder = type == "qr" ? "zbarimg" : "dmtxread";
        // A missing decoder skips that code type with a printed note, and the test can still pass.
        if (!ToolPresent(decoder)) {
            std::printf("%s is not installed: %s codes not decoded\n", decoder, type.c_str());
            continue;
        }
        for (size_t length : {1u, 40u, 300u}) {
            std::string text;
            // Steps of 7 through the 74 characters share no factor with 74, so all of them come up
            // before the pattern repeats. The text starts "M18E".
            for (size_t i = 0; i < length; ++i) text += alphabet[(i * 7) % alphabet.size()];
            const std::string gerber = folder + type + std::to_string(length) + ".gbr";
            const auto run = RunCommand(tool + " code " + type + " " + Quoted(text) + " --pitch 0.02 " + gerber);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            ASSERT_NE(run.output.find("modules "), std::string::npos);
            const std::string what = type + " of " + std::to_string(length) + " characters";

            // Our renderer at 300 dpi (black copper), inside a white margin.
            const std::string pbm = folder + "ours.pbm", ours = folder + "ours.png";
            ASSERT_EQ(RunCommand(tool + " gerber-raster " + gerber + " " + pbm + " --dpi 300").exitCode, 0);
            const QImage drawn(QString::fromStdString(pbm));
            ASSERT_FALSE(drawn.isNull());
            // 60 dots on each side. At 300 dpi a pitch of 0.02 inch is 6 dots, so the margin is 10
            // modules wide, above the 4 a QR code needs around it.
            QImage framed(drawn.width() + 120, drawn.height() + 120, QImage::Format_Grayscale8);
            framed.fill(255);
            // The painter is a temporary that ends with this statement, so painting is finished
            // before the image is saved.
            QPainter(&framed).drawImage(60, 60, drawn.convertToFormat(QImage::Format_Grayscale8));
            ASSERT_TRUE(framed.save(QString::fromStdString(ours)));
            EXPECT_EQ(Decoded(type, ours), text) << what << " by our renderer";

            if (!GerbvPresent()) continue;
            // Round modules leave small gaps where four dark ones meet; zbar
            // reads gerbv's picture of them at 200 dpi (10 dots a module).
            const std::string png = folder + "gerbv.png";
            ASSERT_EQ(RunCommand("gerbv -x png -B 20 -D 200 -b '#ffffff' -f '#000000ff' -o " + Quoted(png) + " " +
                                 gerber + " >/dev/null 2>&1")
                          .exitCode,
                      0);
            EXPECT_EQ(Decoded(type, png), text) << what << " by gerbv";
        }
    }
    // An unknown code type, a missing pitch, a pitch of 2, and a size index and scheme that are
    // not accepted. Each must end with exit code 1 and a message starting with "error ".
    for (const char* bad : {" code aztec x --pitch 0.02 a.gbr", " code qr x a.gbr", " code qr x --pitch 2 a.gbr",
                            " code datamatrix x --pitch 0.02 --size-index 30 a.gbr",
                            " code datamatrix x --pitch 0.02 --scheme 6 a.gbr"}) {
        const auto refused = RunCommand(tool + bad);
        EXPECT_EQ(refused.exitCode, 1) << bad;
        EXPECT_EQ(refused.output.rfind("error ", 0), 0u) << bad << ": " << refused.output;
    }
    // The same 40 digits that failed to fit in the encoding test, now through the tool: the
    // failure must reach the exit code and leave no file behind.
    const auto tooLong = RunCommand(tool + " code datamatrix " + std::string(40, '7') +
                                    " --pitch 0.02 --size-index 0 " + folder + "x.gbr");
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_FALSE(fs::exists(folder + "x.gbr"));
}

}  // namespace
