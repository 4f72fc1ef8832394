// Mivra's start never waits on a bridge: a CADSTAR set-up that does not end
// (as one whose report window waits for a reader) holds the main window up
// only for the start-up bound; the window opens within 5 s and its balloon
// says that the set-up goes on in the background.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bridges/BridgeHub.h"
#include "app/bridges/CadstarConnection.h"
#include "app/core/qt/TXInfoTip.h"
#include "platform/Registry.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/mainwindow/ShownWindow.h"

namespace hub = torvane::bridge;
namespace fs = std::filesystem;

namespace bridge_start_up_test {

using mivra::platform::RegistryRoot;
using mivra::platform::RegistryText;
using mivra::platform::RegistryView;

// CADSTAR registered as the automation server with its desedit, and the
// set-up stand-in in Mivra's package, scripted by `script`.
void PrepareCadstar(mivra::test::PrivateProgram& program, const std::string& script) {
    const fs::path desedit = program.env.root() / "CADSTAR" / "Programs" / "desedit.exe";
    installer_fixtures::WriteFile(desedit, "");
    mivra::platform::RegistrySetValue(RegistryRoot::LocalMachine, "SOFTWARE\\Classes\\Cadstar.Application\\CLSID",
                                      RegistryView::Registry32, "", RegistryText(torvane::cadstar::kCadstarClassId));
    mivra::platform::RegistrySetValue(
        RegistryRoot::LocalMachine,
        std::string("SOFTWARE\\Classes\\CLSID\\") + torvane::cadstar::kCadstarClassId + "\\LocalServer32",
        RegistryView::Registry32, "", RegistryText(desedit.string()));
    installer_fixtures::CopyProgram(SETUP_STANDIN_PATH,
                                    program.folder / "Lonvexes" / "CADSTAR" / "install" / "CadstarExportSetup");
    const fs::path scriptFile = program.env.root() / "standin.script";
    installer_fixtures::WriteFile(scriptFile, script);
    program.env.SetVariable("MIVRA_STANDIN_SCRIPT", scriptFile.string());
    program.env.SetVariable("MIVRA_STANDIN_LOG", (program.env.root() / "standin.log").string());
    program.env.SetVariable("TMPDIR", program.env.root().string());
}

std::vector<std::string> Balloons() {
    std::vector<std::string> tips;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* tip = dynamic_cast<TXInfoTip*>(widget)) tips.push_back(tip->Text().toStdString());
    return tips;
}

TEST(BridgeStartUp, ASetupThatWaitsHoldsTheMainWindowUpOnlyForTheBound) {
    hub::ResetBridgeHubForTesting();
    for (int i = 0; i < hub::kBridgeCount; ++i)
        if (i != hub::CadstarBridge) hub::SetBridgeOperations(i, {});
    // The status says "not installed"; the install then waits 8 s.
    const std::string script = "HostStatus\t10\nHostInstall\t0\tsleep\t8000\n";
    const auto start = std::chrono::steady_clock::now();
    {
        mivra::test::ShownWindow w("", [&script](mivra::test::PrivateProgram& p) { PrepareCadstar(p, script); });
        const auto opened = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(opened).count(), 5000);
        const std::string runs = mivra::test::ReadFileBytes(w.program.env.root() / "standin.log");
        EXPECT_NE(runs.find("|-Action|HostInstall|-AllInstances|-Unattended|-Report|"), std::string::npos) << runs;
        EXPECT_EQ(hub::BridgeInstallState[hub::CadstarBridge], 0) << "not set up in this start";
        const std::vector<std::string> tips = Balloons();
        bool told = false;
        for (const std::string& tip : tips)
            told = told || tip.rfind(
                               "CADSTAR Lonvex: Set-up still running at Mivra's start; it finishes in the "
                               "background.",
                               0) == 0;
        EXPECT_TRUE(told) << (tips.empty() ? "no balloon" : tips.back());
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QString::fromStdString((fs::path(folder) / "bridge-start-up-bound.png").string()));
        }
    }
    hub::ResetBridgeHubForTesting();
}

}  // namespace bridge_start_up_test
