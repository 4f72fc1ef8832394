#pragma once
// The number format of an RS-274-D file as four groups of controls: "Units"
// ("English [INCH]", "Metric [MM]"), "Digits" ("Integer:" 1 to 5,
// "Decimal:" 0 to 6), "Type" ("Absolute", "Incremental") and "Zero
// suppression" ("Leading Zero", "Trailing Zero", "None").  Shared by the
// format dialog and the profile editor.

#include <QWidget>

#include "app/gerber/ApertureList.h"

class QComboBox;
class QRadioButton;

class Rs274dFormatBox : public QWidget {
public:
    explicit Rs274dFormatBox(QWidget* parent);

    // Sets the controls; digit counts outside the lists leave their list as
    // it was.
    void Update(const Rs274dSettings& format);
    // The format shown; zero omission stays that of `base` when no button
    // of it is checked.
    Rs274dSettings Values(const Rs274dSettings& base) const;

private:
    QRadioButton* inch_ = nullptr;
    QRadioButton* metric_ = nullptr;
    QComboBox* integerDigits_ = nullptr;
    QComboBox* decimalDigits_ = nullptr;
    QRadioButton* absolute_ = nullptr;
    QRadioButton* incremental_ = nullptr;
    QRadioButton* leading_ = nullptr;
    QRadioButton* trailing_ = nullptr;
    QRadioButton* none_ = nullptr;
};
