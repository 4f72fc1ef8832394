/*
 * Builds a dialog that keeps one profile in memory (name_, patterns_, settings_) and moves it
 * between the edits and files in the data folder. The Show methods copy the members into the
 * controls and the Take methods copy them back, so a change typed into an edit reaches a member
 * only through TakeProfile, which Save calls first. Clicking a list row reads that file into the
 * members and shows them. Save and Delete touch the disk and then rebuild the list from the
 * folder, so the list reflects what is stored there.
 */
#include "app/gerberimport/TTntFormGerberImportProfile.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/DebugLog.h"
#include "app/core/TextRewrites.h"
#include "app/core/Utf8Files.h"
#include "app/core/qt/LanguageTables.h"
#include "app/gerberimport/Rs274dFormatBox.h"

// Row i belongs to patternEdits_[i], so the table needs exactly as many rows as that array has
// elements, 15. The slot is the index into patterns_ and has gaps: 5 to 7, 16, 17 and 19 have no
// edit, and their patterns pass through the dialog unchanged from whatever was loaded or handed
// in.
const TTntFormGerberImportProfile::PatternEdit TTntFormGerberImportProfile::kPatternEdits[] = {
    {"EditTop", "Top:", 0},
    {"EditBottom", "Bottom:", 1},
    {"EditMechanical", "Mechanical:", 2},
    {"EditStencilTop", "Stencil Top:", 3},
    {"EditStencilBottom", "Stencil Bottom:", 4},
    {"EditInfo1", "Info1:", 8},
    {"EditInfo2", "Info2:", 9},
    {"EditInfo3", "Info3:", 10},
    {"EditInfo4", "Info4:", 11},
    {"EditSilkTop", "Silk Top:", 12},
    {"EditSilkBottom", "Silk Bottom:", 13},
    {"EditMaskTop", "Mask Top:", 14},
    {"EditMaskBottom", "Mask Bottom:", 15},
    {"EditDrill", "Drill:", 18},
    {"EditPnP", "Pick && Place:", 20},
};

namespace {

// The limit counts UTF-8 bytes, not characters: 258 leaves room for 258 ASCII letters but only 129
// two-byte ones.
std::string Cut(const QString& text, int limit) {
    std::string bytes = text.toStdString();
    if (static_cast<int>(bytes.size()) > limit) bytes.resize(static_cast<size_t>(limit));
    return bytes;
}

}  // namespace

TTntFormGerberImportProfile::TTntFormGerberImportProfile(QWidget* owner, const Rs274dSettings* settings,
                                                         const ImportProfilePatterns* patterns)
    : QDialog(owner) {
    setObjectName("TntFormGerberImportProfile");
    setWindowTitle("Gerber Import Profiles");
    if (settings) settings_ = *settings;
    if (patterns) patterns_ = *patterns;

    auto* fields = new QFormLayout;
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName("EditName");
    fields->addRow("CAD Profile:", nameEdit_);
    for (size_t i = 0; i < patternEdits_.size(); ++i) {
        patternEdits_[i] = new QLineEdit(this);
        patternEdits_[i]->setObjectName(kPatternEdits[i].name);
        // The label has no buddy, so QLabel shows each "&" literally; the doubled one in "Pick &&
        // Place:" must be halved first.
        auto* label = new QLabel(QString(kPatternEdits[i].label).replace("&&", "&"), this);
        fields->addRow(label, patternEdits_[i]);
    }
    auto* rs274d = new QGroupBox("RS-274-D Settings", this);
    format_ = new Rs274dFormatBox(rs274d);
    (new QVBoxLayout(rs274d))->addWidget(format_);

    auto* profilesLabel = new QLabel("Profiles", this);
    profiles_ = new QListWidget(this);
    profiles_->setObjectName("ListBoxProfiles");
    // Only a click loads a profile. Rows selected from code, as ListProfiles and Delete do, leave
    // the edits alone.
    connect(profiles_, &QListWidget::itemClicked, this, [this] { ListBoxProfilesClick(); });
    auto button = [this](const char* name, const char* caption, void (TTntFormGerberImportProfile::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default otherwise, and Enter in one of the edits
        // would then press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("TntSpeedButtonSave", "Save", &TTntFormGerberImportProfile::TntSpeedButtonSaveClick));
    buttons->addWidget(
        button("TntSpeedButtonDelete", "Delete", &TTntFormGerberImportProfile::TntSpeedButtonDeleteClick));
    buttons->addStretch(1);
    buttons->addWidget(button("TntSpeedButtonClose", "Close", &TTntFormGerberImportProfile::TntSpeedButtonCloseClick));

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(rs274d);
    auto* right = new QVBoxLayout;
    right->addWidget(profilesLabel);
    right->addWidget(profiles_, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
    TranslateFormIfNeeded(this, false);

    ShowProfile();
    ListProfiles("");
}

std::string TTntFormGerberImportProfile::DataFolder() const {
    char folder[1040];
    if (!GetDataPath(folder, sizeof folder, "")) return {};
    return folder;
}

// Adds the slash only where the folder lacks it, so "/data" and "/data/" lead to the same file.
std::string TTntFormGerberImportProfile::ProfilePath(const std::string& name) const {
    std::string folder = DataFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + name + kImportProfileExtension;
}

void TTntFormGerberImportProfile::ShowProfile() {
    for (size_t i = 0; i < patternEdits_.size(); ++i) {
        patternEdits_[i]->setText(QString::fromStdString(patterns_[static_cast<size_t>(kPatternEdits[i].slot)]));
    }
    nameEdit_->setText(QString::fromStdString(name_));
    ShowSettings();
}

// Overwrites only the slots that have an edit; the others keep their patterns and are saved with
// the rest.
void TTntFormGerberImportProfile::TakeProfile() {
    name_ = Cut(nameEdit_->text(), kNameLimit);
    for (size_t i = 0; i < patternEdits_.size(); ++i) {
        patterns_[static_cast<size_t>(kPatternEdits[i].slot)] = Cut(patternEdits_[i]->text(), kNameLimit);
    }
    TakeSettings();
}

void TTntFormGerberImportProfile::ShowSettings() {
    format_->Update(settings_);
}

void TTntFormGerberImportProfile::TakeSettings() {
    settings_ = format_->Values(settings_);
}

void TTntFormGerberImportProfile::ListProfiles(const std::string& name) {
    profiles_->clear();
    std::vector<std::string> names = ListImportProfiles(DataFolder());
    for (const std::string& profile : names) {
        // Measured in bytes; a name at the edit's limit of 258 still gets listed.
        if (profile.size() >= 260) continue;
        profiles_->addItem(QString::fromStdString(profile));
        if (!name.empty() && profile == name) profiles_->setCurrentRow(profiles_->count() - 1);
    }
}

std::string TTntFormGerberImportProfile::SelectedProfilePath() const {
    const QListWidgetItem* item = profiles_->currentItem();
    // In a Qt list the current item need not be selected, so both are checked before a path is
    // given out for deletion.
    if (!item || !item->isSelected()) return {};
    return ProfilePath(item->text().toStdString());
}

void TTntFormGerberImportProfile::ListBoxProfilesClick() {
    const QListWidgetItem* item = profiles_->currentItem();
    if (!item) return;
    name_ = item->text().toStdString();
    // The read fills settings_ directly, so the list path is put aside and restored: loading a
    // profile never changes it.
    const std::string listPath = settings_.listPath;
    ImportProfilePatterns patterns{};
    // Reads into an empty local set, so a failed read leaves the previous patterns in place.
    if (ReadImportProfile(ProfilePath(name_), patterns, settings_)) patterns_ = patterns;
    settings_.listPath = listPath;
    ShowProfile();
}

void TTntFormGerberImportProfile::TntSpeedButtonSaveClick() {
    TakeProfile();
    // The name is made safe in place and therefore needs a writable, null-terminated copy. name_
    // keeps the text as typed; the file and the list selection use the safe form.
    std::vector<char> safe(name_.begin(), name_.end());
    safe.push_back('\0');
    MakeFileNameSafeTrimmed(safe.data());
    const std::string name = safe.data();
    if (name.empty()) {
        LoggedBeepDefault();
        return;
    }
    // savedName_ changes only after a successful write, while the list is rebuilt either way.
    if (WriteImportProfile(ProfilePath(name), patterns_, settings_)) savedName_ = name;
    ListProfiles(name);
}

void TTntFormGerberImportProfile::TntSpeedButtonDeleteClick() {
    const std::string path = SelectedProfilePath();
    if (path.empty()) return;
    const int row = profiles_->currentRow();
    Utf8DeleteFile(path.c_str());
    ListProfiles("");
    // Selects the row that moved up into the gap, or the new last one: deleting row 2 of 3 leaves
    // 2 rows, and min(2, 1) selects row 1.
    if (profiles_->count() > 0) profiles_->setCurrentRow(std::min(row, profiles_->count() - 1));
}
