// The machine control panel of CNC mode: position read-outs, jogging with
// its distance, homing and zeroing, emergency stop, pause, spindle, vacuum,
// the feed override and the PWM track bar (left panel), and the run buttons
// beside the program editor (right panel).  Every button acts through the
// machine command layer; the enabled states come from one rule table
// (ControlPanelStates), applied by UpdateControlPanel.

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/consoles/TtyConsoles.h"
#include "app/core/ProgramClock.h"
#include "app/core/qt/TFormLogo.h"
#include "app/core/qt/WaitCursor.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/MachineSteps.h"
#include "app/machine/PositionQueue.h"
#include "app/machine/ToolChangeSupport.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

constexpr int kRunPanelWidth = 260;
// The signed distance per moving axis that a held button asks for, 503.9 inches at 25400 steps per
// inch. The motion is meant to be ended by StopJog, not by reaching this target.
constexpr int32_t kContinuousJogSteps = 12800000;
// The full scale of the FIFO progress bar.
constexpr int kQueueHighWater = 200;

// The scaled jog distances, from the smallest: inches, and millimetres
// with "Units[mm]" on.
constexpr double kJogInches[5] = {0.001, 0.01, 0.1, 0.5, 1.0};
// Entry i belongs to distance button i + 1 and to caption i below, as button 0 is the single step.
// The four tables must keep the same order.
constexpr double kJogMillimetres[5] = {0.01, 0.1, 1.0, 5.0, 10.0};
constexpr const char* kJogInchCaptions[5] = {"0.001", "0.01", "0.1", "0.5", "1.0"};
constexpr const char* kJogMillimetreCaptions[5] = {"0.010", "0.1", "1.0", "5.0", "10.0"};

// Codes run in pairs per axis, odd for minus and even for plus. OnJog derives both the axis and
// the sign from the code alone.
struct JogButtonSpec {
    const char* name;
    const char* text;
    int code;  // UM_JOG code
};
// The order is part of the contract: entry i has code i + 1, and OnJog finds the pressed button at
// code - 1.
constexpr JogButtonSpec kJogButtons[6] = {
    {"TntSpeedButtonJogX_Minus", "X-", 1}, {"TntSpeedButtonJogX_Plus", "X+", 2},  {"TntSpeedButtonJogY_Minus", "Y-", 3},
    {"TntSpeedButtonJogY_Plus", "Y+", 4},  {"TntSpeedButtonJogZ_Minus", "Z-", 5}, {"TntSpeedButtonJogZ_Plus", "Z+", 6},
};

// Machine steps per inch. It is read from the settings at each call, so a changed resolution
// counts from the next use on.
double Resolution() {
    return ProgramMainSettings().machineResolutionDpi;
}

bool Millimetres() {
    return ProgramMainSettings().unitsMm == 1;
}

// The chosen distance in inches in both unit modes, since jogDistanceIn_ is held in inches: the 10
// mm entry gives 10 / 25.4 = 0.3937.
double ScaledJogInches(int index) {
    return Millimetres() ? kJogMillimetres[index] / 25.4 : kJogInches[index];
}

// A null widget is skipped, which lets the callers run over members that are not created yet. The
// comparison spares needless widget updates, as the panel is refreshed again and again.
template <typename Widget>
void SetEnabledIfChanged(Widget* widget, bool enabled) {
    if (widget && widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void SetDownIfChanged(QToolButton* button, bool down) {
    if (button && button->isChecked() != down) button->setChecked(down);
}

// Signals are blocked because both sliders send a machine request from valueChanged. Without the
// blocker, showing the machine's own value would send it back as if the operator had moved the
// bar.
void SetSliderIfChanged(QSlider* slider, int value) {
    if (!slider || slider->value() == value) return;
    const QSignalBlocker quiet(slider);
    slider->setValue(value);
}

void SetTextIfChanged(QLabel* label, const QString& text) {
    if (label && label->text() != text) label->setText(text);
}

// The parent owns the button. The object name matters beyond debugging, because Qt can look
// widgets up by it, as CreateMachinePanel does for the CNC button.
QToolButton* PanelButton(QWidget* parent, const char* name, const char* text, bool checkable = false) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QString::fromUtf8(text));
    button->setCheckable(checkable);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QLabel* PanelLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    return label;
}

// Jogging works by press and release: a press posts UM_JOG, a release
// stops the jog, leaving the button only shows it released.
class JogButtonFilter : public QObject {
public:
    // The window is also the filter's QObject parent and deletes it, so window_ cannot outlive its
    // target.
    explicit JogButtonFilter(TFormCNC* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button) return false;
        // Set as a property when the button was created, so one filter object serves the six
        // buttons.
        const int code = button->property("jogCode").toInt();
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // A filter sees the event before the widget does, so it has to test the enabled
                // state itself.
                if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !button->isEnabled()) return false;
                // Recorded before the message is posted: OnJog runs later and compares this code
                // to learn whether the button is still held.
                window_->SetHeldJogButton(code);
                PostToMainWindow(UM_JOG, static_cast<uintptr_t>(code), 0);
                // The press is consumed, so the button neither sinks by itself nor emits clicked.
                // OnJog and the cases below set its down state by hand.
                return true;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
                // Cleared before the stop, so an OnJog still waiting for its step finds no held
                // button and marks no press for the repeat.
                window_->SetHeldJogButton(0);
                window_->StopJog();
                button->setDown(false);
                return true;
            case QEvent::MouseButtonDblClick:
                // Qt sends this event in place of the second press of a quick pair. Swallowing it
                // keeps a double click to one jog, and the release that follows still goes through
                // StopJog.
                return true;
            case QEvent::Leave:
                // Only the look changes. The jog itself goes on until the release arrives.
                button->setDown(false);
                return false;
            default:
                return false;
        }
    }

private:
    TFormCNC* window_;
};

}  // namespace

// ---- construction ---------------------------------------------------------

void TFormCNC::CreateMachinePanel() {
    // This button belongs to the window's existing widgets and must be there already, as the
    // pointer is used without a test. The other buttons of the panel are created below.
    TntSpeedButtonCNCMachine = findChild<QToolButton*>("TntSpeedButtonCNCMachine");
    TntSpeedButtonCNCMachine->setCheckable(true);
    connect(TntSpeedButtonCNCMachine, &QToolButton::clicked, this, [this] { TntSpeedButtonCNCMachineClick(); });
    auto* machine = new QWidget(PanelNC_L);
    machine->setObjectName("PanelMachine");
    auto* grid = new QGridLayout(machine);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    // The next free grid row. Each block below places its widgets relative to it and then advances
    // it by the rows it used.
    int row = 0;
    for (int axis = 0; axis < 3; ++axis) {
        static constexpr const char* kNames[3] = {"LabelX", "LabelY", "LabelZ"};
        static constexpr const char* kAxis[3] = {"X:", "Y:", "Z:"};
        // The axis caption needs no object name, as nothing refers to it again. The value label
        // beside it is kept in LabelPosition for UpdatePositionLabels.
        grid->addWidget(PanelLabel(machine, "", kAxis[axis]), row, 0);
        LabelPosition[axis] = PanelLabel(machine, kNames[axis], "0.0000");
        LabelPosition[axis]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(LabelPosition[axis], row, 1, 1, 3);
        ++row;
    }
    jogButtonFilter_ = new JogButtonFilter(this);
    for (int i = 0; i < 6; ++i) {
        QToolButton* button = PanelButton(machine, kJogButtons[i].name, kJogButtons[i].text);
        button->setProperty("jogCode", kJogButtons[i].code);
        button->installEventFilter(jogButtonFilter_);
        TntSpeedButtonJog[i] = button;
    }
    // X- X+ / Y+ above Y- / Z+ above Z-.
    grid->addWidget(TntSpeedButtonJog[3], row, 1);
    // Indexes are jog codes minus one: 0 and 1 are X- and X+, 2 and 3 are Y- and Y+, 4 and 5 are
    // Z- and Z+.
    grid->addWidget(TntSpeedButtonJog[5], row, 3);
    grid->addWidget(TntSpeedButtonJog[0], row + 1, 0);
    grid->addWidget(TntSpeedButtonJog[1], row + 1, 2);
    grid->addWidget(TntSpeedButtonJog[2], row + 2, 1);
    grid->addWidget(TntSpeedButtonJog[4], row + 2, 3);
    row += 3;

    static constexpr const char* kDistanceNames[6] = {
        "TntSpeedButtonJogDistance1",    "TntSpeedButtonJogDistance10",   "TntSpeedButtonJogDistance100",
        "TntSpeedButtonJogDistance1000", "TntSpeedButtonJogDistance5000", "TntSpeedButtonJogDistance10000"};
    for (int i = 0; i < 6; ++i) {
        // The inch captions are provisional. UpdateJogDistanceCaptions replaces them at the end of
        // the construction when millimetres are set.
        QToolButton* button = PanelButton(machine, kDistanceNames[i], i == 0 ? "1step" : kJogInchCaptions[i - 1], true);
        // The buttons are not a radio group. UpdateJogDistanceButtons works out each down state
        // from the held distance, so none may be down when the distance matches no button.
        button->setAutoExclusive(false);
        grid->addWidget(button, row + i / 3, i % 3);
        TntSpeedButtonJogDistance[i] = button;
        // The distance is computed at the click and not here, so it follows later changes of units
        // and resolution. At 25400 steps per inch the 0.1 inch button passes 2540 steps.
        connect(button, &QToolButton::clicked, this,
                [this, i] { UpdateJogDistanceText(true, i == 0 ? 1.0 : ScaledJogInches(i - 1) * Resolution()); });
    }
    EditJogDistance = new QLineEdit(machine);
    EditJogDistance->setObjectName("EditJogDistance");
    grid->addWidget(EditJogDistance, row, 3, 2, 1);
    connect(EditJogDistance, &QLineEdit::textEdited, this, [this] { EditJogDistanceChange(); });
    row += 2;

    TntSpeedButtonHomeXY = PanelButton(machine, "TntSpeedButtonHomeXY", "Home XY");
    TntSpeedButtonHomeX = PanelButton(machine, "TntSpeedButtonHomeX", "Home X");
    TntSpeedButtonHomeY = PanelButton(machine, "TntSpeedButtonHomeY", "Home Y");
    TntSpeedButtonHomeZ = PanelButton(machine, "TntSpeedButtonHomeZ", "Home Z");
    TntSpeedButtonZero[0] = PanelButton(machine, "TntSpeedButtonX0", "X=0");
    TntSpeedButtonZero[1] = PanelButton(machine, "TntSpeedButtonY0", "Y=0");
    TntSpeedButtonZero[2] = PanelButton(machine, "TntSpeedButtonZ0", "Z=0");
    TntSpeedButtonPark = PanelButton(machine, "TntSpeedButtonPark", "Park");
    QToolButton* homeRow[8] = {TntSpeedButtonHomeXY,  TntSpeedButtonHomeX,   TntSpeedButtonHomeY,   TntSpeedButtonHomeZ,
                               TntSpeedButtonZero[0], TntSpeedButtonZero[1], TntSpeedButtonZero[2], TntSpeedButtonPark};
    // Two rows of four: the homing buttons above, the zero buttons and Park below.
    for (int i = 0; i < 8; ++i) grid->addWidget(homeRow[i], row + i / 4, i % 4);
    row += 2;
    connect(TntSpeedButtonHomeXY, &QToolButton::clicked, this, [this] { HomeAxesXY(); });
    connect(TntSpeedButtonHomeX, &QToolButton::clicked, this, [this] { HomeAxisX(); });
    connect(TntSpeedButtonHomeY, &QToolButton::clicked, this, [this] { HomeAxisY(); });
    connect(TntSpeedButtonHomeZ, &QToolButton::clicked, this, [this] { TntSpeedButtonHomeZClick(); });
    for (int axis = 0; axis < 3; ++axis)
        connect(TntSpeedButtonZero[axis], &QToolButton::clicked, this, [this, axis] { ZeroAxis(axis); });
    connect(TntSpeedButtonPark, &QToolButton::clicked, this, [this] { TntSpeedButtonParkClick(); });

    TntSpeedButtonEmStop = PanelButton(machine, "TntSpeedButtonEmStop", "Emergency Stop", true);
    TntSpeedButtonEmStop->setStyleSheet("QToolButton { color: red; font-weight: bold; }");
    grid->addWidget(TntSpeedButtonEmStop, row++, 0, 1, 4);
    TntSpeedButtonPause = PanelButton(machine, "TntSpeedButtonPause", "Pause", true);
    TntSpeedButtonSpindleON = PanelButton(machine, "TntSpeedButtonSpindleON", "Spindle ON", true);
    TntSpeedButtonWarmUp = PanelButton(machine, "TntSpeedButtonWarmUp", "Warm Up");
    TntSpeedButtonMistON = PanelButton(machine, "TntSpeedButtonMistON", "Vacuum On/Off", true);
    grid->addWidget(TntSpeedButtonPause, row, 0, 1, 2);
    grid->addWidget(TntSpeedButtonSpindleON, row, 2, 1, 2);
    grid->addWidget(TntSpeedButtonWarmUp, row + 1, 0, 1, 2);
    grid->addWidget(TntSpeedButtonMistON, row + 1, 2, 1, 2);
    row += 2;
    // The clicks toggle through the machine; the rule table sets the down
    // states from what the machine reports.
    for (QToolButton* button :
         {TntSpeedButtonEmStop, TntSpeedButtonPause, TntSpeedButtonSpindleON, TntSpeedButtonMistON}) {
        connect(button, &QToolButton::clicked, this, [this, button] {
            // Qt has already flipped the checkable button when clicked arrives. Flipping it back
            // leaves it showing the old state, and the handler called next decides from the
            // machine's state what to request.
            button->setChecked(!button->isChecked());
            if (button == TntSpeedButtonEmStop) TntSpeedButtonEmStopClick();
            if (button == TntSpeedButtonPause) TntSpeedButtonPauseClick();
            if (button == TntSpeedButtonSpindleON) TntSpeedButtonSpindleONClick();
            if (button == TntSpeedButtonMistON) TntSpeedButtonMistONClick();
        });
    }
    connect(TntSpeedButtonWarmUp, &QToolButton::clicked, this, [this] {
        TntSpeedButtonWarmUpClick();
        // Makes the next refresh bring the button states in line with what the warm-up changed.
        MachineFlags().panelRefresh = true;
    });

    LabelCurrentRPM = PanelLabel(machine, "LabelCurrentRPM", "RPM: 0");
    LabelCurrentRealRPM = PanelLabel(machine, "LabelCurrentRealRPM", "RPM: 0 off");
    LabelPWM = PanelLabel(machine, "LabelPWM", "0");
    LabelMaxRPM = PanelLabel(machine, "LabelMaxRPM", "");
    grid->addWidget(LabelCurrentRPM, row, 0, 1, 2);
    grid->addWidget(LabelCurrentRealRPM, row, 2, 1, 2);
    ++row;
    // Its maximum comes from the kinematics and is set by UpdateSpindleRange at the end of the
    // construction.
    TrackBarPWM = new QSlider(Qt::Horizontal, machine);
    TrackBarPWM->setObjectName("TrackBarPWM");
    grid->addWidget(TrackBarPWM, row, 0, 1, 3);
    grid->addWidget(LabelPWM, row++, 3);
    grid->addWidget(LabelMaxRPM, row++, 0, 1, 4);
    // This runs for the operator's moves, while updates from the rule table arrive with signals
    // blocked.
    connect(TrackBarPWM, &QSlider::valueChanged, this, [](int position) {
        const MachineKinematics& k = ProgramMainSettings().kinematics;
        // The position is a PWM value, turned into revolutions per second in proportion to the
        // maximum. With maxPwm 25 and maxRpm 60000, position 10 is 24000 rpm or 400 per second.
        const double revolutionsPerSecond = k.maxPwm > 0 ? position * k.maxRpm / k.maxPwm / 60.0 : 0.0;
        // The clamp keeps the value inside uint8_t, where a larger position would wrap round to a
        // small one.
        MachineLayer().CNCMachineRequestSpindleSpeed(static_cast<uint8_t>(std::clamp(position, 0, 255)),
                                                     revolutionsPerSecond);
    });
    TrackBarFeedRateOverride = new QSlider(Qt::Horizontal, machine);
    TrackBarFeedRateOverride->setObjectName("TrackBarFeedRateOverride");
    // Each notch is worth 40 units of override, so the bar spans -240 to 400.
    TrackBarFeedRateOverride->setRange(-6, 10);
    TrackBarFeedRateOverride->setPageStep(1);
    LabelFeedRateOveride = PanelLabel(machine, "LabelFeedRateOveride", " 0.0%");
    grid->addWidget(TrackBarFeedRateOverride, row, 0, 1, 3);
    grid->addWidget(LabelFeedRateOveride, row++, 3);
    connect(TrackBarFeedRateOverride, &QSlider::valueChanged, this, [this](int position) {
        const int32_t value = position * 40;
        ShowFeedOverride(value);
        // The layer takes a change and not a target, hence the difference. With an override of 40
        // in force, moving to position 3 means 120 and requests 80.
        MachineLayer().CNCMachineRequestFeed(value - MachineLayer().FeedOverrideValue());
    });

    TntSpeedButtonChaseMouse = PanelButton(machine, "TntSpeedButtonChaseMouse", "Chase mouse (Spindle mode)", true);
    grid->addWidget(TntSpeedButtonChaseMouse, row++, 0, 1, 4);
    // Uses toggled rather than clicked, so the member also follows when RefreshSpindleAndOverride
    // sets the button from code. That sets the same value again and ends there.
    connect(TntSpeedButtonChaseMouse, &QToolButton::toggled, this, [this](bool down) { chaseMouse_ = down; });
    CheckBoxDebugInfo = new QCheckBox("Debug info", machine);
    CheckBoxDebugInfo->setObjectName("CheckBoxDebugInfo");
    connect(CheckBoxDebugInfo, &QCheckBox::toggled, this, [](bool on) { MachineFlags().debugInfo = on; });
    TntSpeedButtonClearTTY = PanelButton(machine, "TntSpeedButtonClearTTY", "Clear TTY");
    connect(TntSpeedButtonClearTTY, &QToolButton::clicked, this, [this] {
        if (logConsole_) TTY_PostMessage(logConsole_, UM_TTY_CLEAR);
    });
    LabelTool = PanelLabel(machine, "LabelTool", "Tool: T0");
    grid->addWidget(CheckBoxDebugInfo, row, 0, 1, 2);
    grid->addWidget(TntSpeedButtonClearTTY, row, 2, 1, 2);
    grid->addWidget(LabelTool, row + 1, 0, 1, 4);
    row += 2;
    // Kept hidden: the controller has no tool changer and no camera.
    TntSpeedButtonControlATC = PanelButton(machine, "TntSpeedButtonControlATC", "Control Panel");
    TntSpeedButtonControlATC->hide();
    for (const char* name : {"LabelCameraX", "LabelCameraY"}) PanelLabel(machine, name, "")->hide();
    PanelButton(machine, "TntSpeedButtonVideoMode", "Video Mode")->hide();

    // The cast relies on PanelNC_L having been given a QVBoxLayout. Its column ends up with the
    // machine controls on top, the console in the middle and the FIFO bar at the bottom.
    auto* column = static_cast<QVBoxLayout*>(PanelNC_L->layout());
    column->setContentsMargins(0, 0, 0, 0);
    column->insertWidget(0, machine);
    // The console takes the spare height, so the controls above keep their size when the window
    // grows.
    column->setStretchFactor(PanelTTY, 1);
    PanelFIFO = new QFrame(PanelNC_L);
    PanelFIFO->setObjectName("PanelFIFO");
    auto* fifo = new QHBoxLayout(PanelFIFO);
    fifo->setContentsMargins(2, 0, 2, 2);
    fifo->addWidget(new QLabel("FIFO:", PanelFIFO));
    ProgressBarFIFO = new QProgressBar(PanelFIFO);
    ProgressBarFIFO->setObjectName("ProgressBarFIFO");
    ProgressBarFIFO->setRange(0, kQueueHighWater);
    ProgressBarFIFO->setTextVisible(false);
    fifo->addWidget(ProgressBarFIFO, 1);
    column->addWidget(PanelFIFO);
    auto* ttyLayout = new QVBoxLayout(PanelTTY);
    ttyLayout->setContentsMargins(2, 2, 2, 2);

    // These three come last because they use widgets made above: the captions need the distance
    // buttons and the edit field, the range needs the PWM bar and its label.
    CreateRunPanel();
    UpdateJogDistanceCaptions();
    UpdateSpindleRange();
}

// Builds the right panel and is called once from CreateMachinePanel. It puts the button grid above
// what the panel's layout already holds and the MDI line below it.
void TFormCNC::CreateRunPanel() {
    PanelNC_R->setFixedWidth(kRunPanelWidth);
    auto* buttons = new QWidget(PanelNC_R);
    buttons->setObjectName("PanelRunButtons");
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    ComboBoxCNCProcess = new QComboBox(buttons);
    ComboBoxCNCProcess->setObjectName("ComboBoxCNCProcess");
    grid->addWidget(ComboBoxCNCProcess, 0, 0, 1, 3);
    TntSpeedButtonRunG0 = PanelButton(buttons, "TntSpeedButtonRunG0", "RUN (G0)");
    TntSpeedButtonGStop = PanelButton(buttons, "TntSpeedButtonGStop", "Stop");
    TntSpeedButtonOpen = PanelButton(buttons, "TntSpeedButtonOpen", "Open");
    TntSpeedButtonToolChange = PanelButton(buttons, "TntSpeedButtonToolChange", "Tool Change");
    TntSpeedButtonClearRawData =
        PanelButton(buttons, "TntSpeedButtonClearRawData", "Clear spindel's (raw data) buffer");
    TntSpeedButtonShowGerberData = PanelButton(buttons, "TntSpeedButtonShowGerberData", "Show CAM data", true);
    grid->addWidget(TntSpeedButtonRunG0, 1, 0);
    grid->addWidget(TntSpeedButtonGStop, 1, 1);
    grid->addWidget(TntSpeedButtonOpen, 1, 2);
    grid->addWidget(TntSpeedButtonToolChange, 2, 0, 1, 2);
    grid->addWidget(TntSpeedButtonShowGerberData, 2, 2);
    grid->addWidget(TntSpeedButtonClearRawData, 3, 0, 1, 3);
    // Decided once, at construction. Nothing in this method follows a later change of the setting.
    TntSpeedButtonShowGerberData->setVisible(ProgramMainSettings().guiOldStyle);
    connect(ComboBoxCNCProcess, &QComboBox::currentIndexChanged, this, [this] { ComboBoxCNCProcessChange(); });
    connect(TntSpeedButtonRunG0, &QToolButton::clicked, this, [this] { TntSpeedButtonRunG0Click(); });
    connect(TntSpeedButtonGStop, &QToolButton::clicked, this, [this] { TntSpeedButtonGStopClick(); });
    connect(TntSpeedButtonOpen, &QToolButton::clicked, this, [this] { TntSpeedButtonOpenG2Click(); });
    connect(TntSpeedButtonToolChange, &QToolButton::clicked, this, [this] { TntSpeedButtonToolChangeClick(); });
    connect(TntSpeedButtonClearRawData, &QToolButton::clicked, this, [this] { TntSpeedButtonClearRawDataClick(); });
    connect(TntSpeedButtonShowGerberData, &QToolButton::clicked, this, [this] { TntSpeedButtonShowGerberDataClick(); });
    EditMDI = new QLineEdit(PanelNC_R);
    EditMDI->setObjectName("EditMDI");
    // As on the left side, the panel must already have a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(PanelNC_R->layout());
    column->setContentsMargins(0, 0, 0, 0);
    column->insertWidget(0, buttons);
    column->addWidget(EditMDI);
}

// ---- the rule table ---------------------------------------------------------

ControlPanelInput TFormCNC::ReadControlPanelInput() const {
    // Gathers one snapshot of settings, flags and command layer for the rule table, and changes
    // nothing itself. A new rule should get its input here, so that ComputeControlPanel can decide
    // from its argument.
    const MainSettings& settings = ProgramMainSettings();
    MachineCommandLayer& layer = MachineLayer();
    const MachineStateFlags& flags = MachineFlags();
    ControlPanelInput in;
    in.emergencyStop = flags.emergencyStop;
    in.paused = layer.FeedHoldIsOn();
    in.homing = homing_;
    in.manualMove = layer.MoveInProgress();
    in.running = ProgramRunning();
    in.cleanUp = RunCleanUpPhase();
    in.splashShown = SplashShown();
    in.spindleOn = layer.SpindleOn();
    in.mistOn = layer.MistOn();
    // A limit and a controller fault share one word, and a value other than zero blocks in the
    // same way for both.
    in.limitOrFault = layer.LimitFlag() != 0;
    const MachineCommandLayer::Position at = layer.MachinePosition();
    const double resolution = Resolution();
    // The desk less its margins on both sides, in inches. The comparison below needs steps: 12
    // inches with two margins of 0.5 leave 11, which is 110000 steps at 10000 per inch.
    const double usableWidth = settings.deskWidthIn - settings.deskMarginLeftIn - settings.deskMarginRightIn;
    const double usableHeight = settings.deskHeightIn - settings.deskMarginBottomIn - settings.deskMarginTopIn;
    // The edges count as inside.
    in.spindleInWorkArea =
        at.x >= 0 && at.y >= 0 && at.x <= usableWidth * resolution && at.y <= usableHeight * resolution;
    in.enableHomeZ = settings.enableHomeZ;
    in.z0m = settings.z0m;
    in.depthLimiter = settings.depthLimiter;
    in.inputs = lastInputs_;
    in.toolChangeRunning = flags.toolChange;
    in.feedOverride = layer.FeedOverrideValue();
    in.spindlePwm = layer.SpindlePwm();
    in.pwmRpm = layer.SpindlePwmToRpm(layer.SpindlePwm());
    in.cncMode = cncMode_;
    // Up to one queued entry still counts as idle.
    in.queueIdle = flags.panelQueueLevel < 2;
    // Adds the run panel's share to the same structure, so it has to come before the return.
    ReadRunPanelInput(in);
    return in;
}

// The single path from machine state to widgets: read the inputs, compute the rules, apply them,
// then bring the message panel up to date. It can be called at short intervals, as the setters
// touch just what differs.
void TFormCNC::UpdateControlPanel() {
    // Cleared before the work, so a request raised while the panel is being updated is kept for
    // another pass.
    controlPanelPending_ = false;
    // Before CreateMachinePanel has run there is nothing to update. This one pointer stands for
    // the whole panel.
    if (!TntSpeedButtonEmStop) return;
    ApplyControlPanelState(ComputeControlPanel(ReadControlPanelInput()));
    UpdateMachineMessagePanel();
}

// Takes over a computed state without deciding anything. Down states, sliders and texts go first,
// then the enabled states through one table, so a new button needs a line there and a field in
// ControlPanelState.
void TFormCNC::ApplyControlPanelState(const ControlPanelState& s) {
    TntSpeedButtonControlATC->hide();
    // The distance buttons have no field in the state, as they depend on the held distance and not
    // on the machine.
    UpdateJogDistanceButtons();
    SetDownIfChanged(TntSpeedButtonPause, s.pauseDown);
    SetDownIfChanged(TntSpeedButtonSpindleON, s.spindleDown);
    SetDownIfChanged(TntSpeedButtonMistON, s.vacuumDown);
    SetDownIfChanged(TntSpeedButtonEmStop, s.emergencyStopDown);
    SetSliderIfChanged(TrackBarFeedRateOverride, s.overridePosition);
    SetSliderIfChanged(TrackBarPWM, s.pwmPosition);
    SetTextIfChanged(LabelCurrentRealRPM, QString::fromStdString(s.realRpmText));
    if (TntSpeedButtonPause->text() != QString::fromStdString(s.pauseCaption))
        TntSpeedButtonPause->setText(QString::fromStdString(s.pauseCaption));

    for (QToolButton* button : TntSpeedButtonJog) SetEnabledIfChanged(button, s.jog);
    const std::pair<QWidget*, bool> enabled[] = {
        {TntSpeedButtonChaseMouse, s.chaseMouse},
        {TntSpeedButtonHomeXY, s.homeXY},
        {TntSpeedButtonHomeX, s.homeX},
        {TntSpeedButtonHomeY, s.homeY},
        {TntSpeedButtonHomeZ, s.homeZ},
        {TntSpeedButtonZero[0], s.zeroX},
        {TntSpeedButtonZero[1], s.zeroY},
        {TntSpeedButtonZero[2], s.zeroZ},
        {TntSpeedButtonPark, s.park},
        {TntSpeedButtonRunG0, s.run},
        {TntSpeedButtonGStop, s.stop},
        {ComboBoxCNCProcess, s.processCombo},
        {TntSpeedButtonOpen, s.open},
        {TntSpeedButtonClearRawData, s.clearRawPath},
        {TntSpeedButtonToolChange, s.toolChange},
        {EditMDI, s.editMdi},
        {TntSpeedButtonPause, s.pause},
        {TntSpeedButtonSpindleON, s.spindle},
        {TntSpeedButtonWarmUp, s.warmUp},
        {TntSpeedButtonMistON, s.vacuum},
        {TrackBarFeedRateOverride, s.overrideBar},
        {TrackBarPWM, s.pwmBar},
        {TntSpeedButtonCNCMachine, s.cncButton},
    };
    // Pointers in the table may be null, because the setter skips them.
    for (const auto& [widget, on] : enabled) SetEnabledIfChanged(widget, on);
    if (MemoG->isReadOnly() != s.memoReadOnly) MemoG->setReadOnly(s.memoReadOnly);
}

// ---- read-outs -------------------------------------------------------------

void TFormCNC::UpdatePositionLabels(bool force) {
    // Called before the panel exists this does nothing. Later calls rewrite just the axes that
    // moved, unless force is set, which is needed after a change of units or resolution, when the
    // same steps read differently.
    if (!LabelPosition[0]) return;
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    const int32_t steps[3] = {at.x, at.y, at.z};
    const double resolution = Resolution();
    for (int axis = 0; axis < 3; ++axis) {
        if (!force && steps[axis] == lastPositionSteps_[axis]) continue;
        lastPositionSteps_[axis] = steps[axis];
        // Steps over steps per inch give inches: 12700 steps at 25400 per inch are 0.5 inch, shown
        // as 0.50000 or as 12.700 mm.
        const double value = steps[axis] / resolution;
        char text[48];
        if (Millimetres())
            std::snprintf(text, sizeof text, "%5.3f ", value * 25.4);
        else
            std::snprintf(text, sizeof text, resolution > 10000.1 ? "%.5f" : "%.4f ", value);
        LabelPosition[axis]->setText(QString::fromLatin1(text));
    }
}

// Called both while the bar is dragged, with the requested value, and from the refresh, with the
// value the layer holds, so the label ends on the latter.
void TFormCNC::ShowFeedOverride(int32_t feedOverride) {
    if (LabelFeedRateOveride) LabelFeedRateOveride->setText(QString::fromStdString(FeedOverrideText(feedOverride)));
}

// The full refresh, run when panelRefresh asks for it. It updates the spindle, override and tool
// read-outs and ends with the rule table.
void TFormCNC::RefreshSpindleAndOverride() {
    // Cleared first, so a request made while this runs leads to another refresh and is not lost.
    MachineFlags().panelRefresh = false;
    MachineCommandLayer& layer = MachineLayer();
    char text[48];
    std::snprintf(text, sizeof text, "RPM: %5.0f", layer.SpindleRpm());
    SetTextIfChanged(LabelCurrentRPM, QString::fromLatin1(text));
    // The label shows the speed that belongs to the present PWM value, cut to whole rpm, and not
    // the PWM value itself.
    std::snprintf(text, sizeof text, "%i", static_cast<int>(layer.SpindlePwmToRpm(layer.SpindlePwm())));
    SetTextIfChanged(LabelPWM, QString::fromLatin1(text));
    ShowFeedOverride(layer.FeedOverrideValue());
    // Carries a change made in code to the button, such as the emergency stop clearing
    // chaseMouse_.
    SetDownIfChanged(TntSpeedButtonChaseMouse, chaseMouse_);
    // The tool the run last had the operator put in.
    std::snprintf(text, sizeof text, "Tool: T%i", runner_ ? runner_->CurrentTool() : 0);
    SetTextIfChanged(LabelTool, QString::fromLatin1(text));
    UpdateControlPanel();
}

void TFormCNC::UpdateSpindleRange() {
    const MachineKinematics& k = ProgramMainSettings().kinematics;
    // One position more than maxPwm: the default of 25 gives a bar from 0 to 26. It has to be
    // called again after the kinematics change.
    if (TrackBarPWM) TrackBarPWM->setMaximum(static_cast<int>(std::lround(k.maxPwm + 1)));
    char text[48];
    std::snprintf(text, sizeof text, "%.0f rpm", k.maxRpm);
    if (LabelMaxRPM) LabelMaxRPM->setText(QString::fromLatin1(text));
}

// ---- emergency stop, pause, spindle, vacuum --------------------------------

void TFormCNC::SetPauseButton(bool down) {
    // Shows the wanted state at once, ahead of the machine. The next pass of the rule table
    // replaces both the down state and the caption with what it computes.
    SetDownIfChanged(TntSpeedButtonPause, down);
    TntSpeedButtonPause->setText(down ? "Continue" : "Pause");
}

// Requests the stop or its release and waits a short time before going on. A release can be
// refused, so callers must read the emergencyStop flag afterwards and not rely on the argument.
void TFormCNC::SetEmergencyStop(bool on) {
    MachineCommandLayer& layer = MachineLayer();
    layer.CNCMachineRequestEmStop(on);
    // The pause leaves the request time to act before the feed hold is lifted and before the
    // caller looks at the flag.
    layer.LayerClock().SleepMs(60);
    // Only a release lifts the feed hold as well, otherwise the machine would come out of the stop
    // still paused.
    if (!on) layer.CNCMachineRequestPause(false);
    // Following the mouse ends with a stop and also with a release, so the spindle does not start
    // to move after the pointer by itself.
    chaseMouse_ = false;
    MachineFlags().panelRefresh = true;
}

// Toggles the emergency stop. Setting it returns early; a release is checked for refusal, and then
// homing is offered if the machine has not been homed.
void TFormCNC::TntSpeedButtonEmStopClick() {
    MachineCommandLayer& layer = MachineLayer();
    MachineStateFlags& flags = MachineFlags();
    // A job still marked as running while the stop is active gets another 100 ms, then the mark is
    // cleared so that it does not block homing or jogging after the release.
    if (layer.CNCMachineIsEmStop() && flags.jobRunning) {
        layer.LayerClock().SleepMs(100);
        flags.jobRunning = false;
    }
    // Taken from the machine's flag and not from the button, whose own toggle was undone before
    // this call.
    const bool on = !flags.emergencyStop;
    SetDownIfChanged(TntSpeedButtonEmStop, on);
    SetEmergencyStop(on);
    flags.panelRefresh = true;
    if (on) return;
    if (flags.emergencyStop) {
        // The release was refused: the button stays down and says why.
        SetDownIfChanged(TntSpeedButtonEmStop, true);
        // The layer names the cause. An empty answer is reported as a busy controller.
        const std::string why = layer.ReleaseBlocker();
        ProjectDialogs().showError(this, "Mivra -> Emergency Stop",
                                   "The emergency stop stays on: " + (why.empty() ? "the controller is busy" : why) +
                                       ".\r\nClear the cause, then release it again.");
        return;
    }
    // Jog, Home and Run come back before the question, so its Yes homes.
    UpdateControlPanel();
    // Asked only when the last XY homing did not succeed or none was run, and left out when dnrt
    // is set.
    if (!flags.homed && !ProgramMainSettings().dnrt) {
        const QString text = QString::asprintf("%s not Homed!\r\n\r\nWould you like to home the machine?", "Mivra");
        if (QMessageBox::information(this, "Mivra -> Warning!", text, QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes)
            HomeAxesXY();
    }
    flags.panelRefresh = true;
}

// Toggles by the feed hold the layer reports. The button changes first for a quick response, and
// the requested refresh then shows what the rules say.
void TFormCNC::TntSpeedButtonPauseClick() {
    const bool paused = MachineLayer().FeedHoldIsOn();
    SetPauseButton(!paused);
    MachineLayer().CNCMachineRequestPause(!paused);
    MachineFlags().panelRefresh = true;
}

// The new state is the opposite of the reported one, so a spindle started or stopped by a program
// is toggled correctly from here.
void TFormCNC::TntSpeedButtonSpindleONClick() {
    MachineLayer().CNCMachineRequestSpindle(!MachineLayer().SpindleOn());
}

void TFormCNC::TntSpeedButtonMistONClick() {
    MachineLayer().CNCMachineRequestMist(!MachineLayer().MistOn());
}

// ---- homing and zero --------------------------------------------------------

namespace {

// Homing runs with the panel's homing flag set and the spindle off; it is
// refused while homing, a manual move or a job runs.
template <typename Homing>
void RunHoming(bool& homingFlag, bool running, Homing homing) {
    // The flag is the window's homing_, passed by reference, so the rule table sees it during the
    // run. The caller works out running before the call.
    MachineCommandLayer& layer = MachineLayer();
    if (homingFlag || layer.MoveInProgress() || running) return;
    // Set before the first command, so a second click handled during the run is turned away by the
    // test above.
    homingFlag = true;
    MachineFlags().panelRefresh = true;
    // The spindle is turned off before the axes start to travel.
    layer.CNCMachineSpindle(false);
    homing(layer);
    homingFlag = false;
    MachineFlags().panelRefresh = true;
}

}  // namespace

// The one homing here that decides the homed flag: success sets it and a failed run clears it,
// after which releasing the emergency stop offers homing again.
void TFormCNC::HomeXY() {
    RunHoming(homing_, ProgramRunning(),
              [](MachineCommandLayer& layer) { MachineFlags().homed = layer.CNCMachineHomeXY(); });
}

// Homing a single axis leaves the homed flag as it was, since it says nothing about the other
// axis.
void TFormCNC::HomeX() {
    RunHoming(homing_, ProgramRunning(), [](MachineCommandLayer& layer) { layer.CNCMachineHomeX(); });
}

void TFormCNC::HomeY() {
    RunHoming(homing_, ProgramRunning(), [](MachineCommandLayer& layer) { layer.CNCMachineHomeY(); });
}

// Homes Z by probing on a contact pad, which needs the operator to prepare it, so it asks first.
// It does not go through RunHoming because the question lies between the checks and the run.
void TFormCNC::TntSpeedButtonHomeZClick() {
    MachineCommandLayer& layer = MachineLayer();
    if (!homing_ && !layer.MoveInProgress() && !ProgramRunning()) {
        // Off before the question, as the operator is asked to reach under the tool. It stays off
        // when the answer is Cancel.
        layer.CNCMachineSpindle(false);
        const QString text =
            "Please,\n1) Make sure that spindle rotor is securely grounded.\n2) Place the contact pad under the tool "
            "tip.\n\nConfirm your readiness using OK box, Space bar or Enter!\n";
        if (QMessageBox::warning(this, "Mivra -> Home Z", text, QMessageBox::Ok | QMessageBox::Cancel) ==
            QMessageBox::Ok) {
            // Both flags cover just the probing, not the time the question is open. The second one
            // tells a Z run from the others.
            homing_ = homingZOnly_ = true;
            layer.CNCMachineProbeZ(0);
            homing_ = homingZOnly_ = false;
        }
    }
    MachineFlags().panelRefresh = true;
}

// Spindle and vacuum off, up to the safe height, then to the park position.
void TFormCNC::TntSpeedButtonParkClick() {
    MachineCommandLayer& layer = MachineLayer();
    // Unlike homing, parking is also refused during a feed hold.
    if (homing_ || layer.MoveInProgress() || ProgramRunning() || layer.FeedHoldIsOn()) return;
    // No return may be added between here and EndWaitCursor, or the wait cursor would stay.
    BeginWaitCursor();
    layer.CNCMachineSpindle(false);
    layer.CNCMachineMist(false);
    // The lift has to come before the sideways move, which would otherwise drag the tool across
    // the work or into a clamp.
    layer.CNCMachineMoveToSafeZ(true);
    double parkX = 0, parkY = 0;
    ComputeToolParkPosition(layer, &parkX, &parkY);
    // Reads the position after the lift, because the move below passes the present Z as its target
    // and so stays at the safe height.
    layer.CNCMachineReadStatus();
    const double resolution = layer.Settings().resolutionDpi;
    layer.CNCMachineMoveTo(InchesToMachineSteps(parkX, resolution), InchesToMachineSteps(parkY, resolution),
                           layer.MachinePosition().z, 0, layer.Settings().fastSps);
    EndWaitCursor();
    MachineFlags().panelRefresh = true;
    UpdateControlPanel();
}

// The operator's tool change: now when no program runs, else after the
// running line.
void TFormCNC::TntSpeedButtonToolChangeClick() {
    // Refused without a runner and while a change is already requested or under way, so one click
    // leads to one change.
    if (!runner_ || runner_->ToolChangeState() != 0 || runner_->ToolChangeInProgress()) return;
    // Greyed at once to stop a second click. The rule table enables it again when the state
    // allows.
    TntSpeedButtonToolChange->setEnabled(false);
    // The settings go in before the request, so the change works with the present values.
    ApplySettingsBeforeRun();
    runner_->RequestToolChangeButton();
    MachineFlags().panelRefresh = true;
}

void TFormCNC::TntSpeedButtonClearRawDataClick() {
    RawSpindlePath& path = ProgramSpindlePath();
    path.Clear();
    // Brings the drawn marks level with the emptied path, so the view does not count the clearing
    // as undrawn data. The invalidation then repaints the board without the path.
    path.drawnCount = path.Count();
    path.drawnChanges = path.ChangeCounter();
    InvalidateBoardView();
}

// Declares the present position the zero of one axis: 0 is X, 1 is Y and 2 is Z. It is refused
// during homing, a move or a program, when the position is still changing.
void TFormCNC::ZeroAxis(int axis) {
    MachineCommandLayer& layer = MachineLayer();
    if (homing_ || layer.MoveInProgress() || ProgramRunning()) return;
    // X and Y: the program's zero moves here, the machine's travel stays on
    // the desk.  Z: the work's surface is here, the travel either side.
    layer.CNCMachineReadStatus();
    // Taken after a fresh status read, as an outdated position would put the zero in the wrong
    // place.
    const MachineCommandLayer::Position here = layer.MachinePosition();
    // The position counts from the current program zero, so adding that zero gives the new one:
    // zero at 10000 and position 2500 place it at 12500.
    if (axis == 0) layer.PlaceProgramZero(0, here.x + layer.ProgramZero(0));
    if (axis == 1) layer.PlaceProgramZero(1, here.y + layer.ProgramZero(1));
    if (axis == 2) layer.SetHomeZ0(0);
    // Read again because the change of zero alters the position, and the report should show the
    // new value.
    const MachineCommandLayer::Position at = layer.MachinePosition();
    const int32_t steps[3] = {at.x, at.y, at.z};
    const char* name = axis == 0 ? "X" : (axis == 1 ? "Y" : "Z");
    const std::string shown = ReportSetZValue(name, steps[axis]);
    // The text is passed as an argument to a fixed format, so a percent sign in it is printed as
    // it is.
    if (logConsole_) TTY_Printf(logConsole_, "%s", shown.c_str());
    MachineFlags().panelRefresh = true;
}

// ---- jog distance -----------------------------------------------------------

void TFormCNC::UpdateJogDistanceCaptions() {
    // Called at construction and needed again when the units change. Button 0 is left to
    // UpdateJogDistanceMode, hence i + 1.
    for (int i = 0; i < 5; ++i)
        TntSpeedButtonJogDistance[i + 1]->setText(Millimetres() ? kJogMillimetreCaptions[i] : kJogInchCaptions[i]);
    UpdateJogDistanceMode();
    // The distance itself stays the same and is merely written anew in the current unit.
    UpdateJogDistanceText(true, jogDistanceIn_ * Resolution());
}

// The field is a display, and the distance is chosen with the buttons.
void TFormCNC::UpdateJogDistanceMode() {
    EditJogDistance->setReadOnly(true);
    // At 25400 steps per inch one step is exactly one micrometre, so the button can name a length.
    TntSpeedButtonJogDistance[0]->setText(Resolution() == 25400.0 ? QString::fromUtf8("1 \u03bcm") : "1step");
}

// Sets the jog distance from a step count and keeps it in inches, so it survives a change of
// resolution as a length. Negative counts are ignored, and smaller ones than 1 become a single
// step, so a jog never has zero length.
void TFormCNC::UpdateJogDistanceText(bool show, double steps) {
    if (steps < 0) return;
    steps = std::max(1.0, steps);
    const double resolution = Resolution();
    jogDistanceIn_ = steps / resolution;
    if (show) {
        char text[48];
        if (Millimetres())
            std::snprintf(text, sizeof text, resolution > 10000 ? "%5.5f" : "%5.3f", jogDistanceIn_ * 25.4);
        else
            std::snprintf(text, sizeof text, resolution > 10000 ? "%5.6f" : "%5.4f", jogDistanceIn_);
        // Drops a closing zero that would make the text longer than seven characters: 0.010000
        // becomes 0.01000, while 0.000039 keeps its last digit.
        if (std::strlen(text) > 7 && text[7] == '0') text[7] = '\0';
        const char* shown = text;
        // Inches are shown without the leading zero, so the example above reads .01000.
        if (!Millimetres() && text[0] == '0') ++shown;
        EditJogDistance->setText(QString::fromLatin1(shown));
    }
    UpdateJogDistanceButtons();
}

void TFormCNC::EditJogDistanceChange() {
    bool ok = false;
    double value = EditJogDistance->text().trimmed().toDouble(&ok);
    if (!ok) return;
    if (Millimetres()) value /= 25.4;
    jogDistanceIn_ = std::clamp(value, 1.0 / Resolution(), 1.0);
}

// A button is down when its distance is within one step of the held one. The tolerance absorbs the
// rounding of the unit conversion, where an exact comparison could fail.
void TFormCNC::UpdateJogDistanceButtons() {
    const double resolution = Resolution();
    for (int i = 0; i < 5; ++i)
        SetDownIfChanged(TntSpeedButtonJogDistance[i + 1],
                         std::fabs(ScaledJogInches(i) - jogDistanceIn_) * resolution < 1.0);
    // The limit lies a little above one step, so rounding cannot release the button while two
    // steps still do.
    SetDownIfChanged(TntSpeedButtonJogDistance[0], jogDistanceIn_ * resolution < 1.016);
}

// Rounds instead of cutting: 0.01 mm at 25400 steps per inch is 10 steps, and a result slightly
// below 10 must not become 9.
int TFormCNC::GetJogStepCount() const {
    return static_cast<int>(std::lround(jogDistanceIn_ * Resolution()));
}

// ---- jogging ----------------------------------------------------------------

intptr_t TFormCNC::OnJog(uintptr_t code, intptr_t steps) {
    // A positive count, as the arrow keys send it, overrides the panel's distance. The jog buttons
    // post 0 and so get the chosen one.
    const int32_t step = steps > 0 ? static_cast<int32_t>(steps) : GetJogStepCount();
    if (code >= 1 && code <= 6) {
        const int index = static_cast<int>(code) - 1;
        int32_t delta[3] = {0, 0, 0};
        // Code 4 gives index 3, axis 1 and, being even, a positive step: Y+. Code 5 gives index 4,
        // axis 2 and a negative step: Z-.
        delta[index / 2] = (code % 2 == 0) ? step : -step;
        // Shown by hand, because the filter consumed the press. It also lights the button for an
        // arrow key.
        TntSpeedButtonJog[index]->setDown(true);
        StartJogStep(delta[0], delta[1], delta[2]);
        // The step waited for its motion end while events were handled: only
        // a button still held may repeat.  A release before the step, or a
        // nudge of the arrow keys, leaves no press behind.
        if (heldJogCode_ == static_cast<int>(code)) MarkJogPress();
    } else if (code == 7) {
        // Codes 7 and 8 both end the jog and release the buttons, and differ just in the order of
        // the two.
        StopJog();
        for (QToolButton* button : TntSpeedButtonJog) button->setDown(false);
    } else if (code == 8) {
        for (QToolButton* button : TntSpeedButtonJog) button->setDown(false);
        StopJog();
    }
    return 0;
}

void TFormCNC::StartJogStep(int32_t dx, int32_t dy, int32_t dz) {
    // Stored before the jog call, which handles events while it waits: a release during the step
    // lets StopJog clear them, and storing them afterwards would undo that.
    jogDirections_[0] = dx;
    jogDirections_[1] = dy;
    jogDirections_[2] = dz;
    MachineLayer().CNCMachineJog(dx, dy, dz, 0);
    MachineFlags().panelRefresh = true;
}

void TFormCNC::MarkJogPress() {
    continuousJog_ = false;
    // Zero means that no press is pending, so a tick count of exactly 0 is stored as 1.
    jogPressTime_ = std::max<uint32_t>(GetTicks2ms(), 1);
}

// Turns the last step into a long motion in the same direction, whatever its size: a step of -254
// becomes -12800000, and an axis at 0 stays still.
void TFormCNC::StartContinuousJog(const int32_t directions[3]) {
    // Set before the jog is requested, so a release handled during the call finds it and really
    // stops the motion.
    continuousJog_ = true;
    ++continuousJogStarts_;
    auto sign = [](int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    MachineLayer().CNCMachineJog(sign(directions[0]) * kContinuousJogSteps, sign(directions[1]) * kContinuousJogSteps,
                                 sign(directions[2]) * kContinuousJogSteps, 0);
}

// Ends the repeat and, if a continuous jog runs, its motion. A single step is not cut short and
// travels its full distance.
void TFormCNC::StopJog() {
    // Stopping the motion may bring this method in again through the events it handles, and the
    // nested call has nothing left to do.
    if (stoppingJog_) return;
    stoppingJog_ = true;
    jogPressTime_ = 0;
    if (continuousJog_) {
        MachineLayer().CNCMachineStopMotion();
        continuousJog_ = false;
    }
    jogDirections_[0] = jogDirections_[1] = jogDirections_[2] = 0;
    stoppingJog_ = false;
}

// The jog repeat of the timer: a button held 800 ms starts one continuous
// jog, unless an emergency stop came first.
void TFormCNC::ServeJogRepeat(uint32_t now) {
    // No press is pending.
    if (jogPressTime_ == 0) return;
    if (MachineFlags().emergencyStop) {
        // Dropping the press means that a button still held after the stop is released does not
        // start moving by itself. It has to be pressed again.
        jogPressTime_ = 0;
        return;
    }
    const bool anyDirection = jogDirections_[0] || jogDirections_[1] || jogDirections_[2];
    // The clock counts units of 2 ms, so 400 are 800 ms. The signed difference stays right when
    // the counter wraps: a press at 0xFFFFFF00 and now 0x100 are 512 apart.
    if (MachineLayer().MoveInProgress() || static_cast<int32_t>(now - jogPressTime_) <= 400 || !anyDirection) return;
    // Cleared before the start is queued, so later timer calls do not queue a second one for the
    // same press.
    jogPressTime_ = 0;
    const std::array<int32_t, 3> directions = {jogDirections_[0], jogDirections_[1], jogDirections_[2]};
    // Started from the event loop, not inside the timer's slot, so the timer
    // keeps serving the panel while the jog waits for its release.
    QMetaObject::invokeMethod(
        this, [this, directions] { StartContinuousJog(directions.data()); }, Qt::QueuedConnection);
}

// The arrow keys move the machine by 7 micrometres in the direction the
// key points on the turned screen; a stop always follows.
bool TFormCNC::NudgeWithArrowKeys(int key) {
    // Jog codes by key and by quarter turn of the view. Left gives 1, X-, on the unturned view and
    // 4, Y+, after one turn.
    static constexpr int kDirections[4][4] = {
        {1, 4, 2, 3},  // Left
        {2, 3, 1, 4},  // Right
        {4, 2, 3, 1},  // Up
        {3, 1, 4, 2},  // Down
    };
    // The constant is 7 micrometres in inches, so at 25400 steps per inch the nudge is 7 steps.
    const int nudge = static_cast<int>(std::lround(0.00027559055118110237 * Resolution()));
    int row = -1;
    if (key == Qt::Key_Left) row = 0;
    if (key == Qt::Key_Right) row = 1;
    if (key == Qt::Key_Up) row = 2;
    if (key == Qt::Key_Down) row = 3;
    // The mask keeps the column inside the table for whole turns as well: rotation 5 reads column
    // 1.
    if (row >= 0) PostToMainWindow(UM_JOG, static_cast<uintptr_t>(kDirections[row][view_.rotation & 3]), nudge);
    // Queued behind the nudge, so it is handled after it. It releases the button that OnJog lit
    // and clears the directions, and other keys cause just this stop.
    PostToMainWindow(UM_JOG, 8, 0);
    return true;
}
