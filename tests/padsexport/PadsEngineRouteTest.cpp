// The engine route against the stand-in editor: the files it writes, the
// settings and layers the engine receives (the stand-in's record), and the
// refusals of the attach, the readiness check and the route's own steps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exporters/pads/EngineExport.h"
#include "tests/padsexport/PadsTestSupport.h"

namespace padsexport_test {

namespace {

// Unlike the dialog tests, these make one run folder per test, in SetUp. Several refusals in one
// test therefore share run_, and what an earlier case wrote there is still present for later
// checks.
class PadsEngineRoute : public ::testing::Test {
protected:
    void SetUp() override {
        // CreateRunFolder takes no path, so the state folder is put in place before it is called.
        state_ = std::make_unique<PadsStateScope>(env_.root() / "state");
        design_ = env_.root() / "boards" / "Board.pcb";
        mivra::test::WriteFileInFolders(design_, "design");
        WritePadsJob(env_.root() / "fixture-job");
        run_ = pads_export::CreateRunFolder();
    }

    // The two layer lists overlap on purpose. TOP stands in both, while top, and the pair AB and
    // ab, differ only in case, so eight entries give seven distinct names. As in any overlay, a
    // key in changes wins over its default.
    std::map<std::string, std::string> Scenario(std::map<std::string, std::string> changes = {}) {
        std::map<std::string, std::string> scenario{
            {"design", design_.string()},
            {"job", (env_.root() / "fixture-job").string()},
            {"layer_count", "2"},
            {"components", "2"},
            {"fabrication", "top,TOP,Bottom,drill"},
            {"assembly", "TOP,assy,AB,ab"},
            {"record", (env_.root() / "record.txt").string()},
        };
        for (auto& [key, value] : changes) scenario[key] = value;
        return scenario;
    }

    std::string Refusal(const std::map<std::string, std::string>& changes) {
        StandinLayout layout(env_, Scenario(changes));
        if (!layout.Ready()) return "stand-in not ready";
        try {
            pads_export::ExportThroughEngine(0);
            return "";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }

    mivra::test::TestEnvironment env_;
    // Made in SetUp because it needs the root of env_, and declared after env_ so that it goes
    // first.
    std::unique_ptr<PadsStateScope> state_;
    fs::path design_;
    std::string run_;
};

}  // namespace

TEST_F(PadsEngineRoute, ExportWritesTheEvidenceAndTheJob) {
    StandinLayout layout(env_, Scenario());
    ASSERT_TRUE(layout.Ready());
    const pads_export::NativeExportResult result = pads_export::ExportThroughEngine(0);
    EXPECT_EQ(result.jobPath, run_ + "/native/job.odb");
    EXPECT_EQ(result.copperLayers, 2);
    EXPECT_EQ(result.componentCount, 2);
    EXPECT_TRUE(fs::is_directory(fs::path(run_) / "native-logs"));
    EXPECT_TRUE(fs::exists(fs::path(result.jobPath) / "matrix" / "matrix"));
    EXPECT_EQ(ReadText(fs::path(run_) / "source.txt"), design_.string());
    // Union of both lists, each name once, in code-unit order.
    EXPECT_EQ(ReadText(fs::path(run_) / "selected-layers.txt"), "AB\nBottom\nTOP\nab\nassy\ndrill\ntop\n");
    EXPECT_EQ(ReadText(env_.root() / "state/pending.txt"), run_) << "the guard stays for the entry to complete";

    const std::string record = ReadText(env_.root() / "record.txt");
    // Searched for as one unbroken block, so an additional, missing or reordered call in between
    // fails the test. The order matters at the end: both layer lists are read, the old selection
    // is cleared, the seven names are set in the order of selected-layers.txt, and only then does
    // Go run.
    const std::string expectedPuts =
        "PUT DesignFileName " + design_.string() + "\nPUT OutputPath " + run_ + "/native\nPUT OutputJobName job.odb\n" +
        "PUT LogFileDirectory " + run_ + "/native-logs\nPUT ODBPPExportMode 0\nPUT RemoveEDAData False\n" +
        "PUT NeutralizeNets False\nPUT RemoveCadnetNetlist False\nPUT CompressOutput False\n" +
        "PUT BoardPanelOutline False\nPUT UseGeneratedSilkscreenData False\nPUT ExportPartNumbers True\n" +
        "PUT NonFuncPinPadRemoval 0\nPUT NonFuncViaPadRemoval 0\nPUT PackageOutlineLayer 0 \n" +
        "GET FabricationLayers\nGET AssemblyLayers\nCALL ClearExportLayers\n" +
        "PUT LayersToExport [AB] [Bottom] [TOP] [ab] [assy] [drill] [top]\nCALL Go\n";
    EXPECT_NE(record.find(expectedPuts), std::string::npos) << record;
    // The design is saved before the engine is told its name. If Save were never recorded, find
    // would give npos, the largest value, and this comparison would fail too.
    EXPECT_LT(record.find("CALL Save"), record.find("PUT DesignFileName"));

    // The first expected line stops at pid= because the process number changes from run to run.
    // IsSaved=False in the source line goes with the Save call seen in the record.
    const std::string log = ReadText(env_.root() / "state/Logs/bridge.log");
    for (const std::string& line :
         {std::string("CAD name=PADS Pro Layout version=2604.141804089 pid="), "SOURCE " + design_.string() + " IsSaved=False",
          std::string("SNAPSHOT copper=2 components=2"),
          std::string("NATIVE ODBPPOutputEngine.Go begins; no geometry/unit transformations."),
          std::string("NATIVE export returned; validation required.")})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(PadsEngineRoute, RefusalsOfTheRouteSteps) {
    // The guard column shows how far each case came. Readiness, the busy state and the owner of
    // the window are checked before the guard is written. A refused Save already finds it in
    // place, as do all the cases that fail later.
    const struct {
        const char* name;
        std::map<std::string, std::string> changes;
        std::string expected;
        bool guard;  // the pending guard was written
    } cases[] = {
        {"no design file", {{"design", (env_.root() / "none.pcb").string()}},
         "Save the PCB project under a writable name before export.", false},
        {"no ready document", {{"ready", "0"}}, "No ready PCB document.", false},
        {"busy", {{"busy", "1"}}, "Layout is busy; finish the current operation first.", false},
        {"save refused", {{"save", "0"}}, "Native Save was cancelled or failed; no export was handed off.", true},
        {"no copper", {{"layer_count", "0"}}, "No native copper stackup.", true},
        {"no layers", {{"fabrication", ""}, {"assembly", ""}}, "Native exporter returned no layers.", true},
        {"one engine error", {{"errors", "1"}},
         "Native exporter reported errors/warnings; inspect retained native logs. No handoff.", true},
        {"changed during export", {{"saved_after_go", "0"}},
         "PCB changed during export; result retained but not handed off.", true},
        {"window of another process", {{"window_pid", "1"}}, "Automation belongs to a different Layout process.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusal leaves the guard behind, so without this the file from "changed during export"
        // would make the next case, which expects none, fail.
        fs::remove(env_.root() / "state/pending.txt");
        EXPECT_EQ(Refusal(c.changes), c.expected);
        EXPECT_EQ(fs::exists(env_.root() / "state/pending.txt"), c.guard);
    }
    // The engine's output and logs stay after a reported error.
    EXPECT_TRUE(fs::exists(fs::path(run_) / "native-logs"));

    // A read-only design: refused before anything is saved or guarded.
    fs::remove(env_.root() / "state/pending.txt");
    // Only read permission is left. This comes last because the file stays read-only for the rest
    // of the test.
    fs::permissions(design_, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(Refusal({}), "Read-only PCB: save a writable project copy first.");
    EXPECT_FALSE(fs::exists(env_.root() / "state/pending.txt"));
}

TEST_F(PadsEngineRoute, AttachFindsExactlyOneEditorOfTheTestedInstallation) {
    const std::string exactlyOne =
        "Open exactly one PADS Pro Essentials Layout PCB editor; no arbitrary instance is selected.";
    // Turns the outcome of an attach into text, empty for success. The tests pass 0 when no
    // particular process is asked for.
    auto attach = [](uint32_t pid) -> std::string {
        try {
            pads_export::AttachLayout(pid);
            return "";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    };
    env_.SetVariable("MIVRA_PADS_ROOT", (env_.root() / "SiemensEDA" / "SDD_HOME").string());
    EXPECT_EQ(attach(0), exactlyOne) << "nothing runs";
    {
        StandinLayout launcher(env_, Scenario(), "common/win64/bin/ExpeditionPE.exe");
        ASSERT_TRUE(launcher.Ready());
        EXPECT_EQ(attach(0), exactlyOne) << "the launcher copy is not counted";
        StandinLayout editor(env_, Scenario());
        ASSERT_TRUE(editor.Ready());
        EXPECT_EQ(attach(0), "") << "launcher plus one editor";
        // One suitable editor is open, as the line before shows, yet a requested process number
        // that is not its own is refused and not ignored.
        EXPECT_EQ(attach(1), "The invoking Layout PID does not match the open editor.");
        {
            // Lives in a block of its own, so its lifetime is over before the other edition is
            // started.
            StandinLayout second(env_, Scenario());
            ASSERT_TRUE(second.Ready());
            EXPECT_EQ(attach(0), exactlyOne) << "two editors: none is chosen";
        }
        // The program has the same file name as the tested editor and only its folder differs, so
        // the location decides. The tested editor is still open here, and the attach is refused
        // all the same.
        StandinLayout other(env_, Scenario(), "../../OtherEdition/ExpeditionPE.exe");
        ASSERT_TRUE(other.Ready());
        EXPECT_EQ(attach(0), "A different Layout edition is running. This Bridge supports PADS Pro Essentials 2604 "
                             "Update 1 at the documented installation path.");
    }
}

}  // namespace padsexport_test
