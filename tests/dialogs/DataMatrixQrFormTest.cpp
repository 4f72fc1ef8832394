// The plain code form offscreen: "OK" fills the code record from the
// controls (text, type, pitch and hole in the display unit, rotation, the
// outputs, a negative image) and writes the code's files; what it refuses
// (a box without a number, a pitch or hole out of range, a text the chosen
// DataMatrix size cannot hold) keeps the form open with the reason and the
// record unchanged.  With MIVRA_SCREENSHOT_DIR set the form's picture is
// kept there.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <filesystem>
#include <string>

#include "app/dialogs/TFormDataMatrixQRcode.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DataMatrixQr.h"
#include "tests/dialogs/DialogFixture.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;

using DataMatrixQrForm = DialogTest;

// The record's settings as the form shows them: "OK" gives them back.
TEST_F(DataMatrixQrForm, OkFillsTheRecordAndWritesTheCodesFiles) {
    CodeRecord record;
    record.settings.type = kCodeDataMatrix;
    TFormDataMatrixQRcode form(nullptr, record);
    form.show();
    EXPECT_EQ(form.windowTitle(), "DataMatrix");
    EXPECT_TRUE(form.TntRadioButtonDataMatrix->isChecked());
    EXPECT_EQ(form.Memo1->toPlainText(), "Mivra DataMatrix");
    EXPECT_EQ(form.EditPitch->text(), "0.0394");
    EXPECT_FALSE(form.LabelError->isVisible());

    form.Memo1->setPlainText("https://example.com/board/42");
    form.TntRadioButtonQRcode->setChecked(true);
    form.EditPitch->setText("0.05");
    form.EditHole->setText("0.03");
    form.EditRotate->setText("90");
    form.CheckBottom->setChecked(false);
    form.CheckRubout->setChecked(false);
    form.CheckNegative->setChecked(true);
    const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) form.grab().save(QString::fromLocal8Bit(shots) + "/code-form.png");
    form.OkClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_TRUE(record.ok);
    const CodeSettings& s = record.settings;
    EXPECT_EQ(s.text, "https://example.com/board/42");
    EXPECT_EQ(s.type, kCodeQr);
    EXPECT_DOUBLE_EQ(s.pitchIn, 0.05);
    EXPECT_DOUBLE_EQ(s.holeIn, 0.03);
    EXPECT_DOUBLE_EQ(s.rotation, 90);
    EXPECT_TRUE(s.topLayer && s.gerber && s.excellon && s.negative);
    EXPECT_FALSE(s.bottomLayer || s.addRubout);
    // 28 bytes at the low error-correction level: version 2, 25 x 25 modules.
    EXPECT_NEAR(record.widthIn, 25 * 0.05, 1e-12);
    EXPECT_NEAR(record.heightIn, 25 * 0.05, 1e-12);
    ASSERT_TRUE(fs::exists(record.gerberPath));
    ASSERT_TRUE(fs::exists(record.drillPath));
    EXPECT_NE(record.gerberPath.find("QRcode"), std::string::npos);
    EXPECT_NE(mivra::test::ReadFileBytes(record.drillPath).find("T01"), std::string::npos);
}

// In millimetre mode the boxes show and take millimetres.
TEST_F(DataMatrixQrForm, MillimetreModeShowsAndTakesMillimetres) {
    ProgramMainSettings().unitsMm = 1;
    CodeRecord record;
    record.settings.pitchIn = 0.04;
    record.settings.excellon = false;
    TFormDataMatrixQRcode form(nullptr, record);
    EXPECT_EQ(form.EditPitch->text(), "1.0160");
    form.EditPitch->setText("0.5");
    ASSERT_TRUE(form.ApplyAndWrite());
    EXPECT_DOUBLE_EQ(record.settings.pitchIn, 0.5 / 25.4);
    EXPECT_TRUE(record.drillPath.empty()) << "no drill file asked for";
    EXPECT_TRUE(fs::exists(record.gerberPath));
}

// Each refusal keeps the form open, says why and leaves the record alone.
TEST_F(DataMatrixQrForm, RefusalsKeepTheFormOpenWithTheReason) {
    struct Case {
        const char* pitch;
        const char* hole;
        bool excellon;
        int sizeIndex;
        const char* text;
        const char* message;
    } cases[] = {
        {"abc", "0.03", true, -2, "A", "A box does not hold a number."},
        {"0", "0.03", true, -2, "A", "The module pitch must lie above 0 and at most 1 inch."},
        {"1.5", "0.03", true, -2, "A", "The module pitch must lie above 0 and at most 1 inch."},
        {"0.04", "0", true, -2, "A", "The hole diameter must lie above 0 and at most 1 inch."},
        {"0.04", "0", false, -2, "A", nullptr},  // no holes asked for: the diameter does not count
        // The smallest square symbol (10 x 10) holds three ASCII characters.
        {"0.04", "0.03", true, 0, "ABC", nullptr},
        {"0.04", "0.03", true, 0, "ABCDEFGH", "The text cannot be encoded as this code."},
    };
    for (const Case& c : cases) {
        CodeRecord record;
        record.settings.sizeIndex = c.sizeIndex;
        record.settings.excellon = c.excellon;
        const CodeRecord before = record;
        TFormDataMatrixQRcode form(nullptr, record);
        form.show();
        form.Memo1->setPlainText(c.text);
        form.EditPitch->setText(c.pitch);
        form.EditHole->setText(c.hole);
        form.OkClick();
        if (!c.message) {
            EXPECT_TRUE(record.ok) << c.pitch << " " << c.text;
            EXPECT_EQ(form.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_FALSE(record.ok) << c.message;
        EXPECT_NE(form.result(), QDialog::Accepted) << c.message;
        EXPECT_TRUE(form.LabelError->isVisible()) << c.message;
        EXPECT_EQ(form.LabelError->text().toStdString(), c.message);
        EXPECT_EQ(record.settings.text, before.settings.text) << c.message;
        EXPECT_EQ(record.settings.pitchIn, before.settings.pitchIn) << c.message;
        EXPECT_TRUE(record.gerberPath.empty()) << c.message;
    }
}

}  // namespace
