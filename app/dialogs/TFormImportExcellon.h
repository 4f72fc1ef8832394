#pragma once
// TFormImportExcellon ("Import Drill/Excellon file"): shows how a drill
// file reads (its text, the tool-description file's text, the number
// format, units and mirroring) and which tool makes each hole size, before
// the file becomes a drill layer.  "Auto detect" searches the number
// format against the other layers' extents; "OK" reads the file strictly
// under the shown format and, when that read ends properly, hands the
// reader to the caller (TakeReader).

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "app/importers/ExcellonFormatSearch.h"
#include "app/writers/DrillData.h"

class DrillRowGrid;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QToolButton;

class TFormImportExcellon : public QDialog {
public:
    TFormImportExcellon(QWidget* owner, bool automatic, const LayerExtents& extents, const TDrill* existing,
                        const std::string& toolPath, const std::string& drillPath);
    ~TFormImportExcellon() override;

    bool Result() const { return result_; }
    // The reader OK made; the dialog no longer owns it.
    std::unique_ptr<TDrill> TakeReader() { return std::move(reader_); }
    DrillRowGrid& Grid() { return *grid_; }
    const std::vector<DrillToolEntry>& Rows() const { return rows_; }

    // Published handlers.
    void TntSpeedButtonOKClick();
    void TntSpeedButtonAutoDetectClick();
    void TntSpeedButtonInfo2Click();
    void RunAutomaticImport();

    bool AutoDetectFormat();
    // Applies a candidate to the controls and the rows; the read's result.
    bool ApplyFormat(const ExcellonCandidate& candidate);
    void LoadPreview();
    // The rows into a reader's tool list; unitChange 0: now millimetres,
    // 1: now inches, -1: none.
    void PutToolRows(TDrill& reader, int unitChange);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RowsFromReader(const TDrill& reader);
    void ControlsFromReader(const TDrill& reader);
    void SetDigits(int integerDigits, int decimalDigits);
    int32_t ZeroModeShown() const;

    bool automatic_;
    LayerExtents extents_;
    const TDrill* existing_;
    std::string toolPath_, drillPath_;
    std::unique_ptr<TDrill> reader_;
    bool previewRead_ = false;
    bool result_ = false;
    bool autoRun_ = false;
    std::vector<DrillToolEntry> rows_;
    DrillRowGrid* grid_;
    QToolButton* ok_;
    QToolButton* autoDetect_;
    QToolButton* info_;
    QRadioButton* absolute_;
    QRadioButton* incremental_;
    QComboBox* integerDigits_;
    QComboBox* decimalDigits_;
    QRadioButton* leading_;
    QRadioButton* trailing_;
    QRadioButton* none_;
    QRadioButton* inch_;
    QRadioButton* metric_;
    QCheckBox* mirrorX_;
    QCheckBox* mirrorY_;
    QTabWidget* pages_;
    QPlainTextEdit* drillText_;
    QPlainTextEdit* infoText_;
};
