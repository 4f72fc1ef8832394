// The Gerber export and insert-fiducial dialogs.

// Qt's keyword macros would rewrite the drill structures' "slots" field.
#define QT_NO_KEYWORDS

#include "app/mainwindow/ExportDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <charconv>

#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/writers/ExcellonWriter.h"

namespace {

struct FormatChoice {
    const char* text;
    uint32_t code;
};

// The Excellon formats offered, the decimal inches last.
constexpr FormatChoice kFormatChoices[] = {
    {"INCH 2.3", kExcellonInch23},     {"INCH 2.4", kExcellonInch24},     {"INCH 2.5", kExcellonInch25},
    {"INCH 2.6", kExcellonInch26},     {"INCH 2.7", kExcellonInch27},     {"METRIC 3.2", kExcellonMetric32},
    {"METRIC 3.3", kExcellonMetric33}, {"METRIC 3.4", kExcellonMetric34}, {"METRIC 0.025 mm", kExcellonMetric25um},
    {"INCH 2.5 decimal", 0},
};

QLineEdit* NamedEdit(QWidget* owner, const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, owner);
    edit->setObjectName(name);
    return edit;
}

// A number of the whole text, in the C form whatever the locale.
bool ReadBox(const QLineEdit* edit, double& value) {
    const std::string text = edit->text().trimmed().toStdString();
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

QString Number(double value) {
    return QString::number(value, 'f', 4);
}

}  // namespace

TFormGerberExport::TFormGerberExport(QWidget* owner) : QDialog(owner) {
    setObjectName("TFormGerberExport");
    setWindowTitle("Gerber Export");
    const GerberExportPlacement& placement = LayerSetSettings().frame;
    EditFolder = NamedEdit(this, "EditFolder", QDir::homePath());
    EditBaseName = NamedEdit(this, "EditBaseName", "board");
    ComboFormat = new QComboBox(this);
    ComboFormat->setObjectName("ComboFormat");
    for (const FormatChoice& choice : kFormatChoices)
        ComboFormat->addItem(choice.text, QVariant::fromValue(static_cast<uint>(choice.code)));
    ComboFormat->setCurrentIndex(1);
    EditOriginX = NamedEdit(this, "EditOriginX", Number(placement.OriginXInch));
    EditOriginY = NamedEdit(this, "EditOriginY", Number(placement.OriginYInch));
    EditScaleX = NamedEdit(this, "EditScaleX", Number(placement.ScaleXPercent));
    EditScaleY = NamedEdit(this, "EditScaleY", Number(placement.ScaleYPercent));
    auto* form = new QFormLayout;
    form->addRow("Folder", EditFolder);
    form->addRow("Base name", EditBaseName);
    form->addRow("Drill format", ComboFormat);
    form->addRow("Origin X [in]", EditOriginX);
    form->addRow("Origin Y [in]", EditOriginY);
    form->addRow("Scale X [%]", EditScaleX);
    form->addRow("Scale Y [%]", EditScaleY);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("ButtonsExport");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::string TFormGerberExport::Folder() const {
    return EditFolder->text().toStdString();
}

std::string TFormGerberExport::BaseName() const {
    return EditBaseName->text().trimmed().toStdString();
}

uint32_t TFormGerberExport::FormatCode() const {
    return ComboFormat->currentData().toUInt();
}

bool TFormGerberExport::Placement(GerberExportPlacement& placement) const {
    GerberExportPlacement read;
    if (!ReadBox(EditOriginX, read.OriginXInch) || !ReadBox(EditOriginY, read.OriginYInch) ||
        !ReadBox(EditScaleX, read.ScaleXPercent) || !ReadBox(EditScaleY, read.ScaleYPercent))
        return false;
    if (!(read.ScaleXPercent > 0) || !(read.ScaleYPercent > 0)) return false;
    placement = read;
    return true;
}

bool ShowGerberExportDialog(TFormCNC* owner) {
    TFormGerberExport dialog(owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::string base = dialog.BaseName();
    // The base name names files inside the folder, never another folder.
    if (base.empty() || base.find_first_of("/\\") != std::string::npos || base == "." || base == "..") return false;
    if (!dialog.Placement(LayerSetSettings().frame)) return false;
    return owner->ExportLayerSet(dialog.Folder(), base, nullptr, dialog.FormatCode());
}
