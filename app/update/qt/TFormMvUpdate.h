#pragma once
// The modal window "Check for updates": shows the installed version, runs
// one update check on a worker thread so that the window stays responsive,
// lets the operator cancel, then shows the latest version, the outcome and a
// link to the download page.  At most one check runs at a time; the window
// joins its worker before it goes away and never shows a result then.

#include <QDialog>
#include <memory>
#include <string>

#include "app/update/TMvUpdateChecker.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TMvUpdateThread;

class TFormMvUpdate : public QDialog {
public:
    explicit TFormMvUpdate(QWidget* owner);
    ~TFormMvUpdate() override;

    // Prepares a check; nothing changes while one runs.  The service's URL
    // and public key (hexadecimal) come from the settings.
    void SetRequest(bool hdVariant, bool x64, const std::string& serviceUrl, const std::string& publicKeyHex,
                    const std::string& installedVersion);
    // True when a worker was started.
    bool StartCheck();
    void CancelCheck();
    bool IsChecking() const { return runningThread_ != nullptr; }
    void SetBusy(bool busy);
    void ShowResult();

    void ButtonConnectClick();
    void ButtonCancelClick();
    void LabelDownloadLinkClick();
    // Closing cancels a running check and hides the window.
    void reject() override;

    const TMvUpdateChecker& Checker() const { return checker_; }
    TMvUpdateChecker& Checker() { return checker_; }

    QLabel* LabelTitle;
    QLabel* LabelInstalledCaption;
    QLabel* LabelInstalledVersion;
    QLabel* LabelLatestCaption;
    QLabel* LabelLatestVersion;
    QLabel* LabelStatusCaption;
    QLabel* LabelStatus;
    QLabel* LabelDownloadCaption;
    QLabel* LabelDownloadLink;
    QProgressBar* ProgressBarConnect;
    QPushButton* ButtonConnect;
    QPushButton* ButtonCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ThreadTerminated(TMvUpdateThread* thread);

    TMvUpdateChecker checker_;
    TMvUpdateThread* runningThread_ = nullptr;
    TMvUpdateThread* finishedThread_ = nullptr;
    std::string installedVersion_;
    std::string downloadLink_;
    bool versionValid_ = false;
};

// What the main window's command "Check for Mivra Updates ..." does before
// it shows the dialog modally: the request of this build (not HD; "x64" on
// a 64-bit build; "v" and the program's version text), the caption, the
// check started at once and the Connect button hidden.
void PrepareUpdateDialogForMainWindow(TFormMvUpdate& dialog, const std::string& serviceUrl,
                                      const std::string& publicKeyHex);
