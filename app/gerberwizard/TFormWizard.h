#pragma once
// "Gerbers Import": four pages run before the Gerber browser: the folder of
// the board's files (the browser's folder list without its history, status
// line and Back/Refresh), the CAD profile ("*.CGIC"), the solder-paste
// technology (only "Stencil") and one or two copper layers.  Finishing
// stores "CGIC", "OpenPath2" and "WizDualLayer" of the main settings and
// gives the start flags of the browser; closing it otherwise changes
// nothing and gives 0.

#include <QDialog>
#include <string>

class QListWidget;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TFileListWidget;

class TFormWizard : public QDialog {
public:
    static constexpr int kProfileRemembered = 1;  // a "CGIC" name is remembered
    static constexpr int kSingleLayer = 2;        // a one-layer design
    static constexpr int kPages = 4;

    explicit TFormWizard(QWidget* owner);

    int Page() const;  // 0 to 3
    int ResultFlags() const { return finished_ ? flags_ : 0; }

    void TntSpeedButtonNextClick();
    void TntSpeedButtonPrevClick();
    void UpdateButtons();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowPage(int page);
    void Finish();

    QStackedWidget* pages_ = nullptr;
    TFileListWidget* files_ = nullptr;
    QListWidget* profiles_ = nullptr;
    QRadioButton* stencil_ = nullptr;
    QRadioButton* dispenser_ = nullptr;
    QRadioButton* single_ = nullptr;
    QRadioButton* dual_ = nullptr;
    QToolButton* prev_ = nullptr;
    QToolButton* next_ = nullptr;
    std::string selectedFile_;
    bool closing_ = false;
    bool finished_ = false;
    int flags_ = 0;
};

// Runs the wizard modally; its flags when it was finished, else 0.
int ShowImportWizard(QWidget* owner);
