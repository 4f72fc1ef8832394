/*
 * Edits the registration pins and thumbtacks of the main window. There is no working copy: adding,
 * deleting and ticking act on the shared marker records at once, and closing the dialog writes
 * them to the markers file if anything was counted as changed. List rows and records share one
 * index, so both must change in step. Signals are blocked while the code itself writes to the
 * list, which keeps such writes from passing for user edits. Records hold ten-thousandths of an
 * inch; the edit boxes use the display unit.
 */
#include "app/dialogs/TFormMarkers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <cmath>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ModalBrackets.h"
#include "app/core/NumberText.h"
#include "app/core/qt/InfoTips.h"
#include "app/core/qt/LanguageTables.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/Markers.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TackList.h"

namespace {

constexpr int32_t kGray = 0x808080;
constexpr const char* kPinChoice = "reg.  pin";

// The colour box's standard colours (Windows values 0x00BBGGRR).
const std::pair<const char*, int32_t> kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

QIcon Swatch(int32_t color) {
    QPixmap pixmap(16, 12);
    pixmap.fill(QColorFromColorWord(static_cast<ColorWord>(color)));
    return QIcon(pixmap);
}

// Replaces infinity and NaN by 0, because the result is later converted to an integer coordinate.
double ReadBox(const QLineEdit* edit) {
    const double value = ReadLeadingNumber(edit->text().toStdString());
    return std::isfinite(value) ? value : 0;
}

}  // namespace

TFormMarkers::TFormMarkers(QWidget* owner) : QDialog(owner), mm_(ProgramMainSettings().unitsMm == 1) {
    setObjectName("TFormMarkers");
    setWindowTitle("Registration pins & Thumbtacks");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    TntLabelX = MakeLabel(mm_ ? "X[mm]:" : "X[in]:", this, "TntLabelX");
    TntLabelY = MakeLabel(mm_ ? "Y[mm]:" : "Y[in]:", this, "TntLabelY");
    EditX = new QLineEdit(this);
    EditX->setObjectName("EditX");
    EditY = new QLineEdit(this);
    EditY->setObjectName("EditY");
    ComboBoxType = new QComboBox(this);
    ComboBoxType->setObjectName("ComboBoxType");
    // The code tests the row and not the text: row 0 is the pin, row 1 the thumbtack. Reordering
    // the entries would swap the kinds.
    ComboBoxType->addItems({kPinChoice, "thumbtack"});
    // Qt selects the first entry added to an empty combo; clearing that keeps Add disabled until a
    // type is chosen.
    ComboBoxType->setCurrentIndex(-1);
    ColorBoxColor = new QComboBox(this);
    ColorBoxColor->setObjectName("ColorBoxColor");
    // The colour word is stored as item data, which SelectedColor and SelectColor rely on.
    for (auto [name, color] : kColors) ColorBoxColor->addItem(Swatch(color), name, color);
    SelectColor(kGray);
    CheckListBoxMarkers = new QListWidget(this);
    CheckListBoxMarkers->setObjectName("CheckListBoxMarkers");
    TntSpeedButtonAdd = MakeSpeedButton("Add / Update", this, "TntSpeedButtonAdd");
    TntSpeedButtonDel = MakeSpeedButton("Delete", this, "TntSpeedButtonDel");
    TntSpeedButtonGCodeProgram =
        MakeSpeedButton("Generate drill program for registration pins", this, "TntSpeedButtonGCodeProgram");

    auto* grid = new QGridLayout(this);
    grid->addWidget(TntLabelX, 0, 0);
    grid->addWidget(EditX, 0, 1);
    grid->addWidget(TntLabelY, 1, 0);
    grid->addWidget(EditY, 1, 1);
    grid->addWidget(MakeLabel("type:", this, "TntLabelType"), 2, 0);
    grid->addWidget(ComboBoxType, 2, 1);
    grid->addWidget(MakeLabel("color:", this, "TntLabelColor"), 3, 0);
    grid->addWidget(ColorBoxColor, 3, 1);
    grid->addWidget(TntSpeedButtonAdd, 4, 0, 1, 2);
    grid->addWidget(TntSpeedButtonDel, 5, 0, 1, 2);
    grid->addWidget(MakeLabel("Tacks:", this, "TntLabelTacks"), 0, 2);
    grid->addWidget(CheckListBoxMarkers, 1, 2, 5, 1);
    grid->addWidget(TntSpeedButtonGCodeProgram, 6, 0, 1, 3);
    resize(378, 254);
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);

    ListMarkers();
    UpdateButtons();
    EditY->setText(QString::asprintf("%.4f", InchesToDisplayUnits(DefaultPinY(), mm_)));
    changes = 0;
    // Two signals on purpose: activated fires for the user's choice alone and may reset Y, while
    // currentIndexChanged also fires for changes made by code and merely refreshes the buttons.
    connect(ComboBoxType, &QComboBox::activated, this, [this] { ComboBoxTypeClick(); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    connect(CheckListBoxMarkers, &QListWidget::currentRowChanged, this, [this] { CheckListBoxMarkersClick(); });
    connect(CheckListBoxMarkers, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { CheckListBoxMarkersClickCheck(item); });
    connect(TntSpeedButtonAdd, &QToolButton::clicked, this, [this] { TntSpeedButtonAddClick(); });
    connect(TntSpeedButtonDel, &QToolButton::clicked, this, [this] { TntSpeedButtonDelClick(); });
    connect(TntSpeedButtonGCodeProgram, &QToolButton::clicked, this, [this] { TntSpeedButtonGCodeProgramClick(); });
}

// Prefers the main window's central line; without one, Y is worked out from the desk height, its
// margins and the configured offset.
double TFormMarkers::DefaultPinY() const {
    double y = 0;
    if (MainCentralLineY(y)) return y;
    return DefaultRegPinY(DeskHeight, DeskMarginBottom, DeskMarginTop, ProgramMainSettings().centralLineOffsetYInch);
}

int32_t TFormMarkers::SelectedColor() const {
    return ColorBoxColor->currentIndex() >= 0 ? ColorBoxColor->currentData().toInt() : kGray;
}

// A colour outside the standard list gets an entry of its own, which later calls find again
// instead of adding a duplicate. Its label is the colour word in hex, blue byte first.
void TFormMarkers::SelectColor(int32_t color) {
    int index = ColorBoxColor->findData(color);
    if (index < 0) {
        ColorBoxColor->addItem(Swatch(color), QString::asprintf("#%06X", color), color);
        index = ColorBoxColor->count() - 1;
    }
    ColorBoxColor->setCurrentIndex(index);
}

// "X%.4f Y%.4f" in the display unit and the kind; written at the marker's
// index, its check box the marker's visibility.
void TFormMarkers::WriteItem(int index) {
    const MarkerRecord& m = Tacks().Records()[index];
    // A stored x of 12500 is 1.25 inch and reads "X1.2500" in inches or "X31.7500" in millimetres.
    const QString text = QString::asprintf("X%.4f Y%.4f %s", InchesToDisplayUnits(m.x * 0.0001, mm_),
                                           InchesToDisplayUnits(m.y * 0.0001, mm_),
                                           m.kind == MarkerKind::kRegistrationPin ? "reg. pin" : "thumbtack");
    // Setting text or check state emits itemChanged, which would run the tick handler and count a
    // change the user did not make.
    const QSignalBlocker quiet(CheckListBoxMarkers);
    QListWidgetItem* item = index < CheckListBoxMarkers->count() ? CheckListBoxMarkers->item(index) : nullptr;
    if (!item) {
        // The constructor with a parent list appends the item, so a new row lands on its index
        // only when the rows before it already exist.
        item = new QListWidgetItem(text, CheckListBoxMarkers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    item->setText(text);
    item->setCheckState(m.visible ? Qt::Checked : Qt::Unchecked);
}

void TFormMarkers::ListMarkers() {
    {
        // Clearing a list with a current row would otherwise run the selection handler in the
        // middle of the rebuild.
        const QSignalBlocker quiet(CheckListBoxMarkers);
        CheckListBoxMarkers->clear();
    }
    for (int i = 0; i < static_cast<int>(Tacks().Records().size()); ++i) WriteItem(i);
}

void TFormMarkers::UpdateButtons() {
    TntSpeedButtonAdd->setEnabled(ComboBoxType->currentIndex() >= 0);
    TntSpeedButtonDel->setEnabled(CheckListBoxMarkers->currentRow() >= 0);
    bool pin = false;
    // Hidden pins do not count: at least one visible pin is needed before the drill program can be
    // generated.
    for (const MarkerRecord& m : Tacks().Records()) pin = pin || (m.visible && m.kind == MarkerKind::kRegistrationPin);
    TntSpeedButtonGCodeProgram->setEnabled(MainWindowCncMode() && pin);
}

void TFormMarkers::TntSpeedButtonAddClick() {
    if (ComboBoxType->currentIndex() < 0) return;
    MarkerRecord m;
    // Adding 0.5 before floor rounds to the nearest unit, for negative values as well: 25.4 mm is
    // 1 inch and gives 10000, and -1.2 units give -1. A plain cast would cut towards zero.
    m.x = static_cast<int32_t>(std::floor(InchesFromDisplayUnits(ReadBox(EditX), mm_) * 10000 + 0.5));
    m.y = static_cast<int32_t>(std::floor(InchesFromDisplayUnits(ReadBox(EditY), mm_) * 10000 + 0.5));
    m.colour = SelectedColor();
    m.visible = 1;
    const bool pin = ComboBoxType->currentIndex() == 0;
    m.kind = pin ? MarkerKind::kRegistrationPin : MarkerKind::kThumbtack;
    m.size = pin ? kRegistrationPinSize : kDialogThumbtackSize;
    const int index = AddOrUpdateMarker(m, true);
    // Uses the index of the record that was added or updated, so an update rewrites its row and an
    // addition appends one. A negative index has no row.
    if (index >= 0) WriteItem(index);
    ++changes;
    UpdateButtons();
}

void TFormMarkers::TntSpeedButtonDelClick() {
    const int row = CheckListBoxMarkers->currentRow();
    if (row < 0) return;
    // The record goes first and the row follows only on success, which keeps the indexes equal.
    // Removing the row can move the selection; the blocker stops that from loading another marker
    // into the edit boxes.
    if (DeleteMarker(row, true)) {
        const QSignalBlocker quiet(CheckListBoxMarkers);
        // takeItem passes ownership of the item to the caller, so it has to be deleted here.
        delete CheckListBoxMarkers->takeItem(row);
    }
    UpdateButtons();
    ++changes;
}

// Choosing the pin type replaces whatever Y holds with the default pin position; choosing a
// thumbtack leaves Y alone.
void TFormMarkers::ComboBoxTypeClick() {
    if (ComboBoxType->currentIndex() == 0)
        EditY->setText(QString::asprintf("%.4f", InchesToDisplayUnits(DefaultPinY(), mm_)));
    UpdateButtons();
}

// Loads the selected marker into the edit fields, so that Add / Update starts from its values.
void TFormMarkers::CheckListBoxMarkersClick() {
    const int row = CheckListBoxMarkers->currentRow();
    if (row >= 0 && row < static_cast<int>(Tacks().Records().size())) {
        const MarkerRecord& m = Tacks().Records()[row];
        EditX->setText(QString::asprintf("%.4f", InchesToDisplayUnits(m.x * 0.0001, mm_)));
        EditY->setText(QString::asprintf("%.4f", InchesToDisplayUnits(m.y * 0.0001, mm_)));
        SelectColor(m.colour);
        // Blocked because UpdateButtons runs once at the end anyway. Setting the index from code
        // does not emit activated either, so the marker's Y is not replaced by the default.
        const QSignalBlocker quiet(ComboBoxType);
        ComboBoxType->setCurrentIndex(m.kind == MarkerKind::kRegistrationPin ? 0 : 1);
    }
    UpdateButtons();
}

// Reached when the user toggles a check box, since WriteItem blocks the signal for its own
// updates.
void TFormMarkers::CheckListBoxMarkersClickCheck(QListWidgetItem* item) {
    const int row = CheckListBoxMarkers->row(item);
    if (row >= 0) SetMarkerVisible(row, item->checkState() == Qt::Checked, true);
    UpdateButtons();
    ++changes;
}

void TFormMarkers::TntSpeedButtonGCodeProgramClick() {
    int holes = 0;
    const std::string text = RegistrationPinsProgram(holes);
    if (holes == 0) return;
    // Loading into the editor and saving to disk are independent: a failed save still leaves the
    // program in the editor, and savedProgram is set only after a successful one.
    if (MainWindowCncMode()) LoadProgramIntoEditor(text);
    std::string path;
    if (WriteRegistrationPinsProgram(path)) {
        savedProgram = path;
        ShowInfoTipAt(this, 13002, 1500, "The registration pins drill program was saved to:\n  '%s'", path.c_str());
    }
}

// Every way out (Close, Escape) saves the file after a change made here.
void TFormMarkers::done(int result) {
    if (changes != 0) {
        SaveMarkersFile(kMarkerFileName);
        // Reset so that a second pass through done does not save again.
        changes = 0;
    }
    QDialog::done(result);
}

bool ShowMarkersDialog(QWidget* owner) {
    EnterModal();
    {
        TFormMarkers dialog(owner);
        dialog.exec();
    }
    LeaveModal();
    // The result does not tell whether anything was edited; changes are already in the shared
    // records.
    return true;
}
