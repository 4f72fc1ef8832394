#pragma once
// "Bitmap Import": a picture file turned into a one-bit BMP in the work
// folder (BitmapPicture.h), shown, and sized either by its physical size
// (display unit) or by its resolution (dpi), with the aspect ratio kept or
// not; the mode buttons choose a positive or negative Gerber layer or an
// engraving.  Typed values apply on Enter or 800 ms after the last key;
// until then "Import" is disabled.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/importers/BitmapImportSizes.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

class TFormBitmapImport : public QDialog {
public:
    // Prepares the picture at once; the result file's name goes to
    // `resultFile` on "Import", the sizes and mode to `result`.
    TFormBitmapImport(QWidget* owner, BitmapImportResult& result, std::string& resultFile, const std::string& source);

    void TntSpeedButtonImportClick();
    void TntSpeedButtonCancelClick();
    void Timer1Timer();
    // Applies the edit at once (Enter in its box).
    void ApplyEdit(BitmapEdit edit);
    // Every edit changed more than 800 ms ago; true when any was applied.
    bool ApplyPendingEdits(bool all);
    void ShowValues();
    bool Validate();

    bool Accepted() const { return accepted_; }
    // Why the picture was refused; empty when it was prepared.
    const std::string& PictureError() const { return pictureError_; }
    const BitmapImportSizes& Sizes() const { return sizes_; }
    const std::string& ResultFile() const { return resultPath_; }
    // The program clock the edits read (2-ms units); tests give their own.
    void SetClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }

    // The mode of the last import of the program's run (0 at the start).
    static int& RememberedMode();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void EditChanged(BitmapEdit edit);
    void FormResize();
    QLineEdit* Edit(BitmapEdit edit) const;
    int PressedMode() const;

    BitmapImportResult& result_;
    std::string& resultFile_;
    std::string sourcePath_, resultPath_, scratchPath_, pictureError_;
    BitmapImportSizes sizes_;
    QImage picture_;
    uint32_t changedAt_[4] = {0, 0, 0, 0};
    bool applying_ = false;
    bool accepted_ = false;
    std::function<uint32_t()> clock_;

    QLabel* Image1 = nullptr;
    QLabel* TntLabelError = nullptr;
    QLabel* TntLabelSize = nullptr;
    QLabel* TntLabelSizeX = nullptr;
    QLabel* TntLabelSizeY = nullptr;
    QToolButton* TntSpeedButtonPositive = nullptr;
    QToolButton* TntSpeedButtonNegative = nullptr;
    QToolButton* TntSpeedButtonEngraving = nullptr;
    QLineEdit* TntEditSizeX = nullptr;
    QLineEdit* TntEditSizeY = nullptr;
    QLineEdit* TntEditResX = nullptr;
    QLineEdit* TntEditResY = nullptr;
    QCheckBox* TntCheckBoxPreserveAspectRatio = nullptr;
    QToolButton* TntSpeedButtonImport = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QWidget* PanelControls = nullptr;
    QTimer* Timer1 = nullptr;
};

// Closes and destroys the dialog of the last import, if any.
void CloseBitmapImportDialog();
// The dialog for the source, modally; true when "Import" closed it.  The
// dialog object stays until the next call.  A refused picture's message
// comes back in `error`.
bool ShowBitmapImportDialog(QWidget* owner, const std::string& source, std::string& resultFile,
                            BitmapImportResult& result, std::string& error);
