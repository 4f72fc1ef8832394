// Two exports that meet in the one temporary folder: a second Altium cannot
// prepare while an export runs, and a finalization whose output was prepared
// for another board hands nothing to Mivra.  The program runs as it ships;
// a second Altium process is played by a shell that starts the helper.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "exporters/altium/AltiumExport.h"
#include "platform/Mailslot.h"
#include "platform/ProcessInventory.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace altium_interleaved_export_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::Write;

class AltiumInterleavedExports : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        env_.SetVariable("MIVRA_ARGV_RECORD", (env_.root() / "argv.record").string());
        env_.SetVariable("DISPLAY", "");
        data_ = env_.dataHome() / "AltiumOdbExport";
        Write(data_ / "Runtime" / "Bridge.OutJob", Read(mivra::test::TestDataPath("altium/Bridge.OutJob")));
        boardA_ = env_.root() / "designs" / "BoardA.PcbDoc";
        boardB_ = env_.root() / "designs" / "BoardB.PcbDoc";
        Write(boardA_, "board A");
        Write(boardB_, "board B");
        Write(env_.root() / "deps.txt", "");
        Write(env_.root() / "layers.txt", "PlotKey=PlotTopLayerPlot\nLayerName=Top Layer\n");
        std::string temp, error;
        ASSERT_TRUE(altium_export::BridgeTempFolder(temp, error));
        temp_ = temp;
        mailslot_ = "Torvane.ODBpp." + std::to_string(getpid());
        ASSERT_TRUE(slot_.Create(mailslot_, 32767));
        const fs::path mivra = env_.root() / "programs" / "Mivra";
        fs::create_directories(mivra.parent_path());
        fs::copy_file(MIVRA_ARGV_RECORDER, mivra);
        std::string settings = "\xFF\xFE";
        for (char c : "[AfterExport]\r\nEnabled=1\r\nExecutablePath=" + mivra.string() +
                          "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + mailslot_ + "\r\n")
            settings += std::string{c, '\0'};
        Write(data_ / "settings.ini", settings);
    }

    // "--prepare" started by this process, or by another one (a shell that
    // stays while the helper runs) as a second Altium would.
    int Prepare(const fs::path& board, bool otherAltium = false) {
        std::vector<std::string> words{ALTIUM_ODB_EXPORT_PROGRAM, "--prepare", board.string(),
                                       (env_.root() / "deps.txt").string(), (env_.root() / "layers.txt").string()};
        if (otherAltium) words.insert(words.begin(), {"/bin/bash", "-c", "\"$0\" \"$@\"; exit $?"});
        return handoff_run::Run(words);
    }

    // Altium's output job writes the archive of the prepared project.
    void AltiumWritesOutput(const std::string& content) {
        Write(temp_ / "Project Outputs for Bridge" / "ODB" / "Bridge.zip",
              content + std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    }

    int Finalize(const fs::path& board) {
        return handoff_run::Run({ALTIUM_ODB_EXPORT_PROGRAM, "--finalize-auto", board.string()});
    }

    std::string Request(const std::string& zipName) {
        return "-bridge:\"AltiumDesigner\" -bridge-version:\"0.2.3\" -open-odbpp:\"" +
               (data_ / "ODBpp" / zipName).string() + "\"";
    }

    std::string Boxes() { return Read(env_.root() / "boxes.log"); }

    std::string Received(int timeoutMs) {
        auto message = slot_.Read(timeoutMs);
        return message ? std::string(message->begin(), message->end()) : std::string("<nothing>");
    }

    mivra::test::TestEnvironment env_;
    mivra::platform::MailslotServer slot_;
    fs::path data_, boardA_, boardB_, temp_;
    std::string mailslot_;
};

TEST_F(AltiumInterleavedExports, AnotherAltiumCannotPrepareWhileAnExportRuns) {
    ASSERT_EQ(Prepare(boardA_), 0);
    EXPECT_EQ(Prepare(boardB_, true), 11);
    EXPECT_EQ(Read(temp_ / "ready.txt"), "BoardA") << "the running export's project stays";
    EXPECT_EQ(LogLines(data_ / "Logs" / "bridge.log").back(),
              "Stage: Prepare refused | Another export is running: " + boardA_.string());

    AltiumWritesOutput("output of A");
    EXPECT_EQ(Finalize(boardA_), 0);
    EXPECT_EQ(Received(5000), Request("BoardA.zip"));
    EXPECT_EQ(Read(data_ / "ODBpp" / "BoardA.zip").substr(0, 11), "output of A");
    EXPECT_EQ(Boxes(), "");

    // The finalization gave the lock back: the other Altium's export starts.
    EXPECT_EQ(Prepare(boardB_, true), 0);
    EXPECT_EQ(Read(temp_ / "ready.txt"), "BoardB");
}

TEST_F(AltiumInterleavedExports, OutputPreparedForAnotherBoardIsNeverHandedOver) {
    // The second preparation of the same Altium replaces the first one's
    // project: board B's output is what Altium writes.
    ASSERT_EQ(Prepare(boardA_), 0);
    ASSERT_EQ(Prepare(boardB_), 0);
    AltiumWritesOutput("output of B");

    EXPECT_EQ(Finalize(boardA_), 4);
    EXPECT_EQ(Received(500), "<nothing>");
    EXPECT_FALSE(fs::exists(data_ / "ODBpp" / "BoardA.zip"));
    EXPECT_FALSE(fs::exists(env_.root() / "argv.record")) << "no Mivra was started";
    EXPECT_EQ(Boxes(),
              "error\tAltium Lonvex\tThe ODB++ output was not made for this board.\\n\\nBoard: BoardA\\nOutput made "
              "for: BoardB\\n\\nNothing was handed over. Export the board again.\n");

    EXPECT_EQ(Finalize(boardB_), 0);
    EXPECT_EQ(Received(5000), Request("BoardB.zip"));
    EXPECT_EQ(Read(data_ / "ODBpp" / "BoardB.zip").substr(0, 11), "output of B");
}

TEST_F(AltiumInterleavedExports, OnlyALockOfARunningRecentExportKeepsOthersOut) {
    const auto me = mivra::platform::ReadProcess(static_cast<uint32_t>(getpid()));
    ASSERT_TRUE(me.has_value());
    const std::string live = std::to_string(me->pid) + " " + std::to_string(me->startTime) + "\n/old/Old.PcbDoc\n";
    struct Case {
        const char* name;
        std::string record;
        int ageSeconds;
        int status;
    } cases[] = {
        {"running export", live, 0, 11},
        {"Altium process gone", "999999999 1\n/old/Old.PcbDoc\n", 0, 0},
        {"unreadable record", "garbage", 0, 0},
        {"older than any export", live, altium_export::kExportLockMaxAgeSeconds + 60, 0},
    };
    const fs::path lock = temp_.parent_path() / "export.lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(lock, c.record);
        fs::last_write_time(lock, fs::last_write_time(lock) - std::chrono::seconds(c.ageSeconds));
        EXPECT_EQ(Prepare(boardB_, true), c.status);
        if (c.status == 0) {
            EXPECT_EQ(Read(temp_ / "ready.txt"), "BoardB");
            EXPECT_NE(Read(lock), c.record) << "the lock names the new export";
        } else {
            EXPECT_EQ(Read(lock), c.record);
        }
        fs::remove_all(temp_);
    }
}

}  // namespace altium_interleaved_export_test
