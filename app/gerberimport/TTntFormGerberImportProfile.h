#pragma once
// "Gerber Import Profiles": edits, saves and deletes the import profiles
// ("*.CGIC" in the data folder): a CAD name, the file-name patterns of the
// roles and the RS-274-D number format.  The browser's "Setup" opens it with
// the patterns of its current assignment, so that an assignment made by
// hand can be saved under a CAD name.

#include <QDialog>
#include <array>
#include <string>

#include "app/gerber/ApertureList.h"
#include "app/gerberbrowser/ImportProfiles.h"

class QLineEdit;
class QListWidget;
class Rs274dFormatBox;

class TTntFormGerberImportProfile : public QDialog {
public:
    static constexpr int kNameLimit = 258;

    // Without settings the browser's defaults, without patterns all empty.
    TTntFormGerberImportProfile(QWidget* owner, const Rs274dSettings* settings, const ImportProfilePatterns* patterns);

    void ShowProfile();
    void TakeProfile();
    void ShowSettings();
    void TakeSettings();
    // Fills the list with the profiles of the data folder, selecting name.
    void ListProfiles(const std::string& name);
    // The file of the selected profile, or "".
    std::string SelectedProfilePath() const;

    void ListBoxProfilesClick();
    void TntSpeedButtonSaveClick();
    void TntSpeedButtonDeleteClick();
    void TntSpeedButtonCloseClick() { close(); }

    const std::string& ProfileName() const { return name_; }
    // The name the last Save wrote, or "".
    const std::string& SavedName() const { return savedName_; }
    const Rs274dSettings& Settings() const { return settings_; }

private:
    struct PatternEdit {
        const char* name;
        const char* label;
        int slot;
    };
    static const PatternEdit kPatternEdits[];

    std::string DataFolder() const;
    std::string ProfilePath(const std::string& name) const;

    std::string name_;
    std::string savedName_;
    ImportProfilePatterns patterns_{};
    Rs274dSettings settings_;

    QLineEdit* nameEdit_ = nullptr;
    std::array<QLineEdit*, 15> patternEdits_{};
    Rs274dFormatBox* format_ = nullptr;
    QListWidget* profiles_ = nullptr;
};
