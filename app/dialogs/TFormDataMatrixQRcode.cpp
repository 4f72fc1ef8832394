#include "app/dialogs/TFormDataMatrixQRcode.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/core/ModalBrackets.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/writers/DataMatrixQr.h"

namespace {

QCheckBox* Check(QWidget* parent, const char* name, const char* caption, bool on) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

QLineEdit* Number(QWidget* parent, const char* name, double value) {
    auto* edit = new QLineEdit(QString::asprintf("%.4f", value), parent);
    edit->setObjectName(name);
    return edit;
}

bool ReadNumber(const QLineEdit* edit, double& value) {
    bool ok = false;
    const double read = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    if (ok) value = read;
    return ok;
}

}  // namespace

TFormDataMatrixQRcode::TFormDataMatrixQRcode(QWidget* owner, CodeRecord& record)
    : QDialog(owner), record_(record), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormDataMatrixQRcode");
    const CodeSettings& s = record.settings;
    setWindowTitle(s.type == kCodeQr ? "QR code" : "DataMatrix");
    const double unit = mm_ ? 25.4 : 1.0;
    const char* suffix = mm_ ? " [mm]:" : " [in]:";

    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(QString::fromLatin1(s.text.c_str()), this);
    Memo1->setObjectName("Memo1");
    layout->addWidget(Memo1);
    auto* kinds = new QHBoxLayout;
    TntRadioButtonDataMatrix = new QRadioButton("Data Matrix", this);
    TntRadioButtonDataMatrix->setObjectName("TntRadioButtonDataMatrix");
    TntRadioButtonQRcode = new QRadioButton("QR code", this);
    TntRadioButtonQRcode->setObjectName("TntRadioButtonQRcode");
    (s.type == kCodeQr ? TntRadioButtonQRcode : TntRadioButtonDataMatrix)->setChecked(true);
    kinds->addWidget(TntRadioButtonDataMatrix);
    kinds->addWidget(TntRadioButtonQRcode);
    layout->addLayout(kinds);

    auto* form = new QFormLayout;
    EditPitch = Number(this, "EditPitch", s.pitchIn * unit);
    EditHole = Number(this, "EditHole", s.holeIn * unit);
    EditRotate = Number(this, "EditRotate", s.rotation);
    form->addRow(QString("Module pitch") + suffix, EditPitch);
    form->addRow(QString("Hole diameter") + suffix, EditHole);
    form->addRow("Rotate [°]:", EditRotate);
    layout->addLayout(form);

    CheckGerber = Check(this, "CheckGerber", "Gerber (Insulation)", s.gerber);
    CheckTop = Check(this, "CheckTop", "Top Layer", s.topLayer);
    CheckBottom = Check(this, "CheckBottom", "Bottom Layer", s.bottomLayer);
    CheckExcellon = Check(this, "CheckExcellon", "Excellon (Drill)", s.excellon);
    CheckRubout = Check(this, "CheckRubout", "Add rubout region", s.addRubout);
    CheckNegative = Check(this, "CheckNegative", "Negative", s.negative);
    for (QCheckBox* box : {CheckGerber, CheckTop, CheckBottom, CheckExcellon, CheckRubout, CheckNegative})
        layout->addWidget(box);
    LabelError = new QLabel(this);
    LabelError->setObjectName("LabelError");
    LabelError->setStyleSheet("color: #c00000");
    LabelError->hide();
    layout->addWidget(LabelError);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormDataMatrixQRcode::OkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TFormDataMatrixQRcode::ApplyAndWrite() {
    CodeRecord filled = record_;
    CodeSettings& s = filled.settings;
    const QByteArray text = Memo1->toPlainText().toLatin1();
    s.text.assign(text.constData(), std::min<qsizetype>(text.size(), TClassDataMatrixQR::kTextLength));
    s.type = TntRadioButtonQRcode->isChecked() ? kCodeQr : kCodeDataMatrix;
    const double unit = mm_ ? 25.4 : 1.0;
    double pitch = 0, hole = 0, rotate = 0;
    if (!ReadNumber(EditPitch, pitch) || !ReadNumber(EditHole, hole) || !ReadNumber(EditRotate, rotate)) {
        LabelError->setText("A box does not hold a number.");
        LabelError->show();
        return false;
    }
    s.pitchIn = pitch / unit;
    s.holeIn = hole / unit;
    s.rotation = rotate;
    s.gerber = CheckGerber->isChecked();
    s.topLayer = CheckTop->isChecked();
    s.bottomLayer = CheckBottom->isChecked();
    s.excellon = CheckExcellon->isChecked();
    s.addRubout = CheckRubout->isChecked();
    s.negative = CheckNegative->isChecked();
    std::string error;
    if (!WriteCodeFiles(filled, error)) {
        LabelError->setText(QString::fromStdString(error));
        LabelError->show();
        return false;
    }
    record_ = filled;
    return true;
}

void TFormDataMatrixQRcode::OkClick() {
    if (ApplyAndWrite()) accept();
}

bool ShowDataMatrixQrDialog(QWidget* owner, CodeRecord& record) {
    EnterModal();
    bool filled = false;
    {
        TFormDataMatrixQRcode form(owner, record);
        filled = form.exec() == QDialog::Accepted && record.ok;
    }
    LeaveModal();
    return filled;
}
