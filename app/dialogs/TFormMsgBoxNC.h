#pragma once
// The program's own modal message box for places where the machine may be
// running.  The style picks the buttons (low four bits), the icon and beep
// (the remaining bits, exactly 16, 32, 48 or 64) and, with bit 12, an extra
// "Skip (...RPM)" button; the options add a limit-switch confirmation (bit
// 0, with the timer of bit 8), the voice (bit 7) and the fixture pictures
// (bits 10 and 11).  While the main window is in CNC mode and the emergency
// stop is not latched, a right panel carries "Emergency Stop", which ends
// the box with kMsgBoxEmergencyStop.  The result is 2 until a button sets it.

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QTimer;
class QToolButton;
class QWidget;

constexpr int32_t kMsgBoxEmergencyStop = 0x40000000;
constexpr int32_t kMsgBoxSkipRpm = 4096;  // style bit and its button's result

// The buttons of a style's low four bits and the icons of its next bits, as
// Windows numbers them; any other buttons value shows none, any other icon
// value no icon.
enum class MsgBoxButtons : uint32_t { kOk = 0, kOkCancel = 1, kYesNoCancel = 3, kYesNo = 4, kOkSkip = 15 };
enum class MsgBoxIcon : uint32_t { kError = 16, kQuestion = 32, kWarning = 48, kInformation = 64 };
std::optional<MsgBoxButtons> ButtonsOfStyle(uint32_t style);
std::optional<MsgBoxIcon> IconOfStyle(uint32_t style);
constexpr uint32_t MsgBoxStyle(MsgBoxButtons buttons, MsgBoxIcon icon) {
    return static_cast<uint32_t>(buttons) | static_cast<uint32_t>(icon);
}

// The results of the buttons (Windows' numbers); kMsgBoxCancel also for a
// box closed otherwise.
constexpr int32_t kMsgBoxOk = 1, kMsgBoxCancel = 2, kMsgBoxYes = 6, kMsgBoxNo = 7;

// Shows the box modally and gives the result of the button pressed: 2 when
// it was closed otherwise or could not be made; kMsgBoxEmergencyStop after
// "Emergency Stop", with the emergency stop entered.
int32_t ShowMachineMessageBox(QWidget* owner, const std::u16string& text, const std::u16string& caption, int reserved,
                              uint32_t options, uint32_t style);

class TFormMsgBoxNC : public QDialog {
public:
    TFormMsgBoxNC(QWidget* owner, const std::u16string& text, const std::u16string& caption, uint32_t options,
                  uint32_t style);
    ~TFormMsgBoxNC() override;

    int32_t Result() const { return result_; }

    void TntSpeedButtonEmStopClick();
    void Timer1Timer();
    void TntSpeedButtonVoiceClick();

    // The open boxes of the process (not below 0).
    static int OpenCount();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddButton(QToolButton* button, const QString& caption, int32_t result);
    void Finish(int32_t result);
    // The button a key names for the style, or null.
    QToolButton* ButtonForKey(int key) const;
    void LayOut();
    void PaintBoxLEDPaint(QWidget* box);

    uint32_t style_, options_;
    std::u16string message_;
    int32_t result_ = kMsgBoxCancel;
    int32_t rememberedLimit_ = 0;
    int limitChanges_ = 0;
    bool firstShow_ = true;
    bool closed_ = false;
    bool ledOn_[2] = {false, false};

    QLabel* ImagePlasticFixture = nullptr;
    QLabel* TextMsg = nullptr;
    QLabel* ImageIcon = nullptr;
    QWidget* TntPanelB = nullptr;
    QToolButton* TntSpeedButton1 = nullptr;
    QToolButton* TntSpeedButton2 = nullptr;
    QToolButton* TntSpeedButton3 = nullptr;
    QToolButton* TntSpeedButton4 = nullptr;
    QWidget* PaintBoxLED = nullptr;
    QToolButton* TntSpeedButtonVoice = nullptr;
    QWidget* TntPanelR = nullptr;
    QToolButton* TntSpeedButtonEmStop = nullptr;
    QToolButton* TntSpeedButtonGetToolATC = nullptr;
    QToolButton* TntSpeedButtonToolLife = nullptr;
    QTimer* Timer1 = nullptr;
};
