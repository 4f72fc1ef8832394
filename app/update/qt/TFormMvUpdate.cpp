/*
 * Shows the update dialog and runs one check at a time on a worker thread. SetRequest fills the
 * checker, StartCheck creates and resumes the worker, and the worker's end event is queued back to
 * the dialog, where ThreadTerminated waits for the thread and ShowResult reads the checker. The
 * dialog and the worker share that checker, so the request is set before the start and the result
 * is read after the wait. A cancel merely asks the worker to stop; the dialog becomes idle again
 * when the end event arrives.
 */
#include "app/update/qt/TFormMvUpdate.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "app/core/ProductTexts.h"
#include "app/core/ProgramVersion.h"
#include "app/core/qt/DesktopOpen.h"
#include "app/update/qt/TMvUpdateThread.h"

namespace {

constexpr const char* kInvalidVersionText = "Invalid version format";

// The parent owns the label and deletes it, so callers keep a plain pointer. The object name makes
// the widget findable from outside.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int width = 120) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, y, width, 20);
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, int x) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(x, 168, 82, 25);
    return button;
}

// Failure and "no result yet" both fall to the default branch and show the checker's error text.
QString StatusText(const TMvUpdateChecker& checker) {
    switch (checker.Status()) {
        case kUpdateAvailable:
            return "Update available";
        case kUpdateUpToDate:
            return "Up to date";
        case kUpdateClientNewer:
            return "Installed version is newer";
        default:
            return QString::fromStdString(checker.ErrorText());
    }
}

}  // namespace

TFormMvUpdate::TFormMvUpdate(QWidget* owner) : QDialog(owner) {
    setObjectName("FormMvUpdate");
    setWindowTitle("Mivra Check for updates");
    setFixedSize(620, 240);
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);

    LabelTitle = NewLabel(this, "LabelTitle", "Check for updates", 20, 16, 400);
    QFont titleFont = font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    LabelTitle->setFont(titleFont);
    LabelTitle->setFixedHeight(26);
    LabelInstalledCaption = NewLabel(this, "LabelInstalledCaption", "Installed version:", 20, 58);
    LabelInstalledVersion = NewLabel(this, "LabelInstalledVersion", "-", 152, 58, 448);
    LabelLatestCaption = NewLabel(this, "LabelLatestCaption", "Latest version:", 20, 84);
    LabelLatestVersion = NewLabel(this, "LabelLatestVersion", "-", 152, 84, 448);
    QFont bold = font;
    bold.setBold(true);
    LabelLatestVersion->setFont(bold);
    LabelStatusCaption = NewLabel(this, "LabelStatusCaption", "Status:", 20, 110);
    LabelStatus = NewLabel(this, "LabelStatus", "Ready", 152, 110, 448);
    LabelDownloadCaption = NewLabel(this, "LabelDownloadCaption", "Download page:", 20, 136);
    LabelDownloadLink = NewLabel(this, "LabelDownloadLink", "", 152, 136, 448);
    // The address comes from the service's reply; as plain text, markup in it is displayed and not
    // interpreted.
    LabelDownloadLink->setTextFormat(Qt::PlainText);
    // QLabel has no clicked signal, so mouse releases are caught in eventFilter.
    LabelDownloadLink->installEventFilter(this);

    ProgressBarConnect = new QProgressBar(this);
    ProgressBarConnect->setObjectName("ProgressBarConnect");
    ProgressBarConnect->setGeometry(20, 172, 390, 17);
    ProgressBarConnect->setTextVisible(false);
    ProgressBarConnect->hide();
    ButtonConnect = NewButton(this, "ButtonConnect", "Connect", 424);
    ButtonCancel = NewButton(this, "ButtonCancel", "Cancel", 516);
    connect(ButtonConnect, &QPushButton::clicked, this, [this] { ButtonConnectClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // SetBusy(false) enables Connect, so the button has to be disabled after it; it stays so until
    // SetRequest accepts a version.
    SetBusy(false);
    ButtonConnect->setEnabled(false);
    LabelDownloadLink->setEnabled(false);
}

// The check is cancelled first so that a blocked transfer wakes and the wait for the worker is
// short. An end event still queued for this window is discarded by Qt, so a thread that has ended
// but was not yet handed over is deleted here too.
TFormMvUpdate::~TFormMvUpdate() {
    CancelCheck();
    if (runningThread_) {
        // The worker must not reach this window any more: its end event is
        // cleared before it is waited for.
        runningThread_->SetOnTerminate(nullptr);
        delete runningThread_;
        runningThread_ = nullptr;
    }
    delete finishedThread_;
}

void TFormMvUpdate::SetRequest(bool hdVariant, bool x64, const std::string& serviceUrl, const std::string& publicKeyHex,
                               const std::string& installedVersion) {
    // The worker reads the request from the same checker, so it must not change during a check.
    if (IsChecking()) return;
    int32_t major, minor, patch, build;
    versionValid_ = ParseInstalledVersion(installedVersion.c_str(), major, minor, patch, build);
    installedVersion_ = installedVersion;
    LabelInstalledVersion->setText(QString::fromStdString(installedVersion));
    LabelLatestVersion->setText("-");
    LabelDownloadLink->setText(QString());
    LabelDownloadLink->setEnabled(false);
    downloadLink_.clear();
    // A bad version leaves the checker's earlier request in place; versionValid_ keeps StartCheck
    // from sending it.
    if (!versionValid_) {
        LabelStatus->setText(kInvalidVersionText);
        ButtonConnect->setEnabled(false);
        return;
    }
    checker_.SetHdVariant(hdVariant);
    checker_.SetArchitectureX64(x64);
    checker_.SetVersion(major, minor, patch, build);
    checker_.SetDisplayVersion(installedVersion);
    checker_.SetServiceUrl(serviceUrl);
    checker_.SetPublicKeyHex(publicKeyHex);
    LabelStatus->setText("Ready");
    ButtonConnect->setEnabled(true);
}

// Returns true when a worker was started. False means an invalid version or a check still under
// way, which includes one that is being cancelled.
bool TFormMvUpdate::StartCheck() {
    if (!versionValid_) {
        LabelStatus->setText(kInvalidVersionText);
        return false;
    }
    if (IsChecking()) return false;
    delete finishedThread_;
    finishedThread_ = nullptr;
    // Cleared here, before the worker exists, so that a cancel from now on
    // is never lost.
    checker_.ClearCancel();
    runningThread_ = new TMvUpdateThread(&checker_);
    // The queued call moves the end event to the dialog's own thread, since widgets may be touched
    // only there. It also lets the worker's callback return before ThreadTerminated waits for that
    // worker.
    runningThread_->SetOnTerminate([this](TMvUpdateThread* thread) {
        QMetaObject::invokeMethod(
            this, [this, thread] { ThreadTerminated(thread); }, Qt::QueuedConnection);
    });
    // The busy state is shown before the worker is resumed, so even a check that ends at once is
    // reported after it.
    SetBusy(true);
    LabelStatus->setText("Checking...");
    runningThread_->Resume();
    return true;
}

// Does not wait: runningThread_ stays set until the end event is handled, and the final status
// text replaces "Cancelling..." then. Without a worker it does nothing, so reject and the
// destructor can call it freely.
void TFormMvUpdate::CancelCheck() {
    if (!runningThread_) return;
    runningThread_->Terminate();
    checker_.Cancel();
    LabelStatus->setText("Cancelling...");
}

void TFormMvUpdate::SetBusy(bool busy) {
    ButtonConnect->setEnabled(!busy);
    // Cancel stays enabled when idle because it then closes the dialog.
    ButtonCancel->setEnabled(true);
    ProgressBarConnect->setVisible(busy);
    // The 50 is a fixed mark for "working", not measured progress.
    ProgressBarConnect->setValue(busy ? 50 : 0);
}

void TFormMvUpdate::ThreadTerminated(TMvUpdateThread* thread) {
    if (thread == runningThread_) runningThread_ = nullptr;
    // The wait guarantees that Run has returned before ShowResult reads the checker. The test
    // keeps a repeated event for the same thread from deleting the object that is about to be
    // stored.
    if (thread != finishedThread_) {
        thread->WaitFor();
        delete finishedThread_;
        finishedThread_ = thread;
    }
    SetBusy(false);
    ShowResult();
}

void TFormMvUpdate::ShowResult() {
    LabelLatestVersion->setText(QString::fromStdString(checker_.LatestDisplayVersion()));
    downloadLink_ = checker_.DownloadPage();
    LabelDownloadLink->setText(QString::fromStdString(downloadLink_));
    // Any non-empty address is shown enabled, even one that cannot be opened.
    LabelDownloadLink->setEnabled(!downloadLink_.empty());
    // Only an address the desktop may open looks and acts as a link.
    const bool openable = IsOpenableDownloadPage(downloadLink_);
    LabelDownloadLink->setStyleSheet(openable ? "color: blue; text-decoration: underline;" : "");
    LabelDownloadLink->setCursor(openable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    LabelStatus->setText(StatusText(checker_));
}

void TFormMvUpdate::ButtonConnectClick() {
    StartCheck();
}

// During a check the button stops it and leaves the dialog open to show the outcome; otherwise it
// closes the dialog.
void TFormMvUpdate::ButtonCancelClick() {
    if (IsChecking())
        CancelCheck();
    else
        reject();
}

void TFormMvUpdate::LabelDownloadLinkClick() {
    if (!IsOpenableDownloadPage(downloadLink_)) return;
    // After the scheme test the address must also parse strictly, so Qt does not quietly repair a
    // malformed one. The text itself, not the parsed form, is handed on.
    const QUrl url(QString::fromStdString(downloadLink_), QUrl::StrictMode);
    if (url.isValid()) OpenDocument(downloadLink_.c_str());
}

// Escape and the window's close button arrive here as well, so closing the dialog by those ways
// cancels a running check.
void TFormMvUpdate::reject() {
    CancelCheck();
    QDialog::reject();
}

bool TFormMvUpdate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LabelDownloadLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        LabelDownloadLinkClick();
        // Returning true ends the handling of this release; other events go on to the base class.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Sets the request and starts the check at once, without a click. SetRequest has to come first
// because StartCheck refuses to run without a valid version.
void PrepareUpdateDialogForMainWindow(TFormMvUpdate& dialog, const std::string& serviceUrl,
                                      const std::string& publicKeyHex) {
    // Taken from the pointer size of this build, not from the machine it runs on.
    constexpr bool kX64 = sizeof(void*) == 8;
    dialog.SetRequest(false, kX64, serviceUrl, publicKeyHex, std::string("v") + FileVersionTextOrDefault());
    dialog.setWindowTitle(QString::asprintf("%s Check for updates", GetProductEditionName()));
    dialog.StartCheck();
    // Later SetBusy calls change whether Connect is enabled, not whether it is visible, so it
    // stays hidden after the check.
    dialog.ButtonConnect->hide();
}
