// "Import Bitmap ..." offscreen, with the picture prepared as the bitmap
// import dialog prepares it (a one-bit BMP with a 2-pixel white border): an
// engraving stays a raster item as large as the picture at the chosen
// resolution, in one undo step; a positive or negative Gerber mode becomes a
// top-copper Gerber item whose file gerbv draws as the picture (its inverse
// for the negative) at that resolution.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "app/core/WorkFolder.h"
#include "app/importers/BitmapPicture.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/InsertionDialogHooks.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/writers/GerbvFrames.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

// A 60 x 40 picture: a dark 40 x 20 block at (10, 10) and a dark bar.
constexpr int kWidth = 60, kHeight = 40;
bool Dark(int x, int y) {
    return (x >= 10 && x < 50 && y >= 10 && y < 30) || (y >= 34 && y < 37 && x >= 4 && x < 56);
}

struct BitmapWindow : ShownWindow {
    TFormCNC& w = *window;
    fs::path source = program.env.root() / "logo.png";
    int prepared = 0;

    BitmapWindow() {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, Dark(x, y) ? 0xff202020 : 0xffffffff);
        EXPECT_TRUE(image.save(QString::fromStdString(source.string())));
        ResetUndoJournalForTesting();
        InitUndoJournal();
    }
    ~BitmapWindow() {
        ResetInsertionDialogs();
        ResetImportDialogs();
    }
    // The command with the dialog accepting `mode` at `dpi`.
    bool Import(int mode, double dpi) {
        const int before = ObjectCount;
        ImportDialogs().chooseFile = [this](QWidget*, const std::string&, const std::string&, const std::string&) {
            return source.string();
        };
        InsertionDialogs().bitmapImport = [=, this](QWidget*, const std::string& picture, std::string& resultFile,
                                                     BitmapImportResult& result, std::string& error) {
            char scratch[1040], made[1040];
            EXPECT_TRUE(MakeTempFilePath(scratch, sizeof scratch, "scratch.bmp"));
            EXPECT_TRUE(MakeTempFilePath(made, sizeof made, ("logo" + std::to_string(++prepared) + ".bmp").c_str()));
            const PreparedPicture p = PreparePictureForImport(picture, scratch, made);
            error = p.error;
            if (p.picture.isNull()) return false;
            resultFile = made;
            result.resolutionX = result.resolutionY = dpi;
            result.width = p.picture.width();
            result.height = p.picture.height();
            result.mode = mode;
            return true;
        };
        w.ImportBitmap1Click();
        return ObjectCount == before + 1;
    }
};

TEST(BitmapItems, AnEngravingIsARasterItemOfThePicturesSizeAtTheChosenResolution) {
    BitmapWindow b;
    for (double dpi : {1000.0, 500.0}) {
        const int steps = UndoStepCount();
        ASSERT_TRUE(b.Import(0, dpi)) << dpi;
        EXPECT_EQ(UndoStepCount(), steps + 1);
        EXPECT_EQ(TopUndoOperation(), UndoOperation::kInsertText);
        CNCObj* item = ObjectTable[ObjectCount - 1];
        ASSERT_NE(item->Layer(), nullptr);
        EXPECT_EQ(item->Layer()->CopperGerber(), nullptr) << "a raster, not a Gerber item";
        // The picture with its border, 64 x 44 pixels, at the chosen
        // resolution on the board's raster.
        const double dotsPerInch = b.w.View().dotsPerInch;
        EXPECT_NEAR(item->Layer()->GetWidthDots() / dotsPerInch, (kWidth + 4) / dpi, 1.5 / dotsPerInch) << dpi;
        EXPECT_NEAR(item->Layer()->GetHeightDots() / dotsPerInch, (kHeight + 4) / dpi, 1.5 / dotsPerInch) << dpi;
    }
}

TEST(BitmapItems, PositiveAndNegativeModesAreCopperAsGerbvDrawsThePicture) {
    if (!mivra::test::GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    BitmapWindow b;
    constexpr double kDpi = 250;
    constexpr int kW = kWidth + 4, kH = kHeight + 4;
    mivra::test::CopperGrid picture{kW, kH, {}};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) picture.cells.push_back(Dark(x - 2, y - 2) ? 1 : 0);
    for (int mode : {1, 2}) {
        ASSERT_TRUE(b.Import(mode, kDpi)) << mode;
        CNCObj* item = ObjectTable[ObjectCount - 1];
        ASSERT_NE(item->Layer()->CopperGerber(), nullptr) << "a Gerber item";
        EXPECT_EQ(item->layerGroup, 0) << "top copper";
        const std::string file = item->Layer()->SourceName;
        ASSERT_TRUE(fs::exists(file)) << file;
        std::string messages;
        const mivra::test::CopperGrid back =
            mivra::test::GerbvGrid(file, {0, -kH / kDpi, kW / kDpi, kH / kDpi}, kDpi,
                                   b.program.env.root() / "back.png", &messages);
        ASSERT_EQ(back.width, kW) << messages;
        mivra::test::CopperGrid expected = picture;
        if (mode == 2)
            for (uint8_t& cell : expected.cells) cell = !cell;
        const mivra::test::Difference d = mivra::test::Compare(expected, back);
        EXPECT_EQ(d.farFromEdges, 0) << "mode " << mode << ": first at (" << d.firstFarX << ", " << d.firstFarY << ")";
    }
}

}  // namespace
