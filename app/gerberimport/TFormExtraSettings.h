#pragma once
// "Extra Settings (274-D)": the number format of an RS-274-D file (units,
// integer and decimal digits, absolute or incremental, zero omission) with
// "OK" and "Cancel".

#include <QDialog>

#include "app/gerber/ApertureList.h"

class Rs274dFormatBox;

class TFormExtraSettings : public QDialog {
public:
    explicit TFormExtraSettings(QWidget* owner);

    // Sets the controls from the format.
    void Update(const Rs274dSettings& format);
    // The format the controls show, other fields those of base.
    Rs274dSettings Values(const Rs274dSettings& base) const;

    void SpeedButtonOKClick() { accept(); }
    void SpeedButtonCANCELClick() { reject(); }

private:
    Rs274dFormatBox* format_ = nullptr;
};
