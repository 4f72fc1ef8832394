/*
 * Reads one drill file several times, each time with a fresh TDrill: for the preview, for a
 * detected format and for the final import. LoadPreview fills the text pages, rows_ and the format
 * controls, and an existing reader, when given, then overrides controls and rows. rows_ is the
 * shared state: RowsFromReader rebuilds it from a reader and PutToolRows writes it into one before
 * a parse. "OK" builds the reader from the controls and rows_ and leaves it in reader_ for
 * TakeReader. In automatic mode the first showEvent queues detection and "OK" without a click.
 */
#include "app/dialogs/TFormImportExcellon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/DebugLog.h"
#include "app/core/Length.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/DrillRowGrid.h"
#include "app/mainwindow/FormLook.h"

namespace {

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* text) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    return button;
}

// Adding a widget to the layout makes the group box its parent in place of the dialog; the members
// stack in list order.
QGroupBox* Group(QWidget* parent, const char* title, std::initializer_list<QWidget*> members) {
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    for (QWidget* w : members) layout->addWidget(w);
    return group;
}

}  // namespace

TFormImportExcellon::TFormImportExcellon(QWidget* owner, bool automatic, const LayerExtents& extents,
                                         const TDrill* existing, const std::string& toolPath,
                                         const std::string& drillPath)
    : QDialog(owner),
      automatic_(automatic),
      extents_(extents),
      existing_(existing),
      toolPath_(toolPath),
      drillPath_(drillPath) {
    setObjectName("FormImportExcellon");
    setWindowTitle("Import Drill/Excellon file");
    ok_ = new QToolButton(this);
    ok_->setObjectName("TntSpeedButtonOK");
    ok_->setText("OK");
    autoDetect_ = new QToolButton(this);
    autoDetect_->setObjectName("TntSpeedButtonAutoDetect");
    autoDetect_->setText("Auto detect");
    // Detection compares a candidate with the extents of the other layers, so the button needs
    // known ones.
    autoDetect_->setEnabled(extents_.Known);
    info_ = new QToolButton(this);
    info_->setObjectName("TntSpeedButtonInfo2");
    info_->setText("Drill defs");
    info_->setToolTip("Import Drill definitions (proteus)");
    info_->setEnabled(existing_ != nullptr);

    absolute_ = Radio(this, "TntRadioButtonTypeAbs", "Absolute");
    incremental_ = Radio(this, "TntRadioButtonTypeInc", "Incremental");
    integerDigits_ = new QComboBox(this);
    integerDigits_->setObjectName("TntComboBoxDigitsInt");
    // The entries start at 0 in both lists, so an index equals its digit count; "OK" reads
    // currentIndex() as the number itself.
    for (int i = 0; i <= 5; ++i) integerDigits_->addItem(QString::number(i));
    decimalDigits_ = new QComboBox(this);
    decimalDigits_->setObjectName("TntComboBoxDigitsDec");
    for (int i = 0; i <= 6; ++i) decimalDigits_->addItem(QString::number(i));
    leading_ = Radio(this, "TntRadioButtonLZ", "Leading Zero");
    trailing_ = Radio(this, "TntRadioButtonTZ", "Trailing Zero");
    none_ = Radio(this, "TntRadioButtonNZ", "None");
    inch_ = Radio(this, "TntRadioButtonUnitsInch", "English [INCH]");
    metric_ = Radio(this, "TntRadioButtonUnitsMetric", "Metric [MM]");
    mirrorX_ = new QCheckBox("Mirror Y", this);
    mirrorX_->setObjectName("TntCheckBoxMirrorX");
    mirrorY_ = new QCheckBox("Mirror X", this);
    mirrorY_->setObjectName("TntCheckBoxMirrorY");
    // Three exclusive sets. ControlsFromReader and ApplyFormat check just one button of a set and
    // rely on the group to uncheck the others.
    for (std::initializer_list<QRadioButton*> members : {std::initializer_list<QRadioButton*>{absolute_, incremental_},
                                                         {leading_, trailing_, none_},
                                                         {inch_, metric_}}) {
        auto* group = new QButtonGroup(this);
        for (QRadioButton* b : members) group->addButton(b);
    }
    auto* digits = new QGroupBox("Digits", this);
    auto* digitRow = new QHBoxLayout(digits);
    digitRow->addWidget(integerDigits_);
    digitRow->addWidget(decimalDigits_);
    auto* mirror = Group(this, "Coordinates", {mirrorX_, mirrorY_});
    mirror->setObjectName("TntGroupBoxMirror");
    // The user cannot change the mirror flags here; ControlsFromReader sets them and "OK" still
    // passes their state to the reader.
    mirror->setEnabled(false);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("TntPageControl1");
    infoText_ = new QPlainTextEdit(this);
    infoText_->setObjectName("MemoDrillInfoFile");
    infoText_->setReadOnly(true);
    drillText_ = new QPlainTextEdit(this);
    drillText_->setObjectName("MemoDrillFile");
    drillText_->setReadOnly(true);
    pages_->addTab(infoText_, "Drill Info file");
    pages_->addTab(drillText_, "Drill file");
    pages_->setMinimumHeight(160);

    grid_ = new DrillRowGrid(this, rows_, false);
    // Asks the unit buttons at the time of the call, so the answer follows a later change of unit.
    grid_->typedInMillimetres = [this] { return !inch_->isChecked(); };
    grid_->Grid()->setMinimumSize(640, 160);

    auto* controls = new QHBoxLayout;
    controls->addWidget(Group(this, "Type", {absolute_, incremental_}));
    controls->addWidget(digits);
    controls->addWidget(Group(this, "Zero suppression", {leading_, trailing_, none_}));
    controls->addWidget(Group(this, "Units", {inch_, metric_}));
    controls->addWidget(mirror);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(autoDetect_);
    buttons->addWidget(info_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(controls);
    layout->addWidget(grid_->Grid(), 1);
    layout->addLayout(buttons);
    ApplyFormLook(this);

    // Needs every control and grid_ in place, since it writes to them. An existing reader is
    // applied afterwards so that its format and tools win over what the preview found.
    LoadPreview();
    if (existing_) {
        ControlsFromReader(*existing_);
        RowsFromReader(*existing_);
    }
    mirrorX_->setEnabled(false);
    mirrorY_->setEnabled(false);
    connect(ok_, &QToolButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(autoDetect_, &QToolButton::clicked, this, [this] { TntSpeedButtonAutoDetectClick(); });
    connect(info_, &QToolButton::clicked, this, [this] { TntSpeedButtonInfo2Click(); });
    // A clicked unit just refreshes the grid and leaves the diameters in rows_ alone, unlike
    // ApplyFormat, which converts them. clicked does not fire for setChecked, so changes made by
    // code do not come through here.
    connect(inch_, &QRadioButton::clicked, this, [this] { grid_->Refresh(); });
    connect(metric_, &QRadioButton::clicked, this, [this] { grid_->Refresh(); });
}

TFormImportExcellon::~TFormImportExcellon() = default;

// The letters cross the button names: "Trailing Zero" is 'L', "Leading Zero" is 'T' and "None" is
// 0. ControlsFromReader and ApplyFormat hold the same mapping in reverse, so the three must change
// together.
int32_t TFormImportExcellon::ZeroModeShown() const {
    if (trailing_->isChecked()) return 'L';
    if (leading_->isChecked()) return 'T';
    return 0;
}

// The lists hold 0 to 5 and 0 to 6. Passing -1 leaves that box alone, as LoadPreview does to raise
// the decimal count by itself.
void TFormImportExcellon::SetDigits(int integerDigits, int decimalDigits) {
    // A count the list does not hold keeps the last valid choice.
    if (integerDigits >= 0 && integerDigits < integerDigits_->count()) integerDigits_->setCurrentIndex(integerDigits);
    if (decimalDigits >= 0 && decimalDigits < decimalDigits_->count()) decimalDigits_->setCurrentIndex(decimalDigits);
}

void TFormImportExcellon::ControlsFromReader(const TDrill& reader) {
    (reader.Inches ? inch_ : metric_)->setChecked(true);
    (reader.ZeroMode == 'L' ? trailing_ : reader.ZeroMode == 'T' ? leading_ : none_)->setChecked(true);
    (reader.Absolute ? absolute_ : incremental_)->setChecked(true);
    mirrorX_->setChecked(reader.MirrorX != 0);
    mirrorY_->setChecked(reader.MirrorY != 0);
    // One pair of boxes serves both axes: the X counts are shown, and "OK" writes the shown pair
    // to X and Y.
    SetDigits(reader.IntegerDigitsX, reader.DecimalDigitsX);
}

// Replaces all rows, including edits made in them, with the reader's tool list. A reader without a
// list leaves no rows.
void TFormImportExcellon::RowsFromReader(const TDrill& reader) {
    rows_.clear();
    const Tarray* tools = reader.Tools();
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (int i = 0; tools && i < tools->Count(); ++i) {
        // An entry that cannot be fetched is skipped, so a row's position may differ from its
        // place in the list; PutToolRows goes by ToolIndex instead.
        if (!tools->GetAt(i, bytes.data())) continue;
        DrillToolEntry row = LoadDrillToolEntry(bytes.data());
        // The row's comment is replaced by the entry's name. Clearing first and copying one byte
        // less than the size keeps it terminated when a long name is cut.
        std::memset(row.Tool.Comment, 0, sizeof row.Tool.Comment);
        std::strncpy(row.Tool.Comment, row.Name, sizeof row.Tool.Comment - 1);
        // A tool with neither a diameter nor a type becomes a drill of the hole's own size. The
        // negated test also catches a NaN diameter.
        if (!(row.Tool.Diameter > 0) && row.Tool.Type == 0) {
            row.Tool.Diameter = row.HoleDiameter;
            row.Tool.Type = kToolTypeDrill;
        }
        rows_.push_back(row);
    }
    grid_->EditRow(-1, 0, false);
    grid_->Refresh();
}

void TFormImportExcellon::LoadPreview() {
    reader_ = std::make_unique<TDrill>(drillPath_.c_str(), 0);
    // A path to a file that does not exist hides the info page, and the drill text is brought to
    // the front instead.
    const bool info = !toolPath_.empty() && std::filesystem::exists(toolPath_);
    pages_->setTabVisible(0, info);
    if (!info) pages_->setCurrentIndex(1);
    // Tool descriptions go in before the drill file is parsed, the same order that "OK" and
    // ApplyFormat use.
    if (!toolPath_.empty()) reader_->ReadToolFile(toolPath_.c_str());
    // Stays false when the file cannot be opened or the parse fails, which later stops the
    // automatic import.
    previewRead_ = false;
    if (reader_->OpenInput()) {
        previewRead_ = reader_->Parse(true);
        reader_->CloseInput();
    }
    // Rows and controls are filled even after a failed read, with whatever the reader holds by
    // then.
    RowsFromReader(*reader_);
    ControlsFromReader(*reader_);
    // A longest number of 4 to 7 digits that the shown format cannot hold
    // suggests 2 integer digits; a board over 12 x 16 inches one more
    // decimal digit.
    const int longest = reader_->LongestIntegerPart;
    // A longest number of 6 digits against a 2.3 format (5 digits) shows 2.4; against 2.4 it fits,
    // and the size test below decides. Only the boxes change: reader_ and the rows keep the first
    // reading.
    if (longest >= 4 && longest <= 7 && reader_->IntegerDigitsX + reader_->DecimalDigitsX < longest)
        SetDigits(2, longest - 2);
    else if (reader_->MaxX - reader_->MinX > 12 || reader_->MaxY - reader_->MinY > 16)
        SetDigits(-1, reader_->DecimalDigitsX + 1);
    // Latin-1 gives every byte a character, so no byte of the file is invalid text.
    drillText_->setPlainText(QString::fromLatin1(FileText(drillPath_).c_str()));
    infoText_->setPlainText(toolPath_.empty() ? QString() : QString::fromLatin1(FileText(toolPath_).c_str()));
}

// Writes the rows into the reader and, for 0 or 1, also rescales rows_ itself, so a second call
// with the same change would scale twice. With 1, a stored 0.03937 becomes 1.0: the number once
// taken as 1 mm now counts as 1 inch; 0 does the reverse.
void TFormImportExcellon::PutToolRows(TDrill& reader, int unitChange) {
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (DrillToolEntry& row : rows_) {
        double diameter = row.HoleDiameter;
        if (unitChange == 0) diameter *= Length::kInchPerMm;
        if (unitChange == 1) diameter *= 25.4;
        row.HoleDiameter = row.Tool.Diameter = diameter;
        DrillToolEntry entry = row;
        // A size of zero gets a tiny stand-alone value per tool: index 0 gives 0.00001 and index 4
        // gives 0.00005. Only the copy is changed; the row keeps its zero.
        if (entry.HoleDiameter == 0) entry.HoleDiameter = (entry.ToolIndex + 1) * 0.00001;
        StoreDrillToolEntry(entry, bytes.data());
        // The list is addressed from 1. Widening before the addition keeps the largest int index
        // from overflowing.
        reader.Tools()->Put(bytes.data(), static_cast<uint64_t>(int64_t(row.ToolIndex) + 1));
    }
}

// Starts from a new reader so that nothing of the preview carries over. The format and the edited
// rows must be in it before Parse, which works with them.
void TFormImportExcellon::TntSpeedButtonOKClick() {
    reader_ = std::make_unique<TDrill>(drillPath_.c_str(), 0);
    if (!toolPath_.empty()) reader_->ReadToolFile(toolPath_.c_str());
    // A file that fails to open counts as a failed import and rejects the dialog. reader_ is set
    // even then, so the caller has to check Result() before TakeReader.
    result_ = false;
    if (reader_->OpenInput()) {
        reader_->Inches = inch_->isChecked() ? 1 : 0;
        reader_->ZeroMode = ZeroModeShown();
        reader_->Absolute = absolute_->isChecked() ? 1 : 0;
        reader_->IntegerDigitsX = reader_->IntegerDigitsY = integerDigits_->currentIndex();
        reader_->DecimalDigitsX = reader_->DecimalDigitsY = decimalDigits_->currentIndex();
        reader_->MirrorX = mirrorX_->isChecked() ? 1 : 0;
        reader_->MirrorY = mirrorY_->isChecked() ? 1 : 0;
        PutToolRows(*reader_, -1);
        result_ = reader_->Parse(false);
        reader_->CloseInput();
    }
    if (result_)
        accept();
    else
        reject();
}

// Reads with a temporary reader and leaves reader_ alone; what remains of the candidate is the
// state of the controls and the new rows_.
bool TFormImportExcellon::ApplyFormat(const ExcellonCandidate& candidate) {
    TDrill temporary(drillPath_.c_str(), 0);
    if (!toolPath_.empty()) temporary.ReadToolFile(toolPath_.c_str());
    // Leaves before any control is touched, so a failed open keeps the shown format.
    if (!temporary.OpenInput()) return false;
    temporary.Inches = candidate.Inches;
    temporary.ZeroMode = candidate.ZeroMode;
    temporary.Absolute = candidate.Absolute;
    temporary.IntegerDigitsX = temporary.IntegerDigitsY = candidate.IntegerDigits;
    temporary.DecimalDigitsX = temporary.DecimalDigitsY = candidate.DecimalDigits;
    // Must be taken before the unit button changes, since the conversion below depends on the old
    // unit.
    const bool wasInch = inch_->isChecked();
    (candidate.Inches ? inch_ : metric_)->setChecked(true);
    // Same unit gives -1, millimetres to inches 1, and inches to millimetres 0.
    const int unitChange = wasInch == (candidate.Inches != 0) ? -1 : (candidate.Inches ? 1 : 0);
    (candidate.ZeroMode == 'L' ? trailing_ : candidate.ZeroMode == 'T' ? leading_ : none_)->setChecked(true);
    (candidate.Absolute ? absolute_ : incremental_)->setChecked(true);
    SetDigits(candidate.IntegerDigits, candidate.DecimalDigits);
    PutToolRows(temporary, unitChange);
    const bool read = temporary.Parse(true);
    temporary.CloseInput();
    // The rows are rebuilt even when the parse failed, so they show what that read left in the
    // reader.
    RowsFromReader(temporary);
    return read;
}

// Runs the search over the same two files and applies the best candidate; an index below 0 means
// none was found, and the controls and rows stay as they were.
bool TFormImportExcellon::AutoDetectFormat() {
    std::vector<ExcellonCandidate> tried;
    const int best = FindExcellonFormat(drillPath_, toolPath_, extents_, tried);
    if (best >= 0) {
        const ExcellonCandidate& c = tried[static_cast<size_t>(best)];
        ApplyFormat(c);
        // A ZeroMode of 0 is logged as the digit '0', because %c would otherwise write a null
        // character.
        DebugPrintf("BEST #%3i %i %c %c %i %i\n", best, c.Absolute, c.Inches ? 'i' : 'm', c.ZeroMode ? c.ZeroMode : '0',
                    c.IntegerDigits, c.DecimalDigits);
    }
    return true;
}

void TFormImportExcellon::TntSpeedButtonAutoDetectClick() {
    setCursor(Qt::WaitCursor);
    AutoDetectFormat();
    unsetCursor();
}

void TFormImportExcellon::TntSpeedButtonInfo2Click() {
    // reader_ is empty once TakeReader has handed it over.
    if (!reader_ || drillPath_.empty()) return;
    const QString folder = QString::fromStdString(std::filesystem::path(drillPath_).parent_path().string());
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), folder, "All files (*.*)");
    if (chosen.isEmpty()) return;
    // Keeping the path makes later detection and "OK" read this tool file too.
    toolPath_ = chosen.toStdString();
    const bool read = reader_->ReadToolFile(toolPath_.c_str());
    infoText_->setPlainText(QString::fromLatin1(FileText(toolPath_).c_str()));
    pages_->setTabVisible(0, true);
    pages_->setCurrentIndex(0);
    // The condition amounts to equal counts. The rows are replaced only when the list still has
    // one entry per row; otherwise they stay, though the info page already shows the new text.
    if (read && reader_->Tools() && reader_->Tools()->Count() + 1 == static_cast<int>(rows_.size()) + 1)
        RowsFromReader(*reader_);
}

void TFormImportExcellon::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; autoRun_ limits the import to the first time. The zero
    // timer waits for the event loop, so accept() or reject() is not called from inside the show.
    if (automatic_ && !autoRun_) {
        autoRun_ = true;
        QTimer::singleShot(0, this, [this] { RunAutomaticImport(); });
    }
}

void TFormImportExcellon::RunAutomaticImport() {
    // After a failed preview the dialog stays open for the user instead of closing itself.
    if (!reader_ || !previewRead_) return;
    AutoDetectFormat();
    TntSpeedButtonOKClick();
}
