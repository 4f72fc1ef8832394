/*
 * Runs a timed spindle warm-up in a modal dialog and keeps the speed and the reminder time in the
 * main settings. The constructor fills the fields from those settings; starting sends the speed,
 * switches the spindle on and starts a one-second timer that counts down and closes the dialog at
 * the end. Closing passes through done(), which stops a started spindle before the settings are
 * written. Times are measured on the command layer's clock, whose unit is 2 ms, while durations
 * are kept in milliseconds, so the code converts by two wherever they meet.
 */
#include "app/dialogs/TFormWarmUp.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/core/DateTimeTexts.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/MachineDialogContext.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

// The longest reminder time is one day; in milliseconds that is 86,400,000, which still fits an
// int.
constexpr int kMaxReminderMinutes = 1440;

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    SetComponentKind(label, "TTntLabel");
    return label;
}

// The box is editable, so a value outside the list can be typed and readers of it have to limit
// what they get.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->addItems(items);
    return box;
}

// Gives a reference into the program-wide settings, so an assignment through it changes them at
// once.
MachineKinematics& Kinematics() {
    return ProgramMainSettings().kinematics;
}

}  // namespace

bool ShowWarmUpDialog(QWidget* owner, bool autostart) {
    // Tested before EnterModal, so this early return leaves no modal bracket open.
    if (!MachineDialogLayer().LinkActive()) return false;
    EnterModal();
    {
        // The inner block destroys the form before LeaveModal runs, and the registered pointer is
        // cleared while the form still exists.
        TFormWarmUp form(owner, autostart);
        SetOpenWarmUpForm(&form);
        form.exec();
        SetOpenWarmUpForm(nullptr);
    }
    LeaveModal();
    return true;
}

// Both limits are rounded to whole rpm. With 5000 and 60000 in the settings the range is 5000 to
// 30000, so 45000 becomes 30000. The std::min keeps the lower limit from passing the upper one,
// which std::clamp requires; if they cross, the result is the upper limit.
int TFormWarmUp::LimitRpm(double rpm) {
    const MachineKinematics& k = Kinematics();
    const double low = std::floor(k.minRpm + 0.5), high = std::floor(k.maxRpm * 0.5 + 0.5);
    return static_cast<int>(std::clamp(rpm, std::min(low, high), high));
}

TFormWarmUp::TFormWarmUp(QWidget* owner, bool autostart) : QDialog(owner), autostart_(autostart) {
    setObjectName("FormWarmUp");
    setWindowTitle("Spindle Warm Up");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    TntStaticText1 = Label(this, "TntStaticText1",
                           "To prolonge the life of the spindle of your machine, we strongly recommend to you to "
                           "warm it up before usage!");
    layout->addWidget(TntStaticText1);
    auto* grid = new QGridLayout();
    layout->addLayout(grid);
    TntLabel4 = Label(this, "TntLabel4", "Remind me to warm up the spindle if it was shut down for more than:");
    ComboBoxOffTime = Combo(this, "ComboBoxOffTime",
                            {"none", "10 min", "15 min", "20 min", "25 min", "30 min", "60 min", "90 min", "120 min"});
    TntLabel5 = Label(this, "TntLabel5", "The spindle had been shut down before:");
    LabelSpindleOnTime = Label(this, "LabelSpindleOnTime", "never");
    LabelSpindleOnTime->setStyleSheet("QLabel { color: red; font-weight: bold; }");
    TntLabel2 = Label(this, "TntLabel2", "Duration of the warm up (sec.):");
    ComboBoxSEC = Combo(this, "ComboBoxSEC", {"30", "60", "90", "120", "180", "240", "300", "360", "420", "480"});
    TntLabel3 = Label(this, "TntLabel3", "spindle speed for warm up [rpm]:");
    ComboBoxRPM = Combo(this, "ComboBoxRPM", {});
    TntLabel1 = Label(this, "TntLabel1", "Remaining time till the end of the procedure:");
    LabelTimeLeft = Label(this, "LabelTimeLeft", "000 s");
    LabelTimeLeft->setStyleSheet("QLabel { font-size: 24pt; font-weight: bold; }");
    const std::pair<QLabel*, QWidget*> rows[] = {{TntLabel4, ComboBoxOffTime},
                                                 {TntLabel5, LabelSpindleOnTime},
                                                 {TntLabel2, ComboBoxSEC},
                                                 {TntLabel3, ComboBoxRPM},
                                                 {TntLabel1, LabelTimeLeft}};
    int row = 0;
    for (const auto& [label, control] : rows) {
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row++, 1);
    }
    auto* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    TntSpeedButtonStart = new QToolButton(this);
    TntSpeedButtonStart->setObjectName("TntSpeedButtonStart");
    TntSpeedButtonStart->setText("Start");
    TntSpeedButton1 = new QToolButton(this);
    TntSpeedButton1->setObjectName("TntSpeedButton1");
    TntSpeedButton1->setText("Cancel");
    for (QToolButton* button : {TntSpeedButtonStart, TntSpeedButton1}) {
        button->setMinimumSize(100, 32);
        SetComponentKind(button, "TTntSpeedButton");
        buttons->addWidget(button);
    }
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);

    MachineKinematics& k = Kinematics();
    double v = k.minRpm;
    // Steps of 5000 from the lowest speed, then half the maximum as the last entry. With 5000 and
    // 60000 the list is 5000, 10000 and so on to 25000, then 30000. The "- 1" keeps a step that
    // lands on the top value from being listed twice.
    for (; v < k.maxRpm * 0.5 - 1; v += 5000) ComboBoxRPM->addItem(QString::number(int(std::floor(v + 0.5))));
    ComboBoxRPM->addItem(QString::number(int(std::floor(k.maxRpm * 0.5 + 0.5))));
    k.warmUpRpm = LimitRpm(k.warmUpRpm);

    SetComboInt(ComboBoxSEC, k.warmUpSec);
    SetComboInt(ComboBoxRPM, k.warmUpRpm);
    ShowTimeLeft(int64_t(k.warmUpSec) * 1000);

    MachineCommandLayer& layer = MachineDialogLayer();
    // An off time of 0 selects the "never started" text. Otherwise the difference in clock units
    // is doubled to milliseconds and rounded to seconds: 30000 units give 60 s. The 64-bit
    // operands keep the doubling from overflowing.
    if (const uint32_t off = layer.SpindleOffTime()) {
        const int64_t now = layer.LayerClock().Ticks2ms();
        char text[64];
        LabelSpindleOnTime->setText(
            FormatDurationClock(text, static_cast<int>((now * 2 - int64_t(off) * 2 + 500) / 1000)));
    } else {
        LabelSpindleOnTime->setText(TranslateText("[S212]", "never started"));
    }
    if (k.warmUpToDemoMs)
        ComboBoxOffTime->setCurrentText(TranslateText("[S213]", "%1 min").arg(k.warmUpToDemoMs / 60000));
    else
        ComboBoxOffTime->setCurrentText(TranslateText("[S214]", "none"));

    // Connected only after the boxes are filled; earlier, filling the speed box would already send
    // a speed to the machine.
    connect(ComboBoxSEC, &QComboBox::currentTextChanged, this, [this] { ComboBoxSECChange(); });
    connect(ComboBoxRPM, &QComboBox::currentTextChanged, this, [this] { ComboBoxRPMChange(); });
    connect(TntSpeedButtonStart, &QToolButton::clicked, this, [this] { TntSpeedButtonStartClick(); });
    connect(TntSpeedButton1, &QToolButton::clicked, this, [this] { close(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Has to stay last: the start reads both boxes and needs the timer connected.
    if (autostart_) TntSpeedButtonStartClick();
}

// Rounds to the nearest second: 1499 ms shows 1 s and 1500 ms shows 2 s.
void TFormWarmUp::ShowTimeLeft(int64_t milliseconds) {
    LabelTimeLeft->setText(QString("%1 s").arg((milliseconds + 500) / 1000));
}

void TFormWarmUp::SendSpeed() {
    MachineCommandLayer& layer = MachineDialogLayer();
    const double rpm = ReadComboInt(ComboBoxRPM);
    // The second argument is revolutions per second: 24000 rpm is passed as 400.
    layer.CNCMachineRequestSpindleSpeed(static_cast<uint8_t>(layer.SpindleRpmToPwm(rpm)), rpm / 60);
}

// The speed is requested before the spindle is switched on. Pressing Start again during a run
// takes a new start time, so the countdown begins anew.
void TFormWarmUp::TntSpeedButtonStartClick() {
    started_ = true;
    durationMs_ = int64_t(ReadComboInt(ComboBoxSEC)) * 1000;
    startTime_ = MachineDialogLayer().LayerClock().Ticks2ms();
    ShowTimeLeft(durationMs_);
    SendSpeed();
    MachineDialogLayer().CNCMachineRequestSpindle(true);
    Timer1->start();
}

// During a run only the duration changes and the start time stays, so the end moves: going from 60
// to 90 after 20 s leaves 70 s, shown at the next timer tick.
void TFormWarmUp::ComboBoxSECChange() {
    durationMs_ = int64_t(ReadComboInt(ComboBoxSEC)) * 1000;
    if (!Timer1->isActive()) ShowTimeLeft(durationMs_);
}

// Also runs while digits are typed and before Start; it requests a speed but does not request the
// spindle on.
void TFormWarmUp::ComboBoxRPMChange() {
    SendSpeed();
}

void TFormWarmUp::Timer1Timer() {
    // Keeps a timeout that arrives during the sleep or the close below from entering again.
    if (timerBusy_) return;
    timerBusy_ = true;
    Clock& clock = MachineDialogLayer().LayerClock();
    const uint32_t now = clock.Ticks2ms();
    // Program-clock units are 2 ms: half the duration in units.
    if (int64_t(startTime_) + (durationMs_ + 1) / 2 < int64_t(now)) {
        Timer1->stop();
        ShowTimeLeft(0);
        // setText only schedules a paint, so the zero is painted now, before the sleep holds up
        // the event loop.
        LabelTimeLeft->repaint();
        clock.SleepMs(200);
        close();
    } else {
        // Elapsed units times two are milliseconds: 5000 units into a 30 s run leave 20 s.
        ShowTimeLeft(durationMs_ - int64_t(now - startTime_) * 2);
    }
    timerBusy_ = false;
}

void TFormWarmUp::FormCloseQuery() {
    MachineCommandLayer& layer = MachineDialogLayer();
    // A dialog that was never started sends no spindle-off request, so opening and closing it
    // leaves a running spindle alone.
    if (started_) {
        started_ = false;
        Timer1->stop();
        layer.CNCMachineRequestSpindle(false);
        layer.LayerClock().SleepMs(100);
    }
    Kinematics().warmUpRpm = LimitRpm(ReadComboInt(ComboBoxRPM));
}

// Minutes are stored as milliseconds, the inverse of the division in the constructor; 0 is shown
// as "none" at the next opening.
void TFormWarmUp::FormClose() {
    const int minutes = std::clamp(ReadComboInt(ComboBoxOffTime), 0, kMaxReminderMinutes);
    Kinematics().warmUpToDemoMs = minutes * 60000;
    hide();
}

// closing_ is set before the two steps and never reset, so they run once even if done() is entered
// again, and a form object serves one showing.
void TFormWarmUp::done(int result) {
    if (!closing_) {
        closing_ = true;
        FormCloseQuery();
        FormClose();
    }
    QDialog::done(result);
}
