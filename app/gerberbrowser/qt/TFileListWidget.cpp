/*
 * Shows one folder as a four-column list with a path box, buttons and a status line, and reports
 * the entry selected or opened. FolderListing holds the entries and their order; the tree only
 * mirrors it, row i being entry i, so a row number serves as an entry index throughout. Every
 * change of folder goes through ListFolder, which fills the listing and then has Refill rebuild
 * the rows. While filling_ is set, changes of the current row are not reported as clicks.
 */
#include "app/gerberbrowser/qt/TFileListWidget.h"

#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/core/qt/FolderPickers.h"

namespace {

constexpr int kDefaultWidths[] = {250, 142, 80, 40};
constexpr int kMinimumWidths[] = {60, 40, 40, 40};
constexpr int kTypeAheadMs = 150;
// Compared before a key's text is added: with 29 bytes stored one more key is still taken, with 30
// none.
constexpr int kTypeAheadLimit = 29;

QString Wide(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// Tries to open the folder. The error code overload reports a missing folder, a plain file or a
// refused access as false instead of throwing.
bool CanEnter(const std::string& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    return !error;
}

// A QToolButton shows only its icon by default, so the tooltip is where the user reads the text.
QToolButton* Button(QWidget* parent, const char* name, const QString& text, QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(text);
    return button;
}

}  // namespace

// A listing passed in stays the caller's and must outlive the widget; with null the widget makes
// its own. The initialiser of listing_ reads own_, so own_ has to be declared before it in the
// class.
TFileListWidget::TFileListWidget(QWidget* parent, FolderListing* listing)
    : QWidget(parent), own_(listing ? nullptr : std::make_unique<FolderListing>()), listing_(listing ? listing : own_.get()) {
    setObjectName("PanelFiles");
    // Refill takes its rows from listing_, so a lister has to fill that object; the count it
    // returns is only passed on to the caller of ListFolder.
    lister_ = [this](const std::string& folder) { return listing_->ListFolder(folder); };

    path_ = new QComboBox(this);
    path_->setObjectName("ComboBoxPath");
    path_->setEditable(true);
    path_->setMaxVisibleItems(32);
    // Text typed into the box does not become an item of the drop-down; the items come from
    // SetHistory.
    path_->setInsertPolicy(QComboBox::NoInsert);
    select_ = Button(this, "TntSpeedButtonSelectFolder", tr("Select"), QStyle::SP_DirOpenIcon);
    back_ = Button(this, "TntSpeedButtonFolderBack", tr("Back"), QStyle::SP_FileDialogToParent);
    refresh_ = Button(this, "TntSpeedButtonRefresh", tr("Refresh"), QStyle::SP_BrowserReload);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(path_, 1);
    top->addWidget(select_);
    top->addWidget(back_);
    top->addWidget(refresh_);

    files_ = new QTreeWidget(this);
    files_->setObjectName("ListBoxFiles");
    files_->setColumnCount(4);
    files_->setHeaderLabels({tr("Name"), tr("Date/Time"), tr("Size"), tr("Ext")});
    files_->header()->setObjectName("HeaderControlFiles");
    files_->header()->setSectionsClickable(true);
    files_->header()->setSortIndicatorShown(true);
    files_->header()->setStretchLastSection(false);
    files_->setRootIsDecorated(false);
    files_->setUniformRowHeights(true);
    files_->setSelectionMode(QAbstractItemView::SingleSelection);
    files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets eventFilter see the list's keys before the tree handles them.
    files_->installEventFilter(this);
    SetColumnWidths({});

    statusPath_ = new QLabel(this);
    statusPath_->setObjectName("StatusFilePath");
    statusTime_ = new QLabel(this);
    statusTime_->setObjectName("StatusFileTime");
    statusSize_ = new QLabel(this);
    statusSize_->setObjectName("StatusFileSize");
    statusTime_->setAlignment(Qt::AlignCenter);
    statusSize_->setAlignment(Qt::AlignCenter);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->addWidget(statusPath_, 1);
    status->addWidget(statusTime_);
    status->addWidget(statusSize_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(files_, 1);
    layout->addLayout(status);

    typeAheadTimer_ = new QTimer(this);
    // Each typed key starts the timer anew, so the search runs once, after the typing has paused.
    typeAheadTimer_->setSingleShot(true);
    connect(typeAheadTimer_, &QTimer::timeout, this, [this] { TypeAheadSearch(); });
    connect(path_->lineEdit(), &QLineEdit::returnPressed, this, [this] { ComboBoxPathEnter(); });
    connect(path_, qOverload<int>(&QComboBox::activated), this, [this](int) { ComboBoxPathEnter(); });
    connect(select_, &QToolButton::clicked, this, [this] { TntSpeedButtonSelectFolderClick(); });
    connect(back_, &QToolButton::clicked, this, [this] { TntSpeedButtonFolderBackClick(); });
    connect(refresh_, &QToolButton::clicked, this, [this] { TntSpeedButtonRefreshClick(); });
    connect(files_->header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderControlFilesSectionClick(column); });
    // A click and a move of the selection by keys alike.
    connect(files_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        // Clearing the tree leaves no current item and a refill sets filling_, so neither is
        // reported as a click.
        if (item && !filling_) Q_EMIT entryClicked(SelectedEntry());
    });
    connect(files_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        const int index = SelectedEntry();
        if (index < 0) return;
        // A folder is entered here and not reported, with "." doing nothing; entryActivated is
        // sent for files alone.
        if (listing_->Entry(index).folder) {
            const std::string& name = listing_->Entry(index).name;
            if (name == "..")
                ListFolder(FolderListing::ParentFolder(listing_->Folder()));
            else if (name != ".")
                ListFolder(listing_->EntryPath(index));
        } else {
            Q_EMIT entryActivated(index);
        }
    });
}

TFileListWidget::~TFileListWidget() = default;

// Returns the lister's count, or 0 when it throws or when a listing is already running. The flag
// and the disabled widget keep a second listing from starting inside the first, should the lister
// let events through.
int TFileListWidget::ListFolder(const std::string& folder) {
    if (listingRunning_) return 0;
    listingRunning_ = true;
    setEnabled(false);
    int count = 0;
    try {
        count = lister_(folder);
    } catch (const std::exception&) {
        count = 0;
    }
    setEnabled(true);
    listingRunning_ = false;
    // Keys typed for the old folder must not be searched for in the new one.
    typed_.clear();
    // A new listing starts at its first entry.
    filling_ = true;
    // Refill keeps the current row number, so without this clear a selection on row 7 would land
    // on row 7 of the new folder.
    files_->clear();
    filling_ = false;
    Refill();
    return count;
}

// Rebuilds all rows from the listing and keeps the selection by position, not by name. A position
// past the end falls back to row 0: row 5 of a list that now has 3 entries becomes row 0. In an
// empty list nothing is selected.
void TFileListWidget::Refill() {
    const int selected = SelectedEntry();
    filling_ = true;
    files_->clear();
    const std::string& folder = listing_->Folder();
    path_->setEditText(Wide(listing_->AtRoot() ? "/" : folder));
    for (int i = 0; i < listing_->Count(); ++i) FillRow(new QTreeWidgetItem(files_), i);
    // Only draws the arrow. The tree's own sorting stays off, since sorted rows would no longer
    // match the entry indexes.
    files_->header()->setSortIndicator(listing_->SortColumn(),
                                       listing_->Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    SelectEntry(selected >= 0 && selected < listing_->Count() ? selected : 0);
    filling_ = false;
    UpdateBackButton();
}

void TFileListWidget::FillRow(QTreeWidgetItem* item, int index) {
    // Built at the first row filled, when the application object already exists, and then shared
    // by all rows.
    static QFileIconProvider icons;
    const FolderEntry& entry = listing_->Entry(index);
    item->setText(0, Wide(entry.name));
    item->setIcon(0, entry.folder ? icons.icon(QFileIconProvider::Folder)
                                  : icons.icon(QFileInfo(Wide(listing_->EntryPath(index)))));
    item->setText(1, Wide(listing_->DateText(index)));
    item->setText(2, Wide(listing_->SizeText(index)));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(3, Wide(listing_->ExtensionText(index)));
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    item->setSizeHint(0, QSize(0, 22));
}

void TFileListWidget::UpdateBackButton() {
    back_->setEnabled(!listing_->AtRoot());
    back_->setToolTip(listing_->AtRoot() ? tr("Back") : Wide(FolderListing::ParentFolder(listing_->Folder())));
}

// The row of the current item, or -1 without one. The cast is needed because indexOfTopLevelItem
// takes a non-const pointer; the item is not changed.
int TFileListWidget::SelectedEntry() const {
    const QTreeWidgetItem* item = files_->currentItem();
    return item ? files_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

// An index out of range is ignored. A change of the current row sends entryClicked unless the
// caller has set filling_.
void TFileListWidget::SelectEntry(int index) {
    if (index < 0 || index >= files_->topLevelItemCount()) return;
    files_->setCurrentItem(files_->topLevelItem(index));
    files_->scrollToItem(files_->topLevelItem(index));
}

// Empty when nothing is selected or the selected entry is a folder.
std::string TFileListWidget::SelectedFilePath() const {
    const int index = SelectedEntry();
    if (index < 0 || index >= listing_->Count() || listing_->Entry(index).folder) return {};
    return listing_->EntryPath(index);
}

void TFileListWidget::SetHistory(const std::vector<std::string>& items) {
    history_ = items;
    // Clearing the box and adding items both overwrite the edit text, so it is saved here and put
    // back at the end.
    const QString text = path_->currentText();
    path_->clear();
    for (const std::string& item : history_) path_->addItem(Wide(item));
    path_->setEditText(text);
}

std::vector<int> TFileListWidget::ColumnWidths() const {
    std::vector<int> widths;
    for (int i = 0; i < 4; ++i) widths.push_back(files_->columnWidth(i));
    return widths;
}

void TFileListWidget::SetColumnWidths(const std::vector<int>& widths) {
    for (int i = 0; i < 4; ++i) {
        // A width that is missing or not positive takes the default, and the result is then raised
        // to the column's minimum: {300, 10} gives 300, 40, 80, 40, and an empty list gives the
        // defaults.
        const int width = i < static_cast<int>(widths.size()) && widths[i] > 0 ? widths[i] : kDefaultWidths[i];
        files_->setColumnWidth(i, std::max(width, kMinimumWidths[i]));
    }
}

void TFileListWidget::ShowFileStatus(const std::string& path) {
    const FileStatusTexts texts = FileStatus(path);
    statusPath_->setText(Wide(texts.path));
    statusTime_->setText(Wide(texts.time));
    statusSize_->setText(Wide(texts.size));
}

void TFileListWidget::ComboBoxPathEnter() {
    const std::string text = FolderListing::NormalFolder(path_->currentText().toUtf8().toStdString());
    // Entering the folder already shown does not read it again; the refresh button does that.
    if (text == listing_->Folder()) return;
    if (CanEnter(text))
        ListFolder(text);
    else if (CanEnter(FolderListing::ParentFolder(text)))
        ListFolder(FolderListing::ParentFolder(text));
}

void TFileListWidget::TntSpeedButtonSelectFolderClick() {
    constexpr const char* kTitle = "Select Folder ... ";
    const std::string start = listing_->Folder();
    char chosen[kDataPathSize] = {};
    const bool picked =
        editBoxPicker_ ? BrowseForFolderEx(this, window(), kTitle, start.c_str(), chosen, sizeof chosen, true)
                       : BrowseForFolder(this, kTitle, start.c_str(), chosen, sizeof chosen);
    if (picked) ListFolder(chosen);
}

void TFileListWidget::TntSpeedButtonFolderBackClick() {
    const std::string parent = FolderListing::ParentFolder(listing_->Folder());
    // The parent is tested first, so a folder that cannot be read leaves the present list
    // standing.
    if (!listing_->AtRoot() && CanEnter(parent)) ListFolder(parent);
}

// Goes through ListFolder, so the selection returns to the first entry.
void TFileListWidget::TntSpeedButtonRefreshClick() { ListFolder(listing_->Folder()); }

void TFileListWidget::HeaderControlFilesSectionClick(int column) {
    // SortBy takes the selected index and gives back where that entry now stands. Refill alone
    // would keep the row number: if the entry moved from row 2 to row 9, it would select whatever
    // is now in row 2.
    const int selected = listing_->SortBy(column, SelectedEntry());
    Refill();
    // Refill has reset the flag, so it is set again to keep this second selection from counting as
    // a click.
    filling_ = true;
    SelectEntry(selected);
    filling_ = false;
}

void TFileListWidget::TypeAheadSearch() {
    const int found = listing_->TypeAheadFind(typed_, SelectedEntry());
    // Cleared before the result is tested, so that a failed search does not become the start of
    // the next one.
    typed_.clear();
    if (found < 0) return;
    SelectEntry(found);
    // SelectEntry causes no change signal when the entry found is already the current one; this
    // line reports it in that case too.
    Q_EMIT entryClicked(found);
}

bool TFileListWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == files_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter takes the same path as a double click: a folder is opened, a file is reported
            // as activated. The item may be gone afterwards, as a new listing clears the tree.
            if (QTreeWidgetItem* item = files_->currentItem()) Q_EMIT files_->itemDoubleClicked(item, 0);
            return true;
        }
        const QString text = key->text();
        // Arrow keys have no text, and codes below 32 such as Escape or Backspace are control
        // characters; these and Ctrl combinations go on to the tree.
        if (!text.isEmpty() && text.at(0).unicode() >= 32 && !(key->modifiers() & Qt::ControlModifier)) {
            if (static_cast<int>(typed_.size()) <= kTypeAheadLimit) typed_ += text.toUtf8().toStdString();
            typeAheadTimer_->start(kTypeAheadMs);
            // Consumed even when the text is full, so the tree's own keyboard search does not run
            // beside this one.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
