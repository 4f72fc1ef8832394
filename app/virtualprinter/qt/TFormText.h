#pragma once
// "Text": formatted text (font, size, bold, italic, underline, alignment,
// bullets, pasted pictures) placed on the board through the virtual
// printer: OK renders the text at the printer's resolution into a 1-bit page
// and queues it with the chosen polarity ("Positive Gerber", "Negative
// Gerber", "Engraving"; stored as "RTDI"); the main window's spool check
// imports it.

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTextEdit;
class QToolButton;

class TFormText : public QDialog {
    Q_OBJECT
public:
    explicit TFormText(QWidget* owner, const char* initialText = nullptr);

    bool Accepted = false;
    bool Updating = false;
    bool FontsListed = false;

    QTextEdit* RichEditText = nullptr;
    QComboBox* FontName = nullptr;
    QLineEdit* FontSize = nullptr;
    QSpinBox* UpDownFontSize = nullptr;
    QToolButton* SpeedButtonBold = nullptr;
    QToolButton* SpeedButtonItalic = nullptr;
    QToolButton* SpeedButtonUnderline = nullptr;
    QToolButton* SpeedButtonLeftAlign = nullptr;
    QToolButton* SpeedButtonCenterAlign = nullptr;
    QToolButton* SpeedButtonRightAlign = nullptr;
    QToolButton* SpeedButtonBullets = nullptr;
    QToolButton* TntSpeedButtonPositive = nullptr;
    QToolButton* TntSpeedButtonNegative = nullptr;
    QToolButton* TntSpeedButtonEngraving = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;

    void RichEditTextSelectionChange();
    void FontNameChange();
    void FontSizeChange();
    void TntSpeedButtonOKClick();

    // Longest wait, after OK, for the main window to take the page.
    static constexpr int kPageWaitMs = 3000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFontList();
    QToolButton* MakeButton(const char* name, const QString& text, const char* hint, bool checkable);

    QButtonGroup* alignGroup_ = nullptr;
    QButtonGroup* polarityGroup_ = nullptr;
};

// Renders the control's content as one page of the virtual printer (width
// in screen pixels, scaled to the printer's resolution; text below the page
// is cut off), thresholds it, crops it and queues it with the polarity.
// False without text, without the printer, or when the page is not queued.
bool RenderRichTextPage(QTextEdit* control, int widthScreenPixels, int polarity, double& dpiX, double& dpiY,
                        int& pages);

// Opens "Text" modally with the origin mode saved; true when a page was
// queued.
bool ShowTextDialog(QWidget* owner, const char* initialText);
