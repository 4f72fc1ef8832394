// mvtool odb-convert on the fixture job: the files it writes and its
// counts, the step it converts, and its errors; the working copy it made
// is gone when it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/odbpp/DamagedJobs.h"
#include "tests/odbpp/OdbConvertCommandRun.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

TEST(OdbConvertCommand, FilesCountsAndErrors) {
    if (!HaveProgram("compress")) GTEST_SKIP() << "ncompress is not installed";
    TestEnvironment env;
    const fs::path job = env.root() / "kinds", out = env.root() / "out", temporary = env.root() / "tmp";
    WriteRecordKindsJob(job);
    // A compressed layer file makes the preparation copy the job.
    ASSERT_EQ(RunCommand("compress -f " + Quoted(job / "steps" / "pcb" / "profile") + " 2>&1").exitCode, 0);
    const ConvertRun run = OdbConvert(temporary, Quoted(job) + " " + Quoted(out));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"top-step pcb", "file excellon pcb_drill_plated.TXT",
                                        "file excellon pcb_drill_non_plated.TXT", "file gerber pcb_top_layer.GTL",
                                        "file gerber pcb_profile.GM1", "features 17", "skipped 0", "holes 3",
                                        "slots 160", "diagnostics 0", "pnp-rows 0"}));
    EXPECT_TRUE(fs::exists(out / "pcb_drill_plated.TXT"));
    EXPECT_TRUE(fs::is_empty(temporary)) << "the working copy is removed";

    const struct {
        std::string arguments;
        std::string line;
    } errors[] = {
        {Quoted(job) + " " + Quoted(out) + " --step other", "error no step named other"},
        {Quoted(job), "error usage: odb-convert JOB OUTDIR [--step NAME]"},
        {Quoted(job) + " " + Quoted(out) + " --steps pcb", "error unknown option --steps"},
        {Quoted(env.root() / "missing") + " " + Quoted(out),
         "error " + (env.root() / "missing").string() + ": input directory missing"},
    };
    for (const auto& e : errors) {
        const ConvertRun failed = OdbConvert(temporary, e.arguments);
        EXPECT_EQ(failed.exitCode, 1) << e.arguments;
        EXPECT_EQ(failed.lines, std::vector<std::string>{e.line}) << e.arguments;
    }
    const ConvertRun named = OdbConvert(temporary, Quoted(job) + " " + Quoted(env.root() / "named") + " --step PCB");
    EXPECT_EQ(named.exitCode, 0);
    EXPECT_EQ(named.lines.size(), 10u);
}

// A panel repeating its board 100,000 x 100,000 times: the copies stop where
// the main window's object table would be full, and a note names the cap.
TEST(OdbConvertCommand, StepRepeatCopiesStopAtTheObjectTablesCapacity) {
    TestEnvironment env;
    const fs::path job = env.root() / "panel", temporary = env.root() / "tmp";
    WriteText(job / "matrix" / "matrix", MatrixLayerBlock(1, "SIGNAL", "TOP_LAYER"));
    WriteText(job / "steps" / "board" / "stephdr", "UNITS=INCH\n");
    WriteText(job / "steps" / "board" / "layers" / "top_layer" / "features", "UNITS=INCH\n$0 r10\n#\nP 0 0 0 P 0 0\n");
    WriteText(job / "steps" / "panel" / "stephdr",
              "UNITS=INCH\nSTEP-REPEAT {\nNAME=BOARD\nX=0\nY=0\nDX=1\nDY=1\nNX=100000\nNY=100000\nANGLE=0\n}\n");
    WriteText(job / "steps" / "panel" / "layers" / "top_layer" / "features", "UNITS=INCH\n$0 r10\n#\nP 0 0 0 P 0 0\n");
    const ConvertRun run = OdbConvert(temporary, Quoted(job) + " " + Quoted(env.root() / "out"), "timeout 120 ");
    EXPECT_EQ(run.exitCode, 0);
    // The panel's and the board's converted files are one item each.
    const long copies = std::count_if(run.lines.begin(), run.lines.end(),
                                      [](const std::string& line) { return line.rfind("copy BOARD ", 0) == 0; });
    EXPECT_EQ(copies, 8192 - 2);
    const std::string note = "note " + std::to_string(100000LL * 100000 - copies) +
                             " copies of step 'BOARD' not placed: the object table is full (8192 items)";
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), note), run.lines.end()) << run.lines.back();
}

// Each damaged or incomplete job is refused with its reason or converted
// with a note that names what is missing or differs.
TEST(OdbConvertCommand, DamagedJobsAreRefusedOrNamedInTheNotes) {
    for (const DamagedJob& damaged : DamagedJobs()) {
        SCOPED_TRACE(damaged.name);
        TestEnvironment env;
        const fs::path job = env.root() / "kinds", temporary = env.root() / "tmp";
        WriteRecordKindsJob(job);
        damaged.damage(job);
        const ConvertRun run = OdbConvert(temporary, Quoted(job) + " " + Quoted(env.root() / "out"));
        std::string printed;
        for (const std::string& line : run.lines) printed += line + "\n";
        EXPECT_EQ(run.exitCode, damaged.refused ? 1 : 0) << printed;
        const std::string line = (damaged.refused ? "error " : "note ") + damaged.said;
        EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& printed) {
            return printed.rfind(line, 0) == 0;
        })) << printed;
    }
}

// A features file that declares its count, cut after each of its lines and
// inside each of them: the count note is there exactly when the records
// begun before the cut (counted here from the generator's own list) are
// not the count declared, and a cut inside a line is always named.
TEST(OdbConvertCommand, EveryCutOfADeclaredFileIsNamed) {
    const std::vector<std::string> records = {
        "P 0.2 0.2 0 P 0 0", "L 0.1 0.5 0.9 0.5 0 P 0",           "S P 0\nOB 1.2 0.9 I\nOS 1.2 1.4\nOS 1.9 1.4\nOE\nSE",
        "P 0.4 0.2 0 P 0 0", "A 1.5 0.3 1.7 0.5 1.7 0.3 0 P 0 Y", "P 0.6 0.2 0 P 0 0"};
    std::vector<std::string> lines = {"UNITS=INCH", "F " + std::to_string(records.size()), "$0 r20"};
    std::vector<int> begun = {0, 0, 0};  // records begun up to and with each line
    for (const std::string& record : records) {
        std::istringstream text(record);
        bool first = true;
        for (std::string line; std::getline(text, line); first = false) {
            lines.push_back(line);
            begun.push_back(begun.back() + (first ? 1 : 0));
        }
    }
    TestEnvironment env;
    const fs::path job = env.root() / "kinds", temporary = env.root() / "tmp";
    WriteRecordKindsJob(job);
    const std::string declared = "note layer 'top_layer' declares " + std::to_string(records.size()) + " features (F " +
                                 std::to_string(records.size()) + ") but holds ";
    for (size_t kept = 2; kept <= lines.size(); ++kept) {
        for (const bool insideALine : {false, true}) {
            std::string text;
            for (size_t i = 0; i < kept; ++i) text += lines[i] + "\n";
            // Inside a line: the next line's first half, without its end.
            if (insideALine) {
                if (kept == lines.size()) continue;
                text += lines[kept].substr(0, std::max<size_t>(1, lines[kept].size() / 2));
            }
            SCOPED_TRACE(text);
            WriteText(TopLayerFeatures(job), text);
            const ConvertRun run = OdbConvert(temporary, Quoted(job) + " " + Quoted(env.root() / "out"));
            std::string printed;
            for (const std::string& line : run.lines) printed += line + "\n";
            // A part of a line that begins a record is one more record begun.
            const int held = begun[kept - 1] + (insideALine && begun[kept] > begun[kept - 1] ? 1 : 0);
            const bool differs = held != static_cast<int>(records.size());
            EXPECT_EQ(printed.find(declared + std::to_string(held) + ":") != std::string::npos, differs) << printed;
            EXPECT_EQ(printed.find(declared) != std::string::npos, differs) << printed;
            if (insideALine) {
                EXPECT_NE(printed.find("note layer 'top_layer' not read whole: "), std::string::npos) << printed;
            }
        }
    }
}

// The bill of materials records of a components file (part numbers,
// package, description, vendors) are no components and no fault: every
// part is read and nothing more is said than without them.
TEST(OdbConvertCommand, BillOfMaterialsRecordsAreNoComponentsAndNoFault) {
    const std::string parts[] = {"CMP 0 1 2 0 N R1 10k\nPRP PART_NAME 'RES'\n", "CMP 0 3 2 90 N R2 22k\n",
                                 "CMP 0 5 4 0 N TP1 TESTPOINT\n"};
    const std::string bom =
        "CPN TESTPOINT\nPKG R0603\nIPN 100-200\nDSC 'a part'\nVPL_VND ACME\nVPL_MPN X1\n"
        "VND ACME\nMPN X1\nQLF 1\nCHR 1\nPRP VALUE '10k'\n";
    std::vector<std::string> said[2];
    for (const bool withBom : {false, true}) {
        TestEnvironment env;
        const fs::path job = env.root() / "job", temporary = env.root() / "tmp";
        WriteFixtureJob(job);
        std::string components = "UNITS=MM\n#\n";
        for (const std::string& part : parts) components += part + (withBom ? bom : "") + "#\n";
        WriteText(job / "steps" / "pcb" / "layers" / "comp_+_top" / "components", components);
        const ConvertRun run = OdbConvert(temporary, Quoted(job) + " " + Quoted(env.root() / "out"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "pnp-rows 3"), run.lines.end()) << withBom;
        const std::string list = ReadText(env.root() / "out" / "pcb_comp_+_top_Pick&Place.CSV");
        for (const char* designator : {"\"R1\"", "\"R2\"", "\"TP1\""})
            EXPECT_NE(list.find(designator), std::string::npos) << designator << "\n" << list;
        for (const std::string& line : run.lines)
            if (line.rfind("file ", 0) != 0) said[withBom].push_back(line);
    }
    EXPECT_EQ(said[1], said[0]) << "the diagnostics and notes are those of the list without them";
    std::string printed;
    for (const std::string& line : said[1]) printed += line + "\n";
    EXPECT_TRUE(std::none_of(said[1].begin(), said[1].end(), [](const std::string& line) {
        return line.rfind("note ", 0) == 0;
    })) << printed;
}

}  // namespace
}  // namespace mivra::test
