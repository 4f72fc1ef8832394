// The whole export road as the Altium side runs it (the stand-in script):
// prepare, Altium's archive written in chunks while the wait polls, finalize
// with the clearance, and the request at the running Mivra's mailslot.  The
// job is the real ODB++ job of the corpus when present, else a small one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exporters/altium/AltiumExport.h"
#include "platform/Mailslot.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/AnsweringMivra.h"
#include "tests/support/ExportArchiveName.h"
#include "tests/support/TestEnvironment.h"

namespace altium_export_road_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::Write;

// Sets up a private data folder and a board for the export program. The program runs in processes
// of its own, so it is steered through environment variables and files, and its work is judged by
// the files it leaves.
class AltiumExportRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // Message boxes are written to this file, where the test can compare their text.
        env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
        // Without a display the clipboard is out of reach, so the outcome does not depend on the
        // desktop the test runs on.
        env_.SetVariable("DISPLAY", "");
        data_ = env_.dataHome() / "AltiumOdbExport";
        // The output job must lie in Runtime before the program starts, as the prepare step works
        // with it.
        Write(data_ / "Runtime" / "Bridge.OutJob", Read(mivra::test::TestDataPath("altium/Bridge.OutJob")));
        board_ = env_.root() / "designs" / "Board.PcbDoc";
        Write(board_, "board");
    }

    // The ODB++ job folder: the corpus's, else a small one made here.
    fs::path Job() {
        // The small job has one step, one signal layer and one pad of symbol r100 at 1, 1, which
        // is enough for a used layer to be found.
        if (auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb")) return *corpus;
        const fs::path job = env_.root() / "fixture" / "odb";
        Write(job / "matrix" / "matrix",
              "STEP {\nCOL=1\nNAME=PCB\n}\n\nLAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\n"
              "NAME=TOP\nPOLARITY=POSITIVE\n}\n");
        Write(job / "steps" / "pcb" / "layers" / "top" / "features", "UNITS=MM\n#\n$0 r100\n#\nP 1 1 0 P 0 0\n");
        return job;
    }

    mivra::test::TestEnvironment env_;
    fs::path data_, board_;
};

// The expected answer, archive, box and log must all agree on one path: the archive's name is read
// from the export folder and then looked for in the request and in the box.
TEST_F(AltiumExportRoad, StandInRunsPrepareWaitFinalizeAndMivraGetsTheJob) {
    if (!handoff_run::OnPath("zip") || !handoff_run::OnPath("unzip")) GTEST_SKIP() << "zip/unzip are not installed";
    if (!mivra::test::CorpusPath("odbpp")) std::printf("corpus absent: a fixture job stands in\n");
    // The two answers are separated by a bar: first the receipt, then the import result, whose
    // text must come back in the message box.
    mivra::test::AnsweringMivra answering("received|imported: 3 items, 3 layers");
    // The mailslot has to be open before the script runs; otherwise the program would find no
    // running Mivra and start the configured one.
    ASSERT_TRUE(answering.Open());
    const std::string mailslot = answering.MailslotName();
    const fs::path mivra = env_.root() / "programs" / "Mivra";
    fs::create_directories(mivra.parent_path());
    fs::copy_file(MIVRA_ARGV_RECORDER, mivra);
    std::string settings = "\xFF\xFE";
    // Each character is followed by a zero byte, which gives UTF-16LE for ASCII text only: "["
    // becomes 5B 00.
    for (char c : "[AfterExport]\r\nEnabled=1\r\nExecutablePath=" + mivra.string() +
                      "\r\nArguments=-open-odbpp:\"%ODBPP%\"\r\nMailslotName=" + mailslot + "\r\n")
        settings += std::string{c, '\0'};
    Write(data_ / "settings.ini", settings);

    std::string temp, error;
    // The folder is asked from the exporter's own code, so that the script puts the archive where
    // the program looks for it.
    ASSERT_TRUE(altium_export::BridgeTempFolder(temp, error));
    const fs::path work = env_.root() / "altium";
    // The clearance 15000 is in 0.0001 mil: 15000 / 10000 gives the "-space:1.5mil" expected in
    // the request below.
    EXPECT_EQ(handoff_run::Run({"/bin/bash", ALTIUM_STANDIN_SCRIPT, ALTIUM_ODB_EXPORT_PROGRAM, board_.string(),
                                Job().string(), work.string(), temp, "15000"},
                               60000),
              0);

    const std::vector<fs::path> archives = mivra::test::ExportArchivesOf(data_ / "ODBpp", "Board");
    // Exactly one archive must be there before the first is used, as an empty list has no element
    // 0.
    ASSERT_EQ(archives.size(), 1u);
    const fs::path target = archives[0];
    ASSERT_EQ(answering.Requests().size(), 1u);
    EXPECT_EQ(answering.Requests()[0], "-bridge:\"AltiumDesigner\" -bridge-version:\"0.2.3\" -open-odbpp:\"" +
                                           target.string() + "\" -space:1.5mil");
    // The delivered file must equal the archive the script wrote, byte for byte; the unzip test
    // after it proves that this was a complete archive and not one caught half-written.
    EXPECT_EQ(Read(target), Read(work / "native.zip"));
    EXPECT_EQ(std::system(("unzip -tqq '" + target.string() + "' >/dev/null").c_str()), 0);
    // A box is one log line: kind, title and text with tabs between them, and line breaks in the
    // text written as a backslash and an n.
    EXPECT_EQ(Read(env_.root() / "boxes.log"),
              "information\tAltium Lonvex\tODB++ export delivered.\\n\\nBoard: " + board_.string() +
                  "\\n\\nMivra imported the job: 3 items, 3 layers.\n");

    // The run log tells the road in order.
    std::vector<std::string> stages;
    for (const std::string& line : LogLines(data_ / "Logs" / "bridge.log")) {
        // Keeps the stage and drops the details, which hold paths that differ from run to run:
        // "Stage: Finalize copied | Destination=..." gives "Stage: Finalize copied". A line
        // without a bar is kept whole.
        size_t bar = line.find(" | ");
        stages.push_back(line.substr(0, bar));
    }
    // Compared as a whole, so a stage that is added, lost or moved fails the test; the seven equal
    // lines are counted too.
    const std::vector<std::string> expected = {"Stage: Prepare begin",
                                               "Stage: ODB used layers",
                                               "Stage: ODB plot field changed",
                                               "Stage: ODB plot field changed",
                                               "Stage: ODB plot field changed",
                                               "Stage: ODB plot field changed",
                                               "Stage: ODB plot field changed",
                                               "Stage: ODB plot field changed",
                                               "Stage: ODB plot field changed",
                                               "Stage: Prepare complete",
                                               "Stage: Waiting for native output",
                                               "Stage: Native output stable",
                                               "Stage: Finalize begin",
                                               "Stage: Using default export directory",
                                               "Stage: Finalize copied",
                                               "Stage: Finalize delivered"};
    EXPECT_EQ(stages, expected);
}

}  // namespace altium_export_road_test
