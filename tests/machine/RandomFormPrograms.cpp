// Programs of the form classes (RandomPrograms.h).  Lengths are drawn in
// inches and written in the program's units with four decimals; positions
// stay well within the default desk unless a class leaves it on purpose.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "app/machine/InterpreterSettings.h"
#include "tests/machine/ProgramDraw.h"
#include "tests/machine/RandomPrograms.h"

namespace mivra::test {
namespace {

constexpr double kPi = std::numbers::pi;

// Builds one program per object. Write picks a generator, the generators append text through Line,
// and Refuse and Form record in program_ what a test should expect. Lengths stay in inches until N
// or Units turns them into the program's units.
class FormWriter {
public:
    FormWriter(uint32_t seed, RandomProgram& program) : draw_(seed), program_(program), units_(draw_.Chance(30)) {}

    // The closing M2 is added here, so the generators leave it out. There is no default case: a
    // new FormClass value without a case of its own would give a program of M2 alone.
    void Write(FormClass kind) {
        switch (kind) {
            case FormClass::StoredPoint:
                StoredPoint();
                break;
            case FormClass::ToolSelection:
                ToolSelection();
                break;
            case FormClass::CarriedOut:
                CarriedOut();
                break;
            case FormClass::RefusedForm:
                RefusedForm();
                break;
            case FormClass::Recursion:
                Recursion();
                break;
            case FormClass::ReadError:
                ReadError();
                break;
            case FormClass::CycleChangingR:
                CycleChangingR();
                break;
            case FormClass::FarthestBreach:
                FarthestBreach();
                break;
            case FormClass::LargeArc:
                LargeArc();
                break;
            case FormClass::WholeProgram:
                WholeProgram();
                break;
        }
        Line("M2");
    }

private:
    // Appends a line; its number from 1.
    int Line(const std::string& line) {
        // Each call must add exactly one line of text. A newline inside the argument, or text
        // appended past this method, would shift the count, and the refused and breach lines
        // recorded from it would point at the wrong place.
        program_.text += line + "\n";
        return ++lines_;
    }
    // Converts by units_ as it stands at the call, so the same length is written differently once
    // StoredPoint has switched the units.
    std::string N(double inches) const { return units_.Number(inches); }
    std::string Move(const char* code, double x, double y) const {
        return std::string(code) + " X" + N(x) + " Y" + N(y);
    }
    void Form(const char* name) { program_.forms.push_back(name); }
    // The tool goes down to cut where it stands.
    void Begin(int feed, double x, double y) {
        // Start has to come first, since the numbers that follow are in the units it belongs to.
        // The rapid ends 0.1 in above zero and the plunge leaves the tool 0.01 to 0.04 in below
        // it, so a generator that next moves by G00 has to lift first or accept a rapid at depth.
        Line(units_.Start(feed));
        Line(Move("G00", x, y) + " Z" + N(0.1));
        Line("G01 Z" + N(-draw_.Between(0.01, 0.04)));
    }
    // Callers pass the result of Line, so the offending line is already in the text when its
    // number is stored here. A second call would overwrite the first: a program has one refusal.
    void Refuse(int line, const std::string& reason) {
        program_.refusedLine = line;
        program_.refusal = reason;
    }

    // ---- reference points --------------------------------------------------

    void StoredPoint() {
        Begin(30, draw_.Between(1, 3), draw_.Between(1, 3));
        if (draw_.Chance(35)) {
            Line("G10 L2 P1 X" + N(draw_.Between(-0.4, 0.4)) + " Y" + N(draw_.Between(-0.4, 0.4)));
            Form("offset");
        }
        const bool g30 = draw_.Chance(50);
        // G28 keeps its point in parameters 5161 to 5163 and G30 in 5181 to 5183, in the order X,
        // Y, Z. With G30 and axis 2 the loop below writes #5183.
        const int base = g30 ? 5181 : 5161;
        if (draw_.Chance(45)) {
            // Begin left the tool in the cut, so Z rises before the rapid across. G28.1 or G30.1
            // then stores the place where the tool stands, which is why the moves precede it.
            Line("G00 Z" + N(draw_.Between(0.1, 0.4)));
            Line(Move("G00", draw_.Between(0.5, 3), draw_.Between(0.5, 3)));
            Line(g30 ? "G30.1" : "G28.1");
            Form("G28.1");
        } else {
            // The point in inches, in either units.
            for (int axis = 0; axis < 3; ++axis) {
                // Each axis is drawn by itself, so the point may be set in part or not at all; an
                // axis passed over keeps whatever its parameter held.
                if (!draw_.Chance(80)) continue;
                char line[64];
                std::snprintf(line, sizeof line, "#%d = %.4f", base + axis,
                              axis == 2 ? draw_.Between(0.1, 0.4) : draw_.Between(0.5, 3));
                Line(line);
            }
            // The label covers G30's parameters from #5181 as well, just as "G28.1" above covers
            // G30.1.
            Form("#5161");
        }
        Line("G01 Z" + N(-draw_.Between(0.01, 0.05)));
        Line("G01 X" + N(draw_.Between(1, 3)));
        if (draw_.Chance(40)) {
            // units_ is replaced before the line is written, so the word is chosen from the new
            // units: an inch program gets G21 here, and every later N writes millimetres. The
            // stored point was set under the old units, which tests that it survives the switch.
            units_ = ProgramUnits(!units_.Millimetres());
            Line(units_.Millimetres() ? "G21" : "G20");
            Form("units switched");
        }
        const bool incremental = draw_.Chance(50);
        // The axis words drawn below name the point the tool passes through on its way. Under G91
        // they are steps from where it stands, hence ranges about zero with Z never downwards;
        // under G90 they are positions. With no axis drawn the line is just "G91 G28" or the like.
        std::string line = std::string(incremental ? "G91 " : "G90 ") + (g30 ? "G30" : "G28");
        const char* const kAxes[3] = {" X", " Y", " Z"};
        for (int axis = 0; axis < 3; ++axis) {
            if (!draw_.Chance(40)) continue;
            const double value = axis == 2 ? (incremental ? draw_.Between(0, 0.2) : draw_.Between(0.05, 0.4))
                                           : (incremental ? draw_.Between(-0.5, 0.5) : draw_.Between(0.5, 3));
            line += kAxes[axis] + N(value);
        }
        Line(line);
        // Without this, a G91 from the return would stay in force and the moves below, up to 3 in,
        // would be read as steps.
        Line("G90");
        if (draw_.Chance(60)) Line(Move("G01", draw_.Between(1, 3), draw_.Between(1, 3)));
        Line("G00 Z" + N(0.1));
    }

    // ---- tool selection and change -----------------------------------------

    void ToolSelection() {
        Begin(30, draw_.Between(1, 3), draw_.Between(1, 3));
        int changes = 0;
        // Set by a T word that stands without M6 on its line, and not cleared by a change. A bare
        // M6 is written only once this is true, so it always has an earlier selection to act on.
        bool selected = false;
        const int statements = 2 + draw_.Below(3);
        for (int i = 0; i < statements; ++i) {
            const std::string tool = "T" + std::to_string(1 + draw_.Below(9));
            const int kind = draw_.Below(5);
            // Holds a program to two tool changes: once changes is 2, whatever kind was drawn, the
            // statement becomes a T alone.
            if (changes == 2 || kind == 0) {
                Line(tool);
                selected = true;
                Form("T alone");
            } else if (kind == 1) {
                Line(tool + " M6");
                ++changes;
                Form("T M6");
            } else if (kind == 2) {
                Line("M6 " + tool);
                ++changes;
                Form("M6 T");
            } else if (kind == 3) {
                Line(Move("G00", draw_.Between(1, 3), draw_.Between(1, 3)) + " " + tool);
                selected = true;
                Form("T on a move");
            } else if (selected) {
                Line("M6");
                ++changes;
                Form("M6 alone");
            } else {
                Line(tool);
                selected = true;
                Form("T alone");
            }
            if (draw_.Chance(60)) Line("G01 X" + N(draw_.Between(1, 3)) + " Z" + N(-draw_.Between(0.01, 0.03)));
        }
        // Gives a selection made above a chance to be carried out, still within the limit of two
        // changes.
        if (selected && changes < 2 && draw_.Chance(60)) {
            Line("M6");
            Form("M6 alone");
        }
        Line("G00 Z" + N(0.1));
    }

    // ---- forms carried out -----------------------------------------------------

    void CarriedOut() {
        // The forms follow one another in one program, so each has to hand over absolute mode, the
        // XY plane and no tool length offset to the next. The start at 2, 2 leaves room on every
        // side for the relative ones.
        Begin(60, 2, 2);
        const int forms = 2 + draw_.Below(2);
        // Raised before each use, so repeat loops in one program get o101, o102 and so on and no
        // label is used twice.
        int label = 100;
        for (int i = 0; i < forms; ++i) {
            switch (draw_.Below(7)) {
                case 0:
                    FullCircle();
                    break;
                case 1:
                    Turns();
                    break;
                case 2:
                    Repeat(++label);
                    break;
                case 3:
                    Line(Move("G00", draw_.Between(1.5, 2.5), draw_.Between(1.5, 2.5)));
                    // The storing word and the returning word are drawn separately, so G30 may
                    // follow G28.1 and go to a point this form did not just set.
                    Line(draw_.Chance(50) ? "G28.1" : "G30.1");
                    Line(Move("G01", draw_.Between(1.5, 2.5), draw_.Between(1.5, 2.5)));
                    Line(draw_.Chance(50) ? "G28" : "G30");
                    Form("G28.1");
                    break;
                case 4:
                    // P0 means the coordinate system in force, so after G55 the offset goes to the
                    // second system instead of the first. G55 stays in force for the forms that
                    // follow, until the G54 at the end.
                    if (draw_.Chance(40)) Line("G55");
                    Line("G10 L2 P0 X" + N(draw_.Between(-0.3, 0.3)) + " Y" + N(draw_.Between(-0.3, 0.3)));
                    Line(Move("G01", draw_.Between(1.5, 2.5), draw_.Between(1.5, 2.5)));
                    Form("G10 L2 P0");
                    break;
                case 5: {
                    const std::string tool = std::to_string(1 + draw_.Below(2));
                    std::string line = "G10 L1 P" + tool + " Z" + N(draw_.Between(0.01, 0.08));
                    if (draw_.Chance(40)) line += " R" + N(draw_.Between(0.01, 0.05));
                    Line(line);
                    Line("G43 H" + tool);
                    Line(Move("G01", draw_.Between(1.5, 2.5), draw_.Between(1.5, 2.5)) + " Z" +
                         N(-draw_.Between(0.01, 0.03)));
                    // The length offset must end here, or it would shift the Z of every later
                    // form, and a later G10 L1 could change the offset in use.
                    Line("G49");
                    Form("G10 L1");
                    break;
                }
                default: {
                    // L20 sets the origin so that the tool's present place reads as the given
                    // values: standing at X2 with X1.8 written, the origin moves by 0.2 and the
                    // tool does not. P0 names the system in force, P1 and P2 the first two by
                    // number, so the one changed need not be the active one.
                    std::string line = "G10 L20 P" + std::to_string(draw_.Below(3)) + " X" +
                                       N(draw_.Between(1.5, 2.5)) + " Y" + N(draw_.Between(1.5, 2.5));
                    if (draw_.Chance(30)) line += " Z" + N(draw_.Between(-0.05, 0.05));
                    Line(line);
                    Line(Move("G01", draw_.Between(1.5, 2.5), draw_.Between(1.5, 2.5)));
                    Form("G10 L20");
                    break;
                }
            }
        }
        Line("G54 G00 Z" + N(0.1));
    }

    // A full circle from where the tool stands, by its centre words alone
    // (one of them left out now and then), in one of the three planes, a
    // helix now and then.
    void FullCircle() {
        static const char* const kPlanes[3] = {"G17", "G18", "G19"};
        static const char* const kCentre[3][2] = {{"I", "J"}, {"K", "I"}, {"J", "K"}};
        static const char* const kThird[3] = {"Z", "Y", "X"};
        const int plane = draw_.Below(3);
        const double radius = plane == 0 ? draw_.Between(0.05, 0.3) : draw_.Between(0.02, 0.1);
        const double from = draw_.Between(-kPi, kPi);
        std::string line = std::string(kPlanes[plane]) + " G91 " + (draw_.Chance(50) ? "G02" : "G03");
        // `from` is the tool's angle as seen from the centre, so the centre lies the opposite way.
        // With a radius of 0.2 and `from` at a quarter turn, the offsets are 0 and -0.2.
        const double first = -radius * std::cos(from), second = -radius * std::sin(from);
        // An omitted centre word counts as zero, so the remaining one carries the whole radius and
        // the circle keeps its size. In G18 with the first omitted and a radius of 0.08 in, only
        // I0.0800 is written. At most one word is left out; with neither there would be no centre.
        const int omitted = draw_.Chance(20) ? draw_.Below(2) : -1;
        if (omitted != 0) line += std::string(" ") + kCentre[plane][0] + N(omitted == 1 ? radius : first);
        if (omitted != 1) line += std::string(" ") + kCentre[plane][1] + N(omitted == 0 ? radius : second);
        if (draw_.Chance(40)) line += std::string(" ") + kThird[plane] + N(draw_.Between(-0.02, 0.02));
        Line(line);
        // The circle line left G91 and perhaps another plane in force; both are modal and would
        // change the meaning of the next form.
        Line("G90 G17");
        Form("full circle");
    }

    // An XY arc of two or three turns from where the tool stands, by its
    // centre or its radius, a helix now and then.
    void Turns() {
        const double radius = draw_.Between(0.05, 0.3);
        const double from = draw_.Between(-kPi, kPi);
        const bool counterClockwise = draw_.Chance(50);
        // Keeping 0.3 rad away from zero and from a whole turn keeps the end clear of the start,
        // where a rounded end could make the arc read as a full circle or as almost nothing.
        const double sweep = draw_.Between(0.3, 2 * kPi - 0.3) * (counterClockwise ? 1 : -1);
        // In ten-thousandths, so that the end lies on the circle as written.
        const int64_t c[2] = {-units_.Units(radius * std::cos(from)), -units_.Units(radius * std::sin(from))};
        // Radius and start angle are taken again from the rounded centre, not from the drawn
        // values. In inches with radius 0.2 and `from` 0, c is (-2000, 0), r is 2000 and start is
        // 0; a quarter turn counter-clockwise then ends at (-2000, 2000). All of it is relative to
        // the tool, as G91 requires.
        const double r = std::hypot(static_cast<double>(c[0]), static_cast<double>(c[1]));
        const double start = std::atan2(static_cast<double>(-c[1]), static_cast<double>(-c[0]));
        const int64_t e[2] = {c[0] + std::llround(r * std::cos(start + sweep)),
                              c[1] + std::llround(r * std::sin(start + sweep))};
        std::string line = std::string("G91 ") + (counterClockwise ? "G03" : "G02") + " X" +
                           ProgramUnits::Written(e[0]) + " Y" + ProgramUnits::Written(e[1]);
        if (draw_.Chance(30)) {
            // The shorter arc by a radius that makes it, or the longer.
            const bool longer = std::fabs(sweep) > kPi;
            // A negative R asks for the arc longer than half a turn: a sweep of 4 rad is above pi,
            // so a radius of 0.2 in is written R-0.2000.
            line += " R" + ProgramUnits::Written(std::llround(r) * (longer ? -1 : 1));
        } else {
            line += " I" + ProgramUnits::Written(c[0]) + " J" + ProgramUnits::Written(c[1]);
        }
        // P counts turns, the part arc included, so P2 adds one whole circle to the sweep and P3
        // adds two.
        line += " P" + std::to_string(2 + draw_.Below(2));
        if (draw_.Chance(40)) line += " Z" + N(-draw_.Between(0.005, 0.02));
        Line(line);
        Line("G90");
        Form("P turns");
    }

    // A repeat loop of zero to three passes of steps relative to where the
    // tool stands, its count an expression now and then.
    void Repeat(int label) {
        const std::string o = "o" + std::to_string(label);
        const int passes = draw_.Below(4);
        // Written whichever way the count is given, so that [#3] and the plain number mean the
        // same passes.
        Line("#3 = " + std::to_string(passes));
        Line(o + (draw_.Chance(50) ? " repeat [#3]" : " repeat [" + std::to_string(passes) + "]"));
        Line("G91 G01 X" + N(draw_.Between(-0.1, 0.1)) + " Y" + N(draw_.Between(-0.1, 0.1)));
        if (draw_.Chance(50)) Line("G01 Z" + N(draw_.Between(-0.005, 0.005)));
        // G91 and G90 both stand inside the loop: with zero passes neither runs, and the program
        // stays absolute either way. Three passes drift at most 0.3 in on each axis.
        Line("G90");
        Line(o + " endrepeat");
        Form("repeat");
    }

    // ---- refusals ----------------------------------------------------------------

    void RefusedForm() {
        // Valid cutting comes first, so the refusal falls in the middle of a program. The lines
        // after the switch give the program a normal ending beyond the refused line.
        Begin(30, 1, 1);
        Line("G01 X" + N(draw_.Between(1.5, 2.5)));
        switch (draw_.Below(7)) {
            case 0:
                Refuse(Line("G10 L10 P1 Z0"), "G10 L10");
                Form("G10 L10");
                break;
            case 1:
                Refuse(Line("G10 L11 P1 Z0"), "G10 L11");
                Form("G10 L11");
                break;
            case 2:
                Refuse(Line("G10 L2 P1 X0 R" + std::to_string(10 + draw_.Below(40))),
                       InterpErrorReason(NCE_COORDINATE_ROTATION));
                Form("G10 L2 R");
                break;
            case 3:
                Refuse(Line("G10 L20 P0 R" + std::to_string(10 + draw_.Below(40))),
                       InterpErrorReason(NCE_COORDINATE_ROTATION));
                Form("G10 L20 R");
                break;
            case 4:
                Refuse(Line("G10 L1 P1 X" + N(0.05) + " Z" + N(0.1)), InterpErrorReason(NCE_G10_TOOL_SIDEWAYS_OFFSET));
                Form("G10 L1 X");
                break;
            case 5:
                // The tool needs a radius before compensation is refused for it, so tool 1 gets
                // one and is then loaded. These two lines are valid; only the G41 is recorded.
                Line("G10 L1 P1 R" + N(draw_.Between(0.005, 0.05)));
                Line("T1 M6");
                Refuse(Line("G41"), InterpErrorReason(NCE_COMPENSATION_WITH_RADIUS));
                Form("G41 with a radius");
                break;
            default:
                // The loop is complete and properly closed, which leaves the break as the only
                // thing to refuse. It is met in the first pass, after the move.
                Line("o100 repeat [2]");
                Line("G01 X" + N(draw_.Between(1.5, 2.5)));
                Refuse(Line("o100 break"), InterpErrorReason(NCE_REPEAT_BREAK));
                Line("o100 endrepeat");
                Form("break in repeat");
                break;
        }
        Line(Move("G01", draw_.Between(1, 2), draw_.Between(1, 2)));
        Line("G40 G00 Z" + N(0.1));
    }

    // A subroutine that steps along `axis` and calls `callee` with its
    // argument plus one (while the argument lies below `below`, when not
    // 0); the line of its call.
    int CallingSubroutine(int label, const char* axis, int callee, int below) {
        // The guard's label lies 500 above the subroutine's, o600 for o100, so the if block cannot
        // clash with either subroutine.
        const std::string o = "o" + std::to_string(label), guard = "o" + std::to_string(label + 500);
        Line(o + " sub");
        Line(std::string("G91 G01 ") + axis + N(0.01));
        if (below) Line(guard + " if [#1 lt " + std::to_string(below) + "]");
        // The number is kept from here because the refusal belongs to this line in the body, not
        // to the main program's call.
        const int call = Line("o" + std::to_string(callee) + " call [#1 + 1]");
        if (below) Line(guard + " endif");
        Line("G90");
        Line(o + " endsub");
        return call;
    }

    // Calls nested deeper than ten: the eleventh call is refused, at its line.
    void Recursion() {
        Line(units_.Start(30));
        // The main program calls with argument 1 and each call adds one, so call n runs with
        // argument n. In the guarded kind the smallest limit is 11: the tenth call has argument
        // 10, 10 lt 11 holds, and the eleventh call is tried. A limit of 10 would end the
        // recursion before the refusal.
        const int kind = draw_.Below(3);
        int refused = 0;
        if (kind == 0) {
            refused = CallingSubroutine(100, "X", 100, 0);
            Form("calls itself");
        } else if (kind == 1) {
            // Until its argument reaches 11 to 19.
            refused = CallingSubroutine(100, "Y", 100, 11 + draw_.Below(9));
            Form("deeper than ten");
        } else {
            // Two that call each other: the tenth call runs the second.
            CallingSubroutine(100, "X", 101, 0);
            // Odd calls run o100 and even ones o101, so the eleventh is made from o101's body and
            // its line is the one kept; the first subroutine's line is dropped.
            refused = CallingSubroutine(101, "Y", 100, 0);
            Form("call each other");
        }
        Line(Move("G00", draw_.Between(1, 2), draw_.Between(1, 2)) + " Z" + N(0.1));
        Line("G01 Z" + N(-0.02));
        Line("o100 call [1]");
        Line("G00 Z" + N(0.1));
        Refuse(refused, InterpErrorReason(NCE_CALLS_TOO_DEEP));
    }

    void ReadError() {
        const double x = draw_.Between(1, 2), y = draw_.Between(1, 2);
        Begin(30, x, y);
        const int moves = 1 + draw_.Below(3);
        for (int i = 0; i < moves; ++i) Line("G01 X" + N(x) + " Y" + N(y + 0.1 * (i + 1)));
        // The Y where the tool stands after the moves: from y 1.5 with three moves it is 1.8. X
        // has not changed, so the faulty lines below can be built from (x, ly).
        const double ly = y + 0.1 * moves;
        struct Error {
            std::string line;
            int code;
            const char* name;
        };
        // Each line is meant to fail for its one named reason. The first arc ends 1 in away, which
        // needs a radius of at least 0.5, and is given 0.1; #5 - #5 is zero whatever #5 holds. The
        // table makes no draws itself, so the choice of entry costs a single draw.
        const Error errors[] = {
            {"G02 X" + N(x + 1) + " Y" + N(ly) + " R" + N(0.1), NCE_ARC_RADIUS_TOO_SMALL, "radius too small"},
            {"G01 X[1 / [#5 - #5]]", NCE_DIVISION_BY_ZERO, "division by zero"},
            {"G01 X[sqrt[-2]]", NCE_SQRT_NEGATIVE, "square root"},
            {"G01 X" + N(x) + " Q" + N(0.5), NCE_UNUSED_Q, "unused Q"},
            {"G82 X" + N(x) + " Y" + N(ly) + " Z" + N(-0.1) + " R" + N(0.1), NCE_G82_WITHOUT_P, "G82 without P"},
            {"G01 X" + N(x) + " G02 Y" + N(ly), NCE_TWO_G_IN_GROUP, "two motions"},
            {"o777 call", NCE_OWORD_NOT_RECORDED, "undefined subroutine"},
            {"G04", NCE_G4_WITHOUT_P, "G4 without P"},
            {"G01 X" + N(x) + " F-5", NCE_NEGATIVE_F, "negative feed"},
            {"G03 X" + N(x) + " Y" + N(ly + 0.2) + " I0 J0", NCE_ARC_ZERO_RADIUS, "zero radius"},
        };
        const Error& error = errors[draw_.Below(static_cast<int>(std::size(errors)))];
        Refuse(Line(error.line), InterpErrorReason(error.code));
        Form(error.name);
        Line(Move("G01", x, y));
        Line("G00 Z" + N(0.1));
    }

    // ---- canned cycles -----------------------------------------------------------

    void CycleChangingR() {
        static const char* const kPlanes[3] = {"G17", "G18", "G19"};
        // The plane's hole axes and cycle axis.
        static const char* const kAxes[3][3] = {{"X", "Y", "Z"}, {"Z", "X", "Y"}, {"Y", "Z", "X"}};
        static const char* const kCycles[6] = {"G81", "G82", "G83", "G73", "G85", "G89"};
        const int plane = draw_.Chance(70) ? 0 : 1 + draw_.Below(2);
        const char* const* axes = kAxes[plane];
        const bool incremental = draw_.Chance(25);
        Line(units_.Start(20));
        Line("G00 X" + N(1) + " Y" + N(1) + " Z" + N(0.5));
        // Sets the level the cycle starts from, along the plane's own cycle axis, which G98
        // returns to. R is drawn from 0.02 to 0.4, so it may lie above or below this level.
        Line(std::string(kPlanes[plane]) + " G00 " + axes[2] + N(draw_.Between(0.05, 0.4)));
        // Each line's words; P and Q where the cycle in force takes them
        // (G82 and G89 a dwell, G73 and G83 a peck), so that a change of
        // cycle finds its own.
        std::string cycle;
        // `cycle` lives outside the lambda and carries the cycle in force from line to line, so
        // the calls must follow the order of the text and the first must pass true; otherwise
        // there would be no cycle to continue.
        auto hole = [&](bool first) {
            std::string line = first || draw_.Chance(20) ? (draw_.Chance(50) ? "G98 " : "G99 ") : "";
            // A new cycle takes its bottom and R anew.
            const bool begins = first || draw_.Chance(15);
            if (begins) {
                cycle = kCycles[draw_.Below(6)];
                line += cycle + " ";
            }
            const double low = incremental ? -0.5 : 1, high = incremental ? 0.5 : 3;
            // The first hole axis is on every line, so each one has a position to drill at. The
            // other words may be left out and then keep their earlier values, except after a new
            // cycle word, where all are written.
            line += std::string(axes[0]) + N(draw_.Between(low, high));
            if (begins || draw_.Chance(50)) line += std::string(" ") + axes[1] + N(draw_.Between(low, high));
            if (begins || draw_.Chance(30)) line += std::string(" ") + axes[2] + N(-draw_.Between(0.02, 0.25));
            if (begins || draw_.Chance(60)) line += " R" + N(draw_.Between(0.02, 0.4));
            if (cycle == "G83" || cycle == "G73") line += " Q" + N(draw_.Between(0.02, 0.1));
            if (cycle == "G82" || cycle == "G89") line += " P0.1";
            if (draw_.Chance(25)) line += " L" + std::to_string(1 + draw_.Below(3));
            return line;
        };
        Line(std::string(incremental ? "G91 " : "") + hole(true));
        const int more = 1 + draw_.Below(4);
        for (int i = 0; i < more; ++i) Line(hole(false));
        // Ends the cycle and restores absolute mode and the XY plane before the plain Z move,
        // which under G91 would otherwise be a step.
        Line("G80 G90 G17");
        Line("G00 Z" + N(0.5));
        // Counts program lines with a cycle, not holes: a line with L3 still adds one.
        program_.cycles += 1 + more;
        // The plane takes precedence in the label, so a G91 program in G18 or G19 is not marked as
        // incremental.
        Form(plane != 0 ? "cycle G18 or G19" : incremental ? "cycle G91" : "cycle G90");
    }

    // ---- the travel ----------------------------------------------------------

    // One axis and side: X beyond 11.3 in or below -1.035 in, Y beyond 9.9
    // in, Z below -0.94 in; moves beyond it on several lines and in the
    // passes of a loop; the farthest is recorded with its line.
    void FarthestBreach() {
        struct Side {
            int axis;
            double beyond;  // a value just beyond the travel
            double sign;    // the way out
        };
        static const Side kSides[4] = {{0, 11.5, 1}, {0, -1.2, -1}, {1, 10.1, 1}, {2, -1.0, -1}};
        const Side side = kSides[draw_.Below(4)];
        const char axis = "XYZ"[side.axis];
        Line(units_.Start(60));
        Line(Move("G00", 1, 1) + " Z" + N(0.1));
        double farthest = 0;
        // Excess is measured outwards from side.beyond, which is already past the limit, so even a
        // small one is a breach. Only a strictly larger excess replaces the record, so the line
        // kept is the first to reach the farthest point.
        auto out = [&](double excess, int line) {
            if (excess > farthest) farthest = excess, program_.breachLine = line, program_.breachAxis = side.axis;
        };
        const int pieces = 2 + draw_.Below(3);
        for (int i = 0; i < pieces; ++i) {
            if (draw_.Chance(50)) {
                // A loop whose passes go out a step further each time.
                const int passes = 2 + draw_.Below(4);
                double first = draw_.Between(0, 0.5);
                const double step = draw_.Between(0.05, 0.4);
                // Keeps the last pass from tying with the farthest so far, which would leave the
                // expected line open. With farthest 0.6, first 0.3, step 0.1 and four passes, the
                // last pass also reaches 0.6; first becomes 0.31 and the loop reaches 0.61.
                if (std::fabs(first + step * (passes - 1) - farthest) < 0.002) first += 0.01;
                Line("#1 = 0");
                Line("o" + std::to_string(200 + i) + " while [#1 lt " + std::to_string(passes) + "]");
                // One line makes all the passes, so it is recorded once with the reach of the
                // last, where #1 is passes - 1. Start and step are both converted by N, while #1
                // is a bare count and needs no units.
                const int line = Line("G00 " + std::string(1, axis) + "[" + N(side.beyond + side.sign * first) +
                                      " + #1 * " + N(side.sign * step) + "]");
                Line("#1 = [#1 + 1]");
                Line("o" + std::to_string(200 + i) + " endwhile");
                out(first + step * (passes - 1), line);
            } else {
                // farthest starts at 0, so a first excess too near 0 is also pushed outwards
                // below; the first piece therefore always sets a breach line.
                double excess = draw_.Between(0, 1);
                // Two moves never lie as far out within the writing's rounding.
                if (std::fabs(excess - farthest) < 0.002) excess += 0.01;
                out(excess, Line("G00 " + std::string(1, axis) + N(side.beyond + side.sign * excess)));
            }
            // Every piece starts from inside the travel again, so each way out is a breach of its
            // own line.
            Line(Move("G00", 1, 1) + " Z" + N(0.1));
        }
    }

    // ---- arcs ---------------------------------------------------------------

    void LargeArc() {
        // With this centre and a radius of at most 4, X stays within 1.6 to 9.6 and Y within 0.9
        // to 8.9, so no angle or sweep leaves the travel.
        const double radius = draw_.Between(1, 4), cx = 5.6, cy = 4.9;
        const double degrees = draw_.Chance(20) ? 360 : draw_.Between(30, 359.9);
        const bool counterClockwise = draw_.Chance(50);
        const double from = draw_.Between(-kPi, kPi);
        const double sweep = degrees * kPi / 180 * (counterClockwise ? 1 : -1);
        program_.sweepDegrees = degrees;
        program_.radiusInches = radius;
        const int64_t c[2] = {units_.Units(cx), units_.Units(cy)};
        // The start is rounded first, and radius and angle are then taken from the rounded points,
        // so the end fits the circle as written. In inches with radius 1 and `from` 0, the start
        // is (66000, 49000); a quarter turn counter-clockwise ends at (56000, 59000), with
        // I-1.0000 and J0.
        const int64_t s[2] = {c[0] + units_.Units(radius * std::cos(from)),
                              c[1] + units_.Units(radius * std::sin(from))};
        const double r = std::hypot(static_cast<double>(s[0] - c[0]), static_cast<double>(s[1] - c[1]));
        const double start = std::atan2(static_cast<double>(s[1] - c[1]), static_cast<double>(s[0] - c[0]));
        // A full circle needs an end equal to the start. It is copied, not computed, because
        // rounding could move it by one unit and turn the circle into a tiny arc.
        int64_t e[2] = {s[0], s[1]};
        if (degrees < 360)
            e[0] = c[0] + std::llround(r * std::cos(start + sweep)),
            e[1] = c[1] + std::llround(r * std::sin(start + sweep));
        Line(units_.Start(240));
        Line("G00 X" + ProgramUnits::Written(s[0]) + " Y" + ProgramUnits::Written(s[1]) + " Z" + N(0.1));
        Line("G01 Z" + N(-0.01));
        Line(std::string(counterClockwise ? "G03" : "G02") + " X" + ProgramUnits::Written(e[0]) + " Y" +
             ProgramUnits::Written(e[1]) + " I" + ProgramUnits::Written(c[0] - s[0]) + " J" +
             ProgramUnits::Written(c[1] - s[1]));
        Line("G00 Z" + N(0.1));
        Form("large arc");
    }

    // ---- whole programs ------------------------------------------------------

    void WholeProgram() {
        Begin(40, 1, 1);
        // The subroutine stands ahead of its calls, and its label 100 is clear of the pieces'
        // labels from 200. It steps by its two arguments, then makes a half circle 0.1 in across.
        Line("o100 sub");
        Line("G91 G01 X#1 Y#2");
        Line("G02 X" + N(0.1) + " Y0 I" + N(0.05) + " J0");
        Line("G90");
        Line("o100 endsub");
        const int pieces = 2 + draw_.Below(3);
        for (int i = 0; i < pieces; ++i) {
            const std::string o = "o" + std::to_string(200 + i);
            switch (draw_.Below(3)) {
                case 0:
                    // Every while loop counts in #5, so it has to be reset each time; left over
                    // from an earlier piece, it could end the loop before its first pass.
                    Line("#5 = 0");
                    Line(o + " while [#5 lt " + std::to_string(1 + draw_.Below(4)) + "]");
                    Line("G91 G01 X" + N(draw_.Between(0.02, 0.1)) + " Y" + N(draw_.Between(-0.1, 0.1)));
                    Line("G90");
                    Line("#5 = [#5 + 1]");
                    Line(o + " endwhile");
                    Form("while");
                    break;
                case 1:
                    Line(o + " repeat [" + std::to_string(draw_.Below(4)) + "]");
                    Line("G91 G01 Y" + N(draw_.Between(0.02, 0.1)));
                    Line("G90");
                    Line(o + " endrepeat");
                    Form("repeat");
                    break;
                default:
                    Line("o100 call [" + N(draw_.Between(-0.1, 0.1)) + "] [" + N(draw_.Between(-0.1, 0.1)) + "]");
                    Form("call");
                    break;
            }
            // Lifts before the rapid and plunges again after it, so the next piece starts in the
            // cut near the beginning of the desk however far the relative pieces have drifted.
            if (draw_.Chance(40)) {
                Line("G00 Z" + N(0.1));
                Line(Move("G00", draw_.Between(1, 2), draw_.Between(1, 2)));
                Line("G01 Z" + N(-draw_.Between(0.01, 0.04)));
            }
        }
        Line("G00 Z" + N(0.1));
    }

    // Must be declared before units_: members are initialised in declaration order, and the
    // constructor draws the units from it. All choices share this one sequence, so a draw added or
    // removed changes everything drawn after it for the same seed.
    Draw draw_;
    // Not owned; the program must outlive the writer.
    RandomProgram& program_;
    ProgramUnits units_;
    int lines_ = 0;
};

}  // namespace

// The writer is a temporary that is gone before the program is returned, so its reference never
// outlasts the object it fills.
RandomProgram MakeFormProgram(FormClass kind, uint32_t seed) {
    RandomProgram program;
    FormWriter(seed, program).Write(kind);
    return program;
}

}  // namespace mivra::test
