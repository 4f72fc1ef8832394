/*
 * Shows the machine's Z position in inches and lets the user declare a different value for it.
 * Each edit runs ReadEntry, which turns the text into machine steps and decides whether the button
 * is enabled. A click reads the entry again, passes the steps to the machine layer, reports the
 * resulting register and closes the dialog.
 */
#include "app/dialogs/TFormSetZ.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/MachineDialogContext.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineSteps.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr double kZLimit = 5.0;  // inches either way

double Resolution() {
    return ProgramMainSettings().machineResolutionDpi;
}

int32_t ZRegister() {
    return MachineDialogLayer().MachinePosition().z;
}

}  // namespace

void ShowSetZDialog(QWidget* owner) {
    EnterModal();
    {
        TFormSetZ form(owner);
        form.exec();
    }
    LeaveModal();
}

TFormSetZ::TFormSetZ(QWidget* owner) : QDialog(owner) {
    setObjectName("FormSetZ");
    setWindowTitle("Set Z position");
    auto* label = new QLabel("Z [in]:", this);
    label->setObjectName("TntLabelZ");
    SetComponentKind(label, "TTntLabel");
    EditZ = new QLineEdit(this);
    EditZ->setObjectName("EditZ");
    EditZ->setMaxLength(64);
    SetComponentKind(EditZ, "TTntEdit");
    TntSpeedButtonOK = new QToolButton(this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    TntSpeedButtonOK->setText("Set Z");
    TntSpeedButtonOK->setMinimumSize(70, 26);
    SetComponentKind(TntSpeedButtonOK, "TTntSpeedButton");
    auto* row = new QHBoxLayout(this);
    row->addWidget(label);
    row->addWidget(EditZ);
    row->addWidget(TntSpeedButtonOK);
    resize(217, 45);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    char text[48];
    // The register holds steps, so 1500 at a resolution of 1000 is shown as 1.5000.
    std::snprintf(text, sizeof text, "%.4f", ZRegister() / Resolution());
    EditZ->setText(QString::fromLatin1(text));
    // The text was set before the signal is connected, so the button stays disabled until the user
    // edits the entry.
    TntSpeedButtonOK->setEnabled(false);
    connect(EditZ, &QLineEdit::textChanged, this, [this] { EditZChange(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
}

// Compares steps rather than text, so 0.5 and 0.50 are the same position. An entry within the
// limit fills steps even when the result is false because the machine already stands there.
bool TFormSetZ::ReadEntry(int32_t* steps) const {
    const double z = ParseLeadingDouble(EditZ->text().left(126).toStdString());
    // The negated range test refuses NaN too, since both comparisons fail for it.
    if (!(z >= -kZLimit && z <= kZLimit)) return false;
    *steps = InchesToMachineSteps(z, Resolution());
    return *steps != ZRegister();
}

void TFormSetZ::EditZChange() {
    int32_t steps = 0;
    TntSpeedButtonOK->setEnabled(ReadEntry(&steps));
}

void TFormSetZ::TntSpeedButtonOKClick() {
    int32_t steps = 0;
    // Checked again because the register may have moved since the last edit.
    if (!ReadEntry(&steps)) return;
    MachineDialogLayer().SetHomeZ0(steps);
    // Reads the register afresh, so the report carries the machine layer's value and not the typed
    // one.
    ReportSetZValue("Z", ZRegister());
    close();
}
