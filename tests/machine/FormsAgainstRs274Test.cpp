// The forms a program may hold beyond the classes of motion, against rs274
// by class (RandomPrograms.h, FormClass): stored reference points, forms
// carried out (full circles by centre words, P turns, repeat, G28.1/G30.1,
// G10 L1/L2 P0/L20) and canned cycles whose lines change R are read by the
// interpreter (as the run's read-through and the run read them) and
// compared with rs274 move by move; on the run thread and the simulated
// controller, so are tool selection and change, a sample of each of those
// classes, refusals before the first move (forms this machine does not carry
// out, calls nested too deep, lines the interpreter cannot read), the point
// farthest beyond the travel, and large arcs sampled every millisecond on
// rs274's circle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/machine/MachineTravel.h"
#include "tests/machine/RandomPrograms.h"
#include "tests/machine/RunThreadFixtures.h"

namespace {

using mivra::test::FormClass;
using mivra::test::OwnRun;
using mivra::test::RandomProgram;
using ::testing::HasSubstr;

// Programs of a form class from seeds first .. first + count - 1.
std::vector<RandomProgram> DrawForms(FormClass kind, uint32_t first, uint32_t count) {
    std::vector<RandomProgram> programs;
    for (uint32_t seed = first; seed < first + count; ++seed)
        programs.push_back(mivra::test::MakeFormProgram(kind, seed));
    return programs;
}

// How often each form was drawn.
std::map<std::string, int> FormsOf(const std::vector<RandomProgram>& programs) {
    std::map<std::string, int> counts;
    for (const RandomProgram& program : programs)
        for (const std::string& form : program.forms) counts[form] += 1;
    return counts;
}

class FormsAgainstRs274 : public RunThreadAgainstRs274 {
protected:
    // rs274 reads tools 1 to 9 from a table of its own (zero lengths).
    std::string ToolTable() {
        const auto table = environment_.root() / "tools.tbl";
        std::string tools;
        for (int tool = 1; tool <= 9; ++tool)
            tools += "T" + std::to_string(tool) + " P" + std::to_string(tool) + " D0.02\n";
        mivra::test::WriteFileBytes(table, tools);
        return table.string();
    }
    std::vector<ReferenceRun> References(const std::vector<RandomProgram>& programs, bool withTools = false) {
        std::vector<std::string> texts;
        for (const RandomProgram& program : programs) texts.push_back(program.text);
        return ReferenceRuns(texts, withTools ? ToolTable() : "");
    }

    // The interpreter's reading of each program is rs274's, move by move
    // (each within rs274's printing); the number that differ.
    int InterpretAndCompare(const std::vector<RandomProgram>& programs, const std::string& what) {
        const std::vector<ReferenceRun> references = References(programs, true);
        int failed = 0;
        for (size_t i = 0; i < programs.size() && failed < 3; ++i) {
            const auto path = environment_.root() / ("own" + std::to_string(i) + ".ngc");
            mivra::test::WriteFileBytes(path, programs[i].text);
            const OwnRun own = mivra::test::RunOwnInterpreter(path.string());
            const ReferenceRun& reference = references[i];
            std::string differs;
            if (!own.done)
                differs =
                    "ours refuses line " + std::to_string(own.lineNumber) + ": " + InterpErrorReason(own.lastCode);
            if (differs.empty() && own.moves.size() != reference.moves.size())
                differs = std::to_string(own.moves.size()) + " moves, rs274 " + std::to_string(reference.moves.size());
            for (size_t m = 0; differs.empty() && m < own.moves.size(); ++m) {
                const ReferenceMove& r = reference.moves[m];
                const ReferenceMove& o = own.moves[m];
                const double tolerance = r.tolerance + 1e-9;
                if (r.kind != o.kind || std::fabs(r.x - o.x) > tolerance || std::fabs(r.y - o.y) > tolerance ||
                    std::fabs(r.z - o.z) > tolerance) {
                    char text[200];
                    std::snprintf(text, sizeof text, "move %zu: rs274 %c %.5f %.5f %.5f, ours %c %.5f %.5f %.5f", m,
                                  r.kind, r.x, r.y, r.z, o.kind, o.x, o.y, o.z);
                    differs = text;
                }
            }
            if (differs.empty()) continue;
            ++failed;
            ADD_FAILURE() << what << " " << i + 1 << ": " << differs << "\n" << programs[i].text;
        }
        return failed;
    }

    // Each program on the run thread as rs274 moves it, from a fresh
    // interpreter; the number that differ.
    int RunAll(const std::vector<RandomProgram>& programs, const std::vector<ReferenceRun>& references,
               const std::string& what) {
        AtFeedSpeed();
        int failed = 0;
        for (size_t i = 0; i < programs.size() && failed < 3; ++i) {
            ProcessInterpreter().Reset();
            const std::string refusal = programs[i].refusedLine ? programs[i].refusal : "";
            if (!RunAndCompare(programs[i], programs[i].refusedLine ? ReferenceRun{} : references[i],
                               what + " " + std::to_string(i + 1), refusal))
                ++failed;
        }
        return failed;
    }
    // What rs274 makes of programs this machine refuses.
    enum class Rs274Reading { Runs, Refuses, RefusesTheLine };
    // Programs of a class read as rs274 reads them, each of the forms named
    // drawn more than `least` times.
    void ExpectReadAsRs274(FormClass kind, uint32_t first, uint32_t count, const std::string& what,
                           const std::vector<std::string>& forms, int least) {
        const std::vector<RandomProgram> programs = DrawForms(kind, first, count);
        EXPECT_EQ(InterpretAndCompare(programs, what), 0);
        const auto drawn = FormsOf(programs);
        for (const std::string& form : forms) EXPECT_GT(drawn.count(form) ? drawn.at(form) : 0, least) << form;
    }

    // Programs the run refuses before their first move, in the words their
    // refusal names (never a bare code); rs274 refuses them too, or refuses
    // the same line (naming its text, or the label it looked for).
    void ExpectRefusedBeforeTheFirstMove(FormClass kind, uint32_t count, Rs274Reading rs274, const std::string& what) {
        const bool rs274Refuses = rs274 != Rs274Reading::Runs;
        const std::vector<RandomProgram> programs = DrawForms(kind, 1, count);
        std::vector<std::string> texts;
        for (const RandomProgram& program : programs) texts.push_back(program.text);
        std::vector<ReferenceRun> references(programs.size());
        if (rs274Refuses) {
            // ReferenceRuns expects programs rs274 runs: these are read one by one.
            for (size_t i = 0; i < programs.size(); ++i) references[i] = Reference(texts[i], ToolTable());
        }
        EXPECT_EQ(RunAll(programs, references, what), 0);
        for (size_t i = 0; i < programs.size(); ++i) {
            ASSERT_GT(programs[i].refusedLine, 0) << programs[i].text;
            if (!rs274Refuses) continue;
            EXPECT_TRUE(references[i].refused) << what << " " << i + 1 << ": rs274 runs it\n" << texts[i];
            if (rs274 != Rs274Reading::RefusesTheLine) continue;
            // rs274 names the refused line's text after its message, or the
            // label a call looked for.
            size_t at = 0;
            for (int line = 1; line < programs[i].refusedLine; ++line) at = texts[i].find('\n', at) + 1;
            const std::string refused = texts[i].substr(at, texts[i].find('\n', at) - at);
            const bool call = refused.find(" call") != std::string::npos;
            const std::string named = call ? "o<" + refused.substr(1, refused.find(' ') - 1) + ">" : refused;
            EXPECT_THAT(references[i].error, HasSubstr(named)) << what << " " << i + 1;
        }
        for (const auto& [form, times] : FormsOf(programs)) RecordProperty(form, times);
    }
};

// ---- read by the interpreter, compared with rs274 ---------------------------------

// A point stored by #5161..#5183 is in inches whatever the units, as rs274
// keeps it; G28.1/G30.1 store the current point; G28/G30 go there.
TEST_F(FormsAgainstRs274, StoredReferencePointsAreReadAsRs274ReadsThem) {
    ExpectReadAsRs274(FormClass::StoredPoint, 1, 200, "stored point program", {"#5161", "G28.1", "units switched"}, 50);
}

// Full circles by centre words alone, P turns, repeat loops, G28.1/G30.1,
// G10 L2 P0, G10 L1 with G43 and G10 L20 run with rs274's meaning.
const std::vector<std::string> kCarriedOutForms = {"full circle", "P turns", "repeat", "G28.1",
                                                   "G10 L2 P0",   "G10 L1",  "G10 L20"};
TEST_F(FormsAgainstRs274, FormsCarriedOutAreReadAsRs274ReadsThemFirstPart) {
    ExpectReadAsRs274(FormClass::CarriedOut, 1, 150, "form program", kCarriedOutForms, 25);
}
TEST_F(FormsAgainstRs274, FormsCarriedOutAreReadAsRs274ReadsThemSecondPart) {
    ExpectReadAsRs274(FormClass::CarriedOut, 151, 150, "form program", kCarriedOutForms, 25);
}

// Canned cycles whose lines change R, Z, L, the cycle and G98/G99, in G90
// and G91 and in the three planes, approach and leave their holes as rs274
// does.
TEST_F(FormsAgainstRs274, CyclesWhoseLinesChangeRAreReadAsRs274ReadsThem) {
    ExpectReadAsRs274(FormClass::CycleChangingR, 1, 250, "cycle program",
                      {"cycle G90", "cycle G91", "cycle G18 or G19"}, 30);
}

// ---- on the run thread ------------------------------------------------------------

// T selects the next tool and M6 changes it, whatever lines they stand on:
// the run stops for the operator at every M6 rs274 changes the tool at, and
// nowhere else, and moves as rs274 moves between.
TEST_F(FormsAgainstRs274, ToolsChangeAtM6AloneWhateverLinesTandM6StandOn) {
    const std::vector<RandomProgram> programs = DrawForms(FormClass::ToolSelection, 1, 24);
    const std::vector<ReferenceRun> references = References(programs, true);
    EXPECT_EQ(RunAll(programs, references, "tool program"), 0);
    int changes = 0, selections = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        changes += references[i].toolChanges;
        for (const std::string& form : programs[i].forms) selections += form == "T alone" || form == "T on a move";
    }
    EXPECT_GT(changes, 15);
    EXPECT_GT(selections, 15);
    for (const auto& [form, times] : FormsOf(programs)) RecordProperty(form, times);
}

// Samples of the classes read by the interpreter run on the machine as
// rs274 moves them (cycles in G90 in the XY plane: others may leave the
// desk).
TEST_F(FormsAgainstRs274, SamplesOfTheReadClassesRunAsRs274MovesThem) {
    std::vector<RandomProgram> programs = DrawForms(FormClass::StoredPoint, 1001, 12);
    for (const RandomProgram& program : DrawForms(FormClass::CarriedOut, 1001, 16)) programs.push_back(program);
    for (const RandomProgram& program : DrawForms(FormClass::CycleChangingR, 1001, 40))
        if (program.forms[0] == "cycle G90" && programs.size() < 40) programs.push_back(program);
    const std::vector<ReferenceRun> references = References(programs, true);
    EXPECT_EQ(RunAll(programs, references, "sampled program"), 0);
}

// Forms rs274 runs that this machine does not carry out (G10 L10 and L11,
// a rotation, a tool's sideways offset, G41 with a tool radius) are
// refused at their line before the first move, in words that name them; a
// break in a repeat loop too, which rs274 refuses as well.
TEST_F(FormsAgainstRs274, FormsThisMachineDoesNotCarryOutAreRefusedInWordsBeforeTheFirstMove) {
    ExpectRefusedBeforeTheFirstMove(FormClass::RefusedForm, 35, Rs274Reading::Runs, "refused form");
    for (const RandomProgram& program : DrawForms(FormClass::RefusedForm, 1, 35)) {
        if (program.forms[0] != "break in repeat") continue;
        const ReferenceRun reference = Reference(program.text, ToolTable());
        EXPECT_TRUE(reference.refused) << program.text;
    }
}

// Calls nested deeper than ten are refused at the call that goes too deep
// before the machine moves; rs274 refuses those programs too (at a call of
// its own bound).
TEST_F(FormsAgainstRs274, CallsNestedTooDeepAreRefusedBeforeTheFirstMove) {
    ExpectRefusedBeforeTheFirstMove(FormClass::Recursion, 30, Rs274Reading::Refuses, "recursion");
}

// Every line the interpreter cannot carry out, wherever it stands, refuses
// the run at its line before the first move, with the reason in words;
// rs274 refuses the same line.
TEST_F(FormsAgainstRs274, ARefusedLineAnywhereRefusesTheRunBeforeTheFirstMove) {
    ExpectRefusedBeforeTheFirstMove(FormClass::ReadError, 40, Rs274Reading::RefusesTheLine, "refused line");
}

// Moves beyond the travel on several lines and in the passes of loops:
// the run is refused before its first move, naming the point farthest
// beyond the travel among rs274's moves, and its line.
TEST_F(FormsAgainstRs274, ABreachNamesThePointFarthestBeyondTheTravelAndItsLine) {
    const std::vector<RandomProgram> programs = DrawForms(FormClass::FarthestBreach, 1, 40);
    const std::vector<ReferenceRun> references = References(programs);
    const MachineTravel travel = layer_.Travel();
    int notFirst = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        const RandomProgram& program = programs[i];
        const int axis = program.breachAxis;
        ASSERT_GE(axis, 0);
        // The farthest of rs274's moves beyond the travel on that axis, and
        // the first breach.
        double farthest = 0, excessOfFarthest = 0;
        int breaches = 0, farthestIndex = -1;
        for (const ReferenceMove& move : references[i].moves) {
            const double value = axis == 0 ? move.x : axis == 1 ? move.y : move.z;
            const double low = travel.min[axis] / travel.resolutionDpi, high = travel.max[axis] / travel.resolutionDpi;
            const double excess = value < low ? low - value : value - high;
            if (excess <= 0) continue;
            if (excess > excessOfFarthest) excessOfFarthest = excess, farthest = value, farthestIndex = breaches;
            ++breaches;
        }
        notFirst += farthestIndex > 0 ? 1 : 0;
        ProcessInterpreter().Reset();
        ASSERT_TRUE(mivra::test::MoveMachineToOrigin(layer_));
        backEnd_.Clear();
        ASSERT_TRUE(runner_.RunProgram(program.text));
        Serve();
        const std::string report = runner_.RunError();
        const std::string what = "breach program " + std::to_string(i + 1) + ":\n" + program.text;
        EXPECT_TRUE(Moves().empty()) << what;
        const std::string heading = "Line " + std::to_string(program.breachLine) + " refused: " + "XYZ"[axis] + " ";
        ASSERT_EQ(report.rfind(heading, 0), 0u) << report << "\n" << what;
        EXPECT_NEAR(std::strtod(report.c_str() + heading.size(), nullptr), farthest, 1.5e-4) << report << "\n" << what;
        EXPECT_THAT(report, HasSubstr("lies beyond the machine's travel")) << what;
    }
    EXPECT_GT(notFirst, 20);
}

// Large flat arcs (radius 1 to 4 in, any sweep, full circles) are cut on
// rs274's circle: every position the controller stands at, sampled every
// millisecond at cutting depth, lies within 0.0002 in of it.
TEST_F(FormsAgainstRs274, LargeArcsAreSampledWithinTwoTenThousandthsOfRs274sCircle) {
    const std::vector<RandomProgram> programs = DrawForms(FormClass::LargeArc, 1, 8);
    const std::vector<ReferenceRun> references = References(programs);
    AtFeedSpeed();
    const int32_t depth = StepsOf(-0.01);
    for (size_t i = 0; i < programs.size(); ++i) {
        const ReferenceMove* arc = nullptr;
        const ReferenceMove* before = nullptr;
        for (const ReferenceMove& move : references[i].moves) {
            if (move.kind == 'A') {
                arc = &move;
                break;
            }
            before = &move;
        }
        ASSERT_TRUE(arc && before) << programs[i].text;
        const double startRadius = std::hypot(before->x - arc->cx, before->y - arc->cy);
        const double slack = std::fabs(std::hypot(arc->x - arc->cx, arc->y - arc->cy) - startRadius);
        std::atomic<bool> done{false}, ended{false};
        double worst = 0;
        int samples = 0;
        std::thread sampler([&] {
            ClockParticipant participant(clock_);
            while (!done) {
                clock_.SleepMs(1);
                int32_t p[4];
                sim_.SimGetPosition(&p[0], &p[1], &p[2], &p[3]);
                if (p[2] != depth) continue;
                worst =
                    std::max(worst, std::fabs(std::hypot(p[0] / 1e4 - arc->cx, p[1] / 1e4 - arc->cy) - startRadius));
                ++samples;
            }
            ended = true;
        });
        ProcessInterpreter().Reset();
        EXPECT_TRUE(RunAndCompare(programs[i], references[i], "large arc " + std::to_string(i + 1)));
        done = true;
        while (!ended) clock_.SleepMs(1);
        sampler.join();
        EXPECT_GT(samples, 100) << programs[i].text;
        EXPECT_LE(worst, 2e-4 + slack) << "radius " << programs[i].radiusInches << ", sweep "
                                       << programs[i].sweepDegrees << "\n"
                                       << programs[i].text;
    }
}

}  // namespace
