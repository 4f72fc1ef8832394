#pragma once
// TFormOutput ("G-Code Export"): confirms the export of the job's programs.
// It keeps the export folder, the name prefix, the extension, the G-code
// units, the extra offset of the exported programs and the machine
// profile in the main settings, and lists the job's tools (tool keys) with
// in-place editors over the selected row, whose tool numbers it repairs
// when it opens and checks on "Check tools".  The result is true only
// after "Export" with a usable folder.

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct GCodeExportRequest;

struct GCodeExportOptions {
    std::string projectPath;  // the current project file, may be empty
    bool uacMode = false;
    bool markingDrill = false;  // "SDE": the marking drill is listed
    // The main window's dialog for a tool kind ("Drill Tools Setup" ...);
    // true when it changed something.  May be empty.
    std::function<bool(QWidget* owner, int32_t key)> toolSetup;
    // Out: the extra offset of the exported programs (inches).
    double offsetXInch = 0, offsetYInch = 0;
    // The warning of copper the programs leave joined; empty for none.
    std::string joinedCopper;
};

// Runs the dialog between EnterModal and LeaveModal; its result flag.
bool ShowGCodeExportDialog(QWidget* owner, GCodeExportOptions& options);
// The main window's export hook (JobDialogs().gcodeExport): the dialog for
// the request, the extra offset handed back.
bool RunGCodeExportDialog(QWidget* owner, GCodeExportRequest& request);
// Opens a file or folder (UTF-8 path) with the desktop's opener.
bool OpenWithShell(const std::string& path);

class TFormOutput : public QDialog {
public:
    TFormOutput(QWidget* owner, GCodeExportOptions& options);
    ~TFormOutput() override;

    bool Result() const { return result_; }

    // Published handlers.
    void ButtonExportClick();
    void ButtonCancelClick();
    void ButtonCheckToolsClick();
    void ButtonBrowseClick();
    void ButtonToolSetupClick();
    void CheckBoxUseCurrentProjectNameClick();
    void EditPathChange();
    void ComboBoxProfileChange();
    void ListBoxProjectToolsClick();

    // The pending row's edits written back; the editors placed over the
    // selected row (hidden without one).
    void CommitToolRow(bool commit);
    void PlaceToolEditors(bool focus);
    void RefreshToolRows();
    const std::vector<int32_t>& Rows() const { return rows_; }
    QListWidget* ToolList() const { return tools_; }
    // A row was drawn: when the list scrolled, the editors follow.
    void RowDrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadEditors(int32_t key);
    void Finish();
    // The extra offset in the programs' units (the units box): shown, and
    // as typed, in inches.
    void ShowOffsets(double xInch, double yInch);
    std::pair<double, double> TypedOffsetsInch() const;

    GCodeExportOptions& options_;
    std::vector<int32_t> rows_;
    int32_t pendingKey_ = -1;
    bool firstShow_ = true;
    bool result_ = false;
    bool finished_ = false;
    int rememberedTop_ = -1;

    QLineEdit* path_;
    QLineEdit* name_;
    QCheckBox* useProjectName_;
    QComboBox* ext_;
    QCheckBox* openFolder_;
    QCheckBox* simulator_;
    QCheckBox* saveProfile_;
    QCheckBox* autoDepth_;
    QLineEdit* originX_;
    QLineEdit* originY_;
    QLabel* originXLabel_;
    QLabel* originYLabel_;
    bool offsetsMetric_ = false;  // the offsets shown in millimetres
    QComboBox* units_;
    QComboBox* profile_;
    QLabel* profileNotes_;  // "LabelProfileNotes": what the profile's loading replaced
    QListWidget* tools_;
    QComboBox* speed_;
    QComboBox* feed_;
    QComboBox* plunge_;
    QComboBox* toolId_;
    QComboBox* peck_;
    QComboBox* depth_;
    QPushButton* export_;
    QPushButton* toolSetup_;
};
