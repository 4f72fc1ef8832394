#pragma once
// The spindle warm-up: runs the spindle at a chosen speed for a chosen time,
// shows how long the spindle has been off, and sets after how long an off
// spindle should be warmed up again.  It talks to the machine only through
// the command layer's requests, so it also works while a job owns the
// machine; its clock is the layer's.  Every close of a started warm-up
// switches the spindle off.  The settings are the main settings'
// "WarmUp_SEC", "WarmUp_RPM" and "WarmUp_TO_Demo" (milliseconds).

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QTimer;
class QToolButton;

// False at once when the machine link is not active; else shows the dialog
// modally (registered as the open warm-up window) and gives true.
bool ShowWarmUpDialog(QWidget* owner, bool autostart);

class TFormWarmUp : public QDialog {
public:
    TFormWarmUp(QWidget* owner, bool autostart);

    void TntSpeedButtonStartClick();
    void ComboBoxSECChange();
    void ComboBoxRPMChange();
    void Timer1Timer();
    bool Started() const { return started_; }

protected:
    // Every way out (timer, Cancel, close box, Escape, a machine error).
    void done(int result) override;

private:
    void ShowTimeLeft(int64_t milliseconds);
    void SendSpeed();
    // The warm-up speed held to minRPM .. maxRPM / 2.
    static int LimitRpm(double rpm);
    void FormCloseQuery();
    void FormClose();

    bool autostart_;
    bool started_ = false;
    bool timerBusy_ = false;
    bool closing_ = false;
    int64_t durationMs_ = 0;
    uint32_t startTime_ = 0;  // program-clock units

    QLabel* TntStaticText1 = nullptr;
    QLabel* TntLabel4 = nullptr;
    QComboBox* ComboBoxOffTime = nullptr;
    QLabel* TntLabel5 = nullptr;
    QLabel* LabelSpindleOnTime = nullptr;
    QLabel* TntLabel2 = nullptr;
    QComboBox* ComboBoxSEC = nullptr;
    QLabel* TntLabel3 = nullptr;
    QComboBox* ComboBoxRPM = nullptr;
    QLabel* TntLabel1 = nullptr;
    QLabel* LabelTimeLeft = nullptr;
    QToolButton* TntSpeedButtonStart = nullptr;
    QToolButton* TntSpeedButton1 = nullptr;
    QTimer* Timer1 = nullptr;
};
