/*
 * Runs two modal dialogs that ask for a hole diameter, one of them together with a pad diameter.
 * Stored diameters are in inches, the limit checks work in mils, and the combos use the display
 * unit read when the dialog is built. Text changes re-evaluate whether OK is enabled; OK copies
 * the entries into the dialog's public fields and sets ok, and the Show functions then hand the
 * fields to the caller.
 */
#include "app/dialogs/TFormInsertHole.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include "app/core/ModalBrackets.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/HoleDiameterEntry.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

// The lower limit for the checks, read from the settings on each call and not kept in the dialog.
double SmallestToolMil() {
    return ProgramMainSettings().mtdiMil;
}

// Called once the child widgets and the layout exist, so that translation and look have the whole
// form to work on. Qt hides a visible window when its flags are set, so this belongs before exec.
void Finish(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    TranslateFormIfNeeded(dialog, false);
    ApplyFormLook(dialog);
}

}  // namespace

// ---- TFormInsertHole --------------------------------------------------------------

TFormInsertHole::TFormInsertHole(QWidget* owner, double diameter)
    : QDialog(owner), holeDiameter(diameter), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormInsertHole");
    setWindowTitle("Insert Hole");
    TntLabel1 = MakeLabel("Hole diameter:", this, "TntLabel1");
    ComboBoxDiameter = MakeDiameterCombo(this, "ComboBoxDiameter");
    TntSpeedButtonOK = MakeSpeedButton("OK", this, "TntSpeedButtonOK");
    TntSpeedButtonSelectTool = MakeSpeedButton("Select Tool", this, "TntSpeedButtonSelectTool");
    auto* grid = new QGridLayout(this);
    grid->addWidget(TntLabel1, 0, 0);
    grid->addWidget(ComboBoxDiameter, 0, 1);
    grid->addWidget(TntSpeedButtonSelectTool, 1, 0);
    grid->addWidget(TntSpeedButtonOK, 1, 1);
    Finish(this);
    // Filled before the signals are connected, so adding entries does not run the change handler.
    FillDiameterCombo(ComboBoxDiameter, ListedHoleDiameters(mm_), mm_);
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { ComboBoxDiameterChange(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonSelectTool, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectToolClick(); });
    ShowDiameter(holeDiameter);
    // Run by hand because Qt emits currentTextChanged only when the text differs; a diameter equal
    // to the text already shown would leave OK unevaluated.
    ComboBoxDiameterChange();
}

void TFormInsertHole::ShowDiameter(double inches) {
    ShowDiameterInCombo(ComboBoxDiameter, inches, mm_);
}

// An entry of 40 mils within the limits gives 0.040 inch; otherwise the result is holeDiameter,
// the opening value until OK stores another.
double TFormInsertHole::ReadDiameter() const {
    const double mils = ReadComboMils(ComboBoxDiameter, mm_);
    return HoleMilsWithinLimits(mils, SmallestToolMil()) ? mils * 0.001 : holeDiameter;
}

void TFormInsertHole::ComboBoxDiameterChange() {
    TntSpeedButtonOK->setEnabled(HoleMilsWithinLimits(ReadComboMils(ComboBoxDiameter, mm_), SmallestToolMil()));
}

void TFormInsertHole::TntSpeedButtonOKClick() {
    // With the button enabled the entry lies within its limits, so ReadDiameter gives the entry
    // itself and not the fallback.
    if (!TntSpeedButtonOK->isEnabled()) return;
    holeDiameter = ReadDiameter();
    ok = true;
    accept();
}

void TFormInsertHole::TntSpeedButtonSelectToolClick() {
    // Starts from the current entry and is replaced by the picked tool's diameter; if either test
    // fails, the combo keeps its text.
    double d = ReadDiameter();
    if (PickHoleTool(this, d) && ToolDiameterFitsHole(d, SmallestToolMil())) ShowDiameter(d);
}

// ---- TFormInsertThroughHole ----------------------------------------------------------

TFormInsertThroughHole::TFormInsertThroughHole(QWidget* owner, double hole, double pad)
    : QDialog(owner), holeDiameter(hole), padDiameter(pad), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormInsertThroughHole");
    setWindowTitle("Insert Through-Hole Pad");
    TntLabel1 = MakeLabel("Hole diameter:", this, "TntLabel1");
    ComboBoxDiameter = MakeDiameterCombo(this, "ComboBoxDiameter");
    TntLabel2 = MakeLabel("Pad diameter:", this, "TntLabel2");
    ComboBoxPadDiameter = MakeDiameterCombo(this, "ComboBoxPadDiameter");
    TntSpeedButtonOK = MakeSpeedButton("OK", this, "TntSpeedButtonOK");
    TntSpeedButtonSelectTool = MakeSpeedButton("Select Tool", this, "TntSpeedButtonSelectTool");
    auto* grid = new QGridLayout(this);
    grid->addWidget(TntLabel1, 0, 0);
    grid->addWidget(ComboBoxDiameter, 0, 1);
    grid->addWidget(TntLabel2, 1, 0);
    grid->addWidget(ComboBoxPadDiameter, 1, 1);
    grid->addWidget(TntSpeedButtonSelectTool, 2, 0);
    grid->addWidget(TntSpeedButtonOK, 2, 1);
    Finish(this);
    FillDiameterCombo(ComboBoxDiameter, ListedHoleDiameters(mm_), mm_);
    FillDiameterCombo(ComboBoxPadDiameter, PadDiameterChoices(), mm_);
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { ComboBoxDiameterChange(); });
    connect(ComboBoxPadDiameter, &QComboBox::currentTextChanged, this, [this] { ComboBoxPadDiameterChange(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonSelectTool, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectToolClick(); });
    ShowHoleDiameter(holeDiameter);
    ShowPadDiameter(padDiameter);
    // Needed after both combos show their opening values: a handler run during the hole's update
    // saw the pad entry before it was set.
    UpdateOk();
}

void TFormInsertThroughHole::ShowHoleDiameter(double inches) {
    ShowDiameterInCombo(ComboBoxDiameter, inches, mm_);
}

void TFormInsertThroughHole::ShowPadDiameter(double inches) {
    ShowDiameterInCombo(ComboBoxPadDiameter, inches, mm_);
}

double TFormInsertThroughHole::ReadHoleDiameter() const {
    const double mils = ReadComboMils(ComboBoxDiameter, mm_);
    return HoleMilsWithinLimits(mils, SmallestToolMil()) ? mils * 0.001 : holeDiameter;
}

// Converts like ReadHoleDiameter, but checks the pad limits and falls back to padDiameter.
double TFormInsertThroughHole::ReadPadDiameter() const {
    const double mils = ReadComboMils(ComboBoxPadDiameter, mm_);
    return PadMilsWithinLimits(mils, SmallestToolMil()) ? mils * 0.001 : padDiameter;
}

// OK needs both entries within their limits: an entry out of them would
// otherwise fall back silently to the value the dialog opened with.
void TFormInsertThroughHole::UpdateOk() {
    const double tool = SmallestToolMil();
    TntSpeedButtonOK->setEnabled(HoleMilsWithinLimits(ReadComboMils(ComboBoxDiameter, mm_), tool) &&
                                 PadMilsWithinLimits(ReadComboMils(ComboBoxPadDiameter, mm_), tool));
}

void TFormInsertThroughHole::ComboBoxDiameterChange() {
    UpdateOk();
}

void TFormInsertThroughHole::ComboBoxPadDiameterChange() {
    UpdateOk();
}

void TFormInsertThroughHole::TntSpeedButtonOKClick() {
    if (!TntSpeedButtonOK->isEnabled()) return;
    holeDiameter = ReadHoleDiameter();
    padDiameter = ReadPadDiameter();
    // The limit checks test each entry by itself, so the pair is reconciled here: hole 0.060 with
    // pad 0.040 is stored as 0.060 and 0.060.
    if (padDiameter < holeDiameter) padDiameter = holeDiameter;
    ok = true;
    accept();
}

void TFormInsertThroughHole::TntSpeedButtonSelectToolClick() {
    double d = ReadHoleDiameter();
    if (!PickHoleTool(this, d) || !ToolDiameterFitsHole(d, SmallestToolMil())) return;
    ShowHoleDiameter(d);
    // Compares the raw pad entry, not the fallback, with the new hole. A 0.050 tool raises a 40
    // mil pad to 0.050, while a 60 mil pad stays.
    if (ReadDiameterMils(ComboBoxPadDiameter->currentText().toStdString(), mm_) * 0.001 < d) ShowPadDiameter(d);
}

// ---- callers ---------------------------------------------------------------------------

bool ShowInsertHoleDialog(QWidget* owner, double& holeDiameter) {
    EnterModal();
    bool ok = false;
    {
        // The inner block destroys the dialog before LeaveModal, so its fields must be read
        // inside. Without OK the caller's diameter stays as it was.
        TFormInsertHole dialog(owner, holeDiameter);
        dialog.exec();
        ok = dialog.ok;
        if (ok) holeDiameter = dialog.holeDiameter;
    }
    LeaveModal();
    return ok;
}

bool ShowInsertThroughHoleDialog(QWidget* owner, double& holeDiameter, double& padDiameter) {
    EnterModal();
    bool ok = false;
    {
        TFormInsertThroughHole dialog(owner, holeDiameter, padDiameter);
        dialog.exec();
        ok = dialog.ok;
        // Both diameters are handed over together or not at all.
        if (ok) holeDiameter = dialog.holeDiameter, padDiameter = dialog.padDiameter;
    }
    LeaveModal();
    return ok;
}
