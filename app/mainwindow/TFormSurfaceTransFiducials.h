#pragma once
// The window "Fiducials for 2D Fiducial Transformation": the pairs of the
// process-wide fiducial correction in a grid, the deformation they describe,
// ".MVFT" files read and written, and "Execute Transform", which asks the
// main window to apply the correction to the job.  Modeless; closing hides
// it while it holds pairs and frees it otherwise (or after Execute).

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QTableWidget;
class QToolButton;
class QWidget;

class TFormSurfaceTransFiducials : public QDialog {
    Q_OBJECT

public:
    explicit TFormSurfaceTransFiducials(QWidget* owner);
    ~TFormSurfaceTransFiducials() override;

    // Refills grid, label, drawing and buttons; false without a correction.
    bool RefreshGrid(bool selectLast);
    void UpdateButtons();

    void TntSpeedButtonDeleteClick();
    void TntSpeedButtonClearClick();
    void TntSpeedButtonOpenClick();
    void TntSpeedButtonSaveClick();
    void TntSpeedButtonExecuteClick();

    QWidget* PanelMainTop;
    QWidget* PanelDraw;
    QWidget* PaintBoxTransformation;
    QLabel* LabelInfo;
    QTableWidget* StringGridFiducials;
    QToolButton* TntSpeedButtonDelete;
    QToolButton* TntSpeedButtonClear;
    QToolButton* TntSpeedButtonOpen;
    QToolButton* TntSpeedButtonSave;
    QToolButton* TntSpeedButtonExecute;
    QMenu* TntPopupMenuGrid;

    // The selected grid row (0 is the header row).
    int SelectedRow() const;
    void SelectRow(int row);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void WriteHeaders();
    void UpdateTopPanel();
    bool closeForGood_ = false;
};

// The file and message choices of the window; tests replace them.
struct FiducialWindowHooks {
    // The chosen ".MVFT" file (UTF-8), empty when cancelled.
    std::function<std::string(QWidget* owner, const std::string& folder, bool save)> chooseFile;
    std::function<void(QWidget* owner, const std::string& text, const std::string& title)> showError;
};
FiducialWindowHooks& FiducialWindowDialogs();

// Makes the correction when there is none and shows the one window (made
// when there is none); false when either cannot be made.
bool ShowFiducialTransformWindow(QWidget* owner);
// When the window exists: the grid refilled, its last row selected.
void RefreshFiducialTransformWindow();
// The window, or null.
TFormSurfaceTransFiducials* FiducialTransformWindow();
// The folder the file choices start in.
const std::string& FiducialTransformFolder();
