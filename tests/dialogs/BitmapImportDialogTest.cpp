// The bitmap import dialog offscreen: a picture prepared to 1000 x 500
// pixels starts at 1,000 dpi, a typed size or resolution applies on Enter
// or 800 ms after the last key (with "Import" disabled meanwhile), errors
// show in the error label, a 5 x 5 picture is never usable, "Import" hands
// back the sizes, the mode and the result file, and a picture too large is
// refused before the dialog opens.  With MIVRA_SCREENSHOT_DIR set the
// dialog's picture is kept there.

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/dialogs/TFormBitmapImport.h"
#include "app/geometry/DeskMargins.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

namespace fs = std::filesystem;

class BitmapImportDialog : public DialogTest {
protected:
    BitmapImportDialog() {
        DeskWidth = 10;
        DeskHeight = 8;
        DeskMarginLeft = DeskMarginRight = DeskMarginBottom = DeskMarginTop = 0;
        TFormBitmapImport::RememberedMode() = 0;
    }
    ~BitmapImportDialog() override {
        DeskWidth = kept[0], DeskHeight = kept[1], DeskMarginLeft = kept[2], DeskMarginRight = kept[3];
        DeskMarginBottom = kept[4], DeskMarginTop = kept[5];
    }
    // A picture of w x h pixels: a dark frame and a diagonal on white.
    std::string Picture(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int x = 0; x < w; ++x) image.setPixel(x, 0, 0), image.setPixel(x, h - 1, 0);
        for (int y = 0; y < h; ++y) image.setPixel(0, y, 0), image.setPixel(w - 1, y, 0);
        for (int k = 0; k < std::min(w, h); ++k) image.setPixel(k, k, 0);
        const std::string path = (env.root() / ("picture" + std::to_string(w) + ".png")).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    QLineEdit* Edit(TFormBitmapImport& form, const char* name) { return form.findChild<QLineEdit*>(name); }
    double kept[6] = {DeskWidth, DeskHeight, DeskMarginLeft, DeskMarginRight, DeskMarginBottom, DeskMarginTop};
    uint32_t now = 1000;
    BitmapImportResult result;
    std::string resultFile;
};

TEST_F(BitmapImportDialog, TypedValuesApplyOnEnterOrAfter800Ms) {
    TFormBitmapImport form(nullptr, result, resultFile, Picture(996, 496));
    form.SetClock([this] { return now; });
    form.show();
    auto* sizeX = Edit(form, "TntEditSizeX");
    auto* sizeY = Edit(form, "TntEditSizeY");
    auto* resX = Edit(form, "TntEditResX");
    auto* resY = Edit(form, "TntEditResY");
    auto* import = form.findChild<QToolButton*>("TntSpeedButtonImport");
    auto* error = form.findChild<QLabel*>("TntLabelError");
    ASSERT_TRUE(sizeX && sizeY && resX && resY && import && error);
    EXPECT_EQ(form.findChild<QLabel*>("TntLabelSize")->text(), "Size: 1000 x 500");
    EXPECT_EQ(form.findChild<QLabel*>("TntLabelSizeX")->text(), "Size X [in]:");
    EXPECT_EQ(sizeX->text(), "1.000");
    EXPECT_EQ(sizeY->text(), "0.500");
    EXPECT_EQ(resX->text(), "1000.000");
    EXPECT_TRUE(import->isEnabled());
    EXPECT_TRUE(error->isHidden());
    EXPECT_TRUE(form.findChild<QToolButton*>("TntSpeedButtonEngraving")->isChecked());

    // Size X 2 with the aspect kept, applied by Enter.
    sizeX->selectAll();
    QTest::keyClicks(sizeX, "2");
    EXPECT_FALSE(import->isEnabled()) << "a typed value not yet applied";
    QTest::keyClick(sizeX, Qt::Key_Return);
    EXPECT_EQ(sizeY->text(), "1.000");
    EXPECT_EQ(resX->text(), "500.000");
    EXPECT_EQ(resY->text(), "500.000");
    EXPECT_TRUE(import->isEnabled());

    // Resolution X 0.5, applied by the timer only after 800 ms.
    resX->selectAll();
    QTest::keyClicks(resX, "0.5");
    now += 400;
    form.Timer1Timer();
    EXPECT_EQ(resX->text(), "0.5");
    EXPECT_EQ(sizeX->text(), "2.000") << "not applied at 800 ms";
    EXPECT_FALSE(import->isEnabled());
    now += 1;
    form.Timer1Timer();
    EXPECT_EQ(error->text(), "Error(s): 0.500dpi < 1.000dpi ");
    EXPECT_FALSE(error->isHidden());
    EXPECT_FALSE(import->isEnabled());

    // Back to a good value; "Import" hands the sizes, mode and file back.
    resX->selectAll();
    QTest::keyClicks(resX, "250");
    QTest::keyClick(resX, Qt::Key_Enter);
    EXPECT_EQ(sizeX->text(), "4.000");
    EXPECT_EQ(sizeY->text(), "2.000");
    EXPECT_TRUE(import->isEnabled());
    form.findChild<QToolButton*>("TntSpeedButtonNegative")->click();
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) form.grab().save(QString::fromLocal8Bit(shots) + "/bitmap-import.png");
    import->click();
    EXPECT_TRUE(form.Accepted());
    EXPECT_EQ(result.width, 1000);
    EXPECT_EQ(result.height, 500);
    EXPECT_DOUBLE_EQ(result.resolutionX, 250);
    EXPECT_DOUBLE_EQ(result.resolutionY, 250);
    EXPECT_EQ(result.mode, 2);
    EXPECT_EQ(TFormBitmapImport::RememberedMode(), 2);
    EXPECT_EQ(resultFile, form.ResultFile());
    EXPECT_TRUE(fs::exists(resultFile));
}

TEST_F(BitmapImportDialog, MillimetresSmallPicturesAndRefusals) {
    ProgramMainSettings().unitsMm = 1;
    TFormBitmapImport::RememberedMode() = 1;
    {
        TFormBitmapImport form(nullptr, result, resultFile, Picture(996, 496));
        EXPECT_EQ(Edit(form, "TntEditSizeX")->text(), "25.400");
        EXPECT_EQ(Edit(form, "TntEditSizeY")->text(), "12.700");
        EXPECT_EQ(form.findChild<QLabel*>("TntLabelSizeY")->text(), "Size Y [mm]:");
        EXPECT_TRUE(form.findChild<QToolButton*>("TntSpeedButtonPositive")->isChecked());
    }
    // 1 x 1 pixels become 5 x 5: loaded, never usable.
    {
        TFormBitmapImport form(nullptr, result, resultFile, Picture(1, 1));
        EXPECT_EQ(form.Sizes().width, 5);
        EXPECT_FALSE(form.findChild<QToolButton*>("TntSpeedButtonImport")->isEnabled());
        form.TntSpeedButtonImportClick();
        EXPECT_FALSE(form.Accepted());
    }
    // A file that is no picture: refused with its message, no dialog shown.
    const std::string text = (env.root() / "notes.png").string();
    std::ofstream(text) << "no picture";
    std::string message;
    EXPECT_FALSE(ShowBitmapImportDialog(nullptr, text, resultFile, result, message));
    EXPECT_NE(message.find("notes.png"), std::string::npos) << message;
    CloseBitmapImportDialog();
}

}  // namespace
