/*
 * Asks for the depth and board side of a new mill program and hands them back only when "Add
 * program" was clicked. Both controls lead to ComboBoxZChange, which reads them through Read into
 * depth_ and side_ and enables the button when the depth is valid and the pair is not yet in the
 * table. Depths are kept in inches whatever the display unit.
 */
#include "app/dialogs/TFormAddDXFMillProgram.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/DialogUnits.h"
#include "app/dialogs/TFormDXFImport.h"
#include "app/mainwindow/FormLook.h"

namespace {

// Lies outside the accepted range of 0.0001 to 1 and is exact as a double, so comparing with == is
// reliable.
constexpr double kEngraving = 32.0;
const QString kEngravingText = QStringLiteral("Engraving");

QToolButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumSize(110, 26);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

}  // namespace

// Adding 0.5 before floor rounds to the nearest fourth decimal: 0.01 inch in metric is 0.254,
// shown as "0.2540 mm".
QString DxfMillDepthText(double inches, bool metric) {
    if (inches == kEngraving) return kEngravingText;
    char text[48];
    if (metric)
        std::snprintf(text, sizeof text, "%.4f mm", std::floor(inches * 25.4 * 10000 + 0.5) * 0.0001);
    else
        std::snprintf(text, sizeof text, "%.4f\"", std::floor(inches * 10000 + 0.5) * 0.0001);
    return QString::fromLatin1(text);
}

bool ShowAddDxfMillProgramDialog(QWidget* owner, double& value, int& side, const DxfProgramTable& programs) {
    EnterModal();
    bool result = false;
    {
        // The block destroys the form before LeaveModal. The caller's value and side stay
        // untouched on Cancel, although the form's own fields follow each change.
        TFormAddDXFMillProgram form(owner, value, side, programs);
        form.exec();
        result = form.Result();
        if (result) {
            value = form.Depth();
            side = form.Side();
        }
    }
    LeaveModal();
    return result;
}

// The program table is held by reference and must outlive the form.
TFormAddDXFMillProgram::TFormAddDXFMillProgram(QWidget* owner, double depth, int side, const DxfProgramTable& programs)
    : QDialog(owner), programs_(programs) {
    setObjectName("FormAddDXFMillProgram");
    setWindowTitle("Add mill program");
    const bool metric = DisplayIsMetric();
    auto* labelZ = new QLabel(metric ? "Mill depth Z [mm]:" : "Mill depth Z [in]:", this);
    labelZ->setObjectName("TntLabelZ");
    SetComponentKind(labelZ, "TTntLabel");
    auto* labelLayer = new QLabel("Layer:", this);
    labelLayer->setObjectName("TntLabelLayer");
    SetComponentKind(labelLayer, "TTntLabel");
    ComboBoxZ = new QComboBox(this);
    ComboBoxZ->setObjectName("ComboBoxZ");
    ComboBoxZ->setEditable(true);
    ComboBoxZ->setMinimumWidth(120);
    SetComponentKind(ComboBoxZ, "TTntComboBox");
    ComboBoxMillLayer = new QComboBox(this);
    ComboBoxMillLayer->setObjectName("ComboBoxMillLayer");
    SetComponentKind(ComboBoxMillLayer, "TTntComboBox");
    TntSpeedButtonAdd = Button(this, "TntSpeedButtonAdd", "Add program");
    TntSpeedButtonCancel = Button(this, "TntSpeedButtonCancel", "Cancel");
    auto* grid = new QGridLayout(this);
    grid->addWidget(labelZ, 0, 0);
    grid->addWidget(ComboBoxZ, 0, 1);
    grid->addWidget(TntSpeedButtonAdd, 0, 2);
    grid->addWidget(labelLayer, 1, 0);
    grid->addWidget(ComboBoxMillLayer, 1, 1);
    grid->addWidget(TntSpeedButtonCancel, 1, 2);

    // Runs before the lists are filled, so the "Engraving" item that Read compares with is not
    // there yet to be translated.
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    ComboBoxZ->addItem(kEngravingText);
    // Ten depths of 0.01 to 0.1 inch; an integer count keeps the last one.
    for (int i = 1; i <= 10; ++i) ComboBoxZ->addItem(DxfMillDepthText(i * 0.01, metric));
    // Comes after the items, because the first item added to an empty combo box also becomes its
    // edit text.
    ComboBoxZ->setEditText(DxfMillDepthText(depth, metric));
    ComboBoxMillLayer->addItems({QStringLiteral("Top Layer"), QStringLiteral("Bottom Layer")});
    ComboBoxMillLayer->setCurrentIndex(side == 1 ? 0 : 1);
    // Sets the button's first state; the signals are connected afterwards, so filling the controls
    // triggers no checks.
    ComboBoxZChange();
    connect(ComboBoxZ, &QComboBox::editTextChanged, this, [this] { ComboBoxZChange(); });
    connect(ComboBoxMillLayer, &QComboBox::currentIndexChanged, this, [this] { ComboBoxZChange(); });
    connect(TntSpeedButtonAdd, &QToolButton::clicked, this, [this] { TntSpeedButtonAddClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { TntSpeedButtonCancelClick(); });
}

bool TFormAddDXFMillProgram::Read() {
    side_ = ComboBoxMillLayer->currentIndex() == 1 ? 2 : 1;
    const QString text = ComboBoxZ->currentText();
    if (text == kEngravingText) {
        depth_ = kEngraving;
    } else {
        depth_ = ParseLeadingDouble(text.toStdString());
        // Millimetres to inches: "0.2540 mm" gives 0.254 and then 0.01. The unit is asked for
        // again here, so it must not change while the dialog shows its labels and list.
        if (DisplayIsMetric()) depth_ *= 0.03937007874015748;
    }
    return (depth_ >= 0.0001 && depth_ <= 1.0) || depth_ == kEngraving;
}

void TFormAddDXFMillProgram::ComboBoxZChange() {
    const bool valid = Read();
    TntSpeedButtonAdd->setEnabled(valid && !programs_.count(DxfProgramKey(depth_, side_)));
}

void TFormAddDXFMillProgram::TntSpeedButtonAddClick() {
    if (!Read()) return;
    result_ = true;
    // Closing a QDialog this way rejects it, so exec's return value does not tell Add from Cancel;
    // Result() does.
    close();
}

void TFormAddDXFMillProgram::TntSpeedButtonCancelClick() {
    result_ = false;
    close();
}
