/*
 * Lets the operator complete the aperture table of an RS-274-D layer and turns layer and table
 * into an RS-274-X file shown in the preview. The table, entries_, is the shared state: the
 * constructor fills it, the editors on the selected row and imported lists change it, and
 * WriteRs274xFile writes it out and reloads the preview. Edits reach entries_ at once but wait in
 * changeCount_ for the file, until the row changes, Enter is pressed or the dialog is accepted.
 * Closing runs through done() to FormClose, which acts on accepted_. A list path in the settings
 * can import and accept without the operator.
 */
#include "app/gerberimport/TFormMissingApertures.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/core/IniSettings.h"
#include "app/core/ModalBrackets.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WorkFolder.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/TFormNotepad.h"
#include "app/gerber/Gerber.h"
#include "app/gerberimport/TFormExtraSettings.h"
#include "app/gerberview/PreviewColour.h"
#include "app/gerberview/TFormPaintView.h"
#include "app/gerberview/TGerberView.h"
#include "app/writers/WriterGlobals.h"

namespace {

constexpr const char* kSection = "Apertures";
// Share of the dialog's height for the lower panel with the preview, used as the default for
// "Split".
constexpr double kDesignSplit = 0.5;
// FormClose saves under this name in the folder when the settings name no existing list file.
constexpr const char* kDefaultListName = "Mivra-RS274-D.APT";
constexpr int kRowHeight = 26;
// Column 0 the D code, 1 the type, 2 to 5 the parameters.
constexpr int kColumns = 6;

std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// The error_code overload reports a failure as false instead of throwing; an empty path and a
// folder give false too.
bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A cancelled file dialog yields an empty string, which the button handlers take as "do nothing".
MissingApertureDialogs DefaultDialogs() {
    MissingApertureDialogs dialogs;
    dialogs.openFile = [](QWidget* owner, const char* title, const char* filter, const std::string& folder) {
        return QFileDialog::getOpenFileName(owner, title, QString::fromStdString(folder), filter).toStdString();
    };
    dialogs.saveFile = [](QWidget* owner, const char* filter, const std::string& folder) {
        return QFileDialog::getSaveFileName(owner, QString(), QString::fromStdString(folder), filter).toStdString();
    };
    dialogs.showText = [](QWidget* owner, const std::string& text, const std::string& title) {
        ShowNotepadText(owner, text.c_str(), title.c_str(), true, true);
    };
    dialogs.showError = [](QWidget* owner, const std::string& text) {
        QMessageBox::critical(owner, "Mivra -> Error!", QString::fromStdString(text));
    };
    dialogs.runExtraSettings = [](TFormExtraSettings& dialog) { return dialog.exec() == QDialog::Accepted; };
    return dialogs;
}

}  // namespace

// One set for the whole program, built on first use; what is assigned through the reference serves
// every later call.
MissingApertureDialogs& ApertureDialogs() {
    static MissingApertureDialogs dialogs = DefaultDialogs();
    return dialogs;
}

void ResetApertureDialogs() {
    ApertureDialogs() = DefaultDialogs();
}

// Shared by all instances: the constructor sets it, a chosen import file moves it, and the open
// and save dialogs start in it.
std::string& TFormMissingApertures::DialogFolder() {
    static std::string folder;
    return folder;
}

// Draws a row: "D%03i", the type name and "label value" for each parameter,
// each in its header column; the selected row yellow on blue.
class TFormMissingApertures::RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(TFormMissingApertures* form) : QStyledItemDelegate(form), form_(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        // List rows and entries_ are filled in the same order, so the row number is the index into
        // entries_.
        if (row < 0 || row >= static_cast<int>(form_->entries_.size())) return;
        const ApertureListEntry& entry = form_->entries_[static_cast<size_t>(row)];
        const bool selected = option.state & QStyle::State_Selected;
        // The Windows colour 15,955,542 (0x00F37616, blue).
        painter->fillRect(option.rect, selected ? QColor(0x16, 0x76, 0xF3) : option.palette.base().color());
        painter->setPen(selected ? Qt::yellow : Qt::black);
        const ApertureTypeInfo& type = ApertureType(entry.type);
        auto draw = [&](int column, const QString& text) {
            // Positions come from the header, so the text follows a dragged column. PlaceEditors
            // uses the same offsets, 6 pixels for the type and 4 for the parameters, to lay the
            // editors over this text.
            const int left = form_->header_->sectionViewportPosition(column) + (column == 1 ? 6 : 4);
            const QRect cell(left, option.rect.top() + 4, form_->header_->sectionSize(column) - 4,
                             option.rect.height() - 4);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop, text);
        };
        draw(0, QString::asprintf("D%03i", entry.dCode));
        draw(1, QString(type.name) + ' ');
        // Parameter k belongs in column 2 + k. Only those the type uses are drawn, with three
        // decimals: 0.05 appears as 0.050.
        for (int k = 0; k < type.parameters; ++k) {
            draw(2 + k, QString(type.labels[k]) + ' ' + QString::number(entry.p[k], 'f', 3));
        }
    }

    // The same height for every row, as setUniformItemSizes requires.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(100, kRowHeight); }

private:
    TFormMissingApertures* form_;
};

// Settings may be null; OK then stores no format and FormClose saves no aperture list.
TFormMissingApertures::TFormMissingApertures(QWidget* owner, const std::string& folder, Rs274dSettings* settings,
                                             const std::string& layerPath, const Gerber& layer)
    : QDialog(owner), layerPath_(layerPath), folder_(folder), callerSettings_(settings) {
    format_ = LayerNumberFormat(layer);
    if (settings) {
        // Works on a copy, so the caller's settings stay untouched until OK.
        settings_ = std::make_unique<Rs274dSettings>(*settings);
        // Valid settings replace the format found in the layer, except for the list path, which
        // stays the layer's own.
        if (settings->valid) {
            const std::string listPath = format_.listPath;
            format_ = *settings;
            format_.listPath = listPath;
        }
    }
    DialogFolder() = folder.empty() ? FolderOf(layerPath) : folder;
    DebugPrintf("path=%s\n", DialogFolder().c_str());

    BuildControls();
    view_ = std::make_unique<TGerberView>();
    preview_->SetLoadErrorMessages(true);
    preview_->SetFileName(layerPath_);
    preview_->ClearViews();
    // The preview only borrows the view that view_ owns, so a view that failed to load is dropped
    // without being added.
    if (view_->LoadGerber(layerPath_, 0, false)) {
        preview_->AddView(view_.get(), PreviewRole::kTop);
    } else {
        view_.reset();
    }

    entries_ = MissingApertureTable(layer);
    for (const ApertureListEntry& entry : entries_) list_->addItem(QString::asprintf("D%03i", entry.dCode));
    type_->clear();
    // Filled in table order, because the combo box index is stored as the entry's type. It must
    // come before setCurrentRow, whose signal selects the type of the first entry.
    for (const ApertureTypeInfo& info : kApertureTypes) type_->addItem(info.name);
    if (!entries_.empty()) list_->setCurrentRow(0);

    RestoreFormPlacement(this, kSection, false);
    double share = IniReadDouble(kSection, "Split", kDesignSplit);
    // Keeps both parts visible. At a height of 560, a share of 0.5 gives 280 and 280 pixels; a
    // stored 0.95 becomes 0.8 and gives the preview 448 and the table 112.
    share = std::clamp(share, 0.2, 0.8);
    const int lower = static_cast<int>(std::floor(height() * share + 0.5));
    splitter_->setSizes({std::max(height() - lower, 1), lower});

    // Called directly as well, because an empty table sends no row signal and its editors still
    // have to be hidden.
    ListBoxAperturesClick();
    preview_->FitToWindow();
    preview_->UpdateStatus();
    ShowLayerSize();
    // Queued, so the import runs from the event loop after the constructor has returned.
    QMetaObject::invokeMethod(this, [this] { AutoImport(); }, Qt::QueuedConnection);
}

// Members are destroyed before the base class deletes the child widgets, so the preview must let
// go of the view while both still exist.
TFormMissingApertures::~TFormMissingApertures() {
    if (preview_ && view_) preview_->RemoveView(view_.get());
}

void TFormMissingApertures::BuildControls() {
    setObjectName("FormMissingApertures");
    setWindowTitle("Missing Apertures ");
    resize(760, 560);

    auto* upper = new QWidget(this);
    upper->setObjectName("PanelApertures");
    header_ = new QHeaderView(Qt::Horizontal, upper);
    header_->setObjectName("HeaderControlApertures");
    auto* headerModel = new QStandardItemModel(0, kColumns, header_);
    headerModel->setHorizontalHeaderLabels({"D Code", "Type", "Parameter 1", "Parameter 2", "Parameter 3",
                                            "Parameter 4"});
    header_->setModel(headerModel);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->resizeSection(0, 70);
    header_->resizeSection(1, 130);
    for (int column = 2; column < kColumns; ++column) header_->resizeSection(column, 140);
    list_ = new QListWidget(upper);
    list_->setObjectName("ListBoxApertures");
    list_->setItemDelegate(new RowDelegate(this));
    list_->setUniformItemSizes(true);
    // The combo box and line edits are children of the list's viewport, so the row rectangles from
    // visualItemRect serve as their coordinates unchanged.
    type_ = new QComboBox(list_->viewport());
    type_->setObjectName("ComboBoxType");
    type_->hide();
    type_->installEventFilter(this);
    for (int k = 0; k < 4; ++k) {
        editors_[k] = new QLineEdit(list_->viewport());
        editors_[k]->setObjectName(QString("EditP%1").arg(k + 1));
        editors_[k]->setFixedWidth(64);
        editors_[k]->hide();
        editors_[k]->installEventFilter(this);
        // textChanged also fires for setText, which is why ShowEntry raises showingEntry_ while it
        // fills the editors.
        connect(editors_[k], &QLineEdit::textChanged, this, [this, k] { EditPChange(k); });
    }
    // Follows the current row, so keyboard moves are handled like clicks.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { ListBoxAperturesClick(); });
    connect(type_, &QComboBox::currentIndexChanged, this, &TFormMissingApertures::ComboBoxTypeChange);
    connect(header_, &QHeaderView::sectionResized, this, [this] { HeaderControlAperturesSectionResize(); });

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const char* caption, void (TFormMissingApertures::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default, and Enter would otherwise press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
    };
    button("SpeedButtonImportApertures", "Import Apertures", &TFormMissingApertures::SpeedButtonImportAperturesClick);
    button("SpeedButtonExportApertures", "Export Apertures", &TFormMissingApertures::SpeedButtonExportAperturesClick);
    button("SpeedButtonViewApertureFile", "View Apertures", &TFormMissingApertures::SpeedButtonViewApertureFileClick);
    button("SpeedButtonExtraSettings", "Extra Settings", &TFormMissingApertures::SpeedButtonExtraSettingsClick);
    buttons->addStretch(1);
    button("SpeedButtonOK", "OK", &TFormMissingApertures::SpeedButtonOKClick);
    button("SpeedButtonCANCEL", "Cancel", &TFormMissingApertures::SpeedButtonCANCELClick);

    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    upperLayout->addWidget(header_);
    upperLayout->addWidget(list_, 1);
    upperLayout->addLayout(buttons);

    lowerPanel_ = new QWidget(this);
    lowerPanel_->setObjectName("PanelSimpleView");
    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(false);
    std::vector<QLabel*> labels;
    for (int panel = 0; panel < 4; ++panel) {
        statusPanels_[panel] = new QLabel(status);
        // The fourth panel takes the spare width; ShowLayerSize writes the layer's size into it.
        statusPanels_[panel]->setMinimumWidth(panel == 3 ? 200 : 150);
        status->addWidget(statusPanels_[panel], panel == 3 ? 1 : 0);
        labels.push_back(statusPanels_[panel]);
    }
    preview_ = CreatePaintView(lowerPanel_, StatusPanelsOfLabels(labels), 0);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->addWidget(upper);
    splitter_->addWidget(lowerPanel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter_, 1);
    layout->addWidget(status);
    TranslateFormIfNeeded(this, false);
}

// Points into entries_, or is null when no row is selected. It uses lastSelected_, the row the
// editors stand for, not the list's current row.
ApertureListEntry* TFormMissingApertures::SelectedEntry() {
    if (lastSelected_ < 0 || lastSelected_ >= static_cast<int>(entries_.size())) return nullptr;
    return &entries_[static_cast<size_t>(lastSelected_)];
}

void TFormMissingApertures::ListBoxAperturesClick() {
    // Pending edits go to the file first, since ShowEntry below resets the count.
    if (changeCount_ > 0) WriteRs274xFile();
    lastSelected_ = list_->currentRow();
    if (const ApertureListEntry* entry = SelectedEntry()) {
        // Blocks ComboBoxTypeChange, so showing an entry's type does not count as an edit.
        showingEntry_ = true;
        type_->setCurrentIndex(entry->type);
        showingEntry_ = false;
    }
    ShowEntry();
}

void TFormMissingApertures::ShowEntry() {
    const ApertureListEntry* entry = SelectedEntry();
    if (!entry) {
        type_->hide();
        for (QLineEdit* editor : editors_) editor->hide();
        return;
    }
    // Blocks EditPChange while the rounded text is set. Otherwise 0.01234, shown as 0.012, would
    // be written back as 0.012 just by selecting the row.
    showingEntry_ = true;
    const ApertureTypeInfo& info = ApertureType(entry->type);
    for (int k = 0; k < 4; ++k) {
        if (k < info.parameters) editors_[k]->setText(QString::asprintf("%.3f", entry->p[k]));
    }
    showingEntry_ = false;
    // The editors now match the entry. A caller with edits still to be written must save the count
    // and restore it, as ComboBoxTypeChange does.
    changeCount_ = 0;
    PlaceEditors();
}

// Lays the combo box and as many line edits as the type has parameters over the selected row, and
// hides the rest.
void TFormMissingApertures::PlaceEditors() {
    const ApertureListEntry* entry = SelectedEntry();
    QListWidgetItem* item = entry ? list_->item(lastSelected_) : nullptr;
    if (!item) return;
    const QRect row = list_->visualItemRect(item);
    type_->setGeometry(header_->sectionViewportPosition(1) + 6, row.top() + 2, header_->sectionSize(1) - 10,
                       row.height() - 4);
    type_->show();
    const ApertureTypeInfo& info = ApertureType(entry->type);
    for (int k = 0; k < 4; ++k) {
        if (k >= info.parameters) {
            editors_[k]->hide();
            continue;
        }
        // The label drawn by the delegate stays visible: the line edit starts behind the width of
        // the label and its space and covers only the number.
        const int labelWidth = list_->fontMetrics().horizontalAdvance(QString(info.labels[k]) + ' ');
        editors_[k]->move(header_->sectionViewportPosition(2 + k) + 4 + labelWidth, row.top() + 2);
        editors_[k]->setFixedHeight(row.height() - 4);
        editors_[k]->show();
    }
}

void TFormMissingApertures::RepaintSelectedRow() {
    list_->viewport()->update();
}

void TFormMissingApertures::ComboBoxTypeChange(int index) {
    ApertureListEntry* entry = SelectedEntry();
    if (showingEntry_ || !entry || index < 0 || index == entry->type) return;
    entry->type = index;
    // ShowEntry clears the count, so it is carried across the call: with two edits pending it is 3
    // afterwards, and the new type is still written later.
    const int pending = changeCount_ + 1;
    ShowEntry();
    changeCount_ = pending;
    RepaintSelectedRow();
}

// Runs on each keystroke and changes the entry at once, while writing the file waits for
// CommitPendingChanges or a row change.
void TFormMissingApertures::EditPChange(int k) {
    ApertureListEntry* entry = SelectedEntry();
    if (showingEntry_ || !entry) return;
    bool number = false;
    const double value = QLocale::c().toDouble(editors_[k]->text().trimmed(), &number);
    // Text that is no number, such as an empty field, leaves the last valid value in the entry.
    // Retyping the same value does not count as a change.
    if (number && value != entry->p[k]) {
        entry->p[k] = value;
        ++changeCount_;
    }
    RepaintSelectedRow();
}

void TFormMissingApertures::CommitPendingChanges() {
    if (changeCount_ > 0) WriteRs274xFile();
}

void TFormMissingApertures::HeaderControlAperturesSectionResize() {
    // The editors do not move with the header by themselves, so they are placed again for the new
    // column widths.
    PlaceEditors();
    list_->viewport()->update();
}

// Enter in the combo box or a line edit writes pending changes and keeps the dialog open.
bool TFormMissingApertures::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isEditor = watched == type_ || std::find(std::begin(editors_), std::end(editors_), watched) !=
                                                      std::end(editors_);
        if (isEditor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            CommitPendingChanges();
            return true;  // swallowed: Enter never reaches the dialog's buttons
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFormMissingApertures::LoadPreview(const std::string& path) {
    // The preview must release the old view before the assignment below destroys it.
    if (view_) preview_->RemoveView(view_.get());
    view_ = std::make_unique<TGerberView>();
    if (!view_->LoadGerber(path, 0, false)) {
        // A null view_ makes LayerSizeText return an empty text, so no stale size is shown.
        view_.reset();
        preview_->Repaint();
        return false;
    }
    preview_->AddView(view_.get(), PreviewRole::kTop);
    preview_->Repaint();
    return true;
}

// Builds the completed file from layerPath_, the current format and entries_. The layer's own path
// is passed as input each time, so repeated writes do not build on earlier output.
bool TFormMissingApertures::WriteRs274xFile() {
    changeCount_ = 0;
    // The output path is made once, from the layer's file name, and reused by later writes.
    if (outputPath_.empty()) {
        char path[1040];
        const std::string name = std::filesystem::path(layerPath_).filename().string();
        if (!MakeTempFilePath(path, sizeof path, name.c_str())) return false;
        outputPath_ = path;
    }
    bool written = WriteRs274xLayerFile(layerPath_.c_str(), outputPath_.c_str(), format_, entries_);
    if (written) {
        LoadPreview(outputPath_);
        // Set only after a successful write; a failed one leaves the earlier result path.
        resultPath_ = outputPath_;
    }
    ShowLayerSize();
    return written;
}

// Returns true only if entries were replaced. A readable list that changes none gives false, which
// keeps AutoImport from accepting the dialog.
bool TFormMissingApertures::ImportApertureList(const std::string& path, bool showErrors) {
    std::map<int, ApertureListEntry> list;
    if (!ReadApertureList(path.c_str(), &list)) {
        if (showErrors) ApertureDialogs().showError(this, "Invalid aperture file: '" + path + "'");
        return false;
    }
    const int replaced = ApplyApertureList(list, entries_);
    if (replaced > 0) WriteRs274xFile();
    lastSelected_ = -1;
    // Loads the editors again, since the selected entry may have changed beneath them.
    ListBoxAperturesClick();
    list_->viewport()->update();
    preview_->Repaint();
    return replaced > 0;
}

bool TFormMissingApertures::SaveApertureList(const std::string& path) {
    // The leading :: selects the free function; without it the name would resolve to this member.
    return ::SaveApertureList(path.c_str(), entries_);
}

void TFormMissingApertures::AutoImport() {
    // Runs only for a list path that names an existing file, and passes false so that a bad list
    // brings up no message.
    if (!settings_ || settings_->listPath.empty() || !FileExists(settings_->listPath)) return;
    if (!ImportApertureList(settings_->listPath, false)) return;
    preview_->Repaint();
    // Queued again, so the dialog accepts itself in a later pass of the event loop, once this
    // import has finished.
    QMetaObject::invokeMethod(this, [this] { AutoAccept(); }, Qt::QueuedConnection);
}

void TFormMissingApertures::AutoAccept() {
    SpeedButtonOKClick();
}

void TFormMissingApertures::SpeedButtonOKClick() {
    if (settings_) {
        // Everything but the list path comes from format_. The path chosen by import lives in
        // settings_ and would be lost in the copy.
        const std::string listPath = settings_->listPath;
        *settings_ = format_;
        settings_->listPath = listPath;
        settings_->valid = true;
        if (callerSettings_) *callerSettings_ = *settings_;
    }
    // accept() calls done(), and so FormClose, before it returns; accepted_ must be set by then.
    accepted_ = true;
    accept();
}

// With accepted_ false, FormClose neither writes the layer nor saves a list and leaves the
// caller's settings alone; only the window placement and split are stored.
void TFormMissingApertures::SpeedButtonCANCELClick() {
    accepted_ = false;
    reject();
}

void TFormMissingApertures::SpeedButtonImportAperturesClick() {
    if (!folder_.empty()) Utf8SetCurrentDirectory(folder_.c_str());
    const std::string path = ApertureDialogs().openFile(
        this, "Import Apertures", "Apertures (*.APT *.APP);;All files (*)", DialogFolder());
    // Set again because a native file dialog can change the current directory of the process.
    if (!folder_.empty()) Utf8SetCurrentDirectory(folder_.c_str());
    if (path.empty()) return;
    DialogFolder() = FolderOf(path);
    ImportApertureList(path, true);
    // Remembers the chosen list; FormClose saves the completed table back to this path after OK if
    // the file exists.
    if (settings_) settings_->listPath = path;
    preview_->Repaint();
}

void TFormMissingApertures::SpeedButtonExportAperturesClick() {
    const std::string path = ApertureDialogs().saveFile(this, "Apertures (*.APT);;All Files (*)", DialogFolder());
    if (!path.empty()) SaveApertureList(path);
}

// Only shows the file's text; the table, the settings and the remembered folder stay as they are.
void TFormMissingApertures::SpeedButtonViewApertureFileClick() {
    const std::string path =
        ApertureDialogs().openFile(this, "View Apertures", "Apertures (*.APT *.APP);;All files (*)", DialogFolder());
    if (path.empty()) return;
    char* block = nullptr;
    int size = 0;
    if (!ReadWholeFile(path.c_str(), &block, &size)) return;
    // Copied by length into a string, so the block can be freed before the window opens.
    const std::string text(block, static_cast<size_t>(size));
    TrackedFree(&block);
    ApertureDialogs().showText(this, text, path);
}

void TFormMissingApertures::SpeedButtonExtraSettingsClick() {
    TFormExtraSettings dialog(this);
    dialog.Update(format_);
    EnterModal();
    const bool confirmed = ApertureDialogs().runExtraSettings(dialog);
    LeaveModal();
    if (confirmed) {
        // With format_ as base, the fields the dialog does not show survive. The file is written
        // at once, because a new format changes how every coordinate is read.
        format_ = dialog.Values(format_);
        WriteRs274xFile();
    }
    preview_->Repaint();
}

// The extents are in dots and are divided by the default resolution to give inches. The text is
// empty when no view is loaded.
QString TFormMissingApertures::LayerSizeText() const {
    if (!view_ || !view_->Loaded()) return {};
    const LayerBounds& extents = view_->Extents();
    const double width = (extents.maxX - extents.minX) / TGerberView::kDefaultDotsPerInch;
    const double height = (extents.maxY - extents.minY) / TGerberView::kDefaultDotsPerInch;
    if (WriterGlobals.Programs.DisplayMillimetres) {
        // Rounds to a thousandth of a millimetre: 1.2345 inches are 31.3563 mm, which becomes
        // 31356 thousandths and is shown as 31.356.
        auto mm = [](double inches) { return std::floor(inches * 25.4 * 1000 + 0.5) * 0.001; };
        return QString::asprintf("%.3f x %.3f mm", mm(width), mm(height));
    }
    return QString::asprintf("%.3f\" x %.3f\"", width, height);
}

void TFormMissingApertures::ShowLayerSize() {
    statusPanels_[3]->setText(LayerSizeText());
}

void TFormMissingApertures::FormClose() {
    // The closing work is done once, even if done() is called again.
    if (closed_) return;
    closed_ = true;
    if (accepted_) {
        // Written even without pending edits, so accepting an unchanged table also tries to
        // produce a result file.
        WriteRs274xFile();
        if (settings_) {
            // An existing list file is overwritten with the completed table; otherwise the default
            // name in the folder is used, and without a folder no list is saved.
            if (FileExists(settings_->listPath)) {
                SaveApertureList(settings_->listPath);
            } else if (!folder_.empty()) {
                settings_->listPath = (std::filesystem::path(folder_) / kDefaultListName).string();
                SaveApertureList(settings_->listPath);
            }
            // OK copied the settings already, but the list path may have been set just above, so
            // they are copied again.
            if (callerSettings_) *callerSettings_ = *settings_;
        }
    }
    SaveFormPlacement(this, kSection);
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // Stores the lower panel's share, which the constructor reads back: sizes of 300 and 200 give
    // 0.4.
    if (total > 0) IniWriteDouble(kSection, "Split", static_cast<double>(sizes.value(1)) / total);
}

// OK, Cancel, Escape and the window's close button all end here, so FormClose needs no other
// caller.
void TFormMissingApertures::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFormMissingApertures::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Row positions and column widths are settled only when the dialog is shown, so the editors
    // are placed again.
    PlaceEditors();
    // Fitted once the layout has given the preview its size.
    QMetaObject::invokeMethod(this, [this] { preview_->FitToWindow(); }, Qt::QueuedConnection);
}
