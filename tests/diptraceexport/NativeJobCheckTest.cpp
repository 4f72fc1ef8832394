// The native job check and the compatible copy: the fixture job's counts
// against grep's, the copy against the source with diff -r and cmp, and the
// refusals of changed jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exporters/diptrace/BridgeError.h"
#include "exporters/diptrace/DataFolder.h"
#include "exporters/diptrace/NativeJobCheck.h"
#include "tests/diptraceexport/DipTraceTestTools.h"

namespace diptrace_test {
namespace jobcheck_test {

// Each test changes a private copy of the fixture job and runs the check, or the check and then
// the copy, within the test process. The results are compared with grep, diff and cmp, so that a
// mistake in the exporter's own reading of a job cannot confirm itself. PrepareCompatibleJob works
// from the result of ValidateNativeJob, so the check always comes first.
class NativeJobCheckTest : public ::testing::Test {
protected:
    // A private copy of the fixture job that a case may change.
    fs::path CopyFixture() {
        const fs::path job = environment_.root() / "native" / "pcb_odb";
        // An earlier copy is removed first, so calling this again within one test gives an
        // unchanged job. RefusalTable depends on that for every row.
        fs::remove_all(job);
        fs::create_directories(job.parent_path());
        fs::copy(FixtureJob(), job, fs::copy_options::recursive);
        return job;
    }
    // Gives the refusal as text, or "accepted" when the check passes. The default -1 means that
    // there is no snapshot count to compare with, so a case that does not concern counts can leave
    // both out.
    std::string Refusal(const fs::path& job, int components = -1, int copper = -1) {
        try {
            odb_check::ValidateNativeJob(job.string(), components, copper);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "accepted";
    }
    // grep -c counts matching lines and its output keeps the line feed, which is why the callers
    // add "\n" to the number they compare.
    std::string Grep(const std::string& pattern, const fs::path& file) {
        return ShellOutput("grep -c '" + pattern + "' '" + file.string() + "'");
    }
    std::string SharedLog() { return ReadText(fs::path(diptrace_bridge::BridgeDataFolder()) / "Logs" / "bridge.log"); }
    mivra::test::TestEnvironment environment_;
};

TEST_F(NativeJobCheckTest, CountsEqualGrepAndPlaceholdersAreFound) {
    const fs::path job = CopyFixture();
    // 3 components and 2 copper layers are what the fixture holds, so the check passes with the
    // snapshot counts switched on.
    auto validated = odb_check::ValidateNativeJob(job.string(), 3, 2);
    const fs::path layers = job / "steps/pcb/layers";
    EXPECT_EQ(std::to_string(validated.components) + "\n", Grep("^CMP ", layers / "comp_+_top/components"));
    EXPECT_EQ(std::to_string(validated.toeprints) + "\n", Grep("^TOP ", layers / "comp_+_top/components"));
    EXPECT_EQ(std::to_string(validated.packages) + "\n", Grep("^PKG ", job / "steps/pcb/eda/data"));
    // Signal layers and power or ground layers both count as copper. The anchors and optional
    // blanks keep a longer type name from matching.
    EXPECT_EQ(std::to_string(validated.copperLayers) + "\n",
              Grep("^ *TYPE=\\(SIGNAL\\|POWER_GROUND\\) *$", job / "matrix/matrix"));
    // The empty tools file of a signal layer is a placeholder, and its checksum file goes with it.
    // The vector is compared in order, the file before its sum.
    EXPECT_EQ(validated.omittedPlaceholders,
              (std::vector<std::string>{"steps/pcb/layers/top/tools", "steps/pcb/layers/top/.tools.sum"}));
    EXPECT_NE(SharedLog().find("VALIDATED job=" + job.string() + " copper=2 CMP=3 TOP=7 PKG=2"), std::string::npos);
}

TEST_F(NativeJobCheckTest, CopyEqualsSourceLessPlaceholders) {
    const fs::path job = CopyFixture();
    // The check alone changes nothing in the job; it records what the copy is to leave out.
    auto validated = odb_check::ValidateNativeJob(job.string(), -1, -1);
    const fs::path ready = environment_.root() / "run" / "ready" / "job.odb";
    EXPECT_EQ(odb_check::PrepareCompatibleJob(validated, ready.string()), ready.string());

    // diff -r names exactly the two left-out files, and nothing differs.
    std::string diff = ShellOutput("diff -r '" + job.string() + "' '" + ready.string() + "'");
    std::vector<std::string> lines;
    std::istringstream stream(diff);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Sorted so that the comparison does not depend on the order in which diff reports. A full
    // stop sorts before a letter, so .tools.sum comes first.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Only in " + (job / "steps/pcb/layers/top").string() + ": .tools.sum",
                                               "Only in " + (job / "steps/pcb/layers/top").string() + ": tools"}));
    // cmp on every retained file, as a second opinion.
    for (const auto& entry : fs::recursive_directory_iterator(ready)) {
        if (!entry.is_regular_file()) continue;
        // The path below the copy is carried over to the source: ready/matrix/matrix is compared
        // with job/matrix/matrix. Since the walk goes over the copy, a file that the source does
        // not have would make cmp fail.
        const fs::path source = job / entry.path().lexically_relative(ready);
        EXPECT_EQ(ShellOutput("cmp '" + source.string() + "' '" + entry.path().string() + "' && echo same"), "same\n")
            << source;
    }
    // The receipt lists both, in the order the copy met them.
    std::string receipt = ReadText(ready.parent_path() / "omitted-placeholders.txt");
    std::set<std::string> listed;
    std::istringstream receiptLines(receipt);
    for (std::string line; std::getline(receiptLines, line);) listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"steps/pcb/layers/top/tools", "steps/pcb/layers/top/.tools.sum"}));
    // The set would hide a name listed twice, so the line feeds are counted as well.
    EXPECT_EQ(std::count(receipt.begin(), receipt.end(), '\n'), 2);
    EXPECT_NE(SharedLog().find("PREPARED byte-identical retained files; omitted empty logical placeholders and their "
                               "sums=2; raw native export retained."),
              std::string::npos);
    // The copy validates alike, without placeholders; a second copy into
    // the same place is refused.
    auto again = odb_check::ValidateNativeJob(ready.string(), 3, 2);
    EXPECT_TRUE(again.omittedPlaceholders.empty());
    // An existing target is refused, not merged or replaced, so files of an earlier run cannot mix
    // with the new copy.
    try {
        odb_check::PrepareCompatibleJob(validated, ready.string());
        ADD_FAILURE() << "a second preparation into the same folder was accepted";
    } catch (const diptrace_bridge::BridgeError& error) {
        EXPECT_STREQ(error.what(), "Handoff directory already exists; refusing to reuse it.");
    }
}

TEST_F(NativeJobCheckTest, JobWithoutPlaceholdersGivesAnEmptyReceipt) {
    const fs::path job = CopyFixture();
    // The placeholder and its sum are removed together, so the job starts out with nothing to
    // omit.
    fs::remove(job / "steps/pcb/layers/top/tools");
    fs::remove(job / "steps/pcb/layers/top/.tools.sum");
    auto validated = odb_check::ValidateNativeJob(job.string(), -1, -1);
    const fs::path ready = environment_.root() / "ready" / "job.odb";
    odb_check::PrepareCompatibleJob(validated, ready.string());
    EXPECT_EQ(ReadText(ready.parent_path() / "omitted-placeholders.txt"), "");
    EXPECT_NE(SharedLog().find("their sums=0;"), std::string::npos);
    // diff ends with 0 only when it finds no difference, so "same" is printed for equal trees and
    // nothing else stands before it.
    EXPECT_EQ(ShellOutput("diff -r '" + job.string() + "' '" + ready.string() + "' && echo same"), "same\n");
}

TEST_F(NativeJobCheckTest, RefusalTable) {
    // The matrix cases are put together from two parts: this small step block and the fixture's
    // real layer blocks, from the first "LAYER {" to the end. One part can then be broken while
    // the other stays valid.
    const std::string matrixHead = "STEP {\nNAME=PCB\n}\n";
    const std::string matrixLayers =
        ReadText(FixtureJob() / "matrix/matrix").substr(ReadText(FixtureJob() / "matrix/matrix").find("LAYER {"));
    // The counts default to -1, no comparison, and are set just in the rows that test a mismatch
    // with the snapshot.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* refusal;  // the message, or its beginning for "...: " texts
        int components = -1;
        int copper = -1;
    };
    // Each row makes one change to a good job, so the refusal can be traced to it. Messages that
    // end in a path are given up to the colon, since the path differs from run to run.
    const Case cases[] = {
        {"non-empty-placeholder", [](const fs::path& j) { WriteText(j / "steps/pcb/layers/top/tools", "T"); },
         "Native layer has non-empty conflicting tools/components data; no compatibility omission is safe."},
        {"dielectric-without-features", [](const fs::path& j) { fs::remove(j / "steps/pcb/layers/core/features"); },
         "Required native file is missing: "},
        {"duplicate-layer-case",
         [&](const fs::path& j) {
             // The fixture already has a layer TOP. Adding Top shows that layer names are compared
             // without regard to case.
             WriteText(j / "matrix/matrix", ReadText(j / "matrix/matrix") + "LAYER {\nNAME=Top\nTYPE=SIGNAL\n}\n");
         },
         "Duplicate native matrix layer."},
        {"two-steps",
         [&](const fs::path& j) { WriteText(j / "matrix/matrix", matrixHead + matrixHead + matrixLayers); },
         "This prototype requires exactly one native PCB step."},
        {"no-layers", [&](const fs::path& j) { WriteText(j / "matrix/matrix", matrixHead); },
         "Incomplete native matrix."},
        {"open-block",
         [&](const fs::path& j) { WriteText(j / "matrix/matrix", matrixHead + matrixLayers + "LAYER {\n"); },
         "Incomplete native matrix."},
        {"nested", [&](const fs::path& j) { WriteText(j / "matrix/matrix", "STEP {\nLAYER {\n"); },
         "Nested matrix block."},
        {"stray-end", [&](const fs::path& j) { WriteText(j / "matrix/matrix", "}\n"); },
         "Unexpected matrix block end."},
        {"record-outside", [&](const fs::path& j) { WriteText(j / "matrix/matrix", "NAME=x\n"); },
         "Invalid native matrix record."},
        {"unsafe-name",
         [&](const fs::path& j) { WriteText(j / "matrix/matrix", "STEP {\nNAME=a:b\n}\n" + matrixLayers); },
         "Unsafe matrix name."},
        {"nul-in-name",
         [&](const fs::path& j) {
             // The length 20 is given because the text holds a NUL, and a string built without it
             // would end at "pcb". It counts 7 characters for the STEP line, 11 for the NAME line
             // with NUL, x and line feed, and 2 for the closing brace line.
             WriteText(j / "matrix/matrix", std::string("STEP {\nNAME=pcb\0x\n}\n", 20) + matrixLayers);
         },
         "Unsafe matrix name."},
        {"no-copper",
         [&](const fs::path& j) {
             std::string m = ReadText(j / "matrix/matrix");
             // Each pass replaces the 11 characters of one "TYPE=SIGNAL". The new text does not
             // contain the search text, so the loop ends once the last signal layer has become a
             // document layer.
             for (size_t at; (at = m.find("TYPE=SIGNAL")) != std::string::npos;) m.replace(at, 11, "TYPE=DOCUMENT");
             WriteText(j / "matrix/matrix", m);
         },
         "No copper layers declared."},
        {"profile", [](const fs::path& j) { WriteText(j / "steps/pcb/profile", "OB 0 0 I\nOS 1 1\nOE\n"); },
         "Missing or incomplete board profile."},
        {"no-geometry",
         [](const fs::path& j) {
             // The files stay in place with nothing but a comment mark, so the refusal is about
             // missing geometry and not about a missing file.
             WriteText(j / "steps/pcb/layers/top/features", "#\n");
             WriteText(j / "steps/pcb/layers/bottom/features", "#\n");
             WriteText(j / "steps/pcb/layers/drill/features", "#\n");
         },
         "Native output contains no geometry."},
        {"cut-features",
         [](const fs::path& j) {
             const fs::path file = j / "steps/pcb/layers/top/features";
             // Taking off the last two bytes leaves the file ending in the middle of its data, as
             // an interrupted export would.
             fs::resize_file(file, fs::file_size(file) - 2);
         },
         "Native layer file is cut short: "},
        {"no-packages", [](const fs::path& j) { WriteText(j / "steps/pcb/eda/data", "HDR\n"); },
         "Component output lacks EDA packages."},
        {"no-pins",
         [](const fs::path& j) { WriteText(j / "steps/pcb/layers/comp_+_top/components", "CMP 0 1 1 0 N R1 x\n"); },
         "Component output lacks pin records."},
        {"link", [](const fs::path& j) { fs::create_symlink("/etc/hostname", j / "misc" / "link"); },
         "Symbolic links are not allowed in native output."},
        {"component-count", [](const fs::path&) {},
         "Native CMP count does not match the live plugin snapshot: expected=12, exported=3.", 12, 2},
        {"copper-count", [](const fs::path&) {},
         "Native copper count does not match the live plugin snapshot: expected=4, exported=2.", 3, 4},
        {"no-root", [](const fs::path& j) { fs::remove_all(j); }, "ODB++ job root does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, because the changes before it edit, cut or delete files.
        const fs::path job = CopyFixture();
        c.change(job);
        const std::string refusal = Refusal(job, c.components, c.copper);
        // Compares the beginning of the text only. A job that passes yields "accepted", which
        // matches no row, so a missing refusal fails too.
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    }
}

TEST_F(NativeJobCheckTest, PlaceholderRulesByLayerType) {
    // A drill layer's tools file is never a placeholder whatever its size, an
    // empty components file of a signal layer is one (without a companion
    // only itself), and a layer TYPE given twice takes the second value.
    const fs::path job = CopyFixture();
    // The fixture's own placeholder pair is taken away, so that the empty components file written
    // next is the one omission left to find.
    fs::remove(job / "steps/pcb/layers/top/tools");
    fs::remove(job / "steps/pcb/layers/top/.tools.sum");
    WriteText(job / "steps/pcb/layers/bottom/components", "");
    std::string matrix = ReadText(job / "matrix/matrix");
    // The TOP layer now has a TYPE line for a drill layer followed by the signal one. The expected
    // copper count of 2 below holds only if the later value wins; with the first one it would be
    // 1.
    matrix.replace(matrix.find("TYPE=SIGNAL\n   NAME=TOP"), 11, "TYPE=DRILL\n   TYPE=SIGNAL");
    WriteText(job / "matrix/matrix", matrix);
    auto validated = odb_check::ValidateNativeJob(job.string(), -1, 2);
    EXPECT_EQ(validated.omittedPlaceholders, (std::vector<std::string>{"steps/pcb/layers/bottom/components"}));
}

TEST_F(NativeJobCheckTest, UnreadRetainedFileAboveTheLimitFailsThePreparation) {
    const fs::path job = CopyFixture();
    // Growing the file by resize writes no real content. One byte above the limit is the smallest
    // size that must be refused.
    fs::resize_file(job / "steps/pcb/layers/drill/tools", odb_check::kMaxNativeFileBytes + 1);
    // The check passes, because it does not read the tools file of a drill layer. The limit takes
    // effect when the copy reads the file.
    auto validated = odb_check::ValidateNativeJob(job.string(), -1, -1);
    try {
        odb_check::PrepareCompatibleJob(validated, (environment_.root() / "ready" / "job.odb").string());
        ADD_FAILURE() << "the preparation accepted a file above the limit";
    } catch (const diptrace_bridge::BridgeError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Native file exceeds the safety limit: ", 0), 0u) << error.what();
    }
}

TEST_F(NativeJobCheckTest, CorpusJobCountsAndCopy) {
    auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb");
    // The corpus lies outside the tests' own data and may be absent, so the test is skipped and
    // does not fail.
    if (!corpus || !fs::is_directory(*corpus)) GTEST_SKIP() << "../shared/corpus/odbpp is absent";
    // Read in place; only the copy is made, in the test's own folder.
    auto validated = odb_check::ValidateNativeJob(corpus->string(), -1, -1);
    const std::string layers = (*corpus / "steps/pcb/layers").string();
    // Components can lie on both sides of the board, so the components files of all layers are
    // joined before the lines are counted.
    EXPECT_EQ(std::to_string(validated.components) + "\n",
              ShellOutput("cat '" + layers + "'/*/components | grep -c '^CMP '"));
    EXPECT_EQ(std::to_string(validated.toeprints) + "\n",
              ShellOutput("cat '" + layers + "'/*/components | grep -c '^TOP '"));
    EXPECT_EQ(std::to_string(validated.packages) + "\n", Grep("^PKG ", *corpus / "steps/pcb/eda/data"));
    // The pattern also allows carriage returns before the line end, so a matrix with CR LF line
    // ends is counted as well.
    EXPECT_EQ(std::to_string(validated.copperLayers) + "\n",
              Grep("^ *TYPE=\\(SIGNAL\\|POWER_GROUND\\) *\r*$", *corpus / "matrix/matrix"));
    EXPECT_TRUE(validated.omittedPlaceholders.empty());
    const fs::path ready = environment_.root() / "ready" / "job.odb";
    odb_check::PrepareCompatibleJob(validated, ready.string());
    // This job has no placeholders, so the copy has to equal the source without exception.
    EXPECT_EQ(ShellOutput("diff -r '" + corpus->string() + "' '" + ready.string() + "' && echo same"), "same\n");
}

}  // namespace jobcheck_test
}  // namespace diptrace_test
