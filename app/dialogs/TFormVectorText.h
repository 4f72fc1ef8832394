#pragma once
// "Vector Text": typed text laid out in Hershey stroke glyphs, previewed at
// one pixel a font unit with the route tool's width, and on "OK" written as
// a vector program (".PNC") that the main window loads into a board item.
// The settings are the program-wide set (ProgramVectorTextSettings): the step
// buttons and the font size change it, and it outlives the dialog.

#include <QDialog>
#include <cstdint>
#include <string>

#include "app/geometry/PncProgram.h"
#include "app/importers/VectorText.h"

class QComboBox;
class QLabel;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;

// Opens the dialog modally (inside EnterModal/LeaveModal) for the file, with
// settings and a text (16-bit code units, as stored) or null for none; true
// when "OK" wrote the file.
bool ShowVectorTextDialog(QWidget* owner, const char* fileName, const VectorTextSettings* settings,
                          const char16_t* text);

class TFormVectorText : public QDialog {
public:
    TFormVectorText(QWidget* owner, const char16_t* text, const VectorTextSettings* settings, const char* fileName);

    void SpeedButtonItalicPlusClick();
    void SpeedButtonItalicMinusClick();
    void SpeedButtonWidthMinusClick();
    void SpeedButtonWidthPlusClick();
    void SpeedButtonSpaceMinusClick();
    void SpeedButtonSpacePlusClick();
    void SpeedButtonLineSpaceMinusClick();
    void SpeedButtonLineSpacePlusClick();
    void ComboBoxFontSizeChange();
    void TntRichEditTextChange();
    void Timer1Timer();
    void FormResize();
    void TntSpeedButtonOKClick();
    void TntSpeedButtonCancelClick();

    // Lays the text out (drawing it when a painter is given) and, with
    // write, writes the file; true without write, with write true when the
    // file was written.  False for an empty text.
    bool RenderText(bool write);
    void UpdateButtons();

    bool Accepted() const { return accepted_; }
    bool LaidOut() const { return laidOut_; }
    const VectorTextResult& Layout() const { return layout_; }
    int PendingRedraws() const { return pendingRedraw_; }
    // The text of the editor as the file keeps it (CR LF line ends).
    std::u16string EditorText() const;
    // The preview drawn onto a painter (the paint box's paint handler).
    void PaintBox1Paint(class QPainter& painter);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void StepChanged();
    bool Render(bool write, QPainter* painter);

    std::string fileName_;
    bool accepted_ = false;
    bool laidOut_ = false;
    VectorTextResult layout_;
    int pendingRedraw_ = 0;
    uint32_t nextRedraw_ = 0;  // program clock units

    QComboBox* ComboBoxFontSize = nullptr;
    QTextEdit* TntRichEditText = nullptr;
    QWidget* PaintBox1 = nullptr;
    QLabel* LabelInfo = nullptr;
    QToolButton* SpeedButtonItalicPlus = nullptr;
    QToolButton* SpeedButtonItalicMinus = nullptr;
    QToolButton* SpeedButtonWidthMinus = nullptr;
    QToolButton* SpeedButtonWidthPlus = nullptr;
    QToolButton* SpeedButtonSpaceMinus = nullptr;
    QToolButton* SpeedButtonSpacePlus = nullptr;
    QToolButton* SpeedButtonLineSpaceMinus = nullptr;
    QToolButton* SpeedButtonLineSpacePlus = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QTimer* Timer1 = nullptr;
};
