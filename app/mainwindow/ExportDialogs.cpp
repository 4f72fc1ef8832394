// The Gerber export and insert-fiducial dialogs.

// Qt's keyword macros would rewrite the drill structures' "slots" field.
#define QT_NO_KEYWORDS

#include "app/mainwindow/ExportDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/FileSystem.h"
#include "app/core/FirstStart.h"
#include "app/core/FolderWalks.h"
#include "app/core/Length.h"
#include "app/core/ModalBrackets.h"
#include "app/core/PathParts.h"
#include "app/core/TextRewrites.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FolderPickers.h"
#include "app/core/qt/LanguageTables.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

// The limits lie slightly outside 0.1 and 10, so that entries of exactly 10 % and 1,000 % still
// pass after the rounding of the conversion to a ratio.
constexpr double kMinimumScale = 0.0999999, kMaximumScale = 10.00001;  // ratios
constexpr double kOriginLimit = 100.0001;                              // inches
// Size of the path buffers including the terminating zero, so a text must be shorter than this.
constexpr int kPathBytes = 1040;
constexpr unsigned kBeepOk = 0;

// Takes a ratio, not a percentage. NaN fails both comparisons and is therefore refused.
bool ScaleValid(double ratio) {
    return ratio >= kMinimumScale && ratio <= kMaximumScale;
}

// The whole text as a number (blanks around it allowed), C form whatever
// the locale; nothing for any other text.
std::optional<double> Number(const QString& shown) {
    QLocale c = QLocale::c();
    // Without this a text such as "1,000" would be read as one thousand; with it the field counts
    // as invalid.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(shown.trimmed(), &ok);
    // The conversion can also yield an infinity or NaN, which would get into the later range
    // arithmetic.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The constructor brings scales and origins into range before printing them, so the text fits the
// buffer.
QString Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

QComboBox* NamedCombo(QWidget* owner, const char* name) {
    auto* box = new QComboBox(owner);
    box->setObjectName(name);
    box->setEditable(true);
    box->setMinimumWidth(120);
    SetComponentKind(box, "TTntComboBox");
    return box;
}

QToolButton* NamedButton(QWidget* owner, const char* name, const char* text) {
    auto* button = new QToolButton(owner);
    button->setObjectName(name);
    button->setText(text);
    button->setMinimumSize(80, 26);
    SetComponentKind(button, "TTntSpeedButton");
    return button;
}

QLabel* NamedLabel(QWidget* owner, const char* name, const QString& text) {
    auto* label = new QLabel(text, owner);
    label->setObjectName(name);
    SetComponentKind(label, "TTntLabel");
    return label;
}

// The empty name is sorted out first, so the write test is not run on it.
bool FolderUsable(const std::string& folder) {
    return !folder.empty() && !FolderWriteTestFails(folder.c_str());
}

}  // namespace

// An empty string is the signal between the steps: each candidate that fails is cleared, and the
// next step runs only if nothing is left. The caller's string is changed even when the result is
// false.
bool DefaultExportFolder(std::string& folder) {
    // In UacMode a folder under the program files is dropped even if the write test passes.
    if (!FolderUsable(folder) || (UacMode && IsUnderProgramFiles(folder.c_str()))) folder.clear();
    if (folder.empty() && !UacMode) {
        char path[kPathBytes] = {};
        // An EConvertError here only rules out the folder beside the program; the work folder is
        // still tried.
        try {
            GetProgramPath(path, sizeof path, "Export");
            folder = path;
        } catch (const EConvertError&) {
            folder.clear();
        }
        if (!FolderUsable(folder)) folder.clear();
    }
    if (folder.empty()) {
        char path[kPathBytes] = {};
        if (MakeWorkSubfolder(path, sizeof path, "Export")) folder = path;
    }
    return !folder.empty();
}

// The order matters: the controls are built, the form is translated, the stored values are
// repaired and shown, and the change signals are connected last. Filling the fields therefore does
// not trigger a check for each one, and a single Validate sets the button's first state.
TFormGerberExport::TFormGerberExport(QWidget* owner, const std::string& projectPath) : QDialog(owner) {
    setObjectName("TFormGerberExport");
    setWindowTitle("Gerbers Export");
    ComboBoxXscale = NamedCombo(this, "ComboBoxXscale");
    ComboBoxYscale = NamedCombo(this, "ComboBoxYscale");
    ComboBoxOriginX = NamedCombo(this, "ComboBoxOriginX");
    ComboBoxOriginY = NamedCombo(this, "ComboBoxOriginY");
    ComboBoxName = NamedCombo(this, "ComboBoxName");
    EditPath = new QLineEdit(this);
    EditPath->setObjectName("EditPath");
    EditPath->setMaxLength(128);
    EditPath->setMinimumWidth(320);
    SetComponentKind(EditPath, "TTntEdit");
    TntSpeedButtonSelectFolder = NamedButton(this, "TntSpeedButtonSelectFolder", "...");
    TntSpeedButtonSelectFolder->setMinimumSize(26, 22);
    TntSpeedButtonExport = NamedButton(this, "TntSpeedButtonExport", "Export");
    TntSpeedButtonCancel = NamedButton(this, "TntSpeedButtonCancel", "Cancel");
    QLabel* labelOriginX = NamedLabel(this, "TntLabelOriginX", "Origin X [in]:");
    QLabel* labelOriginY = NamedLabel(this, "TntLabelOriginY", "Origin Y [in]:");
    // The doubled ampersand shows as a single one, since Qt takes a lone one as a shortcut mark.
    auto* group = new QGroupBox(" Output scale factor && origin", this);
    group->setObjectName("TntGroupBoxScale");
    auto* grid = new QGridLayout(group);
    grid->addWidget(NamedLabel(group, "TntLabelXscale", "scale X [%]:"), 0, 0);
    grid->addWidget(ComboBoxXscale, 0, 1);
    grid->addWidget(labelOriginX, 0, 2);
    grid->addWidget(ComboBoxOriginX, 0, 3);
    grid->addWidget(NamedLabel(group, "TntLabelYscale", "scale Y [%]:"), 1, 0);
    grid->addWidget(ComboBoxYscale, 1, 1);
    grid->addWidget(labelOriginY, 1, 2);
    grid->addWidget(ComboBoxOriginY, 1, 3);
    auto* files = new QGridLayout;
    files->addWidget(NamedLabel(this, "TntLabelName", "Project name:"), 0, 0);
    files->addWidget(ComboBoxName, 0, 1, 1, 2);
    files->addWidget(NamedLabel(this, "TntLabelPath", "Output folder:"), 1, 0);
    files->addWidget(EditPath, 1, 1);
    files->addWidget(TntSpeedButtonSelectFolder, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(TntSpeedButtonExport);
    buttons->addWidget(TntSpeedButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(files);
    layout->addLayout(buttons);

    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);
    MainSettings& settings = ProgramMainSettings();
    // The repairs go straight into the main settings, so they remain even if the dialog is
    // cancelled. A ratio of 1.0 stands for 100 %.
    if (!ScaleValid(settings.gesfxPct)) settings.gesfxPct = 1.0;
    if (!ScaleValid(settings.gesfyPct)) settings.gesfyPct = 1.0;
    // Written as a negated comparison so that a stored NaN is reset too.
    if (!(std::fabs(settings.geoxIn) <= kOriginLimit)) settings.geoxIn = 0;
    if (!(std::fabs(settings.geoyIn) <= kOriginLimit)) settings.geoyIn = 0;
    ComboBoxXscale->setEditText(Printed("%.4f", settings.gesfxPct * 100));
    ComboBoxYscale->setEditText(Printed("%.4f", settings.gesfyPct * 100));
    if (settings.unitsMm == 1) {
        // The settings hold inches in either case; only the display changes. A stored 2 inches
        // shows as 50.8000 mm, and multiplying by originUnit_ on reading gives 2 again. The unit
        // labels are set after the translation of the form, so that it does not replace them.
        originUnit_ = Length::kInchPerMm;
        ComboBoxOriginX->setEditText(Printed("%.4f", settings.geoxIn * 25.4));
        ComboBoxOriginY->setEditText(Printed("%.4f", settings.geoyIn * 25.4));
        labelOriginX->setText(TranslateText("[S315]", "Origin X [mm]:"));
        labelOriginY->setText(TranslateText("[S316]", "Origin Y [mm]:"));
    } else {
        ComboBoxOriginX->setEditText(Printed("%.5f", settings.geoxIn));
        ComboBoxOriginY->setEditText(Printed("%.5f", settings.geoyIn));
        labelOriginX->setText(TranslateText("[S313]", "Origin X [in]:"));
        labelOriginY->setText(TranslateText("[S314]", "Origin Y [in]:"));
    }
    if (!projectPath.empty()) {
        char base[kPathBytes] = {};
        try {
            ExtractFileBaseName(projectPath.c_str(), base, sizeof base);
            // The open project's name replaces the stored one already on opening, but only if it
            // can serve as a file name.
            if (IsSafeFileName(base)) settings.gerberExportProjectName = base;
        } catch (const EConvertError&) {
            // A name that does not fit keeps the stored one.
        }
    }
    ComboBoxName->addItem(QString::fromStdString(settings.gerberExportProjectName));
    ComboBoxName->setEditText(QString::fromStdString(settings.gerberExportProjectName));
    // The result is not needed here: if no folder is found, the field stays empty and Validate
    // disables "Export".
    DefaultExportFolder(settings.gerberExportPath);
    EditPath->setText(QString::fromStdString(settings.gerberExportPath));
    Validate();
    for (QComboBox* box : {ComboBoxXscale, ComboBoxYscale, ComboBoxOriginX, ComboBoxOriginY, ComboBoxName})
        connect(box, &QComboBox::editTextChanged, this, [this] { Validate(); });
    connect(EditPath, &QLineEdit::textChanged, this, [this] { Validate(); });
    connect(TntSpeedButtonSelectFolder, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectFolderClick(); });
    connect(TntSpeedButtonExport, &QToolButton::clicked, this, [this] { TntSpeedButtonExportClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { TntSpeedButtonCancelClick(); });
}

// Once one field fails, the remaining tests are skipped through the && chains, though the loops
// still parse their texts. The folder comes last, so the disk is touched only when the other
// fields are valid.
bool TFormGerberExport::Validate() {
    bool valid = true;
    for (QComboBox* box : {ComboBoxXscale, ComboBoxYscale}) {
        const std::optional<double> percent = Number(box->currentText());
        // The optional is tested before it is dereferenced, and the entered percentage becomes a
        // ratio: 50 gives 0.5.
        valid = valid && percent && ScaleValid(*percent * 0.01);
    }
    for (QComboBox* box : {ComboBoxOriginX, ComboBoxOriginY}) {
        const std::optional<double> origin = Number(box->currentText());
        // The limit applies in inches whatever the display unit, so 2540 mm counts as 100 inches
        // and passes.
        valid = valid && origin && std::fabs(*origin * originUnit_) < kOriginLimit;
    }
    const QByteArray name = ComboBoxName->currentText().toUtf8();
    valid = valid && name.size() < kPathBytes && IsSafeFileName(name.constData());
    const QByteArray folder = EditPath->text().toUtf8();
    // An empty or overlong name never reaches the folder tests, and the write test runs only on a
    // folder that exists.
    valid = valid && !folder.isEmpty() && folder.size() < kPathBytes && FolderExists(folder.constData()) &&
            !FolderWriteTestFails(folder.constData());
    TntSpeedButtonExport->setEnabled(valid);
    return valid;
}

void TFormGerberExport::TntSpeedButtonSelectFolderClick() {
    char folder[kPathBytes] = {};
    const QByteArray start = EditPath->text().toUtf8();
    if (BrowseForFolder(this, "Select Folder ... ", start.constData(), folder, sizeof folder))
        EditPath->setText(QString::fromUtf8(folder));
    // Needed beside the textChanged signal, which does not come when the choice is cancelled or
    // the same path is chosen again, although the folder itself may have changed meanwhile.
    Validate();
}

void TFormGerberExport::TntSpeedButtonExportClick() {
    // The folder may have vanished since the last edit. Passing this check also guarantees that
    // the four Number results dereferenced below hold a value.
    if (!Validate()) return;
    const std::string folder = EditPath->text().toUtf8().toStdString();
    const std::string name = ComboBoxName->currentText().toUtf8().toStdString();
    MainSettings& settings = ProgramMainSettings();
    settings.gesfxPct = *Number(ComboBoxXscale->currentText()) * 0.01;
    settings.gesfyPct = *Number(ComboBoxYscale->currentText()) * 0.01;
    settings.geoxIn = *Number(ComboBoxOriginX->currentText()) * originUnit_;
    settings.geoyIn = *Number(ComboBoxOriginY->currentText()) * originUnit_;
    // ExportLayerSet has no parameter for the frame, so it must be placed in the layer set
    // settings before the call, built from the values stored just above.
    LayerSetSettings().frame = GerberExportFrame(settings);
    result_ = ::ExportLayerSet(folder, name, 0);
    // A failed export leaves the dialog open with its fields unchanged, so the user can correct
    // them and try again.
    if (!result_) {
        LoggedBeep(kBeepOk);
        return;
    }
    settings.gerberExportProjectName = name;
    settings.gerberExportPath = folder;
    // The hook is optional and is called only if one is set.
    if (JobDialogs().openFolder) JobDialogs().openFolder(folder);
    close();
}

void TFormGerberExport::TntSpeedButtonCancelClick() {
    result_ = false;
    close();
}

// The settings hold ratios while the frame takes percentages, so 0.5 becomes 50. The origins are
// inches on both sides and are copied as they are.
GerberExportPlacement GerberExportFrame(const MainSettings& settings) {
    GerberExportPlacement frame;
    frame.OriginXInch = settings.geoxIn;
    frame.OriginYInch = settings.geoyIn;
    frame.ScaleXPercent = settings.gesfxPct * 100;
    frame.ScaleYPercent = settings.gesfyPct * 100;
    return frame;
}

bool ShowGerberExportDialog(TFormCNC* owner) {
    EnterModal();
    bool result = false;
    {
        TFormGerberExport dialog(owner, owner ? owner->CurrentProjectPath() : std::string());
        dialog.exec();
        result = dialog.Result();
    }
    LeaveModal();
    return result;
}
