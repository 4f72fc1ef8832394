// The update dialog offscreen against the stand-in service, opened as the
// main window opens it and driven as a person would: waiting, cancelling,
// closing, a second start, bad version texts, the download link.  With
// MIVRA_SCREENSHOT_DIR set, the window after an "Update available" reply is
// kept as a picture.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/qt/DesktopOpen.h"
#include "app/update/TMvUpdateChecker.h"
#include "app/update/qt/TFormMvUpdate.h"
#include "app/update/qt/TMvUpdateThread.h"
#include "tests/support/TestEnvironment.h"
#include "tests/update/LoopbackUpdateService.h"

namespace {

using mivra::test::LoopbackUpdateService;
using mivra::test::ServiceReply;
using mivra::test::ServiceRequest;
using Clock = std::chrono::steady_clock;

std::string DialogPayload(const std::string& nonce, const std::string& status, const std::string& page) {
    std::string payload = "{\"protocol\":\"MVUPD1\",\"request_nonce\":\"" + nonce +
                          "\",\"product\":\"MIVRA_VRKE\",\"architecture\":\"x64\",\"update_status\":\"" + status +
                          "\",\"latest_version\":{\"major\":4,\"minor\":3,\"patch\":0,\"build\":17},"
                          "\"latest_display_version\":\"v4.3.0.17\"";
    if (!page.empty()) payload += ",\"download_page\":\"" + page + "\"";
    return payload + "}";
}

class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetVariable("no_proxy", "*");
        std::string error;
        ASSERT_TRUE(service_.Start(error)) << error;
        SetUpdateCaFileForTesting(mivra::test::TestCaFile());
        SetDesktopOpenerForTesting([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
        Answer("UP_TO_DATE", "https://mivra.example/download");
    }
    void TearDown() override {
        SetUpdateCaFileForTesting("");
        SetDesktopOpenerForTesting(nullptr);
    }

    void Answer(const std::string& status, const std::string& page, int delayMs = 0) {
        service_.SetHandler([=](const ServiceRequest& request) {
            return ServiceReply{
                200, mivra::test::SignedEnvelope(DialogPayload(mivra::test::RequestNonce(request.body), status, page)),
                delayMs, ""};
        });
    }

    // Runs events until the dialog's check has ended (at most 5 s).
    static bool WaitForEnd(TFormMvUpdate& dialog) {
        return QTest::qWaitFor([&] { return !dialog.IsChecking(); }, 5000);
    }

    void WaitForRequest() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service_.Requests().empty(); }, 5000));
    }

    std::unique_ptr<TFormMvUpdate> OpenAsMainWindow() {
        auto dialog = std::make_unique<TFormMvUpdate>(nullptr);
        PrepareUpdateDialogForMainWindow(*dialog, service_.Url(), mivra::test::TestPublicKeyHex());
        dialog->show();
        return dialog;
    }

    mivra::test::TestEnvironment env_;
    LoopbackUpdateService service_{true};
    std::vector<std::string> opened_;
};

TEST_F(UpdateDialog, OpenedAsTheMainWindowDoesChecksAtOnce) {
    auto dialog = OpenAsMainWindow();
    EXPECT_EQ(dialog->windowTitle(), "Mivra VRKE Check for updates");
    EXPECT_FALSE(dialog->ButtonConnect->isVisible());
    EXPECT_EQ(dialog->LabelStatus->text(), "Checking...");
    EXPECT_TRUE(dialog->ProgressBarConnect->isVisible());
    EXPECT_EQ(dialog->ProgressBarConnect->value(), 50);
    EXPECT_EQ(dialog->LabelLatestVersion->text(), "-");
    ASSERT_TRUE(WaitForEnd(*dialog));
    EXPECT_EQ(dialog->LabelStatus->text(), "Up to date");
    EXPECT_EQ(dialog->LabelLatestVersion->text(), "v4.3.0.17");
    EXPECT_EQ(dialog->LabelDownloadLink->text(), "https://mivra.example/download");
    EXPECT_TRUE(dialog->LabelDownloadLink->isEnabled());
    EXPECT_FALSE(dialog->ProgressBarConnect->isVisible());
    // The request carries this build's version text and architecture.
    ASSERT_EQ(service_.Requests().size(), 1u);
    const std::string body = service_.Requests()[0].body;
    EXPECT_NE(body.find("\"architecture\":\"x64\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"display_version\":\"v"), std::string::npos) << body;
    // The link opens through the desktop's handler.
    QTest::mouseClick(dialog->LabelDownloadLink, Qt::LeftButton);
    EXPECT_EQ(opened_, std::vector<std::string>{"https://mivra.example/download"});
    // Idle, Cancel closes the window.
    dialog->ButtonCancel->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(UpdateDialog, CancelShowsCancellingThenTheCancelText) {
    Answer("UP_TO_DATE", "https://mivra.example/download", 5000);
    auto dialog = OpenAsMainWindow();
    WaitForRequest();
    const auto pressed = Clock::now();
    dialog->ButtonCancel->click();
    EXPECT_EQ(dialog->LabelStatus->text(), "Cancelling...");
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(WaitForEnd(*dialog));
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(2));
    EXPECT_EQ(dialog->LabelStatus->text(), "update check cancelled");
    EXPECT_EQ(dialog->LabelLatestVersion->text(), "");  // not "-" after a failure
    EXPECT_FALSE(dialog->LabelDownloadLink->isEnabled());
    // The next check starts afresh.
    service_.Stop();
    std::string error;
    LoopbackUpdateService next(true);
    ASSERT_TRUE(next.Start(error)) << error;
    next.SetHandler([](const ServiceRequest& request) {
        return ServiceReply{
            200, mivra::test::SignedEnvelope(DialogPayload(mivra::test::RequestNonce(request.body), "UP_TO_DATE", "")),
            0, ""};
    });
    dialog->SetRequest(false, true, next.Url(), mivra::test::TestPublicKeyHex(), "v4.2.1.0.VRKE");
    ASSERT_TRUE(dialog->StartCheck());
    ASSERT_TRUE(WaitForEnd(*dialog));
    EXPECT_EQ(dialog->LabelStatus->text(), "Up to date");
}

TEST_F(UpdateDialog, ClosingDuringACheckCancelsIt) {
    Answer("UP_TO_DATE", "", 5000);
    auto dialog = OpenAsMainWindow();
    WaitForRequest();
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(WaitForEnd(*dialog));
    EXPECT_EQ(dialog->Checker().ErrorText(), "update check cancelled");
}

TEST_F(UpdateDialog, DestroyedDuringACheckJoinsTheWorker) {
    Answer("UP_TO_DATE", "", 5000);
    auto dialog = OpenAsMainWindow();
    WaitForRequest();
    const auto start = Clock::now();
    dialog.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    QTest::qWait(50);  // no queued end event may reach the destroyed window
}

TEST_F(UpdateDialog, AWorkerStoppedBeforeItBeganShowsTheCancelNotTheLastResult) {
    TFormMvUpdate dialog(nullptr);
    dialog.SetRequest(false, true, service_.Url(), mivra::test::TestPublicKeyHex(), "v4.2.1.0.VRKE");
    ASSERT_TRUE(dialog.StartCheck());
    ASSERT_TRUE(WaitForEnd(dialog));
    ASSERT_EQ(dialog.Checker().Status(), kUpdateUpToDate);
    TMvUpdateThread worker(&dialog.Checker());
    worker.Terminate();
    worker.Resume();
    worker.WaitFor();
    EXPECT_EQ(dialog.Checker().Status(), kUpdateFailed);
    EXPECT_EQ(dialog.Checker().ErrorText(), "update check cancelled");
    EXPECT_EQ(dialog.Checker().LatestDisplayVersion(), "");
    EXPECT_EQ(service_.Requests().size(), 1u);
}

TEST_F(UpdateDialog, BadVersionTextsDisableConnect) {
    for (const char* version : {"v1.2.3", "1.2.3.4", "v1.-2.3.4", ""}) {
        SCOPED_TRACE(version);
        TFormMvUpdate dialog(nullptr);
        dialog.SetRequest(false, true, service_.Url(), mivra::test::TestPublicKeyHex(), version);
        EXPECT_EQ(dialog.LabelStatus->text(), "Invalid version format");
        EXPECT_FALSE(dialog.ButtonConnect->isEnabled());
        EXPECT_FALSE(dialog.StartCheck());
        EXPECT_FALSE(dialog.IsChecking());
        EXPECT_EQ(dialog.LabelInstalledVersion->text(), version);
    }
    TFormMvUpdate dialog(nullptr);
    EXPECT_FALSE(dialog.ButtonConnect->isEnabled());  // not prepared
    EXPECT_EQ(dialog.LabelStatus->text(), "Ready");
    dialog.SetRequest(false, true, service_.Url(), mivra::test::TestPublicKeyHex(), "v1.2.3.4.VRKE");
    EXPECT_EQ(dialog.LabelStatus->text(), "Ready");
    EXPECT_TRUE(dialog.ButtonConnect->isEnabled());
    EXPECT_TRUE(service_.Requests().empty());
    dialog.ButtonConnect->click();
    EXPECT_TRUE(dialog.IsChecking());
    EXPECT_FALSE(dialog.ButtonConnect->isEnabled());
    ASSERT_TRUE(WaitForEnd(dialog));
    EXPECT_TRUE(dialog.ButtonConnect->isEnabled());
    ASSERT_EQ(service_.Requests().size(), 1u);
    EXPECT_NE(service_.Requests()[0].body.find("\"version\":{\"major\":1,\"minor\":2,\"patch\":3,\"build\":4},"
                                               "\"display_version\":\"v1.2.3.4.VRKE\""),
              std::string::npos);
}

TEST_F(UpdateDialog, ASecondStartStartsNothing) {
    Answer("CLIENT_NEWER", "", 300);
    TFormMvUpdate dialog(nullptr);
    dialog.SetRequest(false, true, service_.Url(), mivra::test::TestPublicKeyHex(), "v4.2.1.0.VRKE");
    EXPECT_TRUE(dialog.StartCheck());
    EXPECT_FALSE(dialog.StartCheck());
    dialog.SetRequest(false, true, "https://other.example/", "", "v9.9.9.9");  // ignored while checking
    EXPECT_EQ(dialog.LabelInstalledVersion->text(), "v4.2.1.0.VRKE");
    ASSERT_TRUE(WaitForEnd(dialog));
    EXPECT_EQ(dialog.LabelStatus->text(), "Installed version is newer");
    EXPECT_EQ(service_.Requests().size(), 1u);
    // A new check after the first has ended.
    EXPECT_TRUE(dialog.StartCheck());
    ASSERT_TRUE(WaitForEnd(dialog));
    EXPECT_EQ(service_.Requests().size(), 2u);
}

TEST_F(UpdateDialog, LinkOpensOnlyWebAddresses) {
    const std::pair<std::string, bool> pages[] = {
        {"", false}, {"file:///etc/passwd", false}, {"/usr/bin/xterm", false}, {"http://mivra.example/d", true}};
    for (const auto& [page, opens] : pages) {
        SCOPED_TRACE(page);
        Answer("UPDATE_AVAILABLE", page);
        opened_.clear();
        TFormMvUpdate dialog(nullptr);
        dialog.SetRequest(false, true, service_.Url(), mivra::test::TestPublicKeyHex(), "v4.2.1.0.VRKE");
        dialog.show();
        ASSERT_TRUE(dialog.StartCheck());
        ASSERT_TRUE(WaitForEnd(dialog));
        EXPECT_EQ(dialog.LabelStatus->text(), "Update available");
        EXPECT_EQ(dialog.LabelDownloadLink->text().toStdString(), page);
        EXPECT_EQ(dialog.LabelDownloadLink->isEnabled(), !page.empty());
        QTest::mouseClick(dialog.LabelDownloadLink, Qt::LeftButton);
        dialog.LabelDownloadLinkClick();
        EXPECT_EQ(opened_.size(), opens ? 2u : 0u);
    }
}

TEST_F(UpdateDialog, UnconfiguredServiceSendsNothing) {
    TFormMvUpdate dialog(nullptr);
    PrepareUpdateDialogForMainWindow(dialog, "", "");
    ASSERT_TRUE(WaitForEnd(dialog));
    EXPECT_EQ(dialog.LabelStatus->text(), "update service not configured");
    EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(UpdateDialog, UpdateAvailableScreenshot) {
    Answer("UPDATE_AVAILABLE", "https://mivra.example/download/mivra-4.3.0.17");
    auto dialog = OpenAsMainWindow();
    ASSERT_TRUE(WaitForEnd(*dialog));
    EXPECT_EQ(dialog->LabelStatus->text(), "Update available");
    QTest::qWait(50);
    const QImage picture = dialog->grab().toImage();
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(620, 240));
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) picture.save(QDir(QString::fromLocal8Bit(folder)).filePath("update_available.png"));
}

}  // namespace
