// mvtool job-programs: every program it writes for a whole job (copper of
// both sides, outline, paste; three tools; a profile that pecks and ends the
// cut with the final-cut tool; rub-out everywhere) is read by LinuxCNC's
// rs274 without an error, feeds only inside what the items cover, and cuts
// each pass at the depth its tool comment's tag states.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/machine/Rs274Reference.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::Result;
using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

std::string Rs274() {
    for (const char* candidate : {"/usr/bin/rs274", "/usr/local/bin/rs274"})
        if (std::ifstream(candidate).good()) return candidate;
    return "";
}

// The value of a "name value" line (the report also holds lines with names
// and several values, which OutputValue's word stream cannot pass).
double LineValue(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        double value = 0;
        if (words >> key >> value && key == name) return value;
    }
    return NAN;
}

struct Extent {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The "program NAME LINES" and "extent SIDE ..." lines of the report.
std::map<std::string, int> Programs(const std::string& output) {
    std::map<std::string, int> programs;
    std::istringstream lines(output);
    std::string key, name;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (words >> key >> name >> count && key == "program") programs[name] = count;
    }
    return programs;
}

std::map<std::string, Extent> Extents(const std::string& output) {
    std::map<std::string, Extent> extents;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, side;
        Extent e;
        if (words >> key >> side >> e.x0 >> e.y0 >> e.x1 >> e.y1 && key == "extent") extents[side] = e;
    }
    return extents;
}

struct ProgramCheck {
    bool refused = false;
    std::string error;
    int feeds = 0;
    int outside = 0;       // feeds outside the widened extent
    int wrongDepth = 0;    // feeds not at the last tag's depth
    std::string firstBad;  // the first such feed, for the message
};

// The first feed call of a line of rs274's output and its arguments, when
// they close: what the regular expression (STRAIGHT_FEED|ARC_FEED)\(([^)]*)\)
// finds, without its cost on every line.  When the first call's arguments do
// not close, no later call's do.
bool FindFeed(const std::string& line, std::string& call, std::string& arguments) {
    size_t at = std::string::npos, open = 0;
    for (const std::string_view name : {"STRAIGHT_FEED(", "ARC_FEED("}) {
        const size_t found = line.find(name);
        if (found < at) at = found, call = name, open = found + name.size();
    }
    if (at == std::string::npos) return false;
    const size_t close = line.find(')', open);
    if (close == std::string::npos) return false;
    arguments = line.substr(open, close - open);
    return true;
}

// Runs rs274 (with a tool table that knows every tool the job uses) and
// checks its feeds against the tags of its comments and the extent.
ProgramCheck CheckProgram(const std::string& rs274, const std::string& program, const std::string& toolTable,
                          const Extent& extent, double margin) {
    ProgramCheck check;
    const mivra::test::Rs274Output run = mivra::test::RunRs274Output(rs274, program, toolTable);
    if (run.exitCode != 0 && run.exitCode != 1) {
        check.refused = true;
        check.error = "cannot run rs274: " + run.text.substr(0, 400);
        return check;
    }
    const std::regex tag(R"(COMMENT\(".*\{Z(-?[0-9.]+)\")");
    double depth = NAN;
    std::istringstream lines(run.text);
    for (std::string text; std::getline(lines, text);) {
        const std::string line = text + "\n";
        std::smatch m;
        // The tag's expression runs only on the lines that can hold it.
        if (line.find("COMMENT(\"") != std::string::npos && std::regex_search(line, m, tag)) {
            depth = std::stod(m[1].str());
            continue;
        }
        std::string call, arguments;
        if (!FindFeed(line, call, arguments)) {
            // rs274 prints its error text and the refused line apart from
            // its numbered canonical calls.
            if (line.find("N.....") == std::string::npos && line.find(" N") == std::string::npos &&
                line.rfind("executing", 0) != 0 && !line.empty() && line != "\n") {
                check.refused = true;
                if (check.error.size() < 400) check.error += line;
            }
            continue;
        }
        std::vector<double> v;
        std::stringstream values(arguments);
        for (std::string word; std::getline(values, word, ',');) v.push_back(std::stod(word));
        const bool arc = call == "ARC_FEED(";
        const double x = v[0], y = v[1], z = arc ? v[5] : v[2];
        ++check.feeds;
        const bool inside =
            x >= extent.x0 - margin && x <= extent.x1 + margin && y >= extent.y0 - margin && y <= extent.y1 + margin;
        const bool atDepth = std::isfinite(depth) && std::abs(z - depth) <= 0.00011;
        if (!inside) ++check.outside;
        if (!atDepth) ++check.wrongDepth;
        if ((!inside || !atDepth) && check.firstBad.empty()) check.firstBad = line;
    }
    return check;
}

struct JobCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;  // option, path
    bool corpus;
};

void CheckProgramsJob(const JobCase& c) {
    const std::string rs274 = Rs274();
    if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (scripts/install-deps.sh --test)";
    TestEnvironment env;
    std::string arguments = "job-programs";
    for (const auto& [option, path] : c.files) arguments += std::string(" ") + option + " '" + path + "'";
    arguments += " --tools 0.008,0.016,0.032 --rubout-all --profile '" +
                 mivra::test::TestDataPath("excellon/board-job.mpf").string() + "' '" + env.root().string() + "'";
    const Result result = RunMvtool(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::map<std::string, int> programs = Programs(result.output);
    EXPECT_EQ(LineValue(result.output, "programs"), static_cast<double>(programs.size()));
    for (const char* expected :
         {"Insulation_Top", "Insulation_Bottom", "Rubout_Top", "Rubout_Bottom", "Cut_Top", "Final_Cut_Top"})
        EXPECT_EQ(programs.count(expected), 1u) << expected << "\n" << result.output;
    const bool paste =
        std::any_of(c.files.begin(), c.files.end(), [](const auto& f) { return f.first == std::string("--paste"); });
    EXPECT_EQ(programs.count("Stencil_Top"), paste ? 1u : 0u) << result.output;
    const std::map<std::string, Extent> extents = Extents(result.output);
    const double margin = 0.1 + LineValue(result.output, "tool-max-in");
    const std::string tools = (env.root() / "tools.tbl").string();
    {
        std::ofstream table(tools);
        for (int t = 1; t <= 30; ++t) table << "T" << t << " P" << t << " D0.01 ;\n";
    }
    for (const auto& [name, lines] : programs) {
        const std::string path = (env.root() / (name + ".ngc")).string();
        const std::string text = mivra::test::ReadFileBytes(path);
        EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), lines) << name;
        const Extent extent = extents.at(name.find("Bottom") != std::string::npos ? "bottom" : "top");
        const ProgramCheck check = CheckProgram(rs274, path, tools, extent, margin);
        EXPECT_FALSE(check.refused) << name << ": " << check.error;
        EXPECT_GT(check.feeds, 0) << name;
        EXPECT_EQ(check.outside, 0) << name << ": " << check.firstBad;
        EXPECT_EQ(check.wrongDepth, 0) << name << ": " << check.firstBad;
    }
}

std::string KiCad(const char* layer) {
    return mivra::test::TestDataPath(std::string("excellon/board-") + layer + ".gbr").string();
}

TEST(JobProgramsCommand, KiCadPlotSetProgramsReadInRs274AndCutAtTheirTaggedDepths) {
    CheckProgramsJob({"kicad",
                      {{"--top", KiCad("F_Cu")},
                       {"--bottom", KiCad("B_Cu")},
                       {"--outline", KiCad("Edge_Cuts")},
                       {"--paste", KiCad("F_Paste")}},
                      false});
}

TEST(JobProgramsCommand, CorpusBoardProgramsReadInRs274AndCutAtTheirTaggedDepths) {
    const auto top = mivra::test::CorpusPath("gerbv/example/nollezappare/AssemblyTop.gdo");
    const auto bottom = mivra::test::CorpusPath("gerbv/example/nollezappare/EtchLayer2Bottom.gdo");
    const auto outline = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GM1");
    // The corpus holds no Gerber paste layer: the solder mask's pad openings
    // stand in for one.
    const auto paste = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTS");
    if (!top || !bottom || !outline || !paste) GTEST_SKIP() << "corpus absent";
    CheckProgramsJob({"corpus",
                      {{"--top", top->string()},
                       {"--bottom", bottom->string()},
                       {"--outline", outline->string()},
                       {"--paste", paste->string()}},
                      true});
}

TEST(JobProgramsCommand, ProgramsAreTheSameFromOneOrEightWorkers) {
    std::map<int, std::map<std::string, std::string>> texts;
    for (int workers : {1, 8}) {
        TestEnvironment env;
        const Result result =
            RunMvtool("job-programs --top '" + KiCad("F_Cu") + "' --bottom '" + KiCad("B_Cu") + "' --outline '" +
                      KiCad("Edge_Cuts") + "' --tools 0.008,0.016 --rubout-all --workers " + std::to_string(workers) +
                      " '" + env.root().string() + "'");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_LE(LineValue(result.output, "workers"), workers);
        for (const auto& entry : std::filesystem::directory_iterator(env.root()))
            if (entry.path().extension() == ".ngc")
                texts[workers][entry.path().filename().string()] = mivra::test::ReadFileBytes(entry.path().string());
    }
    ASSERT_EQ(texts[1].size(), 5u);
    ASSERT_EQ(texts[1].size(), texts[8].size());
    // The creation comments carry the time: they are left out.
    const std::regex created(R"(\( Created [^)]*\))");
    for (const auto& [name, text] : texts[1]) {
        ASSERT_EQ(texts[8].count(name), 1u) << name;
        EXPECT_TRUE(std::regex_replace(text, created, "") == std::regex_replace(texts[8][name], created, ""))
            << name << " differs between 1 and 8 workers";
    }
}

TEST(JobProgramsCommand, APeckStepOfZeroOrLessDrillsEveryHoleInOnePass) {
    const std::string drill = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    const std::string rs274 = Rs274();
    const struct {
        const char* step;
        bool noted;
        int plungesPerHole;  // 0.08 inch deep
    } cases[] = {{"0", true, 1}, {"-0.01", true, 1}, {"0.02", false, 4},
                 // The least step, 0.001 in, and the program says it was raised.
                 {"1e-9", true, 80}};
    std::set<std::pair<double, double>> firstHoles;
    for (const auto& c : cases) {
        TestEnvironment env;
        const std::string profile = (env.root() / "peck.mpf").string();
        std::ofstream(profile, std::ios::binary) << "[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=" << c.step << "\r\n";
        const std::filesystem::path out = env.root() / "out";
        std::filesystem::create_directories(out);
        const Result result =
            RunMvtool("job-programs --drill '" + drill + "' --profile '" + profile + "' '" + out.string() + "'");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("note [PCBDrill] PeckStep=") != std::string::npos, c.noted)
            << c.step << "\n" << result.output;
        if (std::string(c.step) == "1e-9") {
            std::ifstream in(out / "Drill_Top.ngc", std::ios::binary);
            const std::string program{std::istreambuf_iterator<char>(in), {}};
            EXPECT_NE(program.find("( Note: [PCBDrill] PeckStep=1e-9 is outside 0.001 to 0.5 in: 0.001 in used )"),
                      std::string::npos)
                << program.substr(0, 600);
        }
        if (rs274.empty()) continue;
        // rs274 expands the drilling cycles: each plunge is one feed down,
        // counted per hole.
        const std::string command = rs274 + " -g '" + (out / "Drill_Top.ngc").string() + "' 2>&1 </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::map<std::pair<double, double>, int> plunges;
        char buffer[4096];
        const std::regex feed(R"(STRAIGHT_FEED\((-?[0-9.]+), *(-?[0-9.]+), *(-?[0-9.]+))");
        while (fgets(buffer, sizeof buffer, pipe)) {
            std::cmatch m;
            if (std::regex_search(buffer, m, feed) && std::stod(m[3].str()) < 0)
                ++plunges[{std::stod(m[1].str()), std::stod(m[2].str())}];
        }
        pclose(pipe);
        ASSERT_GT(plunges.size(), 70u) << c.step;
        std::set<std::pair<double, double>> holes;
        for (const auto& [at, count] : plunges) {
            holes.insert(at);
            EXPECT_EQ(count, c.plungesPerHole) << c.step << " at " << at.first << ", " << at.second;
        }
        if (firstHoles.empty()) firstHoles = holes;
        EXPECT_EQ(holes, firstHoles) << c.step;
    }
    if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed: the programs were not interpreted";
}

// The words a program writes outside its comments, by letter.
std::vector<double> Words(const std::string& program, char letter) {
    std::vector<double> values;
    bool comment = false;
    for (size_t i = 0; i < program.size(); ++i) {
        const char c = program[i];
        if (c == '(') comment = true;
        if (c == ')') comment = false;
        if (comment || c != letter) continue;
        char* end = nullptr;
        const double value = std::strtod(program.c_str() + i + 1, &end);
        if (end != program.c_str() + i + 1) values.push_back(value);
    }
    return values;
}

// A table of operation values through every program writer of a whole job
// (insulation, rub-out, cut and final cut, stencil, drill, marking drill,
// entry-point drill): each run gives every section's rapid height one text
// (junk, negative, huge, non-finite, just inside and outside the Z travel
// of 0.94 in and the 0.05 in floor) and the section's other numbers junk
// or values outside their ranges.  Every program names each replaced value
// as written in its header; none writes a feed, speed or height outside
// its range: rs274 reads every program, its highest point is the rapid
// height the test expects, every move lies within the travel and every
// traverse across the work at or above the floor.
TEST(JobProgramsCommand, EveryProgramWritesOperationValuesWithinTheirRangesAndNamesTheReplacedOnes) {
    const std::string excellon = mivra::test::TestDataPath("excellon").string();
    const double travel = 0.94, floor = 0.05, kDefaultRapidHeight = 0.15;
    // Per run the five sections' rapid heights, whose programs all rise
    // to `used`: replaced texts in two runs, the travel and the floor.
    const struct {
        std::array<const char*, 5> texts;
        double used;
    } runs[] = {{{"abc", "-0.2", "1e300", "nan", "0.9401"}, 0.15},
                {{"50", "0.0499", "inf", "12abc", ""}, 0.15},
                {{"0.94", "0.94", "0.94", "0.94", "0.94"}, 0.94},
                {{"0.05", "0.05", "0.05", "0.05", "0.05"}, 0.05}};
    const char* refused[] = {"abc", "-5", "1e300", "nan", "inf", "12abc", "", "0"};
    const char* sections[] = {"PCBRoute", "PCBDrill", "PCBCut", "PCBRubout", "PCBStencil"};
    const char* keys[] = {"Depth", "PenetrationDepth", "FeedRate", "PlungeRate", "SpindleRPM"};
    const std::string rs274 = Rs274();
    TestEnvironment env;
    const std::string tools = (env.root() / "tools.tbl").string();
    {
        std::ofstream table(tools);
        for (int t = 1; t <= 30; ++t) table << "T" << t << " P" << t << " D0.01 ;\n";
    }
    int run = 0;
    for (const auto& rapid : runs) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        std::string profileText = "[CUT]\r\nFinalCutEnabled=1\r\n";
        std::vector<std::string> named;
        for (int s = 0; s < 5; ++s) {
            profileText += std::string("[") + sections[s] + "]\r\nRapidHeight=" + rapid.texts[s] + "\r\n";
            if (rapid.used == kDefaultRapidHeight)
                named.push_back(std::string("[") + sections[s] + "] RapidHeight=" + rapid.texts[s] + " ");
            if (s == 1) profileText += "PeckDrill=1\r\n";
            for (int k = 0; k < 5; ++k) {
                const char* text = refused[(run * 5 + s + k) % std::size(refused)];
                profileText += std::string(keys[k]) + "=" + text + "\r\n";
                named.push_back(std::string("[") + sections[s] + "] " + keys[k] + "=" + text + " ");
            }
        }
        ++run;
        const std::filesystem::path folder = env.root() / ("run" + std::to_string(run));
        std::filesystem::create_directories(folder);
        const std::string profile = (folder / "p.mpf").string();
        std::ofstream(profile, std::ios::binary) << profileText;
        const Result result = RunMvtool("job-programs --top '" + excellon + "/board-F_Cu.gbr' --outline '" + excellon +
                                        "/board-Edge_Cuts.gbr' --paste '" + excellon +
                                        "/board-F_Paste.gbr' --tools 0.016 --rubout-all --drill '" + excellon +
                                        "/board-in-decimal.drl' --marking --entry-points --profile '" + profile +
                                        "' '" + folder.string() + "'");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::map<std::string, int> programs = Programs(result.output);
        ASSERT_EQ(programs.size(), 8u) << result.output;
        for (const auto& [name, lines] : programs) {
            SCOPED_TRACE(name);
            const std::string path = (folder / (name + ".ngc")).string();
            const std::string program = mivra::test::ReadFileBytes(path);
            for (const std::string& note : named) EXPECT_NE(program.find("( Note: " + note), std::string::npos) << note;
            for (double f : Words(program, 'F')) EXPECT_TRUE(f >= 0.1 && f <= 240) << "F" << f;
            for (double speed : Words(program, 'S')) EXPECT_TRUE(speed >= 60 && speed <= 120000) << "S" << speed;
            if (rs274.empty()) continue;
            mivra::test::ReferenceRun moves;
            ASSERT_TRUE(mivra::test::RunRs274(rs274, path, &moves, tools));
            EXPECT_FALSE(moves.refused) << moves.error;
            if (moves.moves.empty()) {
                ADD_FAILURE() << "rs274 read no move";
                continue;
            }
            double highest = -1e9, x = 0, y = 0;
            for (const mivra::test::ReferenceMove& m : moves.moves) {
                highest = std::max(highest, m.z);
                EXPECT_LE(std::fabs(m.z), travel + 1e-4) << m.x << ", " << m.y << ", " << m.z;
                const bool across = std::fabs(m.x - x) > 1e-4 || std::fabs(m.y - y) > 1e-4;
                if (m.kind == 'T' && across) {
                    EXPECT_GE(m.z, floor - 1e-4) << m.x << ", " << m.y << ", " << m.z;
                }
                x = m.x, y = m.y;
            }
            EXPECT_NEAR(highest, rapid.used, 1e-4);
        }
    }
    if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed: the programs' moves were not read";
}

TEST(JobProgramsCommand, BadInputPrintsOneErrorLine) {
    TestEnvironment env;
    const std::string folder = "'" + env.root().string() + "'";
    const std::string absent = (env.root() / "absent.gbr").string();
    for (const std::string& arguments :
         {std::string("job-programs ") + folder, "job-programs --top '" + absent + "' " + folder,
          "job-programs --top '" + KiCad("F_Cu") + "' --tools 0,1 " + folder,
          "job-programs --top '" + KiCad("F_Cu") + "' --tools 0.008,x " + folder,
          "job-programs --top '" + KiCad("F_Cu") + "' --workers 0 " + folder,
          "job-programs --top '" + KiCad("F_Cu") + "' --profile '" + absent + "' " + folder,
          "job-programs --top '" + KiCad("F_Cu") + "' '" + absent + "'",
          "job-programs --top '" + KiCad("F_Cu") + "' --bogus " + folder,
          "job-programs --top '" + (env.root() / "x").string() + "' " + folder}) {
        const Result result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << arguments << ": " << result.output;
    }
    for (const auto& entry : std::filesystem::directory_iterator(env.root()))
        EXPECT_NE(entry.path().extension(), ".ngc") << entry.path();
}

}  // namespace
