#pragma once
// The fiducial picker that the insert-fiducial dialogs and the panelization
// dialog share: a drop-down list of the fiducial aperture files of a folder
// (FiducialFiles.h) and a preview of the chosen one.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class TGerberView;

// The preview box: paints through the picker.
class FiducialPreviewBox : public QWidget {
public:
    explicit FiducialPreviewBox(QWidget* parent);
    std::function<void(QWidget*)> paint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class FiducialPicker {
public:
    // Makes the label, the list and the preview box as children of the form.
    FiducialPicker(QWidget* form, const char* caption, int previewSize);
    ~FiducialPicker();
    FiducialPicker(const FiducialPicker&) = delete;
    FiducialPicker& operator=(const FiducialPicker&) = delete;

    // Lists the folder's files (the folder is remembered); selects the entry
    // of the preselected file's base name (case ignored), else the first.
    // The number of directory entries examined.
    int FillFiducialList(const std::string& folder, const char* pattern, const std::string& preselected);
    // "<folder>/<list text>.MVF"; empty when nothing is chosen.
    std::string SelectedFiducialFile() const;
    // A new preview of the file; false (no preview, no chosen file) when it
    // is not a readable Gerber layer.
    bool LoadFiducialPreview(const std::string& path);
    void FreeFiducialPreview();
    // Loads the choice and repaints the box.
    void ComboBoxTargetsChange();
    void PaintBoxTargetViewPaint(QWidget* box);

    bool HasPreview() const { return preview_ != nullptr; }
    const std::string& ChosenFile() const { return chosen_; }
    const std::string& Folder() const { return folder_; }

    QLabel* TntLabelTargetName;
    QComboBox* ComboBoxTargets;
    FiducialPreviewBox* PaintBoxTargetView;

private:
    std::string folder_;
    std::string chosen_;
    std::unique_ptr<TGerberView> preview_;
};
