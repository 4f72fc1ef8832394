// The Stencil Settings dialog: its choices and defaults, "Disabled", OK and
// Cancel.  With MIVRA_SCREENSHOT_DIR set the dialog's picture is kept.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/stencil/qt/TFormStencilParams.h"

namespace {

// Items come back in index order, so comparing the list checks their order as well as their texts.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

TEST(TFormStencilParams, ChoicesAndDefaults) {
    TFormStencilParams form;
    EXPECT_EQ(form.windowTitle(), "Stencil Settings");
    EXPECT_EQ(Items(form.ComboBoxAspectRatio), (QStringList{"0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0", "2.25",
                                                            "2.5", "2.75", "3.0", "3.5", "4.0"}));
    EXPECT_EQ(Items(form.ComboBoxAreaRatio), (QStringList{"0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"}));
    EXPECT_EQ(Items(form.ComboBoxThickness),
              (QStringList{"0.030", "0.050", "0.075", "0.100", "0.125", "0.150", "0.175", "0.200", "0.250", "0.300",
                           "0.350", "0.400", "0.450", "0.500"}));
    EXPECT_EQ(Items(form.ComboBoxMaxLostArea),
              (QStringList{"Disabled", "1%",  "2%",  "3%",  "4%",  "5%",  "6%",  "7%",  "8%",  "9%",  "10%", "15%",
                           "20%",      "25%", "30%", "35%", "40%", "45%", "50%", "55%", "60%", "65%", "70%", "75%"}));
    // findChildren returns the labels in the order of the object tree, so creating them in another
    // order fails this comparison even if the dialog looks the same.
    QStringList labels;
    for (const QLabel* label : form.findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Aspect Ratio:", "Area Ratio:", "Stencil Thickness [mm]:", "Max Lost Area [%]:"}));

    // Read before any box is touched, so these are the preselected entries.
    const StencilReport::StencilUserValues values = form.Values();
    EXPECT_EQ(values.minAspectRatio, 1.5);
    EXPECT_EQ(values.minAreaRatio, 0.7);
    EXPECT_EQ(values.thickness, 0.125);
    EXPECT_EQ(values.maxLostAreaPercent, 5);
    EXPECT_TRUE(StencilReport::ValidateSettings(StencilReport::DefaultSettings(values, 1e6)));

    // "Disabled" becomes 0, the value that switches the lost-area check off, while "75%" loses its
    // sign and becomes 75.
    form.ComboBoxMaxLostArea->setCurrentText("Disabled");
    EXPECT_EQ(form.Values().maxLostAreaPercent, 0);
    form.ComboBoxMaxLostArea->setCurrentText("75%");
    EXPECT_EQ(form.Values().maxLostAreaPercent, 75);
    // Every combination of the dialog gives settings the evaluation takes.
    for (int a = 0; a < form.ComboBoxAspectRatio->count(); ++a)
        for (int t = 0; t < form.ComboBoxThickness->count(); ++t)
            for (int l = 0; l < form.ComboBoxMaxLostArea->count(); ++l) {
                // 13 aspect ratios × 14 thicknesses × 24 lost areas make 4368 combinations, with
                // the area ratio left at its default. The tightest is 0.5 × 0.030 / 2 = 0.0075 mm,
                // the half width that normTolerance has to stay below.
                form.ComboBoxAspectRatio->setCurrentIndex(a);
                form.ComboBoxThickness->setCurrentIndex(t);
                form.ComboBoxMaxLostArea->setCurrentIndex(l);
                ASSERT_TRUE(StencilReport::ValidateSettings(StencilReport::DefaultSettings(form.Values(), 1e6)));
            }
}

TEST(TFormStencilParams, OkAcceptsAndCancelRejects) {
    for (bool ok : {true, false}) {
        TFormStencilParams form;
        // exec() blocks, so the click is queued first and runs once the dialog's own event loop
        // turns. With the form as context, the timer goes when the form does.
        QTimer::singleShot(0, &form, [&] {
            form.ComboBoxThickness->setCurrentText("0.150");
            QTest::mouseClick(ok ? form.ButtonOK : form.ButtonCancel, Qt::LeftButton);
        });
        // -1 is neither Accepted nor Rejected, so a dialog that stays open fails the check below.
        QTimer::singleShot(5000, &form, [&] { form.done(-1); });  // no hang
        EXPECT_EQ(form.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
        // Cancel does not put the boxes back: Values() still reads 0.15, and only the result of
        // exec() tells whether the user agreed.
        EXPECT_EQ(form.Values().thickness, 0.15);
    }
    TFormStencilParams form;
    form.show();
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    // The picture is optional and decides nothing about the test's outcome.
    if (!folder.isEmpty()) form.grab().save(QString::fromUtf8(folder) + "/stencil-settings.png");
}

}  // namespace
