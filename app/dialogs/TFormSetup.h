#pragma once
// The settings dialog "Setup": a page list on the left selects one of five
// pages (display, G-code, operation profiles, machine, system information).
// Everything is read into the controls when the dialog is made and applied
// when it closes; there is no OK or Cancel.  A field whose text was not
// edited keeps the value in force, so opening and closing changes nothing.
// Settings are the main settings it is given (the program's by default), the
// G-code format and machine profile of the writers, the templates and
// colour profiles of the data folder.  At most one exists (FormSetup).

#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "app/core/ColorMap.h"

struct MainSettings;
class ColorBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

// The reader and writer of machine profile files (a profile's values from
// and into an INI file); without them the profile box neither loads nor
// writes files.  `saveAs` takes the name the user typed, makes it a profile
// file name of the data folder and, once written, the profile in force.
struct MachineProfileFiles {
    bool (*load)(const char* path) = nullptr;
    bool (*saveAs)(const std::string& typedName) = nullptr;
};
void SetMachineProfileFiles(MachineProfileFiles files);
// Installs the writers' profile reader and writer.
void InstallWriterProfileFiles();

class TFormSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetup(QWidget* owner);
    TFormSetup(QWidget* owner, MainSettings& settings);
    ~TFormSetup() override;

    // --- Results the main window reads after the dialog closed ---
    struct MachineSize {
        double xIn, yIn, zIn, resolutionDpi;
    };
    int ColorChangeCount() const { return colorChangeCount_; }
    bool MachineChanged() const { return machineChanged_; }
    MachineSize MachineSizeResult() const { return machineSize_; }
    // The operation values the close could not take as they were entered,
    // one text each naming what was typed and what replaced it ("Drill peck
    // step 0.0000 in is outside 0.0010 to 0.5000 in: 0.0010 in used",
    // "Route rapid height abc is no number: 0.1500 in used"), and those in
    // force that a smaller Z travel no longer holds; the close shows them in
    // a warning box ("SetupValuesCorrected") that does not wait for an
    // answer.
    const std::vector<std::string>& CorrectedValues() const { return correctedValues_; }

    // Runs a set-up command; interactive shows the answer in a message box
    // owned by `owner`.  Without the flag: whether the value is now defined.
    bool ExecuteSetupCommand(const std::string& text, QWidget* owner, bool interactive);

    // A template file into a memo (emptied, false, when unreadable), and a
    // memo back into its file (false when no file was written).
    static bool LoadTemplate(const char* name, QPlainTextEdit* memo);
    static bool SaveTemplate(const char* name, QPlainTextEdit* memo);

    void ShowToolChangeCommands();
    void ShowOperationSettings();

    // Closing applies the dialog exactly once, whichever way it closes.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyOnce();
    void PreparePages();
    QWidget* BuildDisplayPage();
    QWidget* BuildGCodePage();
    QWidget* BuildOperationPage();
    QWidget* BuildMachinePage();
    QWidget* BuildSystemInfoPage();
    void FillScreenList();
    void FillColorProfiles();
    void ShowColorMap();
    void ReadColorMap();
    void FillMachineProfiles();
    void FillOperationChoices();
    void FillPeckDrillModes();
    void LoadVisiblePages();
    void StoreVisiblePages();
    void ReadMachineSize();
    void ReadOperationSettings();
    void ShowCorrectedValues();
    std::vector<std::string> correctedValues_;
    void SaveMachineProfile();
    void CopyRapidHeight();
    void PeckBoxClicked(int operation);
    void FormClose();
    void ShowSystemInfo();

    // Texts as shown when the dialog was filled; a field whose text still
    // equals it keeps the value in force.
    void Remember(QWidget* field);
    bool Edited(const QWidget* field) const;

    MainSettings& settings_;
    bool filling_ = true;
    bool closing_ = false;
    bool closed_ = false;
    int colorChangeCount_ = 0;
    int controllerChangeCount_ = 0;
    bool captionsPending_ = true;
    MachineSize machineSize_{};
    bool machineChanged_ = false;
    std::map<const QWidget*, QString> shownTexts_;
    QString resolutionText_;  // the controller page's resolution box

    // Page list and pages.
    QListWidget* TntListBoxSetup;
    QStackedWidget* PageControl;

    // Display page.
    QLineEdit* EditScreenDPI;
    QComboBox* ComboBoxScreenDPI;
    QComboBox* ComboBoxSkin;
    ColorBox* colorBoxes_[kColorMapSize];
    QLabel* colorLabels_[kColorMapSize];
    QComboBox* ComboBoxColorProfiles;
    QToolButton* TntSpeedButtonDefColors;

    // G-code page.
    QCheckBox* TntCheckBoxN_VRKE;
    QLabel* TntLabelStepN_VRKE;
    QSpinBox* EditStepN_VRKE;
    QCheckBox* TntCheckBoxModalF_VRKE;
    QCheckBox* TntCheckBoxModalG_VRKE;
    QCheckBox* TntCheckBoxModalX_VRKE;
    QCheckBox* TntCheckBoxModalY_VRKE;
    QCheckBox* TntCheckBoxModalZ_VRKE;
    QCheckBox* TntCheckBoxShowRunTime_VRKE;
    QComboBox* TntComboBoxGCodeUnits_VRKE;
    QRadioButton* TntRadioButtonArcR_VRKE;
    QRadioButton* TntRadioButtonArcIJ_VRKE;
    QGroupBox* originGroup_;
    QLabel* originLabelX_;
    QLabel* originLabelY_;
    QLineEdit* EditOriginX_VRKE;
    QLineEdit* EditOriginY_VRKE;
    QRadioButton* TntRadioButtonStandardM06_VRKE;
    QRadioButton* TntRadioButtonGRBLManualPause_VRKE;
    QLabel* TntLabelToolChangeCommands;
    QCheckBox* TntCheckBox9;

    // Operation page: per operation (0 route, 1 drill, 2 cut, 3 rub-out,
    // 4 stencil) its boxes; the drill has no feed box.
    struct OperationBoxes {
        QGroupBox* group = nullptr;
        QComboBox* depth = nullptr;
        QComboBox* rapidHeight = nullptr;
        QComboBox* spindle = nullptr;
        QComboBox* feed = nullptr;
        QComboBox* plunge = nullptr;
        QComboBox* penetration = nullptr;
        QCheckBox* peck = nullptr;
        QLabel* peckStepLabel = nullptr;
        QComboBox* peckStep = nullptr;
        QLabel* labels[6] = {};
    };
    OperationBoxes operations_[5];
    QComboBox* ComboBoxConfigProfiles;
    QToolButton* TntSpeedButtonDefaultConfig;
    QComboBox* ComboBoxRapidHeight;
    QLabel* profileNotes_ = nullptr;  // "LabelProfileNotes": what the profile's loading replaced
    QLabel* rapidHeightLabel_;
    QComboBox* ComboBoxDrillLayer;
    QLabel* peckDrillModeLabel_;
    QComboBox* ComboBoxPeckDrillMode;
    QLabel* dwellLabel_;
    QComboBox* ComboBoxDrillDWELL;
    QComboBox* ComboBoxStencilThickness;
    QLabel* thicknessLabel_;

    // Machine page.
    QCheckBox* TntCheckBoxDepthLimiter_VRKE;
    QCheckBox* TntCheckBoxPowerOptionDisableSleep_VRKE;
    QCheckBox* TntCheckBoxPowerOptionDisableRestart_VRKE;
    QCheckBox* TntCheckBoxPowerOptionDisplayAlwaysOn_VRKE;
    QCheckBox* TntCheckBoxPowerOptionScreensaverAlwaysOff_VRKE;
    QPlainTextEdit* MemoHeaderG_VRKE;
    QPlainTextEdit* MemoFooterG_VRKE;
    QToolButton* TntSpeedButtonDefaultHeaderG_VRKE;
    QToolButton* TntSpeedButtonDefaultFooterG_VRKE;
    QComboBox* TntComboBoxSizeX_VRKE;
    QComboBox* TntComboBoxSizeY_VRKE;
    QComboBox* TntComboBoxSizeZ_VRKE;
    QLabel* sizeLabels_[3];

    // System information page.
    QLabel* LabelVersion;
    QLabel* LabelRelease;
    QComboBox* ComboBoxMaxThreads;
    QLineEdit* EditSysCommand;
    QPlainTextEdit* MemoSysInfo;
};

// The open settings dialog, or null.
extern TFormSetup* FormSetup;

// The acceleration box of the controller settings: the acceleration divided
// by the divider as "%i (%.2fg)" (g from the resolution, steps per inch), or
// "%i" when the resolution lies outside 500..100,000.
std::string ShowAcceleration(int acceleration, int accScale, double resolutionDpi);
// A plain number (times the divider) or a value with "g" from 0 to 2; false
// when the text is neither.
bool ParseAcceleration(const std::string& text, int accScale, double resolutionDpi, int* acceleration);
