#pragma once
// "DataMatrix & QR code": the text of a code, DataMatrix (size and
// encoding) or QR code, the module pitch, the hole diameter, the rotation,
// the polarity and the outputs, with a live preview.  OK writes the code's
// Gerber and Excellon files into the work folder and fills the request; a
// file that cannot be written is reported and the dialog stays open.  With
// the request's Regenerate set the dialog accepts at once after showing
// (UM_DATAMATRIX_AUTO_OK).  The symbol's bitmap goes to the clipboard at
// ClipboardBitmapScale pixels a module.

#include <QDialog>
#include <QEvent>
#include <memory>

#include "app/mainwindow/CodeInsertion.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class TClassDataMatrixQR;

// Posted to the dialog to accept it without input.
constexpr int UM_DATAMATRIX_AUTO_OK = 2024;
QEvent::Type DataMatrixAutoOkEventType();

// Pixels a module in the clipboard bitmap: 1 to 16 or 32, 8 at start.
extern int ClipboardBitmapScale;

class TFormDataMatrixQRcode : public QDialog {
public:
    TFormDataMatrixQRcode(QWidget* owner, DataMatrixQrRequest& request);
    ~TFormDataMatrixQRcode() override;

    // Copies the controls into the request's settings and encodes; with
    // final the files are written.  False while the form is being built, or
    // (final) when the files could not be written.
    bool Refresh(bool final);
    void UpdateEnables();
    void PaintBoxQRPaint(QWidget* box);
    // The clipboard bitmap of the symbol (null without one).
    QImage ClipboardImage() const;
    void TntSpeedButtonCopy2ClipboardClick();
    void TntSpeedButtonOKClick();
    void TntSpeedButtonCancelClick();
    void ComboBoxAngleChange();
    // The symbol held (rows x columns, 0 when none).
    const TClassDataMatrixQR& Symbol() const { return *symbol_; }

    bool result = false;
    std::string error;  // why OK could not write the files

    QPlainTextEdit* Memo1;
    QWidget* PaintBoxQR;
    QRadioButton* TntRadioButtonDataMatrix;
    QRadioButton* TntRadioButtonQRcode;
    QGroupBox* GroupDataMatrix;
    QLabel* LabelDM_Format;
    QComboBox* ComboBoxSymbol;
    QLabel* LabelDM_Encoding;
    QComboBox* ComboBoxScheme;
    QLabel* TntLabelPitchSize;
    QLineEdit* EditPitchSize;
    QLabel* TntLabelHoleSize;
    QLineEdit* EditHoleSize;
    QLabel* TntLabelAngle;
    QComboBox* ComboBoxAngle;
    QCheckBox* TntCheckBoxPositive;
    QCheckBox* TntCheckBoxRectangularAperture;
    QCheckBox* TntCheckBoxTopLayer;
    QCheckBox* TntCheckBoxBottomLayer;
    QCheckBox* TntCheckBoxExcellon;
    QCheckBox* TntCheckBoxGerber;
    QCheckBox* TntCheckBoxAddRuboutRegion;
    QLabel* LabelError;
    QToolButton* TntSpeedButtonOK;
    QToolButton* TntSpeedButtonCancel;
    QToolButton* TntSpeedButtonCopy2Clipboard;
    QMenu* TntPopupMenuClipboardBitmapScale;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void done(int code) override;

private:
    double ReadLength(const QLineEdit* edit) const;
    void ShowLength(QLineEdit* edit, double inches);
    const char* PlacementSection() const;

    DataMatrixQrRequest& request_;
    std::unique_ptr<TClassDataMatrixQR> symbol_;
    bool building_ = true;
    bool mm_;
};

// Modal between EnterModal and LeaveModal; true when OK wrote the files.
bool ShowDataMatrixQrDialog(QWidget* owner, DataMatrixQrRequest& request);
// Closes and frees the open dialog, if any; true.
bool CloseDataMatrixQrDialog();
