#pragma once
// The Stencil Settings dialog: aspect ratio, area ratio, stencil thickness
// and the lost-area limit, each chosen from a fixed list; opens with the
// defaults 1.5, 0.7, 0.125 mm and 5 %.  "Disabled" as the lost-area limit
// gives 0, which switches the offset-based check off.

#include <QDialog>

#include "app/stencil/StencilEvaluation.h"

class QComboBox;
class QPushButton;

class TFormStencilParams : public QDialog {
    Q_OBJECT
public:
    explicit TFormStencilParams(QWidget* parent = nullptr);

    // The values of the current selections.
    StencilReport::StencilUserValues Values() const;

    QComboBox* ComboBoxAspectRatio;
    QComboBox* ComboBoxAreaRatio;
    QComboBox* ComboBoxThickness;
    QComboBox* ComboBoxMaxLostArea;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
};
