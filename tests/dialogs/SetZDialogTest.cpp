// "Set Z position" against the simulated controller: the typed inches set
// the Z register in whole steps, the tip reports the register, and values
// that are out of range or not new leave "Set Z" off.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "app/core/ProgramClosing.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/TXInfoTip.h"
#include "app/dialogs/TFormSetZ.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "tests/dialogs/MachineDialogFixture.h"

namespace {

class SetZDialog : public MachineDialogTest {
protected:
    SetZDialog() {
        SetProgramClosing(false);  // tips are not shown while the program closes
        // One step is 0.0001 inch, so 0.1234 typed below becomes 1234 steps.
        ProgramMainSettings().machineResolutionDpi = 10000;
        CreateTipRegistry();
        host.resize(400, 300);
        host.show();
        // The tips become children of this widget, which is where TipTexts looks for them.
        SetInfoTipHost([this] { return &host; }, nullptr);
    }
    ~SetZDialog() override {
        // The host callback captures this fixture, so it is withdrawn first, while the registry
        // and the host widget still exist.
        SetInfoTipHost(nullptr, nullptr);
        DestroyTipRegistry();
    }
    static QLineEdit* Edit(QWidget& form) { return form.findChild<QLineEdit*>("EditZ"); }
    static QToolButton* SetZ(QWidget& form) { return form.findChild<QToolButton*>("TntSpeedButtonOK"); }
    // Asks the simulator itself, so a value kept merely in the machine layer would not pass.
    int32_t Register() {
        int32_t x = 0, y = 0, z = 0, a = 0;
        sim.SimGetPosition(&x, &y, &z, &a);
        return z;
    }
    std::vector<std::string> TipTexts() {
        std::vector<std::string> texts;
        for (const TXInfoTip* tip : host.findChildren<TXInfoTip*>()) texts.push_back(tip->Text().toStdString());
        return texts;
    }
    QWidget host;
};

TEST_F(SetZDialog, TypedInchesSetTheRegisterInStepsAndTheTipShowsIt) {
    // ShowSetZDialog blocks until its form closes. The timer is queued first and fires inside that
    // modal loop, where it fills in the form and presses the button.
    QTimer::singleShot(0, [&] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_TRUE(form);
        EXPECT_EQ(Edit(*form)->text().toStdString(), "0.0000");
        EXPECT_FALSE(SetZ(*form)->isEnabled());
        Edit(*form)->setText("0.1234");
        EXPECT_TRUE(SetZ(*form)->isEnabled());
        SetZ(*form)->click();
    });
    ShowSetZDialog(nullptr);
    EXPECT_EQ(Register(), 1234);
    EXPECT_EQ(layer.MachinePosition().z, 1234);
    EXPECT_EQ(TipTexts(), std::vector<std::string>{"  Z = 0.1234  "});
}

TEST_F(SetZDialog, OnlyNewValuesFromMinusFiveToFiveInchesEnableSetZ) {
    // 5000 steps are 0.5 inch. A value is new when its whole steps differ: 0.50004 gives 5000.4,
    // rounded to the same 5000, while 0.50005 gives 5000.5 and rounds to 5001. Both 5 and -5
    // belong to the range.
    ASSERT_TRUE(layer.SetHomeZ0(5000));
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {{"0.5", false},    {"0.50004", false}, {"0.50005", true}, {"5", true},    {"-5", true},
                 {"5.0001", false}, {"-5.0001", false}, {"abc", true},     {"1e9", false}, {"0.4999", true}};
    TFormSetZ form(nullptr);
    EXPECT_EQ(Edit(form)->text().toStdString(), "0.5000");
    for (const Case& c : cases) {
        Edit(form)->setText(c.text);
        EXPECT_EQ(SetZ(form)->isEnabled(), c.enabled) << c.text;
    }
    Edit(form)->setText("5.0001");
    // Calling the handler directly gets past the disabled button, so the handler has to refuse the
    // entry by itself.
    form.TntSpeedButtonOKClick();
    EXPECT_EQ(Register(), 5000) << "a refused entry sets nothing";
    Edit(form)->setText("-5");
    form.TntSpeedButtonOKClick();
    EXPECT_EQ(Register(), -50000);
}

TEST_F(SetZDialog, TheZeroButtonsReportTheirRegisterTheSameWay) {
    // -25400 / 10000 is -2.54. With the resolution changed below, 254 / 25400 is 0.01, so the
    // setting is read at the time of the call.
    EXPECT_EQ(ReportSetZValue("X", -25400), "  X = -2.5400  ");
    ProgramMainSettings().machineResolutionDpi = 25400;
    EXPECT_EQ(ReportSetZValue("Y", 254), "  Y = 0.0100  ");
}

}  // namespace
