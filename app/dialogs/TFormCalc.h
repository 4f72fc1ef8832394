#pragma once
// "Mivra Calculator": a small tool window whose text is a running history of
// expressions.  Enter evaluates the line under the caret with TCalcClass and
// inserts " = value" (or " = Error") on lines of its own at the caret, then
// breaks the line as usual.  The text is read from "MivraCalc.TXT" of the
// data folder when the window is made and written back when it is
// destroyed; closing only hides it.  Angles are degrees unless "Radians" is
// down, a choice kept for the program's run and never saved.

#include <QDialog>

class QPlainTextEdit;
class QToolButton;

class TFormCalc : public QDialog {
public:
    explicit TFormCalc(QWidget* owner);
    ~TFormCalc() override;

    void ApplyLook();

    void FormCreate();
    void FormDestroy();
    bool MemoCalcKeyPress(QChar key);
    void TntSpeedButtonRadiansClick();
    void TntSpeedButtonDegreeClick();
    void TntSpeedButtonClearAllClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowAngleUnit();

    QToolButton* radians_ = nullptr;
    QToolButton* degree_ = nullptr;
    QToolButton* clearAll_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};

// The open calculator, or null.
TFormCalc* FormCalc();

// Makes the window on first use (owned by owner) and shows it; false when it
// could not be made.
bool ShowCalculator(QWidget* owner);
// Closes and destroys the window, which writes its text; false when that
// failed on the way.  No window exists afterwards.
bool CloseCalculator();
void RefreshCalculatorLook();
void RefreshCalculatorLanguage();

// The text shown for the text of the history file, and back: the shown
// text breaks lines with "\n", the file with "\r\n"; "\r\r\n", "\r\n" and a
// lone "\r" are each one line break.
QString CalculatorTextFromFile(const QByteArray& bytes);
QByteArray CalculatorTextForFile(const QString& shown);

// The text inserted for a line: "\r\n = value\r\r\n" or "\r\n = Error\r\r\n".
std::string CalculatorResultText(const std::string& line, bool radians);

// Degrees, as at program start.
void ResetCalculatorAngleForTesting();
