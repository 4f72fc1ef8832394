#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exporters/cadstar/Automation.h"
#include "exporters/cadstar/CadstarUtil.h"
#include "exporters/cadstar/DialogDiscovery.h"
#include "exporters/cadstar/EditorProcess.h"
#include "exporters/cadstar/Macros.h"
#include "exporters/cadstar/NativeProcess.h"
#include "tests/cadstar/CadstarTestSupport.h"
#include "tests/cadstar/PeFixture.h"
#include "tests/support/TestEnvironment.h"

namespace automation_test {

namespace fs = std::filesystem;
using cadstar_test_support::ErrorOf;
using cadstar_test_support::ReadWhole;

// StartEditor hands this id to the editor and the tests pass the same one to ConnectAutomation, so
// both sides must use this constant to meet.
const char* const kClassId = "{8BE487B1-0000-4000-8000-00000000CAD5}";

// The fake editor installed as CADSTAR installs its editor: desedit.exe with
// resource.dll beside it in a program folder.
class AutomationTest : public ::testing::Test {
protected:
    // A skip here leaves the test body out, but googletest still calls TearDown, which then finds
    // editors_ empty.
    void SetUp() override {
        const fs::path built = fs::path(MIVRA_BINARY_DIR) / "tests/standins/fakecadstar/desedit.exe";
        if (!fs::exists(built)) GTEST_SKIP() << "the CADSTAR stand-in is not built: " << built;
        programs_ = env_.root() / "Programs";
        fs::create_directories(programs_);
        editor_ = programs_ / "desedit.exe";
        // The copy gives the editor an image path inside this test's own tree, which the process
        // test later compares with editor_.
        fs::copy_file(built, editor_);
        using namespace pe_fixture;
        // The stream is a temporary, so the library is flushed and closed at the end of this
        // statement, before an editor can be given its path.
        std::ofstream(programs_ / "resource.dll", std::ios::binary)
            << BuildResourceLibrary({{5, 200, {}, 0x409, BuildDialog(ExportDialog(false, true)), {}, false}});
        macros_ = env_.root() / "Macros";
        pcb_ = env_.root() / "Designs" / "board.pcb";
        fs::create_directories(macros_);
        fs::create_directories(pcb_.parent_path());
        std::ofstream(pcb_) << "pcb";
    }

    void TearDown() override {
        // Works on the stored entries by reference. Each child is killed first and then polled for
        // up to 2 s (1000 times 2 ms), so that it is normally reaped before its handles are
        // closed.
        for (cadstar::NativeChild& child : editors_) {
            kill(static_cast<pid_t>(child.ProcessId), SIGKILL);
            for (int i = 0; i < 1000 && !cadstar::WaitForChild(child); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            cadstar::CloseNativeChild(child);
        }
    }

    // Starts the editor and waits (at most 10 s) until it listens.
    cadstar::NativeChild StartEditor(const std::string& record, std::vector<std::string> extra = {},
                                     const fs::path& resource = {}) {
        fs::create_directories(record);
        std::vector<std::string> arguments = {
            "--class-id", kClassId,
            "--pcb",      pcb_.string(),
            "--macros",   macros_.string(),
            "--record",   record,
            "--resource", (resource.empty() ? programs_ / "resource.dll" : resource).string()};
        // Extra options go after the defaults, so a test may repeat one: the second editor's
        // command line carries --class-id twice, with "{second}" last.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // Nothing here resumes the child, so the wait below relies on it running at once when the
        // last argument is false.
        cadstar::NativeChild child = cadstar::LaunchSuspendedChild(editor_.string(), arguments, false);
        // Stored before the wait, so that TearDown also ends an editor that never became ready.
        // The caller gets a copy and must leave the closing to TearDown.
        editors_.push_back(child);
        for (int i = 0; i < 2000 && !fs::exists(fs::path(record) / "ready"); ++i) {
            // An editor that has already ended can't become ready, so the wait stops early and the
            // check below reports it.
            if (cadstar::WaitForChild(child)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An ASSERT would not compile here, because it returns without a value and this method
        // returns the child. A test therefore goes on after this failure.
        EXPECT_TRUE(fs::exists(fs::path(record) / "ready")) << "the editor did not start";
        return child;
    }

    mivra::test::TestEnvironment env_;
    fs::path programs_, editor_, macros_, pcb_;
    // One entry for each StartEditor call in the current test.
    std::vector<cadstar::NativeChild> editors_;
};

// Checks how each kind of failure is worded: a refusal by the editor carries the member name and
// the editor's own text, an unknown member has a message without its name, and a null object is
// reported without a member name too.
TEST_F(AutomationTest, CallsReachTheEditorAndItsFailuresAreNamed) {
    const fs::path record = env_.root() / "record";
    // The text given to --save-fails has to come back at the end of the Save error below.
    StartEditor(record.string(), {"--save-fails", "The file is read-only"});
    std::shared_ptr<cadstar::AutomationObject> app = cadstar::ConnectAutomation(kClassId, 5000);

    EXPECT_EQ(cadstar::ActivePcbPath(app.get()), pcb_.string());
    std::shared_ptr<cadstar::AutomationObject> design = cadstar::CurrentDesign(app.get());
    cadstar::AutomationValue type = cadstar::InvokeMember(design.get(), "GetType", cadstar::CallKind::Method);
    EXPECT_EQ(type.type, cadstar::AutomationValue::Type::Int32);
    EXPECT_EQ(type.number, 1);
    EXPECT_EQ(ErrorOf([&] { cadstar::InvokeMember(design.get(), "Save", cadstar::CallKind::Method); }),
              "CADSTAR COM operation failed: Save: The file is read-only");
    EXPECT_EQ(ErrorOf([&] { cadstar::InvokeMember(app.get(), "Frobnicate", cadstar::CallKind::Method); }),
              "CADSTAR COM member not found");
    EXPECT_EQ(ErrorOf([&] { cadstar::InvokeMember(app.get(), "RunMacro", cadstar::CallKind::Method, "missing"); }),
              "CADSTAR COM operation failed: RunMacro: Macro not found");
    // The same member works as a method in the next test. Asked for as a property it fails, and
    // with no editor text the message ends at the member name.
    EXPECT_EQ(ErrorOf([&] { cadstar::InvokeMember(app.get(), "GetMacrosPath", cadstar::CallKind::PropertyGet); }),
              "CADSTAR COM operation failed: GetMacrosPath");
    EXPECT_EQ(ErrorOf([] { cadstar::InvokeMember(nullptr, "Save", cadstar::CallKind::Method); }),
              "Missing COM document");
    // The unknown member was asked for, never called.
    std::string calls = ReadWhole(record / "calls.txt");
    EXPECT_NE(calls.find("ID Frobnicate\n"), std::string::npos);
    EXPECT_EQ(calls.find("CALL Frobnicate"), std::string::npos);
}

// Each macro goes the whole way: generated, written to the macro folder, run by name, and copied
// by the editor into its record. Comparing that copy with the golden file covers both the
// generator and the hand-over.
TEST_F(AutomationTest, EditorRunsTheGeneratedMacrosByteForByte) {
    const fs::path record = env_.root() / "record";
    StartEditor(record.string());
    std::shared_ptr<cadstar::AutomationObject> app = cadstar::ConnectAutomation(kClassId, 5000);
    cadstar::AutomationValue folder = cadstar::InvokeMember(app.get(), "GetMacrosPath", cadstar::CallKind::Method);
    // Must stop the test when there is no text, because the next line dereferences it.
    ASSERT_TRUE(folder.text);
    EXPECT_EQ(*folder.text, macros_.string());

    // The name serves as file name and as RunMacro argument; golden is a file below the test
    // data's cadstar/macros folder.
    struct Macro {
        const char* name;
        std::string text;
        const char* golden;
    };
    const Macro macros[] = {
        {"Torvane_OPEN", std::string(cadstar::kOpenMacro), "open.mac"},
        {"Torvane_DRC", cadstar::ExpandMacroTemplate(cadstar::RulesMacroTemplate(), "C:\\R\\current-rules.drc"),
         "rules.mac"},
        {"Torvane_ODB", cadstar::ExpandMacroTemplate(cadstar::ExportMacroTemplate(true, false), "C:\\R\\job.odb"),
         "export-first-pad.mac"},
    };
    int run = 0;
    for (const Macro& macro : macros) {
        SCOPED_TRACE(macro.name);
        cadstar::WriteNewFile((macros_ / (std::string(macro.name) + ".mac")).string(), macro.text);
        cadstar::AutomationValue done =
            cadstar::InvokeMember(app.get(), "RunMacro", cadstar::CallKind::Method, std::string(macro.name));
        EXPECT_EQ(done.type, cadstar::AutomationValue::Type::Bool);
        // Automation's true is -1, not 1.
        EXPECT_EQ(done.number, -1);
        // The counter is raised before use, so the first recorded file is "1-Torvane_OPEN.mac" and
        // the third "3-Torvane_ODB.mac".
        fs::path recorded = record / (std::to_string(++run) + "-" + macro.name + ".mac");
        EXPECT_EQ(ReadWhole(recorded),
                  ReadWhole(mivra::test::TestDataPath("cadstar/macros/" + std::string(macro.golden))));
    }
}

// The order matters: the lookup is tried with no editor, with one, and with two, and both the
// first and the last case must give the same error.
TEST_F(AutomationTest, EditorProcessItsResourcesAndItsIdentity) {
    EXPECT_EQ(ErrorOf([] { cadstar::FindEditorProcess(); }), "Exactly one CADSTAR editor is required");
    cadstar::NativeChild child = StartEditor((env_.root() / "one").string());
    cadstar::ProcessEntry editor = cadstar::FindEditorProcess();
    EXPECT_EQ(editor.ProcessId, child.ProcessId);
    std::string image = cadstar::ProcessImagePath(editor.ProcessId);
    EXPECT_EQ(image, editor_.string());
    std::string resource = cadstar::CadstarResourcePath(editor.ProcessId, image);
    EXPECT_EQ(resource, (programs_ / "resource.dll").string());
    // The library holds the export dialog that SetUp built into it, so the path found from the
    // process leads to usable resources.
    EXPECT_TRUE(cadstar::FindExportDialog(resource));
    EXPECT_EQ(cadstar::ReadVersionField(image, "ProductName"), "CADSTAR");
    EXPECT_EQ(cadstar::ReadVersionField(image, "OriginalFilename"), "desedit.exe");
    EXPECT_EQ(cadstar::ReadVersionField(image, "FileVersion"), "2021.0.0.0");

    // A second editor, with its library from another folder.
    fs::create_directories(env_.root() / "Elsewhere");
    fs::copy_file(programs_ / "resource.dll", env_.root() / "Elsewhere" / "resource.dll");
    // Runs the same editor image as the first, but with a library outside the image's folder. That
    // location is what the check below refuses, although the file is an identical copy.
    cadstar::NativeChild second = StartEditor((env_.root() / "two").string(), {"--class-id", "{second}"},
                                              env_.root() / "Elsewhere" / "resource.dll");
    EXPECT_EQ(ErrorOf([] { cadstar::FindEditorProcess(); }), "Exactly one CADSTAR editor is required");
    EXPECT_EQ(ErrorOf([&] { cadstar::CadstarResourcePath(second.ProcessId, editor_.string()); }),
              "Unverified CADSTAR resource location");
    EXPECT_EQ(ErrorOf([&] { cadstar::CadstarResourcePath(0, editor_.string()); }), "Cannot inspect CADSTAR modules");
}

// Separates two failures: no editor answers to the class id, and an editor answers but has no
// design open. In the second case connecting succeeds and only the request for the PCB path fails.
TEST_F(AutomationTest, NoEditorOrNoDesign) {
    EXPECT_EQ(ErrorOf([] { cadstar::ConnectAutomation("{00000000-0000-0000-0000-000000000000}", 1000); }),
              "Cannot connect to running CADSTAR");
    StartEditor((env_.root() / "record").string(), {"--no-design"});
    std::shared_ptr<cadstar::AutomationObject> app = cadstar::ConnectAutomation(kClassId, 5000);
    EXPECT_EQ(ErrorOf([&] { cadstar::ActivePcbPath(app.get()); }), "No active CADSTAR document");
}

}  // namespace automation_test
