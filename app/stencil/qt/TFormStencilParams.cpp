// The Stencil Settings dialog.

#include "app/stencil/qt/TFormStencilParams.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// The box belongs to parent. The initial text has to match an item exactly: indexOf gives -1 for
// others, which leaves nothing selected, and ChoiceValue then reads 0.
QComboBox* NewChoice(QWidget* parent, const char* name, const QStringList& items, const QString& initial) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setCurrentIndex(items.indexOf(initial));
    return box;
}

// Disabled, then 1% to 10% in steps of one and 15% to 75% in steps of five, 24 entries in all.
QStringList LostAreaChoices() {
    QStringList items{"Disabled"};
    for (int p = 1; p <= 10; ++p) items << QString("%1%").arg(p);
    for (int p = 15; p <= 75; p += 5) items << QString("%1%").arg(p);
    return items;
}

// The number a choice shows; "Disabled" and other text give 0.
double ChoiceValue(const QComboBox* box) {
    QString text = box->currentText();
    text.remove('%');
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

}  // namespace

// Everything created here ends up owned by the dialog, through the parent given or through the
// outer layout, so nothing is deleted by hand.
TFormStencilParams::TFormStencilParams(QWidget* parent) : QDialog(parent) {
    setObjectName("FormStencilParams");
    setWindowTitle("Stencil Settings");
    ComboBoxAspectRatio = NewChoice(
        this, "ComboBoxAspectRatio",
        {"0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0", "2.25", "2.5", "2.75", "3.0", "3.5", "4.0"}, "1.5");
    ComboBoxAreaRatio =
        NewChoice(this, "ComboBoxAreaRatio", {"0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"}, "0.7");
    ComboBoxThickness = NewChoice(this, "ComboBoxThickness",
                                  {"0.030", "0.050", "0.075", "0.100", "0.125", "0.150", "0.175", "0.200", "0.250",
                                   "0.300", "0.350", "0.400", "0.450", "0.500"},
                                  "0.125");
    ComboBoxMaxLostArea = NewChoice(this, "ComboBoxMaxLostArea", LostAreaChoices(), "5%");

    auto* form = new QFormLayout;
    form->addRow(new QLabel("Aspect Ratio:", this), ComboBoxAspectRatio);
    form->addRow(new QLabel("Area Ratio:", this), ComboBoxAreaRatio);
    form->addRow(new QLabel("Stencil Thickness [mm]:", this), ComboBoxThickness);
    form->addRow(new QLabel("Max Lost Area [%]:", this), ComboBoxMaxLostArea);

    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    // Both buttons only close the dialog with a result; the choices stay in the boxes, so Values
    // can be read afterwards.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setSizeGripEnabled(false);
}

// Reads the boxes as they stand, also after Cancel, so only the dialog's result tells whether they
// were accepted. The lost area is a percentage, 5 rather than 0.05, and Disabled gives 0.
StencilReport::StencilUserValues TFormStencilParams::Values() const {
    StencilReport::StencilUserValues values;
    values.minAspectRatio = ChoiceValue(ComboBoxAspectRatio);
    values.minAreaRatio = ChoiceValue(ComboBoxAreaRatio);
    values.thickness = ChoiceValue(ComboBoxThickness);
    values.maxLostAreaPercent = ChoiceValue(ComboBoxMaxLostArea);
    return values;
}
