// The PADS variant of the ODB++ job check: verdicts on a fixture job and its
// damaged copies, the walk limits at their boundaries, and the counts on the
// corpus job against counts taken by awk and grep.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "bridgecommon/OdbJobCheck.h"
#include "tests/padsexport/PadsTestSupport.h"
#include "tests/support/CommandRun.h"

namespace padsexport_test {

namespace {

// One row of the damage table. The job is written afresh for each row, changed by damage and then
// checked with the two expected numbers.
struct JobCase {
    const char* name;
    // Null for rows that check the job as written. The loop tests it first, because calling an
    // empty std::function throws std::bad_function_call.
    std::function<void(const fs::path& job)> damage;
    // -1 states no expected copper count. A job whose matrix yields no copper layer is still
    // refused then, as the lower-case signal row shows.
    int32_t expectedCopper;
    // What the active board is said to hold: -1 makes no claim, 0 says it has no components, and 1
    // makes a job without component records fail.
    int32_t pcbComponents;
    // Matched as a beginning, so a sentence that ends in a file path can be given up to its colon.
    std::string expected;  // message; "" = passes
};

// Turns the check's exception into a string so that passes and refusals can be compared alike. No
// log callback is passed, so the summary line is tested separately.
std::string Verdict(const fs::path& job, int32_t copper, int32_t components, odb_check::JobCounts* counts = nullptr,
                    const odb_check::JobLimits& limits = {}) {
    try {
        odb_check::JobCounts result = odb_check::ValidatePadsJob(job.string(), copper, components, nullptr, limits);
        // Reached only when the check did not throw. After a refusal the caller's counts keep
        // their former values.
        if (counts) *counts = result;
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Overwrites the whole matrix, so a case must supply each STEP and LAYER block it needs. It runs
// after WritePadsJob, which would otherwise replace the text again.
void ReplaceMatrix(const fs::path& job, const std::string& text) {
    mivra::test::WriteFileBytes(job / "matrix" / "matrix", text);
}

// A complete copper layer for cases that are about something else. In the panel case it leaves the
// second step as the only thing to refuse; in the TOP and top case it supplies the first of two
// names that differ only in case.
const std::string kOneLayer = "LAYER {\nTYPE=SIGNAL\nNAME=TOP\n}\n";

}  // namespace

TEST(PadsJobCheck, VerdictsOnTheFixtureAndItsDamagedCopies) {
    // Three rows share the panel sentence: two steps, a block still open at the end of the file,
    // and a matrix without layers. A change to that sentence therefore touches all three.
    const JobCase cases[] = {
        {"whole job, no expectation", nullptr, -1, -1, ""},
        {"expected copper equal", nullptr, 2, 1, ""},
        {"expected copper differs", nullptr, 3, -1, "Native copper count differs from active PCB."},
        {"panel of two steps", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME=PCB\n}\nSTEP {\nNAME=PANEL\n}\n" + kOneLayer); },
         -1, -1, "This Bridge requires one complete native PCB step, not a panel."},
        {"block left open", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME=PCB\n}\nLAYER {\nNAME=TOP\n"); }, -1,
         -1, "This Bridge requires one complete native PCB step, not a panel."},
        {"no layer", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME=PCB\n}\n"); }, -1, -1,
         "This Bridge requires one complete native PCB step, not a panel."},
        {"nested block", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nLAYER {\n"); }, -1, -1, "Nested matrix block."},
        {"end outside a block", [](const fs::path& j) { ReplaceMatrix(j, "}\n"); }, -1, -1, "Unexpected matrix block end."},
        {"STEP{ without the blank", [](const fs::path& j) { ReplaceMatrix(j, "STEP{\n"); }, -1, -1, "Invalid matrix record."},
        {"duplicate field", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME = PCB\nNAME=x\n}\n"); }, -1, -1,
         "Duplicate matrix field."},
        {"unsafe name", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME=../x\n}\n"); }, -1, -1,
         "Unsafe native matrix name."},
        {"block without NAME", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nCOL=1\n}\n"); }, -1, -1,
         "Unsafe native matrix name."},
        {"TOP and top", [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME=PCB\n}\n" + kOneLayer + "LAYER {\nTYPE=SIGNAL\nNAME=top\n}\n"); },
         -1, -1, "Duplicate layer."},
        {"signal in lower case is no copper",
         [](const fs::path& j) { ReplaceMatrix(j, "STEP {\nNAME=PCB\n}\nLAYER {\nTYPE=signal\nNAME=TOP\n}\n"); }, -1, -1,
         "Native copper count differs from active PCB."},
        {"profile of two OS lines", [](const fs::path& j) { mivra::test::WriteFileBytes(j / "steps/pcb/profile", "OB 0 0 I\nOS 1 0\nOS 1 1\nOE\n"); },
         -1, -1, "Incomplete board profile."},
        {"drill layer without tools", [](const fs::path& j) { fs::remove(j / "steps/pcb/layers/drill/tools"); }, -1, -1,
         "Required file missing: "},
        {"dielectric needs no features", nullptr, -1, -1, ""},
        {"components without packages", [](const fs::path& j) { mivra::test::WriteFileBytes(j / "steps/pcb/eda/data", "HDR\n"); },
         -1, -1, "Component export lacks packages or pin records."},
        {"board with components, job without", [](const fs::path& j) {
             // The file stays but holds no CMP record, so it is the claim of 1 component that
             // causes the refusal. The next row has the same file with a claim of 0 and passes.
             mivra::test::WriteFileBytes(j / "steps/pcb/layers/comp_+_top/components", "UNITS=MM\n"); },
         -1, 1, "PCB has components but native ODB++ contains none."},
        {"no component claim, job without", [](const fs::path& j) {
             mivra::test::WriteFileBytes(j / "steps/pcb/layers/comp_+_top/components", "UNITS=MM\n");
             // Without component records and with a claim of 0, the package data may be missing
             // altogether.
             fs::remove(j / "steps/pcb/eda/data"); },
         -1, 0, ""},
        {"no geometry", [](const fs::path& j) {
             for (const char* layer : {"top", "bottom", "drill"})
                 mivra::test::WriteFileBytes(j / "steps/pcb/layers" / layer / "features", "UNITS=MM\n"); },
         -1, -1, "Native output has no geometry."},
        {"features cut to part of a record", [](const fs::path& j) {
             const fs::path file = j / "steps/pcb/layers/top/features";
             // Taking three bytes off the end leaves the last record incomplete while the records
             // before it stay readable.
             fs::resize_file(file, fs::file_size(file) - 3); },
         -1, -1, "Native layer file is cut short: "},
        {"components ending inside a surface", [](const fs::path& j) {
             // Append mode keeps the existing records. The added surface and its contour are
             // opened but never closed, so each line is whole and only the structure is
             // unfinished.
             std::ofstream(j / "steps/pcb/layers/comp_+_top/components", std::ios::app) << "S P 0\nOB 0 0 I\n"; },
         -1, -1, "Native layer file is cut short: "},
        {"link inside the job", [](const fs::path& j) { fs::create_symlink("/etc", j / "steps/link"); }, -1, -1,
         "Symbolic link in native output."},
        {"job root missing", [](const fs::path& j) { fs::remove_all(j); }, -1, -1, "Native ODB++ job directory is missing."},
    };
    mivra::test::TestEnvironment env;
    int index = 0;
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so damage from one row cannot leak into the next. job0
        // belongs to the first, undamaged row and is used again after the loop.
        const fs::path job = env.root() / ("job" + std::to_string(index++));
        WritePadsJob(job);
        if (c.damage) c.damage(job);
        const std::string verdict = Verdict(job, c.expectedCopper, c.pcbComponents);
        // Passing rows need an exact comparison: a beginning of length zero would match any
        // refusal.
        if (c.expected.empty()) {
            EXPECT_EQ(verdict, "");
        } else {
            // Cuts the verdict to the length of the expected text, for example 23 characters for
            // "Required file missing: ". An unexpected pass gives an empty string and fails here.
            EXPECT_EQ(verdict.substr(0, c.expected.size()), c.expected);
        }
    }
    // A linked job root is refused as such.
    fs::create_symlink(env.root() / "job0", env.root() / "linked");
    // The link points to the undamaged job0, so the link itself is the only reason left for a
    // refusal.
    EXPECT_EQ(Verdict(env.root() / "linked", -1, -1), "Symbolic link job root refused.");
}

TEST(PadsJobCheck, CountsOfTheFixtureAndTheSummaryLine) {
    mivra::test::TestEnvironment env;
    WritePadsJob(env.root() / "job", 3);
    std::string line;
    // The board claim is 1 component while the job holds 3, and the check passes: the claim is not
    // compared for equality. The copper claim of 2 does have to match.
    const odb_check::JobCounts counts = odb_check::ValidatePadsJob(
        (env.root() / "job").string(), 2, 1, [&line](const std::string& text) { line = text; });
    EXPECT_EQ(counts.copperLayers, 2);
    EXPECT_EQ(counts.components, 3);
    EXPECT_EQ(counts.toeprints, 3);
    EXPECT_EQ(counts.packages, 2);
    EXPECT_EQ(line, "VALIDATED copper=2 CMP=3 TOP=3 PKG=2");
}

TEST(PadsJobCheck, WalkLimitsHoldAtTheirBoundaries) {
    mivra::test::TestEnvironment env;
    const fs::path job = env.root() / "job";
    WritePadsJob(job);
    int64_t files = 0, bytes = 0;
    // Measures the fixture first, so the limits below stay exact if its files change. Folders are
    // left out of both sums.
    for (const auto& entry : fs::recursive_directory_iterator(job))
        if (entry.is_regular_file()) ++files, bytes += static_cast<int64_t>(entry.file_size());

    // Sparse files up to exactly 2 GiB pass; one byte more fails.
    const fs::path filler = job / "filler.bin";
    // The file has to exist before resize_file can change its length.
    mivra::test::WriteFileBytes(filler, "");
    // The filler makes up the difference: for a job of 5,000 bytes it is 2,147,478,648 bytes long,
    // which gives 2,147,483,648 in total.
    fs::resize_file(filler, static_cast<uintmax_t>(2147483648LL - bytes));
    EXPECT_EQ(Verdict(job, -1, -1), "");
    fs::resize_file(filler, static_cast<uintmax_t>(2147483648LL - bytes + 1));
    EXPECT_EQ(Verdict(job, -1, -1), "Output exceeds 2 GiB.");
    // Removed so that the count test below meets neither the size refusal nor an additional file.
    fs::remove(filler);

    // The count limit, with the limit lowered to the job's own file count.
    odb_check::JobLimits limits;
    // With 12 files in the job the limit is 13: extra1 makes 13 and passes, extra2 makes 14 and is
    // refused.
    limits.maxFiles = files + 1;
    mivra::test::WriteFileBytes(job / "extra1", "");
    fs::create_directories(job / "empty" / "folders");
    EXPECT_EQ(Verdict(job, -1, -1, nullptr, limits), "") << "exactly the limit; empty folders count for nothing";
    mivra::test::WriteFileBytes(job / "extra2", "");
    EXPECT_EQ(Verdict(job, -1, -1, nullptr, limits), "Too many output files.");
}

TEST(PadsJobCheck, HelperRules) {
    // Only the ends are trimmed; the blanks around the equals sign stay.
    EXPECT_EQ(odb_check::Trim(" \t\r\nNAME = x \r\n"), "NAME = x");
    EXPECT_EQ(odb_check::Trim(" \t\r\n"), "");
    // Two of the four lines count: xCMP does not start with the prefix, and the last CMP lacks the
    // blank that belongs to it.
    EXPECT_EQ(odb_check::CountPrefixedLines("CMP a\nCMP b\r\nxCMP c\nCMP", "CMP "), 2);
    // The last line counts even without a newline after it.
    EXPECT_EQ(odb_check::CountPrefixedLines("OE\nOE", "OE"), 2);
    EXPECT_EQ(odb_check::CountPrefixedLines("", "OE"), 0);
    // The last name needs its explicit length of 3. Built from the literal alone, the string would
    // stop at the NUL and become a plain "a".
    for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a\\b"),
                            std::string("c:x"), std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(odb_check::CheckMatrixName(bad), odb_check::JobError) << bad;
    }
    EXPECT_NO_THROW(odb_check::CheckMatrixName("COMP_+_TOP"));

    mivra::test::TestEnvironment env;
    const fs::path file = env.root() / "error.txt";
    // One byte over the limit of 16384 used below; the same file is then read with a limit of
    // 16385 to show that the limit itself is allowed.
    mivra::test::WriteFileBytes(file, std::string(16385, 'x'));
    EXPECT_THROW(
        {
            try {
                odb_check::ReadRequiredFile(file.string(), 16384);
            } catch (const odb_check::JobError& e) {
                EXPECT_EQ(std::string(e.what()), "File exceeds read limit: " + file.string());
                // Rethrown so that the surrounding EXPECT_THROW still sees the exception and
                // checks its type, after the message was compared here.
                throw;
            }
        },
        odb_check::JobError);
    EXPECT_EQ(odb_check::ReadRequiredFile(file.string(), 16385).size(), 16385u);
    try {
        odb_check::ReadRequiredFile(env.root().string(), 10);
        // Reached only if the read returned, since a refusal jumps to the catch block.
        ADD_FAILURE() << "a folder is no required file";
    } catch (const odb_check::JobError& e) {
        EXPECT_EQ(std::string(e.what()), "Required file missing: " + env.root().string());
    }
}

// The corpus job's counts equal counts taken by awk and grep from its matrix
// and its component and package files; a trimmed copy passes with the same
// counts; a copy without one layer's features is refused with the bounded
// read's sentence.
TEST(PadsJobCheck, CorpusJobCountsEqualIndependentCounts) {
    const auto corpus = mivra::test::CorpusPath("odbpp/stage-test-ok/odb");
    if (!corpus || !fs::is_directory(*corpus)) GTEST_SKIP() << "the ODB++ corpus (../shared/corpus/odbpp) is absent";
    const std::string job = corpus->string();
    // Output that does not start with a number becomes 0, so a failed command looks like an empty
    // count. The assertions below stop the test in that case for copper and components.
    auto count = [](const std::string& command) {
        const auto result = mivra::test::RunCommand(command);
        return std::atoi(result.output.c_str());
    };
    // gsub strips blanks from the whole line and awk then splits it again, so "TYPE = SIGNAL" also
    // gives TYPE and SIGNAL as its fields. The comparison is case-sensitive, like the check's own.
    const int copper = count("awk -F= '{ gsub(/[ \\t\\r]/, \"\") } $1 == \"TYPE\" && ($2 == \"SIGNAL\" || "
                             "$2 == \"POWER_GROUND\")' '" + job + "/matrix/matrix' | wc -l");
    // The quotes end before the path's wildcard so that the shell expands it. Joining the files
    // with cat makes grep print one total instead of a count per file.
    const int cmp = count("cat '" + job + "'/steps/pcb/layers/*/components | grep -c '^CMP '");
    const int top = count("cat '" + job + "'/steps/pcb/layers/*/components | grep -c '^TOP '");
    const int pkg = count("grep -c '^PKG ' '" + job + "/steps/pcb/eda/data'");
    // Keeps the comparisons from succeeding as zero against zero.
    ASSERT_GT(copper, 0);
    ASSERT_GT(cmp, 0);

    odb_check::JobCounts counts;
    ASSERT_EQ(Verdict(*corpus, -1, -1, &counts), "");
    EXPECT_EQ(counts.copperLayers, copper);
    EXPECT_EQ(counts.components, cmp);
    EXPECT_EQ(counts.toeprints, top);
    EXPECT_EQ(counts.packages, pkg);

    mivra::test::TestEnvironment env;
    const fs::path trimmed = env.root() / "trimmed";
    // Works on a copy because the deletions below must not touch the shared corpus.
    fs::copy(*corpus, trimmed, fs::copy_options::recursive);
    fs::remove_all(trimmed / "fonts");
    fs::remove_all(trimmed / "steps/pcb/netlists");
    fs::remove(trimmed / "steps/pcb/layers/dielectric_1/features");
    for (const auto& entry : fs::recursive_directory_iterator(trimmed))
        if (entry.path().filename() == "attrlist") fs::remove(entry.path());
    odb_check::JobCounts trimmedCounts;
    // The copper number from awk now serves as the expected count, so the check's own comparison
    // is exercised on real data too.
    EXPECT_EQ(Verdict(trimmed, copper, 1, &trimmedCounts), "");
    EXPECT_EQ(trimmedCounts.components, counts.components);

    // Done last, as the copy no longer passes afterwards. The full path is compared here, whereas
    // the damage table checks only the beginning of this sentence.
    fs::remove(trimmed / "steps/pcb/layers/top_layer/features");
    EXPECT_EQ(Verdict(trimmed, -1, -1), "Required file missing: " + (trimmed / "steps/pcb/layers/top_layer/features").string());
}

}  // namespace padsexport_test
