#pragma once
// "Missing Apertures ": the dialog the Gerber browser opens for a layer that
// selects D codes it never defines (an RS-274-D file).  One row per missing
// D code, in which the operator gives the aperture a type and its sizes,
// imports or exports them as an aperture list (".APT") and sets the number
// format ("Extra Settings").  Every change writes a new layer file in the
// work folder's "~Temp": the RS-274X header of the format and apertures
// followed by the unchanged layer file; the preview shows that file and the
// caller takes it (ResultPath) once the dialog is accepted.  A remembered
// list (Rs274dSettings::listPath) that fills a missing D code is applied
// right after the dialog opens, which then accepts itself.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/gerber/ApertureList.h"

class Gerber;
class QComboBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QWidget;
class TFormExtraSettings;
class TFormPaintView;
class TGerberView;

// The file choices, messages and the text viewer of the dialog; tests
// replace them.  An empty path is a cancelled choice.
struct MissingApertureDialogs {
    std::function<std::string(QWidget* owner, const char* title, const char* filter, const std::string& folder)>
        openFile;
    std::function<std::string(QWidget* owner, const char* filter, const std::string& folder)> saveFile;
    std::function<void(QWidget* owner, const std::string& text, const std::string& title)> showText;
    std::function<void(QWidget* owner, const std::string& text)> showError;
    // Runs the format dialog; true on OK.
    std::function<bool(TFormExtraSettings& dialog)> runExtraSettings;
};
MissingApertureDialogs& ApertureDialogs();
void ResetApertureDialogs();

class TFormMissingApertures : public QDialog {
public:
    // settings may be null; folder is where the default list lives (may be
    // empty).
    TFormMissingApertures(QWidget* owner, const std::string& folder, Rs274dSettings* settings,
                          const std::string& layerPath, const Gerber& layer);
    ~TFormMissingApertures() override;

    bool Accepted() const { return accepted_; }
    const std::string& ResultPath() const { return resultPath_; }
    const std::vector<ApertureListEntry>& Entries() const { return entries_; }
    const Rs274dSettings& CurrentFormat() const { return format_; }
    int SelectedRow() const { return lastSelected_; }
    TFormPaintView* Preview() const { return preview_; }
    // Status panel 3: the previewed layer's size.
    QString LayerSizeText() const;

    bool WriteRs274xFile();
    bool ImportApertureList(const std::string& path, bool showErrors);
    bool SaveApertureList(const std::string& path);
    void AutoImport();
    void AutoAccept();

    void ListBoxAperturesClick();
    void ComboBoxTypeChange(int index);
    void EditPChange(int k);
    // Enter in the type box or an editor.
    void CommitPendingChanges();
    void HeaderControlAperturesSectionResize();
    void SpeedButtonOKClick();
    void SpeedButtonCANCELClick();
    void SpeedButtonImportAperturesClick();
    void SpeedButtonExportAperturesClick();
    void SpeedButtonViewApertureFileClick();
    void SpeedButtonExtraSettingsClick();

    // The folder the open and save dialogs start in, kept for the program's
    // run.
    static std::string& DialogFolder();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class RowDelegate;
    void BuildControls();
    void ShowEntry();
    void PlaceEditors();
    void RepaintSelectedRow();
    void ShowLayerSize();
    // Shows the file in the preview in place of the layer shown; false
    // (nothing shown) when it cannot be loaded.
    bool LoadPreview(const std::string& path);
    void FormClose();
    ApertureListEntry* SelectedEntry();

    std::string layerPath_;
    std::string folder_;
    Rs274dSettings* callerSettings_ = nullptr;
    std::unique_ptr<Rs274dSettings> settings_;
    Rs274dSettings format_;
    std::vector<ApertureListEntry> entries_;
    std::string outputPath_;
    std::string resultPath_;
    bool accepted_ = false;
    bool closed_ = false;
    int changeCount_ = 0;
    int lastSelected_ = -2;
    bool showingEntry_ = false;

    QListWidget* list_ = nullptr;
    QHeaderView* header_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* editors_[4] = {};
    QSplitter* splitter_ = nullptr;
    QWidget* lowerPanel_ = nullptr;
    QLabel* statusPanels_[4] = {};
    TFormPaintView* preview_ = nullptr;
    std::unique_ptr<TGerberView> view_;
};
