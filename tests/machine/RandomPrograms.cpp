/*
 * Draws random G-code programs for comparing two interpreters' moves and records in a
 * RandomProgram what each one holds. One writer mixes moves, arcs, offsets, conditions and loops,
 * recursing on the nesting depth, and gathers its lines in a vector that is joined into the text
 * afterwards. The other writes one program of a chosen class straight into the text and counts the
 * lines as it goes. Both fill the caller's result through a reference and draw lengths in inches,
 * converting them only when a word is written.
 */
#include "tests/machine/RandomPrograms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <vector>

#include "tests/machine/ProgramDraw.h"

namespace mivra::test {
namespace {

// Serves for one program: lines_, owords_ and the counts in program_ are not reset, so a second
// call of Lines() would append to the first program.
class Writer {
public:
    Writer(uint32_t seed, RandomProgram& program) : draw_(seed), program_(program) {
        millimetres_ = draw_.Chance(30);
        // rs274 (LinuxCNC 2.9) lets a break in a while loop end the next do
        // loop after one pass: a program breaks either in while loops and
        // has no do loops, or in do loops only.
        whileBreaks_ = draw_.Chance(40);
    }

    // The first line sets units, absolute distances and the XY plane, and 4 to 10 outermost
    // statements follow the approach. The feed is converted like a length: in millimetres F240
    // becomes F6096.0000 and X1.2000 becomes X30.4800.
    std::vector<std::string> Lines() {
        lines_.push_back(millimetres_ ? "G21 G90 G17 F" + Number(240) : "G20 G90 G17 F240");
        lines_.push_back("G00 X" + Number(1.2) + " Y" + Number(1.2) + " Z" + Number(0.1));
        const int statements = 4 + draw_.Below(7);
        // The value -1 matches no index, so refusedLine stays 0. Any other value is the index of
        // an outermost statement, where no loop or condition is open, so the lines before it make
        // a complete program once M2 is added.
        const int refusedAt = draw_.Chance(12) ? draw_.Below(statements) : -1;
        for (int i = 0; i < statements; ++i) {
            if (i == refusedAt) {
                // The refused line is pushed after this, so its number from 1 is the present size
                // plus one: ahead of the first statement two lines stand, which gives 3.
                program_.refusedLine = static_cast<int>(lines_.size()) + 1;
                for (const std::string& line : lines_) program_.beforeRefusal += line + "\n";
                program_.beforeRefusal += "M2\n";
                lines_.push_back("G10 L10 P1 X" + Number(draw_.Between(-0.2, 0.2)) + " Y" +
                                 Number(draw_.Between(-0.2, 0.2)));
            }
            Statement(0);
        }
        lines_.push_back("G00 Z" + Number(0.1));
        lines_.push_back("M2");
        return lines_;
    }

private:
    // A length in inches as the program writes it.
    std::string Number(double inches) const {
        // The longest text written here is the feed 6096.0000, nine characters, so the buffer has
        // room to spare.
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", inches * (millimetres_ ? 25.4 : 1.0));
        return text;
    }

    // The depth counts the loops and conditions around the statement, and the range of the draw
    // shrinks with it: below 2 it covers kinds 0 to 9, at 2 only 0 to 7, which leaves out loops,
    // and from 3 only 0 to 6, which leaves out conditions too. Kinds 0 to 6 nest nothing, so the
    // recursion ends.
    void Statement(int depth) {
        // Loops nest two deep, conditions three.
        const int kind = draw_.Below(depth < 2 ? 10 : depth < 3 ? 8 : 7);
        switch (kind) {
            case 0:
                lines_.push_back("G00 X" + Number(draw_.Between(1, 1.25)) + " Y" + Number(draw_.Between(1, 1.25)) +
                                 " Z" + Number(draw_.Between(0.02, 0.1)));
                break;
            case 1:
            case 2: {
                std::string line = "G01 X" + Number(draw_.Between(1, 1.25)) + " Y" + Number(draw_.Between(1, 1.25));
                // Without a Z word the feed keeps the height the tool has, which an earlier helix
                // or loop pass may have changed.
                if (draw_.Chance(50)) line += " Z" + Number(draw_.Between(-0.03, 0.05));
                lines_.push_back(line);
                break;
            }
            case 3:
            case 4:
            case 5:
                Arc();
                break;
            case 6:
                G10();
                break;
            case 7:
                Condition(depth);
                break;
            default:
                Loop(depth);
                break;
        }
    }

    // An arc from wherever the tool is, written incrementally: the centre
    // and the end relative to the start, the end on the circle.
    void Arc() {
        static const char* const kPlanes[3] = {"G17", "G18", "G19"};
        // The plane's first and second axis (and their centre words) and
        // its third axis.
        static const char* const kAxes[3][3] = {{"X", "Y", "Z"}, {"Z", "X", "Y"}, {"Y", "Z", "X"}};
        // The centre words follow the axes in the same order. In G18 that is Z before X, since
        // counter-clockwise there turns from Z towards X; swapping the two would mirror the arc.
        static const char* const kCentre[3][2] = {{"I", "J"}, {"K", "I"}, {"J", "K"}};
        const int plane = draw_.Below(3);
        const double radius = draw_.Between(0.02, 0.05);
        const double from = draw_.Between(-std::numbers::pi, std::numbers::pi);
        const bool full = draw_.Chance(10);
        // A partial arc stays 0.3 radians away from nothing and from a full turn. Even at the
        // smallest radius, 0.02, its end is then about 0.006 inches from its start, far more than
        // the last decimal written, so rounding cannot join the two.
        double sweep = full ? 2 * std::numbers::pi : draw_.Between(0.3, 2 * std::numbers::pi - 0.3);
        const bool counterClockwise = draw_.Chance(50);
        if (!counterClockwise) sweep = -sweep;
        // The start lies at the angle `from` on the circle, so the centre is the opposite vector.
        // With radius 0.05, from 0 and a sweep of a quarter turn, the centre is at (-0.05, 0) and
        // the end at (-0.05, 0.05) from the start.
        const double cu = -radius * std::cos(from), cv = -radius * std::sin(from);
        // A full circle gets exact zeros, so that its end is its start whatever the sine and
        // cosine round to.
        const double eu = full ? 0 : cu + radius * std::cos(from + sweep);
        const double ev = full ? 0 : cv + radius * std::sin(from + sweep);
        std::string line = std::string(kPlanes[plane]) + " G91 " + (counterClockwise ? "G03 " : "G02 ") +
                           kAxes[plane][0] + Number(eu) + " " + kAxes[plane][1] + Number(ev) + " " + kCentre[plane][0] +
                           Number(cu) + " " + kCentre[plane][1] + Number(cv);
        if (draw_.Chance(60)) {
            line += std::string(" ") + kAxes[plane][2] + Number(draw_.Between(-0.04, 0.04));
            program_.helicalArcs[plane] += 1;
        }
        lines_.push_back(line);
        // G91 and the plane are modal: without this line the next G01 X1.2 would move by 1.2
        // instead of to 1.2, and the next arc or move would inherit the plane.
        lines_.push_back("G90 G17");
    }

    // Either selects one of the two coordinate systems or changes the offset of one. P1 is the
    // system of G54 and P2 that of G55, so a change may hit the active system or the idle one.
    // Only the L2 lines count in g10.
    void G10() {
        if (draw_.Chance(30)) {
            lines_.push_back(draw_.Chance(50) ? "G54" : "G55");
            return;
        }
        std::string line = "G10 L2 P" + std::to_string(1 + draw_.Below(2)) + " X" + Number(draw_.Between(-0.3, 0.3)) +
                           " Y" + Number(draw_.Between(-0.3, 0.3));
        if (draw_.Chance(40)) line += " Z" + Number(draw_.Between(-0.03, 0.03));
        lines_.push_back(line);
        program_.g10 += 1;
    }

    // Writes one to three statements. The caller passes its own depth plus one; passing the same
    // depth would lift the limit on nesting.
    void Body(int depth) {
        const int statements = 1 + draw_.Below(3);
        for (int i = 0; i < statements; ++i) Statement(depth);
    }

    void Condition(int depth) {
        // The number is taken before the bodies are written, because blocks inside them take the
        // following ones; else and endif must carry the number of their own if.
        const int number = ++owords_;
        const std::string o = "o" + std::to_string(number);
        // The value is 0 to 3, so the test holds for 2 and 3. A condition inside the body sets #1
        // again, which does not matter here because this test has been evaluated by then.
        lines_.push_back("#1 = " + std::to_string(draw_.Below(4)));
        lines_.push_back(o + " if [#1 gt 1]");
        Body(depth + 1);
        if (draw_.Chance(50)) {
            lines_.push_back(o + " else");
            Body(depth + 1);
        }
        lines_.push_back(o + " endif");
    }

    // A while or do loop of one to three passes, counting in its own
    // parameter; a break or a continue in some pass.
    void Loop(int depth) {
        const int number = ++owords_;
        const std::string o = "o" + std::to_string(number);
        // The depth picks the parameter, #20 or #21, so a loop inside another does not disturb the
        // outer count.
        const std::string counter = "#" + std::to_string(20 + depth);
        const int passes = 1 + draw_.Below(3);
        const bool isDo = !whileBreaks_ && draw_.Chance(50);
        program_.doLoops += isDo ? 1 : 0;
        lines_.push_back(counter + " = 0");
        lines_.push_back(isDo ? o + " do" : o + " while [" + counter + " lt " + std::to_string(passes) + "]");
        // The counter goes up at the head of the body, because a continue further down would
        // otherwise skip it and the loop would never end. For three passes the body sees 1, 2 and
        // 3, and the test `lt 3` fails after the third.
        lines_.push_back(counter + " = [" + counter + " + 1]");
        Body(depth + 1);
        if (draw_.Chance(60)) {
            // With whileBreaks_ set, a while loop may break or continue. Without it only do loops
            // may break, and a while loop gets a continue. The counts are of lines written,
            // whether or not a run reaches them.
            const bool isBreak = (isDo || whileBreaks_) && draw_.Chance(50);
            (isBreak ? program_.breaks : program_.continues) += 1;
            const std::string guard = "o" + std::to_string(++owords_);
            // The value compared lies between 1 and the number of passes, which the counter takes
            // on in exactly one pass. The if needs an o-word of its own, while the break or
            // continue inside it carries the number of the loop.
            lines_.push_back(guard + " if [" + counter + " eq " + std::to_string(1 + draw_.Below(passes)) + "]");
            lines_.push_back(o + (isBreak ? " break" : " continue"));
            lines_.push_back(guard + " endif");
            // These statements are what a break or continue skips, so a wrong jump shows in the
            // moves.
            Body(depth + 1);
        }
        // Counters of inner loops are the program's own parameters: an
        // inner loop's counter is set again at its start.
        lines_.push_back(isDo ? o + " while [" + counter + " lt " + std::to_string(passes) + "]" : o + " endwhile");
    }

    Draw draw_;
    RandomProgram& program_;
    bool millimetres_ = false, whileBreaks_ = false;
    // Raised before each use, so the first block is o100 and no number is given twice in a
    // program.
    int owords_ = 99;
    std::vector<std::string> lines_;
};

// Programs of one class each.  Lengths are drawn in inches and written in
// the program's units with four decimals.
class ClassWriter {
public:
    // units_ takes its draw from draw_, so draw_ must stay declared before it: members are
    // initialised in the order of their declaration.
    ClassWriter(uint32_t seed, RandomProgram& program) : draw_(seed), program_(program), units_(draw_.Chance(30)) {}

    void Write(ProgramClass kind) {
        switch (kind) {
            case ProgramClass::FlatArc:
                FlatArc();
                break;
            case ProgramClass::ReferenceReturn:
                ReferenceReturn();
                break;
            case ProgramClass::G10AnyPlace:
                G10AnyPlace();
                break;
            case ProgramClass::CannedCycle:
                CannedCycle();
                break;
            case ProgramClass::ToolChangeThenArc:
                ToolChangeThenArc();
                break;
        }
        Line("M2");
    }

private:
    // Each call must bring exactly one line without a line break, because lines_ is what
    // refusedLine is worked out from.
    void Line(const std::string& line) {
        program_.text += line + "\n";
        ++lines_;
    }
    int64_t Units(double inches) const { return units_.Units(inches); }
    static std::string Written(int64_t units) { return ProgramUnits::Written(units); }
    std::string Number(double inches) const { return units_.Number(inches); }
    std::string Start(int feed) const { return units_.Start(feed); }

    // An arc from the point at `from` radians on the circle about (cx, cy)
    // (inches) through `sweep` radians (positive counter-clockwise; a full
    // turn ends at its start), its centre words relative to the start.
    std::string ArcLine(double cx, double cy, double radius, double from, double sweep, bool incrementalEnd,
                        int64_t startUnits[2]) {
        const int64_t c[2] = {Units(cx), Units(cy)};
        const int64_t s[2] = {c[0] + Units(radius * std::cos(from)), c[1] + Units(radius * std::sin(from))};
        // The tolerance takes up the rounding of the conversion from degrees. A sweep of 359.99
        // degrees is still about 0.00017 radians short and stays a partial arc.
        const bool full = std::fabs(std::fabs(sweep) - 2 * std::numbers::pi) < 1e-12;
        int64_t e[2] = {s[0], s[1]};
        if (!full)
            e[0] = c[0] + Units(radius * std::cos(from + sweep)), e[1] = c[1] + Units(radius * std::sin(from + sweep));
        // Handed back in absolute units, so that the caller can bring the tool to the very point
        // the centre words are relative to.
        startUnits[0] = s[0], startUnits[1] = s[1];
        const std::string x = incrementalEnd ? Written(e[0] - s[0]) : Written(e[0]);
        const std::string y = incrementalEnd ? Written(e[1] - s[1]) : Written(e[1]);
        return std::string(incrementalEnd ? "G91 " : "") + (sweep > 0 ? "G03" : "G02") + " X" + x + " Y" + y + " I" +
               Written(c[0] - s[0]) + " J" + Written(c[1] - s[1]);
    }

    // Of ten equal kinds one is a full circle, three come from the table, two lie between 340 and
    // 359.999 and four anywhere from 0.05. Only the first gives 360, the value that ArcLine treats
    // as a full turn.
    double DrawSweep() {
        static const double kNearFull[] = {359.5, 359.8, 359.9, 359.93, 359.99, 358.0, 345.0};
        double degrees;
        const int kind = draw_.Below(10);
        if (kind == 0) {
            degrees = 360;
        } else if (kind <= 3) {
            degrees = kNearFull[draw_.Below(static_cast<int>(std::size(kNearFull)))];
        } else if (kind <= 5) {
            degrees = draw_.Between(340, 359.999);
        } else {
            degrees = draw_.Between(0.05, 359.999);
        }
        return degrees;
    }

    void FlatArc() {
        // The exponent is drawn evenly: 0 gives 0.01, 0.5 about 0.316 and 1 gives 10. About a
        // centre at 11.2 even the largest circle reaches down only to 1.2, so the coordinates stay
        // positive.
        const double radius = 0.01 * std::pow(1000.0, draw_.Between(0, 1));
        const double degrees = DrawSweep();
        const double sweep = degrees * std::numbers::pi / 180 * (draw_.Chance(50) ? 1 : -1);
        const double from = draw_.Between(-std::numbers::pi, std::numbers::pi);
        program_.sweepDegrees = degrees;
        program_.radiusInches = radius;
        Line(Start(240));
        int64_t s[2];
        // Built before the approach is written, since the approach goes to the start that this
        // call fills in.
        const std::string arc = ArcLine(11.2, 11.2, radius, from, sweep, draw_.Chance(30), s);
        Line("G00 X" + Written(s[0]) + " Y" + Written(s[1]) + " Z" + Number(0.1));
        Line("G01 Z" + Number(-0.01));
        Line(arc);
        // G90 undoes the G91 that the arc line may carry; otherwise 11.2 would be taken as a
        // distance. The feed begins where the arc ended, so a wrong end shows here too.
        Line("G90 G01 X" + Number(11.2) + " Y" + Number(11.2));
        Line("G00 Z" + Number(0.1));
    }

    void ReferenceReturn() {
        Line(Start(30));
        Line("G00 X" + Number(draw_.Between(1, 4)) + " Y" + Number(draw_.Between(1, 4)) + " Z" + Number(0.1));
        Line("G01 Z" + Number(-draw_.Between(0.01, 0.06)));
        Line("G01 X" + Number(draw_.Between(1, 4)));
        const bool incremental = draw_.Chance(50);
        std::string line = std::string(incremental ? "G91 " : "") + (draw_.Chance(50) ? "G28" : "G30");
        bool words = false;
        const char* const kAxes[3] = {" X", " Y", " Z"};
        for (int axis = 0; axis < 3; ++axis) {
            if (!draw_.Chance(45)) continue;
            words = true;
            // The words give the point passed on the way to the reference point, as a distance
            // under G91 and as a position under G90. In both cases Z does not go below the cut, so
            // the return does not plunge.
            const double value = axis == 2 ? (incremental ? draw_.Between(0, 0.3) : draw_.Between(0.05, 0.4))
                                           : (incremental ? draw_.Between(-0.5, 0.5) : draw_.Between(0.5, 4));
            line += kAxes[axis] + Number(value);
        }
        Line(line);
        program_.returns += 1;
        program_.returnsWithAxisWords += words ? 1 : 0;
        program_.incremental += incremental ? 1 : 0;
        Line("G90");
        if (draw_.Chance(60)) Line("G01 X" + Number(draw_.Between(1, 4)) + " Y" + Number(draw_.Between(1, 4)));
        Line("G00 Z" + Number(0.1));
    }

    void G10AnyPlace() {
        Line(Start(60));
        Line("G00 X" + Number(1.2) + " Y" + Number(1.2) + " Z" + Number(0.1));
        const int statements = 3 + draw_.Below(6);
        // There is one more place than there are moves: with three moves, 0 is ahead of the first
        // and 3 after the last. The loop therefore runs once more than it moves and leaves through
        // the break.
        const int at = draw_.Below(statements + 1);
        for (int i = 0; i <= statements; ++i) {
            if (i == at) {
                const int kind = draw_.Below(4);
                const std::string p = std::to_string(1 + draw_.Below(2));
                if (kind == 0) {
                    // A tool's length, taken up by G43 (and dropped at the end).
                    Line("G10 L1 P" + p + " Z" + Number(draw_.Between(0, 0.1)));
                    Line("G43 H" + p);
                    program_.g10 += 1;
                } else if (kind == 1) {
                    Line("G10 L20 P" + p + " X" + Number(draw_.Between(1, 1.5)) + " Y" + Number(draw_.Between(1, 1.5)));
                    program_.g10 += 1;
                } else if (kind == 2) {
                    Line("G10 L2 P" + p + " X" + Number(draw_.Between(-0.3, 0.3)) + " Y" +
                         Number(draw_.Between(-0.3, 0.3)));
                    program_.g10 += 1;
                } else {
                    // Read before Line() raises the count, so this is the number of the refused
                    // line itself. It is not counted in g10.
                    program_.refusedLine = lines_ + 1;
                    Line("G10 L10 P" + p + " Z" + Number(draw_.Between(0, 0.1)));
                }
            }
            if (i == statements) break;
            if (draw_.Chance(20)) Line(draw_.Chance(50) ? "G54" : "G55");
            Line((draw_.Chance(50) ? "G00 X" : "G01 X") + Number(draw_.Between(1, 1.5)) + " Y" +
                 Number(draw_.Between(1, 1.5)) + " Z" + Number(draw_.Between(-0.02, 0.05)));
        }
        // G49 drops the length that G43 may have taken up, so that the final height is measured
        // without it.
        Line("G49 G54 G00 Z" + Number(0.1));
    }

    void CannedCycle() {
        Line(Start(20));
        const double initial = draw_.Between(0.05, 0.4);
        Line("G00 X" + Number(1) + " Y" + Number(1) + " Z" + Number(initial));
        // The R level may lie above or below the starting height, for instance 0.3 over a start at
        // 0.05, which makes G98 and G99 differ. The bottom is negative and R positive, so the hole
        // always has depth.
        const double r = draw_.Between(0.02, 0.3), bottom = -draw_.Between(0.02, 0.25);
        static const char* const kCycles[3] = {" G81", " G83", " G73"};
        const int cycle = draw_.Below(3);
        const bool peck = cycle > 0;
        std::string line = std::string(draw_.Chance(50) ? "G98" : "G99") + kCycles[cycle] + " X" +
                           Number(draw_.Between(1, 3)) + " Y" + Number(draw_.Between(1, 3)) + " Z" + Number(bottom) +
                           " R" + Number(r);
        // G83 and G73 drill in steps and need a positive Q; G81 takes none.
        if (peck) line += " Q" + Number(draw_.Between(0.01, 0.1));
        Line(line);
        program_.cycles += 1;
        const int more = draw_.Below(3);
        // Lines of X and Y alone repeat the active cycle with the same Z, R and Q. One program has
        // one to three holes, while cycles counts only the line that starts them.
        for (int i = 0; i < more; ++i) Line("X" + Number(draw_.Between(1, 3)) + " Y" + Number(draw_.Between(1, 3)));
        Line("G80");
        Line("G00 Z" + Number(0.5));
    }

    void ToolChangeThenArc() {
        Line(Start(30));
        const double x = draw_.Between(1.5, 4), y = draw_.Between(1.5, 4);
        Line("G00 X" + Number(x) + " Y" + Number(y) + " Z" + Number(0.1));
        Line("G01 Z" + Number(-draw_.Between(0.01, 0.05)));
        Line("T" + std::to_string(1 + draw_.Below(9)) + " M6");
        program_.toolChanges += 1;
        // The arc starts where the tool stands: its centre words place the
        // circle about it.
        const double radius = draw_.Between(0.05, 1);
        const double from = draw_.Between(-std::numbers::pi, std::numbers::pi);
        const double sweep = draw_.Between(0.3, 2 * std::numbers::pi) * (draw_.Chance(50) ? 1 : -1);
        const int64_t at[2] = {Units(x), Units(y)};
        const int64_t c[2] = {at[0] - Units(radius * std::cos(from)), at[1] - Units(radius * std::sin(from))};
        // The radius is measured again from the rounded centre to the rounded start. An end placed
        // with the drawn radius could differ from the start's distance by the rounding of both,
        // and an interpreter compares the two distances.
        const double r = std::hypot(static_cast<double>(at[0] - c[0]), static_cast<double>(at[1] - c[1]));
        const int64_t e[2] = {c[0] + std::llround(r * std::cos(from + sweep)),
                              c[1] + std::llround(r * std::sin(from + sweep))};
        Line(std::string(sweep > 0 ? "G03" : "G02") + " X" + Written(e[0]) + " Y" + Written(e[1]) + " I" +
             Written(c[0] - at[0]) + " J" + Written(c[1] - at[1]));
        Line("G01 X" + Number(draw_.Between(1.5, 4)) + " Y" + Number(draw_.Between(1.5, 4)));
        Line("G00 Z" + Number(0.1));
    }

    Draw draw_;
    RandomProgram& program_;
    ProgramUnits units_;
    int lines_ = 0;
};

}  // namespace

RandomProgram MakeRandomProgram(uint32_t seed) {
    RandomProgram program;
    Writer writer(seed, program);
    // Each element becomes one line of text, which keeps refusedLine, counted in elements, valid
    // as a line number. The rest of the result is filled through the writer's reference.
    for (const std::string& line : writer.Lines()) program.text += line + "\n";
    return program;
}

RandomProgram MakeClassProgram(ProgramClass kind, uint32_t seed) {
    RandomProgram program;
    ClassWriter(seed, program).Write(kind);
    return program;
}

}  // namespace mivra::test
