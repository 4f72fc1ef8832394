#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exporters/easyeda/ReceiverServer.h"
#include "platform/Mailslot.h"
#include "tests/easyedaexport/ReceiverTestServices.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/CommandRun.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace receiverprogram_test {

namespace fs = std::filesystem;

const std::string kProgram = MIVRA_BINARY_DIR "/exporters/easyeda/EasyEdaOdbExport";

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ReceiverProgram, InstallsStartsServesAndStops) {
    if (mivra::test::RunCommand("command -v curl >/dev/null && echo yes").output != "yes\n") {
        GTEST_SKIP() << "curl is not installed";
    }
    mivra::test::TestEnvironment environment;
    const int port = easyedaexport_test::FreeLoopbackPort();
    environment.SetVariable("MIVRA_TEST_EASYEDA_PORT", std::to_string(port));
    environment.SetVariable("DISPLAY", "");  // no desktop: the clipboard is unavailable
    const fs::path dataFolder = environment.dataHome() / "EasyEdaOdbExport";
    const fs::path installed = dataFolder / "EasyEdaOdbExport";
    const fs::path autostart = environment.root() / "config" / "autostart" / "EasyEdaOdbExport.desktop";

    EXPECT_EQ(mivra::test::RunCommand("'" + kProgram + "' --stop").exitCode, 0) << "nothing to stop";
    EXPECT_EQ(mivra::test::RunCommand("'" + kProgram + "' --install --quiet 2>&1").exitCode, 0);
    EXPECT_EQ(mivra::test::ReadFileBytes(installed), mivra::test::ReadFileBytes(kProgram));
    EXPECT_EQ(mivra::test::ReadFileBytes(autostart), "[Desktop Entry]\nType=Application\nName=EasyEDA Lonvex\nExec=\"" +
                                                         installed.string() +
                                                         "\" --server\nNoDisplay=true\nTerminal=false\n");
    ASSERT_TRUE(WaitFor([] { return easyeda_receiver::ReceiverRunning(); }, 10000))
        << "the installed copy did not start";
    ASSERT_TRUE(WaitFor(
        [&] { return fs::exists(environment.root() / "state" / "EasyEdaOdbExport" / "Logs" / "runtime.log"); }, 5000));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/easyeda-odbpp";

    // A posted job goes to the running Mivra named in the settings.
    mivra::test::AnsweringMivra mivra("received|imported: 2 items, 2 layers");
    ASSERT_TRUE(mivra.Open());
    const std::string slot = mivra.MailslotName();
    const std::string recorder = MIVRA_BINARY_DIR "/tests/standins/argvrecorder/ArgvRecorder";
    mivra::test::WriteFileBytes(dataFolder / "settings.ini",
                                "[AfterExport]\nEnabled=1\nProgramName=Mivra\nExecutablePath=" + recorder +
                                    "\nArguments=-open-odbpp:\"%ODBPP_ZIP%\"\nMailslotName=" + slot + "\n");
    const fs::path job = environment.root() / "job.zip";
    mivra::test::WriteFileBytes(job, "PK\3\4 a job");
    const auto reply = mivra::test::RunCommand("curl -s --max-time 10 --data-binary @'" + job.string() +
                                               "' -H 'X-File-Name: Board%201' " + url);
    const std::vector<fs::path> archives = mivra::test::ExportArchivesOf(dataFolder / "ODBpp", "Board 1");
    ASSERT_EQ(archives.size(), 1u) << reply.output;
    const std::string saved = archives[0].string();
    EXPECT_EQ(reply.output, "{\"ok\":true,\"path\":\"" + saved +
                                "\",\"size\":10,\"clipboardOk\":false,"
                                "\"clipboardError\":\"The clipboard is unavailable.\",\"targetConfigured\":true,"
                                "\"targetLaunched\":true,\"programName\":\"Mivra\",\"targetError\":\"\","
                                "\"imported\":\"Mivra imported the job: 2 items, 2 layers.\"}");
    ASSERT_EQ(mivra.Requests().size(), 1u);
    EXPECT_EQ(mivra.Requests()[0], "-bridge:\"EasyEDA\" -bridge-version:\"0.4.5\" -open-odbpp:\"" + saved + "\"");
    EXPECT_EQ(mivra::test::RunCommand("curl -s --max-time 10 " + url + "/status").output,
              "{\"ok\":true,\"targetEnabled\":true,\"targetValid\":true,\"programName\":\"Mivra\"}");

    // A second server ends at once; "--stop" (found among other words) ends the running one.
    EXPECT_EQ(mivra::test::RunCommand("'" + installed.string() + "' --server").exitCode, 0);
    EXPECT_EQ(mivra::test::RunCommand("'" + kProgram + "' --server --stop").exitCode, 0);
    EXPECT_TRUE(WaitFor([] { return !easyeda_receiver::ReceiverRunning(); }, 2000));
    const std::string log =
        mivra::test::ReadFileBytes(environment.root() / "state" / "EasyEdaOdbExport" / "Logs" / "runtime.log");
    EXPECT_NE(log.find("] Stage=Server started | Port=" + std::to_string(port) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Stage=AfterExport complete | MailslotName=" + slot +
                       " Mivra imported the job: 2 items, 2 layers.\r\n"),
              std::string::npos)
        << log;

    EXPECT_EQ(mivra::test::RunCommand("'" + kProgram + "' --uninstall").exitCode, 0);
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_FALSE(fs::exists(installed));
}

// An install that fails tells why: in a box when the user ran it, on the
// error stream (no box to wait on) when Mivra ran it quietly.
TEST(ReceiverProgram, AFailedInstallSaysWhyInABoxOrQuietlyOnItsErrorStream) {
    mivra::test::TestEnvironment environment;
    const fs::path messages = environment.root() / "messages.log";
    environment.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", messages.string());
    // A file where the autostart folder belongs: the entry cannot be written.
    mivra::test::WriteFileInFolders(environment.root() / "config" / "autostart", "not a folder");
    const auto quiet = mivra::test::RunCommand("'" + kProgram + "' --install --quiet 2>&1");
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.output, "Cannot register helper startup.\n");
    EXPECT_FALSE(fs::exists(messages)) << mivra::test::ReadFileBytes(messages);
    const auto shown = mivra::test::RunCommand("'" + kProgram + "' --install 2>&1");
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(shown.output, "");
    EXPECT_EQ(mivra::test::ReadFileBytes(messages), "error\tEasyEDA Lonvex\tCannot register helper startup.\n");
}

}  // namespace receiverprogram_test
