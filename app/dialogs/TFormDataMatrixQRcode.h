#pragma once
// The plain code form: the text, the code type, the module pitch, the
// outputs (top and bottom copper, drill holes with their diameter, a
// rub-out region), a negative image and the rotation.  "OK" encodes the
// text and writes the code's files into the work folder (WriteCodeFiles);
// a text that cannot be encoded keeps the form open with the message.

#include <QDialog>

#include "app/mainwindow/CodeInsertion.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

class TFormDataMatrixQRcode : public QDialog {
public:
    TFormDataMatrixQRcode(QWidget* owner, CodeRecord& record);

    // Reads the controls into the record and writes the files; true when
    // the record is filled (the form then closes accepted).
    bool ApplyAndWrite();
    void OkClick();

    QPlainTextEdit* Memo1 = nullptr;
    QRadioButton* TntRadioButtonDataMatrix = nullptr;
    QRadioButton* TntRadioButtonQRcode = nullptr;
    QLineEdit* EditPitch = nullptr;
    QLineEdit* EditHole = nullptr;
    QLineEdit* EditRotate = nullptr;
    QCheckBox* CheckTop = nullptr;
    QCheckBox* CheckBottom = nullptr;
    QCheckBox* CheckExcellon = nullptr;
    QCheckBox* CheckGerber = nullptr;
    QCheckBox* CheckRubout = nullptr;
    QCheckBox* CheckNegative = nullptr;
    QLabel* LabelError = nullptr;

private:
    CodeRecord& record_;
    bool mm_ = false;
};

// The form modally (between EnterModal and LeaveModal); true when "OK"
// filled the record.
bool ShowDataMatrixQrDialog(QWidget* owner, CodeRecord& record);
