// The operation page of the settings dialog, the filling of the visible
// pages and everything the dialog applies when it closes.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/Length.h"
#include "app/core/NumberText.h"
#include "app/core/SettingValue.h"
#include "app/core/TextBuffer.h"
#include "app/core/TrackedHeap.h"
#include "app/dialogs/ColorProfiles.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/ProfileFields.h"
#include "app/dialogs/ProfileNotesLabel.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/dialogs/TFormSetup.h"
#include "app/dialogs/ValueLists.h"
#include "app/machine/MachineSteps.h"
#include "app/mainwindow/MainSettings.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Equals 9.81 * 39.37007874015748, the factor ParseAcceleration applies to a value typed in g, so
// both directions agree on what one g is.
constexpr double kGravityStepsPerInch = 386.2204724409449;  // inches per second squared

// These five tables, the operations_ array and the per-operation arrays of the machine profile
// share one index: route, drill, cut, rubout, stencil. A change of order in one of them has to be
// made in the others too.
const char* const kOperationTitles[5] = {" PCB Route settings ", " PCB Drill settings ", " PCB Cut settings ",
                                         " PCB Rubout settings ", "Stencil settings "};
// Used to build the widgets' object names and to name the operation in the messages about
// corrected values.
const char* const kOperationNames[5] = {"Route", "Drill", "Cut", "Rubout", "Stencil"};
const char* const kPeckTexts[5] = {"Peck Route", "Peck drill", "Peck cut", "Peck Rubout", "Peck cut"};
// Default depth per pass for each operation, in inches like the other length tables; the
// conversion happens when the choice text is made.
const double kPenetrationChoices[5] = {0.003, 0.080, 0.080, 0.003, 0.010};
const double kPeckStepChoices[] = {0.001, 0.002, 0.005, 0.010, 0.015, 0.020, 0.025, 0.030, 0.040, 0.050};
const double kFeedChoices[] = {15, 12.5, 10, 7.5, 5.0, 2.5, 1.0, 0.5};
const double kPlungeChoices[] = {40, 35, 30, 25, 20, 15, 10, 5};

// Takes inches and gives text in the display unit: 0.100 becomes "0.1000", or "2.5400" when the
// display is metric.
QString LengthChoice(double inches) {
    return QString::fromStdString(FormatNumber("%.4f", DisplayIsMetric() ? inches * 25.4 : inches));
}

// Takes inches per minute. A metric display shows millimetres per second, hence the division by
// 60: 15 becomes 15 * 25.4 / 60 = "6.35", otherwise "15.0".
QString RateChoice(double inchesPerMinute) {
    return QString::fromStdString(DisplayIsMetric() ? FormatNumber("%.2f", inchesPerMinute * 25.4 / 60)
                                                    : FormatNumber("%.1f", inchesPerMinute));
}

// Replaces a combo's choices and keeps its text.
void SetChoices(QComboBox* box, const QStringList& choices) {
    // The text has to be saved first, because clear() and addItems() both change it. The blocker
    // keeps these passing changes from reaching handlers such as the one that copies the global
    // rapid height.
    QString text = box->currentText();
    QSignalBlocker block(box);
    box->clear();
    box->addItems(choices);
    box->setEditText(text);
}

double ParseText(const QString& text) {
    return ParseLeadingDouble(text.toStdString());
}

// Names of the "*.mpf" files of the data folder.
QStringList MachineProfileNames() {
    // A failure to build the path or list the folder is not reported: names then stays null or as
    // far as it got, and the caller sees an empty or shorter list.
    char pattern[kDataPathSize] = "";
    TextBuffer names = nullptr;
    try {
        GetDataPath(pattern, sizeof pattern, "*.mpf");
        ListFolderFiles(pattern, nullptr, &names);
    } catch (const EConvertError&) {
    }
    // The names arrive as one buffer separated by CR LF. Skipping empty parts drops the piece
    // after a final separator and turns an empty buffer into an empty list rather than one empty
    // name.
    QStringList list = QString::fromUtf8(names ? names : "").split("\r\n", Qt::SkipEmptyParts);
    // The buffer belongs to this function. The release stands after the try block, so it is
    // reached when the listing threw as well.
    TrackedFree(&names);
    return list;
}

}  // namespace

// Shows the stored acceleration divided by accScale, with its size in g where the resolution
// allows. At 10000 steps per inch one g is 3862204 steps per second squared, so a shown value of
// 1931102 reads "1931102 (0.50g)". A scale below 1 counts as 1, which also avoids dividing by
// zero.
std::string ShowAcceleration(int acceleration, int accScale, double resolutionDpi) {
    const int shown = static_cast<int>(std::lround(static_cast<double>(acceleration) / std::max(accScale, 1)));
    char text[64];
    // The g figure needs a plausible resolution, since it divides by it. The limits are the same
    // 500 to 100000 that ReadMachineSize accepts.
    if (resolutionDpi < 500 || resolutionDpi > 100000) {
        std::snprintf(text, sizeof text, "%i", shown);
    } else {
        std::snprintf(text, sizeof text, "%i (%.2fg)", shown, shown / (resolutionDpi * kGravityStepsPerInch));
    }
    return text;
}

// Reverse of ShowAcceleration. Accepts a plain step value, the shown form with the g figure in
// brackets, or a value in g such as "0.5g". On false, *acceleration is left untouched.
bool ParseAcceleration(const std::string& text, int accScale, double resolutionDpi, int* acceleration) {
    const size_t g = text.find_first_of("gG");
    const size_t paren = text.find('(');
    const double value = ParseLeadingDouble(text);
    // A bracket before the g means the text has the form "1931102 (0.50g)": the leading number is
    // then steps and the g figure is just a remark. Without the bracket test such a text would be
    // taken as 1931102 g and refused.
    if (g == std::string::npos || (paren != std::string::npos && paren < g)) {
        // A text without a digit holds no number and is refused instead of being stored as some
        // value. The clamp below comes before the cast because converting a double outside the int
        // range is undefined.
        if (text.find_first_of("0123456789") == std::string::npos) return false;
        *acceleration = static_cast<int>(std::clamp(value * accScale, -2147483648.0, 2147483647.0));
        return true;
    }
    // Values in g are accepted from 0 to 2; a plain step value has no such limit.
    if (value < 0 || value > 2) return false;
    // Converts g to inches per second squared and then to steps: 0.5 g is about 193.11 inches per
    // second squared. The scale is applied after the rounding, so the stored value is a multiple
    // of accScale until the clamp takes hold.
    const double steps = RoundedSteps(value * 9.81 * 39.37007874015748, resolutionDpi);
    *acceleration = static_cast<int>(std::clamp(steps * accScale, 0.0, 2147483647.0));
    return true;
}

// Creates the widgets and connects them but puts no profile values in them; ShowOperationSettings
// does that, and FillPeckDrillModes supplies the drill modes. The widgets are children of the page
// or of a group box, so Qt deletes them with it.
QWidget* TFormSetup::BuildOperationPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheetPCBRoute");
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    ComboBoxConfigProfiles = MakeCombo(page, "ComboBoxConfigProfiles");
    ComboBoxConfigProfiles->setMinimumWidth(200);
    TntSpeedButtonDefaultConfig = new QToolButton(page);
    TntSpeedButtonDefaultConfig->setObjectName("TntSpeedButtonDefaultConfig");
    TntSpeedButtonDefaultConfig->setText("Default config");
    ComboBoxRapidHeight = MakeCombo(page, "ComboBoxRapidHeight");
    rapidHeightLabel_ = new QLabel("Rapid height", page);
    top->addWidget(new QLabel("Machine profile:", page));
    top->addWidget(ComboBoxConfigProfiles);
    top->addWidget(TntSpeedButtonDefaultConfig);
    top->addSpacing(20);
    top->addWidget(rapidHeightLabel_);
    top->addWidget(ComboBoxRapidHeight);
    top->addStretch();
    layout->addLayout(top);
    profileNotes_ = MakeProfileNotesLabel(page);
    layout->addWidget(profileNotes_);

    auto* groups = new QGridLayout;
    // The position in this array is also the index into boxes.labels. FillOperationChoices relies
    // on it: 0, 1 and 5 are lengths, 2 is the spindle speed, 3 and 4 are rates.
    const char* const rowNames[6] = {"Depth", "Rapid height", "Spindle", "Feed rate", "Plunge rate", "Penetration"};
    for (int op = 0; op < 5; ++op) {
        OperationBoxes& boxes = operations_[op];
        const QString name = kOperationNames[op];
        boxes.group = new QGroupBox(kOperationTitles[op], page);
        boxes.group->setObjectName(QString("GroupBox%1").arg(name));
        auto* grid = new QGridLayout(boxes.group);
        grid->setVerticalSpacing(2);
        // Addresses of the struct's members, so that one loop can create and assign the boxes. The
        // order has to match rowNames and suffixes.
        QComboBox** fields[6] = {&boxes.depth, &boxes.rapidHeight, &boxes.spindle,
                                 &boxes.feed,  &boxes.plunge,      &boxes.penetration};
        const char* const suffixes[6] = {"Depth",    "RapidHeight", "SpindleRPM",
                                         "FeedRate", "PlungeRate",  "PenetrationDepth"};
        int row = 0;
        for (int f = 0; f < 6; ++f) {
            // No feed box or feed label is created for the drill, which is why later code tests
            // both before use. The grid row is counted apart from f, so the skipped field leaves
            // no gap.
            if (op == kOperationDrill && f == 3) continue;  // the drill feeds at the cut's rate
            *fields[f] = MakeCombo(boxes.group, ("ComboBox" + name + suffixes[f]).toLatin1().constData());
            boxes.labels[f] = new QLabel(rowNames[f], boxes.group);
            grid->addWidget(boxes.labels[f], row, 0);
            grid->addWidget(*fields[f], row, 1);
            ++row;
        }
        boxes.peck = new QCheckBox(kPeckTexts[op], boxes.group);
        boxes.peck->setObjectName("TntCheckBoxPeck" + (op == kOperationDrill ? QString("Drill") : name));
        boxes.peckStepLabel = new QLabel("step", boxes.group);
        boxes.peckStep = MakeCombo(boxes.group, ("ComboBoxPeck" + name + "Step").toLatin1().constData());
        grid->addWidget(boxes.peck, row, 0);
        grid->addWidget(boxes.peckStepLabel, row + 1, 0);
        grid->addWidget(boxes.peckStep, row + 1, 1);
        row += 2;
        // The drill group gets three more rows: layer, peck mode and dwell. Mode and dwell exclude
        // each other, as PeckBoxClicked shows.
        if (op == kOperationDrill) {
            ComboBoxDrillLayer = new QComboBox(boxes.group);
            ComboBoxDrillLayer->setObjectName("ComboBoxDrillLayer");
            ComboBoxDrillLayer->addItems({"Top Layer", "Bottom Layer"});
            peckDrillModeLabel_ = new QLabel("Mode", boxes.group);
            ComboBoxPeckDrillMode = new QComboBox(boxes.group);
            ComboBoxPeckDrillMode->setObjectName("ComboBoxPeckDrillMode");
            dwellLabel_ = new QLabel("G82 DWELL[sec]:", boxes.group);
            ComboBoxDrillDWELL = MakeCombo(boxes.group, "ComboBoxDrillDWELL");
            grid->addWidget(new QLabel("Layer", boxes.group), row, 0);
            grid->addWidget(ComboBoxDrillLayer, row, 1);
            grid->addWidget(peckDrillModeLabel_, row + 1, 0);
            grid->addWidget(ComboBoxPeckDrillMode, row + 1, 1);
            grid->addWidget(dwellLabel_, row + 2, 0);
            grid->addWidget(ComboBoxDrillDWELL, row + 2, 1);
        }
        if (op == kOperationStencil) {
            thicknessLabel_ = new QLabel("Thickness", boxes.group);
            ComboBoxStencilThickness = MakeCombo(boxes.group, "ComboBoxStencilThickness");
            grid->addWidget(thicknessLabel_, row, 0);
            grid->addWidget(ComboBoxStencilThickness, row, 1);
        }
        // Three groups to a row: the stencil group, index 4, lands in row 1, column 1.
        groups->addWidget(boxes.group, op / 3, op % 3, Qt::AlignTop);
        // clicked is sent for the user's click but not for setChecked(), so filling the page does
        // not run the handler; ShowOperationSettings sets the enabled states itself.
        connect(boxes.peck, &QCheckBox::clicked, this, [this, op] { PeckBoxClicked(op); });
    }
    layout->addLayout(groups);
    layout->addStretch();

    // The text also changes when the page is filled from the profile. Without the filling_ test,
    // that would overwrite each operation's own rapid height with the global one.
    connect(ComboBoxRapidHeight, &QComboBox::currentTextChanged, this, [this] {
        if (!filling_) CopyRapidHeight();
    });
    // Enter copies the height again even if the text has not changed, for instance after one
    // operation's height was altered.
    connect(ComboBoxRapidHeight->lineEdit(), &QLineEdit::returnPressed, this, &TFormSetup::CopyRapidHeight);
    // Loads the chosen profile. The name is recorded in the settings and the profile after the
    // load has succeeded, so a failure at any earlier step leaves both names as they were.
    connect(ComboBoxConfigProfiles, &QComboBox::activated, this, [this] {
        std::string name = ComboBoxConfigProfiles->currentText().toStdString();
        auto load = InstalledMachineProfileFiles().load;
        if (!ComboTextIsMpf(ComboBoxConfigProfiles) || !load) return;
        char path[kDataPathSize] = "";
        try {
            GetDataPath(path, sizeof path, name.c_str());
        } catch (const EConvertError&) {
            return;
        }
        if (!PathExists(path) || !load(path)) return;
        settings_.configProfile = name;
        WriterGlobals.Profile.ProfileName = name;
        // Redraws the operation fields from the loaded profile; anything typed there before and
        // not yet stored is replaced.
        ShowOperationSettings();
    });
    // The reset supplies the name of the profile now in force. It goes into the combo by hand
    // because ShowOperationSettings does not touch that box.
    connect(TntSpeedButtonDefaultConfig, &QToolButton::clicked, this, [this] {
        settings_.configProfile = ResetMachineProfile();
        ShowOperationSettings();
        ComboBoxConfigProfiles->setEditText(QString::fromStdString(settings_.configProfile));
    });
    KeepFileNameSafe(ComboBoxConfigProfiles);
    return page;
}

// Rebuilds the drop-down lists in the current display unit and leaves the text of each box alone.
// ShowOperationSettings calls it before it writes the values.
void TFormSetup::FillOperationChoices() {
    QStringList rapid, dwell, steps, feeds, plunges, spindles, thickness;
    for (double h : {0.100, 0.150, 0.200, 0.250, 0.300, 0.350, 0.400}) rapid << LengthChoice(h);
    for (double s : kPeckStepChoices) steps << LengthChoice(s);
    for (double f : kFeedChoices) feeds << RateChoice(f);
    for (double p : kPlungeChoices) plunges << RateChoice(p);
    // Steps of 5000 up to the machine's maximum; the extra 0.5 keeps a maximum that is a hair
    // below a multiple from losing its last entry. A maximum of 24000 gives 5000, 10000, 15000 and
    // 20000; one below 4999.5 gives an empty list.
    for (double rpm = 5000; rpm <= settings_.kinematics.maxRpm + 0.5; rpm += 5000)
        spindles << QString::fromStdString(FormatNumber("%.0f", rpm));
    for (double t : {0.004, 0.006}) thickness << LengthChoice(t);
    dwell << "none"
          << "0.050";
    // Counting in whole tenths avoids the drift of adding 0.1 repeatedly: "0.100" to "0.900",
    // followed by whole seconds "1.000" to "5.000".
    for (int tenth = 1; tenth <= 9; ++tenth) dwell << QString::fromStdString(FormatNumber("%.3f", tenth / 10.0));
    for (int second = 1; second <= 5; ++second) dwell << QString::fromStdString(FormatNumber("%.3f", second));
    SetChoices(ComboBoxRapidHeight, rapid);
    SetChoices(ComboBoxDrillDWELL, dwell);
    SetChoices(ComboBoxStencilThickness, thickness);
    for (int op = 0; op < 5; ++op) {
        OperationBoxes& boxes = operations_[op];
        SetChoices(boxes.depth, {LengthChoice(0.100)});
        SetChoices(boxes.rapidHeight, {LengthChoice(0.150)});
        SetChoices(boxes.penetration, {LengthChoice(kPenetrationChoices[op])});
        SetChoices(boxes.peckStep, steps);
        SetChoices(boxes.spindle, spindles);
        if (boxes.feed) SetChoices(boxes.feed, feeds);
        SetChoices(boxes.plunge, plunges);
    }
    // The captions are built from the labels' own text, so a second pass would start from a
    // caption that already carries its unit. The flag limits this part to one run, while the lists
    // above are refilled on each call.
    if (!captionsPending_) return;
    captionsPending_ = false;
    SetLengthUnitCaption(rapidHeightLabel_, "Rapid height");
    SetLengthUnitCaption(thicknessLabel_, "Thickness");
    for (OperationBoxes& boxes : operations_) {
        for (int f : {0, 1, 5}) SetLengthUnitCaption(boxes.labels[f], boxes.labels[f]->text().toStdString());
        for (int f : {3, 4})
            if (boxes.labels[f]) SetRateUnitCaption(boxes.labels[f], boxes.labels[f]->text().toStdString());
        boxes.labels[2]->setText("Spindle [rpm]:");
        SetLengthUnitCaption(boxes.peckStepLabel, "step");
    }
}

// Writes the profile into the operation page. It may be called while another fill is in progress,
// so the previous filling_ state is kept and restored at the end instead of being set to false.
void TFormSetup::ShowOperationSettings() {
    const bool wasFilling = filling_;
    filling_ = true;
    FillOperationChoices();
    const MachineProfile& p = WriterGlobals.Profile;
    // Steps per inch, with 10000 used when none is set. ReadOperationSettings uses the same
    // fallback, so a height converted to text and back gives the same steps.
    const double resolution = settings_.machineResolutionDpi > 0 ? settings_.machineResolutionDpi : 10000;
    // Steps to inches, then to the display unit: 2500 steps at 10000 per inch are 0.25 inch, shown
    // as "0.2500" or "6.3500".
    double rapid = p.GlobalRapidHeightSteps / resolution;
    if (DisplayIsMetric()) rapid *= 25.4;
    ComboBoxRapidHeight->setEditText(
        QString::fromStdString(FormatNumber("%.4f", std::floor(rapid * 10000 + 0.5) / 10000)));
    const int peck[5] = {p.PeckRoute, p.PeckDrill, p.PeckCut, p.PeckRubout, p.PeckStencil};
    for (int op = 0; op < 5; ++op) {
        OperationBoxes& boxes = operations_[op];
        ShowProfileLength(boxes.depth, kFieldDepth, true, p.Depth[op]);
        ShowProfileLength(boxes.rapidHeight, kFieldRapidHeight, true, p.RapidHeight[op]);
        // The drill's speed comes from a separate array, DrillSpindleRPM. ReadOperationSettings
        // writes it back to the same place; the two have to stay in step.
        ShowProfileLength(boxes.spindle, kFieldSpindle, false,
                          op == kOperationDrill ? p.DrillSpindleRPM[kOperationDrill] : p.SpindleRPM[op]);
        if (boxes.feed) ShowProfileRate(boxes.feed, kFieldFeedRate, p.FeedRate[op]);
        ShowProfileRate(boxes.plunge, kFieldPlungeRate, p.PlungeRate[op]);
        ShowProfileLength(boxes.penetration, kFieldPassDepth, true, p.PenetrationDepth[op]);
        ShowProfileLength(boxes.peckStep, kFieldPeckStep, true, p.PeckStep[op]);
        boxes.peck->setChecked(peck[op] != 0);
        boxes.peck->setEnabled(true);
        boxes.peckStepLabel->setEnabled(peck[op] != 0);
        boxes.peckStep->setEnabled(peck[op] != 0);
        // Comes after the texts are set: the remembered text is what Edited() judges against when
        // the dialog closes. Remembering earlier would make the filled values look like the user's
        // input.
        for (QComboBox* box : {boxes.depth, boxes.rapidHeight, boxes.spindle, boxes.feed, boxes.plunge,
                               boxes.penetration, boxes.peckStep})
            if (box) Remember(box);
    }
    ShowProfileThickness(ComboBoxStencilThickness, p.StencilThicknessMil);
    ComboBoxDrillLayer->setCurrentIndex(settings_.defDrillLayer == 1 ? 1 : 0);
    // A dwell under a thousandth of a second would show as zero and is written as "none", one of
    // the offered choices.
    ComboBoxDrillDWELL->setEditText(p.G82Dwell >= 0.001 ? QString::fromStdString(FormatNumber("%.3f", p.G82Dwell))
                                                        : QString("none"));
    // Peck drilling and the dwell are alternatives: one set of controls is enabled, the other
    // greyed out. PeckBoxClicked repeats this when the user switches.
    const bool drillPeck = p.PeckDrill != 0;
    ComboBoxDrillDWELL->setEnabled(!drillPeck);
    dwellLabel_->setEnabled(!drillPeck);
    ComboBoxPeckDrillMode->setEnabled(drillPeck);
    peckDrillModeLabel_->setEnabled(drillPeck);
    operations_[kOperationStencil].group->setEnabled(true);
    for (QWidget* field : {static_cast<QWidget*>(ComboBoxRapidHeight), static_cast<QWidget*>(ComboBoxDrillDWELL),
                           static_cast<QWidget*>(ComboBoxStencilThickness)})
        Remember(field);
    ShowProfileNotes(profileNotes_);
    filling_ = wasFilling;
}

// Only "G81 Mode*" is offered: the depth-control box that adds "G83 Mode"
// belongs to a feature this machine does not have.
void TFormSetup::FillPeckDrillModes() {
    ComboBoxPeckDrillMode->clear();
    ComboBoxPeckDrillMode->addItem("G81 Mode*");
    // A reference into the live profile, so the next line changes the stored mode itself: 0 stays
    // "no peck drilling", and any other value becomes 1, the single mode on offer.
    int32_t& mode = WriterGlobals.Profile.PeckDrill;
    if (mode != 0) mode = 1;
    // Mode n belongs to list index n - 1, the reverse of the + 1 in ReadOperationSettings. The
    // remainders keep the index within the list whatever its length; with one entry the result is
    // 0.
    ComboBoxPeckDrillMode->setCurrentIndex(mode == 0 ? 0 : ((mode - 1) % 3 + 3) % 3 % ComboBoxPeckDrillMode->count());
}

// Adjusts just the enabled states. The profile is not written until ReadOperationSettings runs on
// closing.
void TFormSetup::PeckBoxClicked(int op) {
    OperationBoxes& boxes = operations_[op];
    const bool on = boxes.peck->isChecked();
    boxes.peckStepLabel->setEnabled(on);
    boxes.peckStep->setEnabled(on);
    if (op != kOperationDrill) return;
    ComboBoxPeckDrillMode->setEnabled(on);
    peckDrillModeLabel_->setEnabled(on);
    ComboBoxDrillDWELL->setEnabled(!on);
    dwellLabel_->setEnabled(!on);
}

// A number typed as the global rapid height goes into every operation; a
// text that is no number is read, and named, on closing.
void TFormSetup::CopyRapidHeight() {
    // The handler runs on each keystroke, so unfinished text is to be expected; it leaves the
    // operations' heights unchanged.
    const std::optional<double> value = ParseWholeNumber(ComboBoxRapidHeight->currentText().toStdString());
    if (!value) return;
    // The number is already in the display unit, as are the operation boxes, so it is copied
    // without conversion.
    const QString text = QString::fromStdString(FormatNumber("%.4f", *value));
    for (OperationBoxes& boxes : operations_) boxes.rapidHeight->setEditText(text);
}

// Lists the profile files and shows the configured name, even if that name is not among them.
// Signals are blocked while the list is rebuilt.
void TFormSetup::FillMachineProfiles() {
    QSignalBlocker block(ComboBoxConfigProfiles);
    ComboBoxConfigProfiles->clear();
    QStringList names = MachineProfileNames();
    // With no profile found, or when the folder could not be listed, the settings themselves
    // switch to "Default.mpf", not just the display.
    if (names.isEmpty()) {
        settings_.configProfile = "Default.mpf";
        names << "Default.mpf";
    }
    ComboBoxConfigProfiles->addItems(names);
    ComboBoxConfigProfiles->setEditText(QString::fromStdString(settings_.configProfile));
}

// Copies settings and G-code format into the pages; StoreVisiblePages is the way back for most of
// them. The operation page and the machine profile list are filled elsewhere.
void TFormSetup::LoadVisiblePages() {
    const GCodeFormat& format = WriterGlobals.Format;
    TntCheckBoxN_VRKE->setChecked(format.IncludeN);
    TntLabelStepN_VRKE->setEnabled(format.IncludeN);
    EditStepN_VRKE->setEnabled(format.IncludeN);
    // A stored step outside 1 to 1000 is brought into range here, and StoreVisiblePages then
    // writes back the corrected number.
    EditStepN_VRKE->setValue(std::clamp(format.StepN, 1, 1000));
    TntCheckBoxModalF_VRKE->setChecked(format.ModalF);
    TntCheckBoxModalG_VRKE->setChecked(format.ModalG);
    TntCheckBoxModalX_VRKE->setChecked(format.ModalX);
    TntCheckBoxModalY_VRKE->setChecked(format.ModalY);
    TntCheckBoxModalZ_VRKE->setChecked(format.ModalZ);
    TntCheckBoxShowRunTime_VRKE->setChecked(settings_.runTimeInfo);
    TntComboBoxGCodeUnits_VRKE->setCurrentIndex(settings_.gcodeUnitsMm == 1 ? 1 : 0);
    (settings_.arcIj ? TntRadioButtonArcIJ_VRKE : TntRadioButtonArcR_VRKE)->setChecked(true);
    const bool metric = DisplayIsMetric();
    originLabelX_->setText(metric ? "X [mm]:" : "X [inch]:");
    originLabelY_->setText(metric ? "Y [mm]:" : "Y [inch]:");
    const char* originFormat = metric ? "%.6f" : "%.5f";
    // The origin is held in inches and converted for display alone: 1 inch shows as "25.400000" or
    // "1.00000".
    EditOriginX_VRKE->setText(
        QString::fromStdString(FormatNumber(originFormat, settings_.originXInch * (metric ? 25.4 : 1))));
    EditOriginY_VRKE->setText(
        QString::fromStdString(FormatNumber(originFormat, settings_.originYInch * (metric ? 25.4 : 1))));
    // Hiding the group also matters on closing: StoreVisiblePages leaves the stored origin alone
    // while it is hidden.
    originGroup_->setVisible(!settings_.razirezo);
    (settings_.toolChangeModeVRKE == 0 ? TntRadioButtonStandardM06_VRKE : TntRadioButtonGRBLManualPause_VRKE)
        ->setChecked(true);
    ShowToolChangeCommands();
    TntCheckBox9->setChecked(settings_.coh);

    // The depth limiter is shown unchecked and cannot be switched on; StoreVisiblePages stores
    // false to match.
    TntCheckBoxDepthLimiter_VRKE->setChecked(false);
    TntCheckBoxDepthLimiter_VRKE->setEnabled(false);
    // These two boxes say "disable" while the settings say "enable", so the value is inverted here
    // and again in StoreVisiblePages.
    TntCheckBoxPowerOptionDisableSleep_VRKE->setChecked(!settings_.enableSystemSleep);
    TntCheckBoxPowerOptionDisableRestart_VRKE->setChecked(!settings_.enableSystemRestart);
    TntCheckBoxPowerOptionDisplayAlwaysOn_VRKE->setChecked(settings_.displayOn);
    TntCheckBoxPowerOptionScreensaverAlwaysOff_VRKE->setChecked(settings_.screensaverOff);

    // The working area in the display unit (rounded to 0.01 mm or 0.001 in).
    QComboBox* sizes[3] = {TntComboBoxSizeX_VRKE, TntComboBoxSizeY_VRKE, TntComboBoxSizeZ_VRKE};
    // The rounded text cannot restore the exact size: 3.33333 inches shows as "3.333".
    // ReadMachineSize therefore parses a box only when it was edited.
    const double values[3] = {machineSize_.xIn, machineSize_.yIn, machineSize_.zIn};
    const char* const captions[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        SetLengthUnitCaption(sizeLabels_[i], captions[i]);
        sizes[i]->setEditText(
            QString::fromStdString(metric ? FormatNumber("%.2f", values[i] * 25.4) : FormatNumber("%.3f", values[i])));
    }
    // Steps per inch become steps per millimetre by dividing by 25.4: 10000 shows as "393.70".
    resolutionText_ = QString::fromStdString(metric ? FormatNumber("%.2f", machineSize_.resolutionDpi / 25.4)
                                                    : FormatNumber("%.3f", machineSize_.resolutionDpi));
}

// Takes the operation page into the profile. Numeric fields are read only if edited, so untouched
// values keep their full precision instead of the rounded display text. FormClose must set the Z
// travel first, because heights and depths are checked against it.
void TFormSetup::ReadOperationSettings() {
    MachineProfile& p = WriterGlobals.Profile;
    const bool metric = DisplayIsMetric();
    const char* const lengthUnit = metric ? "mm" : "in";
    // A value not taken as typed is named, as typed, with what replaced it:
    // a number with its unit, a text that is no number as it stands.
    auto corrected = [&](const std::string& what, const QComboBox* box, SettingVerdict verdict,
                         const SettingRange& range, const std::function<std::string(double)>& shown,
                         const std::string& unit, double value) {
        // A value accepted as typed needs no message. Otherwise a line is added with the typed
        // text, the reason and the value now in force, in the display unit.
        if (verdict == SettingVerdict::kTaken) return;
        std::string typed = WrittenSettingText(box->currentText().trimmed().toStdString());
        if (verdict != SettingVerdict::kNoNumber) typed += " " + unit;
        correctedValues_.push_back(what + " " + typed + " " + SettingVerdictText(verdict, range, shown, unit) + ": " +
                                   shown(value) + " " + unit + " used");
    };
    if (Edited(ComboBoxRapidHeight)) {
        const double resolution = settings_.machineResolutionDpi > 0 ? settings_.machineResolutionDpi : 10000;
        // Starts from the stored height, so the reader is handed the value in force along with the
        // typed text.
        double rapid = p.GlobalRapidHeightSteps / resolution;
        const SettingVerdict verdict =
            ReadGlobalRapidHeight(ComboBoxRapidHeight->currentText().toStdString(), metric, rapid);
        // Back to whole steps: 0.25 inch at 10000 steps per inch is stored as 2500.
        p.GlobalRapidHeightSteps = static_cast<int32_t>(std::lround(rapid * resolution));
        // A note made for the old value no longer applies once the field was typed anew. FormClose
        // depends on this removal when it picks the notes still to be shown.
        ForgetProfileNote("Global", "RapidHeight");
        const SettingRange range = GlobalRapidHeightRange();
        auto shown = [metric](double inches) { return FormatNumber("%.4f", metric ? inches * 25.4 : inches); };
        corrected("Global rapid height", ComboBoxRapidHeight, verdict, range, shown, lengthUnit, rapid);
    }
    // The operation fields, in the display unit.
    auto field = [&](int op, const char* what, QComboBox* box, double* value, int row, bool convert, bool rate) {
        // The drill has no feed box, so a null pointer is an expected argument here.
        if (!box || !Edited(box)) return;
        const SettingVerdict verdict =
            rate ? ReadProfileRate(box, value, row) : ReadProfileLength(box, value, row, convert);
        ForgetProfileNote(OperationSectionName(op), ProfileRowKey(row));
        auto shown = [&](double v) {
            return rate ? ShowProfileRate(row, metric, v) : ShowProfileLength(row, convert, metric, v);
        };
        // Three kinds of field: a rate, a length, and, with convert and rate both false, the
        // spindle speed, which has no metric form.
        const std::string unit = rate ? (metric ? "mm/s" : "in/min") : convert ? lengthUnit : "rpm";
        corrected(std::string(kOperationNames[op]) + " " + what, box, verdict, ProfileFieldRange(row), shown, unit,
                  *value);
    };
    for (int op = 0; op < 5; ++op) {
        OperationBoxes& boxes = operations_[op];
        field(op, "depth", boxes.depth, &p.Depth[op], kFieldDepth, true, false);
        field(op, "rapid height", boxes.rapidHeight, &p.RapidHeight[op], kFieldRapidHeight, true, false);
        field(op, "spindle speed", boxes.spindle,
              op == kOperationDrill ? &p.DrillSpindleRPM[kOperationDrill] : &p.SpindleRPM[op], kFieldSpindle, false,
              false);
        field(op, "feed rate", boxes.feed, &p.FeedRate[op], kFieldFeedRate, true, true);
        field(op, "plunge rate", boxes.plunge, &p.PlungeRate[op], kFieldPlungeRate, true, true);
        field(op, "pass depth", boxes.penetration, &p.PenetrationDepth[op], kFieldPassDepth, true, false);
        field(op, "peck step", boxes.peckStep, &p.PeckStep[op], kFieldPeckStep, true, false);
    }
    if (Edited(ComboBoxStencilThickness)) {
        const SettingVerdict verdict = ReadProfileThickness(ComboBoxStencilThickness, &p.StencilThicknessMil);
        ForgetProfileNote(OperationSectionName(kOperationStencil), ProfileRowKey(kFieldStencilThickness));
        // Shown as a length, held in mils.
        auto shown = [metric](double mil) { return ShowProfileThickness(metric, mil); };
        const ProfileField& row = ProfileFieldAt(kFieldStencilThickness);
        // Range and value are in mils, and the shown function turns both into the display unit for
        // the message.
        corrected("Stencil thickness", ComboBoxStencilThickness, verdict, {row.minimum, row.maximum}, shown, lengthUnit,
                  p.StencilThicknessMil);
    }
    // Check boxes are stored whether or not they changed, since reading them loses no precision.
    p.PeckRoute = operations_[kOperationRoute].peck->isChecked() ? 1 : 0;
    p.PeckCut = operations_[kOperationCut].peck->isChecked() ? 1 : 0;
    p.PeckRubout = operations_[kOperationRubout].peck->isChecked() ? 1 : 0;
    p.PeckStencil = operations_[kOperationStencil].peck->isChecked() ? 1 : 0;
    settings_.defDrillLayer = ComboBoxDrillLayer->currentIndex() == 1 ? 1 : 0;
    const bool drillPeck = operations_[kOperationDrill].peck->isChecked();
    // The mode is the list index plus one, because 0 means no peck drilling. A combo without a
    // selection has index -1 and is treated as the first mode.
    p.PeckDrill = drillPeck ? std::max(ComboBoxPeckDrillMode->currentIndex(), 0) + 1 : 0;
    if (drillPeck) {
        // Peck drilling excludes the dwell, so a dwell stored earlier is cleared even though its
        // box was not edited.
        p.G82Dwell = 0;
    } else if (Edited(ComboBoxDrillDWELL)) {
        const SettingVerdict verdict = ReadDwell(ComboBoxDrillDWELL->currentText().toStdString(), p.G82Dwell);
        ForgetProfileNote(OperationSectionName(kOperationDrill), "G82_DWELL[s]");
        auto shown = [](double seconds) { return FormatNumber("%.3f", seconds); };
        corrected("Drill dwell", ComboBoxDrillDWELL, verdict, DwellRange(), shown, "s", p.G82Dwell);
    }
}

// Shows one message with a line for each replaced value, or nothing if there is none.
void TFormSetup::ShowCorrectedValues() {
    if (correctedValues_.empty()) return;
    std::string text = "These values could not be used as entered and were replaced:";
    for (const std::string& line : correctedValues_) text += "\n" + line;
    // The dialog is closing: the box stays on its own and waits for nobody.
    auto* box = new QMessageBox(QMessageBox::Warning, "Mivra -> Setup", QString::fromStdString(text), QMessageBox::Ok,
                                parentWidget());
    box->setObjectName("SetupValuesCorrected");
    // Nobody keeps a pointer to the box, so it deletes itself when closed. Its parent is the
    // dialog's parent, so hiding the dialog does not hide the message.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Saves under the name in the combo. The settings then take the name the profile carries after a
// successful save; with no save function installed, or after a failure, they keep the old one.
void TFormSetup::SaveMachineProfile() {
    auto saveAs = InstalledMachineProfileFiles().saveAs;
    if (saveAs && saveAs(ComboBoxConfigProfiles->currentText().toStdString()))
        settings_.configProfile = WriterGlobals.Profile.ProfileName;
}

// Stores the remaining pages. Several choices go both into the settings and into WriterGlobals,
// which has to be kept equal to them.
void TFormSetup::StoreVisiblePages() {
    settings_.depthLimiter = false;
    settings_.enableSystemSleep = !TntCheckBoxPowerOptionDisableSleep_VRKE->isChecked();
    settings_.enableSystemRestart = !TntCheckBoxPowerOptionDisableRestart_VRKE->isChecked();
    settings_.displayOn = TntCheckBoxPowerOptionDisplayAlwaysOn_VRKE->isChecked();
    settings_.screensaverOff = TntCheckBoxPowerOptionScreensaverAlwaysOff_VRKE->isChecked();
    settings_.coh = TntCheckBox9->isChecked();
    GCodeFormat& format = WriterGlobals.Format;
    format.ModalF = TntCheckBoxModalF_VRKE->isChecked();
    format.ModalG = TntCheckBoxModalG_VRKE->isChecked();
    format.ModalX = TntCheckBoxModalX_VRKE->isChecked();
    format.ModalY = TntCheckBoxModalY_VRKE->isChecked();
    format.ModalZ = TntCheckBoxModalZ_VRKE->isChecked();
    format.IncludeN = TntCheckBoxN_VRKE->isChecked();
    format.StepN = EditStepN_VRKE->value();
    settings_.gcodeUnitsMm = TntComboBoxGCodeUnits_VRKE->currentIndex() == 1 ? 1 : 0;
    WriterGlobals.Output.MetricOutput = settings_.gcodeUnitsMm;
    settings_.runTimeInfo = TntCheckBoxShowRunTime_VRKE->isChecked();
    // isHidden() tells whether the group itself was hidden; isVisible() would also be false when
    // its page is merely not the one in front, and an edited origin would be lost.
    if (!originGroup_->isHidden() && (Edited(EditOriginX_VRKE) || Edited(EditOriginY_VRKE))) {
        double x = ParseText(EditOriginX_VRKE->text()), y = ParseText(EditOriginY_VRKE->text());
        if (DisplayIsMetric()) {
            x *= Length::kInchPerMm;
            y *= Length::kInchPerMm;
        }
        // Both coordinates must lie within 100.01 inches of zero, or neither is stored. 2540 mm is
        // 100 inches and passes; 2550 mm is about 100.39 and leaves the old origin in place.
        if (std::fabs(x) <= 100.01 && std::fabs(y) <= 100.01) {
            settings_.originXInch = x;
            settings_.originYInch = y;
        }
    }
    settings_.arcIj = TntRadioButtonArcIJ_VRKE->isChecked();
    WriterGlobals.Output.ArcIJ = settings_.arcIj;
    SaveTemplate("HEADER.GC", MemoHeaderG_VRKE);
    SaveTemplate("FOOTER.GC", MemoFooterG_VRKE);
    settings_.toolChangeModeVRKE = TntRadioButtonStandardM06_VRKE->isChecked() ? 0 : 1;
    WriterGlobals.Output.ToolChangeMode = settings_.toolChangeModeVRKE;
}

// The working area: values not edited stay as they are in force.
void TFormSetup::ReadMachineSize() {
    // Typed sizes are converted from the display unit to inches, the unit of machineSize_ and of
    // the limits below.
    QComboBox* sizes[3] = {TntComboBoxSizeX_VRKE, TntComboBoxSizeY_VRKE, TntComboBoxSizeZ_VRKE};
    const double inForce[3] = {machineSize_.xIn, machineSize_.yIn, machineSize_.zIn};
    double read[3];
    for (int i = 0; i < 3; ++i)
        read[i] = Edited(sizes[i]) ? ParseText(sizes[i]->currentText()) * (DisplayIsMetric() ? Length::kInchPerMm : 1.0)
                                   : inForce[i];
    const double resolution = machineSize_.resolutionDpi;  // the controller page's box is never edited here
    machineChanged_ = false;
    // The area is taken as a whole: one size out of range leaves all three as they were, with
    // machineChanged_ false.
    if (InRange(read[0], 0.1, 100) && InRange(read[1], 0.1, 100) && InRange(read[2], 0.001, 10) &&
        InRange(resolution, 500, 100000)) {
        // Compares in steps of 0.0001 inch, so conversion noise does not count as a change.
        // 12.00004 and 12 both give 120000, while 12.0001 gives 120001.
        auto rounded = [](double v) { return std::floor(v * 10000 + 0.5); };
        machineChanged_ = rounded(read[0]) != rounded(inForce[0]) || rounded(read[1]) != rounded(inForce[1]) ||
                          rounded(read[2]) != rounded(inForce[2]);
        machineSize_ = {read[0], read[1], read[2], resolution};
    }
}

// Applies the whole dialog. The order matters: machine size, Z travel, operation values checked
// against that travel, saving the profile, and then the colours and remaining pages.
void TFormSetup::FormClose() {
    closing_ = true;
    // The list starts at one thread, so index 0 means 1. Without a selection the stored number
    // stays.
    if (ComboBoxMaxThreads->currentIndex() >= 0) settings_.multithreading2 = ComboBoxMaxThreads->currentIndex() + 1;
    // Heights and depths are read within the Z travel the dialog leaves;
    // values in force it no longer holds are replaced and named, unless
    // they were typed anew.
    ReadMachineSize();
    const std::vector<std::string> replaced = SetZTravel(machineSize_.zIn);
    // Drops messages from an earlier closing before ReadOperationSettings adds new ones.
    correctedValues_.clear();
    ReadOperationSettings();
    // Read after ReadOperationSettings, which removes the notes of fields typed anew. A
    // replacement whose note is still in this list was not overridden by the user and has to be
    // reported.
    const std::vector<std::string>& notes = WriterGlobals.Profile.LoadNotes;
    for (const std::string& note : replaced)
        if (std::find(notes.begin(), notes.end(), note) != notes.end()) correctedValues_.push_back(note);
    // Saved after the reading above, so the profile file receives the corrected values rather than
    // those in force when the dialog opened.
    SaveMachineProfile();
    ShowCorrectedValues();
    if (Edited(EditScreenDPI)) {
        const double dpi = ParseText(EditScreenDPI->text().left(31));
        // A resolution outside 12 to 960 is dropped without a message, and the stored one stays.
        if (dpi >= 12 && dpi <= 960 && dpi != settings_.screenDpi) settings_.screenDpi = dpi;
    }
    // Colours are written only after a change. The map is read from the page first, because the
    // saving and the palettes that follow work with the new colours.
    if (colorChangeCount_ != 0) {
        ReadColorMap();
        SaveColorMap();
        SaveColorProfile(ComboBoxColorProfiles->currentText().toStdString(), settings_.colorProfile);
        UpdateLayerPalettes();
    }
    if (!operations_[kOperationDrill].peck->isChecked()) WriterGlobals.Profile.PeckDrill = 0;
    StoreVisiblePages();
    hide();
}
