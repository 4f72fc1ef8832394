#pragma once
// The warning that the controller was not found on its serial port: the
// product's name and the COM port number of the settings ("COM%i" as the
// operator knows the port; no serial port is opened on Linux).  Its result
// is always 0; "Auto Detect" does nothing.

#include <QDialog>
#include <cstdint>

class QLabel;
class QToolButton;

// Shows the warning modally; stores its result (0) through result and gives it.
uint8_t ShowMachinePortMessage(QWidget* owner, uint8_t* result);

class TFormMachinePortMsg : public QDialog {
public:
    explicit TFormMachinePortMsg(QWidget* owner);
    ~TFormMachinePortMsg() override;

    uint8_t ResultByte() const { return result_; }
    // The open warning, null when none.
    static TFormMachinePortMsg* Open();

private:
    uint8_t result_ = 0;
    QLabel* TntLabel1 = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
    QToolButton* TntSpeedButtonAutoDetect = nullptr;
};
