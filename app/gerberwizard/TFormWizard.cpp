/*
 * Builds and runs a modal dialog that asks for a folder, a CAD profile, a paste technology and a
 * layer count on four stacked pages. The constructor creates the widgets, fills them from the main
 * settings and opens page 0; Next and Prev then move through ShowPage, which updates the buttons
 * for the new page. Next on the last page calls Finish, which writes profile, folder and layer
 * count back to the settings and collects the start flags. ShowImportWizard wraps the dialog's
 * life in the modal brackets and returns those flags.
 */
#include "app/gerberwizard/TFormWizard.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/core/DataFolders.h"
#include "app/core/ModalBrackets.h"
#include "app/core/qt/LanguageTables.h"
#include "app/gerberbrowser/ImportProfiles.h"
#include "app/gerberbrowser/qt/TFileListWidget.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/ProgramMainSettings.h"

namespace {

constexpr size_t kRememberedProfileLimit = 127;
constexpr size_t kFolderLimit = 1039;
constexpr int kPathTextLimit = 259;

std::string Cut(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Gives the page the QVBoxLayout that Radio and the constructor append to. The texts are written
// with "&&", which a plain QLabel would show as two signs, so it is cut to one.
QWidget* AddPage(QStackedWidget* pages, const char* name, const char* question) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QString(question).replace("&&", "&"), page);
    label->setWordWrap(true);
    layout->addWidget(label);
    pages->addWidget(page);
    return page;
}

// The button is a child of its page, and Qt makes radio buttons with the same parent exclusive, so
// the paste choice and the layer choice do not disturb each other.
QRadioButton* Radio(QWidget* page, const char* name, const char* caption) {
    auto* button = new QRadioButton(QString(caption).replace("&&", "&"), page);
    button->setObjectName(name);
    page->layout()->addWidget(button);
    return button;
}

}  // namespace

TFormWizard::TFormWizard(QWidget* owner) : QDialog(owner) {
    setObjectName("FormWizard");
    setWindowTitle("Gerbers Import");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(600, 520);
    setMaximumSize(1024, 800);
    resize(600, 520);
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName("PageControlWiz");
    QWidget* folderPage =
        AddPage(pages_, "TabSheet1", "Please, select the folder where your gerber && drill files are located:");
    files_ = new TFileListWidget(folderPage);
    files_->SetEditBoxFolderPicker(true);
    // The folder page shows no history, status line, Back or Refresh.
    for (const char* hidden : {"TntSpeedButtonFolderBack", "TntSpeedButtonRefresh", "StatusFilePath",
                               "StatusFileTime", "StatusFileSize"}) {
        if (auto* child = files_->findChild<QWidget*>(hidden)) child->hide();
    }
    folderPage->layout()->addWidget(files_);
    connect(files_, &TFileListWidget::entryClicked, this, [this] { selectedFile_ = files_->SelectedFilePath(); });
    connect(files_, &TFileListWidget::entryActivated, this, [this] { selectedFile_ = files_->SelectedFilePath(); });

    QWidget* cadPage = AddPage(pages_, "TabSheet2", "CAD Profile:");
    auto* hint = new QLabel("Please, select your CAD system! If your CAD system is not listed, select \"Default\"!",
                            cadPage);
    hint->setWordWrap(true);
    cadPage->layout()->addWidget(hint);
    profiles_ = new QListWidget(cadPage);
    profiles_->setObjectName("ListBoxGerberImportProfiles");
    cadPage->layout()->addWidget(profiles_);

    QWidget* pastePage = AddPage(pages_, "TabSheet3", "What kind of technology will you use for the solder paste?");
    stencil_ = Radio(pastePage, "TntRadioButtonStencil", "Stencil");
    dispenser_ = Radio(pastePage, "TntRadioButtonDispenser", "Dispenser");
    QWidget* layersPage = AddPage(pages_, "TabSheet4", "How many layers does your PCB design have?");
    single_ = Radio(layersPage, "TntRadioButtonSingleLayer", "Single Layer PCB Design (Top or Bottom)");
    dual_ = Radio(layersPage, "TntRadioButtonDualLayer", "Dual Layer PCB Design (Top && Bottom)");
    for (QWidget* page : {cadPage, pastePage, layersPage}) static_cast<QVBoxLayout*>(page->layout())->addStretch(1);

    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    prev_ = new QToolButton(panel);
    prev_->setObjectName("TntSpeedButtonPrev");
    prev_->setText("Prev");
    next_ = new QToolButton(panel);
    next_->setObjectName("TntSpeedButtonNext");
    next_->setText("Next");
    auto* row = new QHBoxLayout(panel);
    row->addWidget(prev_);
    row->addStretch(1);
    row->addWidget(next_);
    connect(prev_, &QToolButton::clicked, this, &TFormWizard::TntSpeedButtonPrevClick);
    connect(next_, &QToolButton::clicked, this, &TFormWizard::TntSpeedButtonNextClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(panel);
    TranslateFormIfNeeded(this, false);
    ApplyFormLook(this);

    // The profiles, the remembered one selected, else "Default", else the first.
    MainSettings& settings = ProgramMainSettings();
    char data[1040];
    const std::string folder = GetDataPath(data, sizeof data, "") ? data : "";
    int chosen = -1, fallback = -1;
    for (const std::string& name : ListImportProfiles(folder)) {
        profiles_->addItem(QString::fromStdString(name));
        if (name == settings.cgic) chosen = profiles_->count() - 1;
        if (name == "Default") fallback = profiles_->count() - 1;
    }
    // With the rows "A", "Default", "B" and a remembered name "C", chosen is still -1 and fallback
    // is 1, so row 1 is selected. An empty list leaves -1, and no row is set.
    if (chosen < 0) chosen = fallback >= 0 ? fallback : (profiles_->count() > 0 ? 0 : -1);
    if (chosen >= 0) profiles_->setCurrentRow(chosen);

    // An empty openPath2 is seeded in the settings themselves, here and not in Finish, and takes
    // over openPath as the folder to list first.
    if (settings.openPath2.empty()) settings.openPath2 = Cut(settings.openPath, kFolderLimit);
    files_->ListFolder(settings.openPath2);
    stencil_->setChecked(true);
    dispenser_->setChecked(false);
    dispenser_->setEnabled(false);
    dual_->setChecked(settings.wizDualLayer);
    single_->setChecked(!settings.wizDualLayer);
    ShowPage(0);
}

int TFormWizard::Page() const {
    return pages_->currentIndex();
}

void TFormWizard::ShowPage(int page) {
    pages_->setCurrentIndex(page);
    UpdateButtons();
}

// Only the folder page can block Next: its path must be non-empty and name an existing directory.
// The path box's text is tested, so a typed path counts too; Folder() stands in when the box is
// not found.
void TFormWizard::UpdateButtons() {
    bool nextEnabled = true;
    if (Page() == 0) {
        auto* path = files_->findChild<QComboBox*>("ComboBoxPath");
        const std::string text = path ? path->currentText().left(kPathTextLimit).toStdString() : files_->Folder();
        std::error_code error;
        // The error_code overload gives false for a path that cannot be examined, where the other
        // one would throw.
        nextEnabled = !text.empty() && std::filesystem::is_directory(text, error);
    }
    next_->setEnabled(nextEnabled);
    prev_->setEnabled(Page() > 0);
}

void TFormWizard::TntSpeedButtonNextClick() {
    // The method is public and can be called without a click, so the button's state is tested here
    // too.
    if (!next_->isEnabled()) return;
    if (Page() < kPages - 1) {
        ShowPage(Page() + 1);
        return;
    }
    // Finish fills flags_ before finished_ lets ResultFlags hand them out, and close() comes last
    // because it ends exec().
    Finish();
    finished_ = true;
    close();
}

void TFormWizard::TntSpeedButtonPrevClick() {
    if (Page() > 0) ShowPage(Page() - 1);
}

void TFormWizard::Finish() {
    MainSettings& settings = ProgramMainSettings();
    flags_ = 0;
    // With no row selected the name remembered earlier stays, and it still sets kProfileRemembered
    // below. That flag is 1 and kSingleLayer is 2, so both together give 3.
    if (const QListWidgetItem* item = profiles_->currentItem(); item && item->isSelected()) {
        settings.cgic = Cut(item->text().toStdString(), kRememberedProfileLimit);
    }
    settings.openPath2 = Cut(files_->Folder(), kFolderLimit);
    if (!settings.cgic.empty()) flags_ |= kProfileRemembered;
    // Dual is stored as "not single", so the setting and the flag come from the same button and
    // cannot disagree.
    settings.wizDualLayer = !single_->isChecked();
    if (single_->isChecked()) flags_ |= kSingleLayer;
}

void TFormWizard::closeEvent(QCloseEvent* event) {
    closing_ = true;
    QDialog::closeEvent(event);
}

// The result of exec() is not used: close() ends the dialog as rejected even after Finish, so
// ResultFlags has to tell the two endings apart. The inner block destroys the wizard before
// LeaveModal runs, so the flags are copied out first.
int ShowImportWizard(QWidget* owner) {
    EnterModal();
    int flags = 0;
    {
        TFormWizard wizard(owner);
        wizard.exec();
        flags = wizard.ResultFlags();
    }
    LeaveModal();
    return flags;
}
