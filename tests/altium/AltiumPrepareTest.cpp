// "--prepare": the temporary project (golden project file, copies, ready
// marker, status file) and the refusals that leave the temporary folder as it
// was.

#include <gtest/gtest.h>

#include <filesystem>

#include "exporters/altium/AltiumExport.h"
#include "tests/altium/AltiumTestFiles.h"
#include "tests/handoff/HandoffRun.h"
#include "tests/support/TestEnvironment.h"

namespace altium_prepare_test {

namespace fs = std::filesystem;
using altium_test_files::LogLines;
using altium_test_files::Read;
using altium_test_files::TreeSnapshot;
using altium_test_files::Write;

// SetUp lays out the runtime output job, a board and a manifest, and the tests then call
// RunPrepare in-process, except the last, which runs the program itself. An outcome is judged by
// the exit code, the last log line and the contents of the temporary folder. Calls within one test
// share that folder and the log, so what an earlier call left behind is part of the next one's
// starting point. Several tests rely on this to show what a refusal keeps.
class AltiumPrepare : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error, temp;
        ASSERT_TRUE(altium_export::BridgeTempFolder(temp, error));
        temp_ = temp;
        runtime_ = env_.dataHome() / "AltiumOdbExport" / "Runtime";
        Write(runtime_ / "Bridge.OutJob", Read(mivra::test::TestDataPath("altium/Bridge.OutJob")));
        board_ = env_.root() / "designs" / "Board.Rev2.PcbDoc";
        Write(board_, "board bytes");
        manifest_ = env_.root() / "layers.txt";
        // This manifest switches on the top layer's plot field, which the first test then looks
        // for in the copied output job and in the log.
        Write(manifest_, "PlotKey=PlotTopLayerPlot\nLayerName=Top Layer\n");
        log_ = env_.dataHome() / "AltiumOdbExport" / "Logs" / "bridge.log";
    }

    // An empty source stands for board_, so an empty source path cannot be tested through this
    // helper. An empty dependency list is passed on as it is and means no dependencies.
    int Prepare(const std::string& dependencyList, const std::string& source = {}) {
        return altium_export::RunPrepare(source.empty() ? board_.string() : source, dependencyList, manifest_.string());
    }

    mivra::test::TestEnvironment env_;
    fs::path temp_, runtime_, board_, manifest_, log_;
};

TEST_F(AltiumPrepare, TwoDependenciesGiveTheGoldenProjectAndTheReadyMarker) {
    const fs::path panel = env_.root() / "designs" / "Panel.PcbDoc";
    const fs::path logo = env_.root() / "other" / "logo.PcbLib";
    Write(panel, "panel");
    Write(logo, "logo");
    // One list in UTF-16 with a byte-order mark and CR LF, naming the panel
    // twice (once in other case, once through "..").
    const std::string list8 = panel.string() + "\r\n" + (env_.root() / "designs" / "PANEL.PCBDOC").string() +
                              "\r\n\r\n" + (env_.root() / "other" / ".." / "designs" / "Panel.PcbDoc").string() +
                              "\r\n" + logo.string() + "\r\n";
    // FF FE is the little-endian byte-order mark. Adding a zero byte to each character gives valid
    // UTF-16 only for ASCII, so the paths in the list must be ASCII.
    std::string list16 = "\xFF\xFE";
    // The braces make a string of two characters; parentheses would select the constructor that
    // takes a count and a character.
    for (char c : list8) list16 += std::string{c, '\0'};
    Write(env_.root() / "deps.txt", list16);
    // This file shows below that a successful run empties the folder before filling it.
    Write(temp_ / "leftover.txt", "from the last export");

    ASSERT_EQ(Prepare((env_.root() / "deps.txt").string()), 0);

    // The list has four paths and a blank line, but three of the paths are the panel, so two
    // dependencies remain, in order of first mention and with the first spelling. Sections are
    // numbered through: the board is 1, the dependencies 2 and 3, and the output job takes the
    // next number, 4. A dependency's identifier ends in its section number.
    EXPECT_EQ(Read(temp_ / "Bridge.PrjPcb"),
              "[Design]\r\nVersion=1.0\r\nHierarchyMode=0\r\n\r\n"
              "[Document1]\r\nDocumentPath=Bridge.PcbDoc\r\nAnnotationEnabled=1\r\nDocumentUniqueId=BRDGPCB1\r\n\r\n"
              "[Document2]\r\nDocumentPath=Panel.PcbDoc\r\nAnnotationEnabled=1\r\nDocumentUniqueId=BRDGDEP2\r\n\r\n"
              "[Document3]\r\nDocumentPath=logo.PcbLib\r\nAnnotationEnabled=1\r\nDocumentUniqueId=BRDGDEP3\r\n\r\n"
              "[Document4]\r\nDocumentPath=Bridge.OutJob\r\nAnnotationEnabled=0\r\nDocumentUniqueId=BRDGOUT1\r\n");
    // The ready record names the board and the run the export lock holds.
    const std::string run = altium_test_files::ReadyValue(temp_, "Run");
    // The run is read from this same file, so the comparison checks the record's layout; the
    // checks on its length, its digits and the lock file are what test the value.
    EXPECT_EQ(Read(temp_ / "ready.txt"), altium_test_files::ReadyRecord(board_, run));
    EXPECT_EQ(run.size(), 32u);
    EXPECT_EQ(run.find_first_not_of("0123456789abcdef"), std::string::npos) << run;
    // The line breaks around both values make this match whole lines, the run directly after the
    // board.
    EXPECT_NE(Read(temp_.parent_path() / "export.lock").find("\n" + board_.string() + "\n" + run + "\n"),
              std::string::npos);
    EXPECT_EQ(Read(temp_ / "Bridge.PcbDoc"), "board bytes");
    EXPECT_EQ(Read(temp_ / "Panel.PcbDoc"), "panel");
    EXPECT_EQ(Read(temp_ / "logo.PcbLib"), "logo");
    EXPECT_FALSE(fs::exists(temp_ / "leftover.txt")) << "the temporary folder is emptied first";
    // The bars on both sides tie the match to the complete field, so a longer key ending in the
    // same words would not pass.
    EXPECT_NE(Read(temp_ / "Bridge.OutJob").find("|PlotTopLayerPlot=True|"), std::string::npos);
    // Exactly the owner's three rights must be set, with nothing for group or others; the mask
    // leaves out special bits such as set-group-ID.
    EXPECT_EQ(fs::status(temp_).permissions() & fs::perms::all, fs::perms::owner_all);

    std::vector<std::string> log = LogLines(log_);
    // Only the first three lines and the last are fixed, as further changed fields may be logged
    // in between. The first line already says Dependencies=2, so repeated paths are dropped before
    // it is written.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "Stage: Prepare begin | SourcePCB=" + board_.string() + " Temp=" + temp_.string() +
                          " Runtime=" + runtime_.string() + " Dependencies=2");
    EXPECT_EQ(log[1], "Stage: ODB used layers | Manifest=" + manifest_.string());
    EXPECT_EQ(log[2], "Stage: ODB plot field changed | PlotTopLayerPlot=ON");
    EXPECT_EQ(log.back(), "Stage: Prepare complete | Project=" + (temp_ / "Bridge.PrjPcb").string() +
                              " OutJob=" + (temp_ / "Bridge.OutJob").string() + " Dependencies=2");
}

// Without dependencies the output job's section moves up to Document2, directly after the board.
TEST_F(AltiumPrepare, NoDependencies) {
    ASSERT_EQ(Prepare(""), 0);
    EXPECT_EQ(Read(temp_ / "Bridge.PrjPcb"),
              "[Design]\r\nVersion=1.0\r\nHierarchyMode=0\r\n\r\n"
              "[Document1]\r\nDocumentPath=Bridge.PcbDoc\r\nAnnotationEnabled=1\r\nDocumentUniqueId=BRDGPCB1\r\n\r\n"
              "[Document2]\r\nDocumentPath=Bridge.OutJob\r\nAnnotationEnabled=0\r\nDocumentUniqueId=BRDGOUT1\r\n");
}

TEST_F(AltiumPrepare, RefusedSourcesLeaveTheTemporaryFolderAsItWas) {
    // A complete run comes first, so that Bridge.PcbDoc exists as a source and the snapshot has
    // contents to lose.
    ASSERT_EQ(Prepare(""), 0);
    Write(temp_ / "sub" / "Inner.PcbDoc", "inner");
    const std::string before = TreeSnapshot(temp_);
    const std::string inside =
        "Cannot export the Bridge temporary PCB or an embedded board from its temporary folder. Open the original PCB "
        "project, not Bridge.PcbDoc from Recent.";
    // The second row shows that subfolders count as inside. The third spells the path in other
    // case, which names no file on a case-sensitive file system, yet it is refused as inside and
    // not as missing; the comparison therefore ignores case and takes precedence over the check
    // for existence.
    struct Case {
        std::string source;
        std::string message;
    } cases[] = {
        {(temp_ / "Bridge.PcbDoc").string(), inside},
        {(temp_ / "sub" / "Inner.PcbDoc").string(), inside},
        {(temp_.parent_path() / "TEMP" / "bridge.pcbdoc").string(), inside},
        {(env_.root() / "designs" / "Gone.PcbDoc").string(),
         "A source PCB or embedded board is missing. Temporary files were not removed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Prepare("", c.source), 9);
        EXPECT_EQ(LogLines(log_).back(), "Stage: Prepare rejected | " + c.message);
        // Rows run one after another against the same snapshot, so a change made by any refusal
        // would show.
        EXPECT_EQ(TreeSnapshot(temp_), before);
    }
}

TEST_F(AltiumPrepare, DependencyNamesThatCollide) {
    // Two boards of one name in two folders, and a name the project uses.
    const fs::path a = env_.root() / "a" / "Panel.PcbDoc";
    // The name differs from the first only in case, which still counts as a collision because the
    // copies would be one file on Windows.
    const fs::path b = env_.root() / "b" / "panel.pcbdoc";
    const fs::path reserved = env_.root() / "c" / "BRIDGE.OUTJOB";
    Write(a, "a");
    Write(b, "b");
    Write(reserved, "not an output job");
    Write(env_.root() / "two.txt", a.string() + "\n" + b.string() + "\n");
    EXPECT_EQ(Prepare((env_.root() / "two.txt").string()), 7);
    EXPECT_EQ(LogLines(log_).back(), "Stage: Prepare dependency name collision | " + b.string());
    // The first board was copied before the collision was found, and the second did not overwrite
    // it.
    EXPECT_EQ(Read(temp_ / "Panel.PcbDoc"), "a");

    Write(env_.root() / "reserved.txt", reserved.string() + "\n");
    EXPECT_EQ(Prepare((env_.root() / "reserved.txt").string()), 7);
    // The name clashes with the project's own output job even though the case differs, and the
    // dependency's text must not end up in its place.
    EXPECT_NE(Read(temp_ / "Bridge.OutJob"), "not an output job");
    // A run that stops on a collision may leave copies behind, but never the marker that says the
    // project is ready.
    EXPECT_FALSE(fs::exists(temp_ / "ready.txt"));
}

TEST_F(AltiumPrepare, LayerSelectionFailureAndUnwritableNames) {
    // SetUp wrote the manifest, so it has to be removed for the layer selection to fail.
    fs::remove(manifest_);
    EXPECT_EQ(Prepare(""), 8);
    EXPECT_EQ(LogLines(log_).back(), "Stage: Prepare layer selection failed | Manifest=" + manifest_.string() +
                                         " Error=Cannot read the used-layer manifest: " + manifest_.string());
    EXPECT_FALSE(fs::exists(temp_ / "ready.txt"));

    // A dependency whose name the 8-bit project file cannot hold.
    Write(manifest_, "");
    const fs::path wide = env_.root() / "designs" / "\xE2\x82\xAC.PcbDoc";
    Write(wide, "euro");
    Write(env_.root() / "wide.txt", wide.string() + "\n");
    // An empty manifest is valid and only switches fields off, so this failure comes from the name
    // and not from the layers.
    EXPECT_EQ(Prepare((env_.root() / "wide.txt").string()), 4);
    EXPECT_EQ(LogLines(log_).back().rfind("Stage: Prepare failed | Error=Cannot finish temporary project", 0), 0u);

    // A dependency list larger than any real one is an error, not an empty list.
    Write(env_.root() / "huge.txt", std::string((16u << 20) + 1, '\n'));
    EXPECT_EQ(Prepare((env_.root() / "huge.txt").string()), 4);
    EXPECT_EQ(LogLines(log_).back().rfind("Stage: Prepare failed | Error=Cannot read the dependency list: ", 0), 0u);
}

// The program: the status file, an existing status file, an unknown mode.
TEST_F(AltiumPrepare, StatusFileThroughTheProgram) {
    const std::string program = ALTIUM_ODB_EXPORT_PROGRAM;
    env_.SetVariable("MIVRA_BRIDGE_MESSAGE_LOG", (env_.root() / "boxes.log").string());
    const fs::path status = env_.root() / "prepare.status";
    // The arguments after the mode are the board, the dependency list, empty here, the manifest
    // and the status file.
    EXPECT_EQ(handoff_run::Run({program, "--prepare", board_.string(), "", manifest_.string(), status.string()}), 0);
    EXPECT_EQ(Read(status), "OK\r\n");
    // A status file that exists is never replaced: exit 10 after the work.
    EXPECT_EQ(handoff_run::Run({program, "--prepare", board_.string(), "", manifest_.string(), status.string()}), 10);
    EXPECT_EQ(Read(status), "OK\r\n");
    // The preparation itself succeeded this time; only publishing its result failed, which is why
    // the earlier OK is still in the file.
    EXPECT_EQ(LogLines(log_).back(), "Stage: Prepare status failed | Cannot publish completion result");

    // The old status file has to go first, or the run would end with 10 for the existing file and
    // hide the 9 for the refused source.
    fs::remove(status);
    // The source is the copy that the runs above left in the temporary folder, so it exists and is
    // refused for where it lies.
    EXPECT_EQ(handoff_run::Run(
                  {program, "--prepare", (temp_ / "Bridge.PcbDoc").string(), "", manifest_.string(), status.string()}),
              9);
    EXPECT_EQ(Read(status), "ERROR\r\n");
    // A refusal is published like a success, and no temporary companion of the status file may
    // stay behind.
    EXPECT_FALSE(fs::exists(status.string() + ".tmp"));
}

}  // namespace altium_prepare_test
