/*
 * Shows an RS-274-D number format as radio buttons and combo boxes and reads it back. Two local
 * helpers build the parts: one makes a titled set of exclusive buttons, the other a list of digit
 * counts. Update maps a format onto the controls, and Values starts from a base format and
 * overwrites the fields that have controls, so other fields pass through unchanged.
 */
#include "app/gerberimport/Rs274dFormatBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// The button field is the address of a member pointer, which RadioGroup fills with the button it
// creates.
struct RadioSpec {
    QRadioButton** button;
    const char* name;
    const char* caption;
};

QGroupBox* RadioGroup(QWidget* parent, const char* title, std::initializer_list<RadioSpec> buttons) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    // Makes the buttons exclusive within this box; the QButtonGroup and the buttons belong to the
    // box and go with it.
    auto* group = new QButtonGroup(box);
    for (const RadioSpec& spec : buttons) {
        *spec.button = new QRadioButton(spec.caption, box);
        (*spec.button)->setObjectName(spec.name);
        group->addButton(*spec.button);
        layout->addWidget(*spec.button);
    }
    return box;
}

// Both limits are included, so first 0 and last 6 give seven entries, and an entry's index is its
// digit count minus first.
QComboBox* DigitsCombo(QWidget* parent, const char* name, int first, int last) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (int digits = first; digits <= last; ++digits) combo->addItem(QString::number(digits));
    return combo;
}

}  // namespace

Rs274dFormatBox::Rs274dFormatBox(QWidget* parent) : QWidget(parent) {
    auto* units = RadioGroup(this, "Units", {{&inch_, "TntRadioButtonUnitsInch", "English [INCH]"},
                                             {&metric_, "TntRadioButtonUnitsMetric", "Metric [MM]"}});
    auto* digits = new QGroupBox("Digits", this);
    auto* digitsLayout = new QFormLayout(digits);
    integerDigits_ = DigitsCombo(digits, "ComboBoxDigitsInt", 1, 5);
    decimalDigits_ = DigitsCombo(digits, "ComboBoxDigitsDec", 0, 6);
    digitsLayout->addRow("Integer:", integerDigits_);
    digitsLayout->addRow("Decimal:", decimalDigits_);
    auto* type = RadioGroup(this, "Type", {{&absolute_, "TntRadioButtonTypeAbs", "Absolute"},
                                           {&incremental_, "TntRadioButtonTypeInc", "Incremental"}});
    auto* zeros = RadioGroup(this, "Zero suppression", {{&leading_, "TntRadioButtonLZ", "Leading Zero"},
                                                        {&trailing_, "TntRadioButtonTZ", "Trailing Zero"},
                                                        {&none_, "TntRadioButtonNZ", "None"}});
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(units, 0, 0);
    grid->addWidget(digits, 0, 1);
    grid->addWidget(type, 1, 0);
    grid->addWidget(zeros, 1, 1);
}

void Rs274dFormatBox::Update(const Rs274dSettings& format) {
    // An exclusive group ignores setChecked(false) on its checked button, so each pair sets both
    // buttons: the call with true moves the mark.
    inch_->setChecked(format.inch);
    metric_->setChecked(!format.inch);
    absolute_->setChecked(format.absolute);
    incremental_->setChecked(!format.absolute);
    // The integer list starts at 1, so 3 digits select index 2; the decimal list starts at 0, so 4
    // digits select index 4.
    if (format.integerDigits >= 1 && format.integerDigits <= 5) integerDigits_->setCurrentIndex(format.integerDigits - 1);
    if (format.decimalDigits >= 0 && format.decimalDigits <= 6) decimalDigits_->setCurrentIndex(format.decimalDigits);
    // A letter other than L, T or D moves no mark. In a fresh box all three stay unchecked, and
    // Values then keeps the letter of its base.
    leading_->setChecked(format.zeroOmission == 'L');
    trailing_->setChecked(format.zeroOmission == 'T');
    none_->setChecked(format.zeroOmission == 'D');
}

Rs274dSettings Rs274dFormatBox::Values(const Rs274dSettings& base) const {
    Rs274dSettings format = base;
    format.inch = inch_->isChecked();
    format.absolute = absolute_->isChecked();
    format.integerDigits = integerDigits_->currentText().toInt();
    format.decimalDigits = decimalDigits_->currentText().toInt();
    if (leading_->isChecked()) format.zeroOmission = 'L';
    if (trailing_->isChecked()) format.zeroOmission = 'T';
    if (none_->isChecked()) format.zeroOmission = 'D';
    return format;
}
