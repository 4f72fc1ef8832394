#pragma once
// Random G-code programs of the dialect this machine runs, drawn from a seed
// (the same seed gives the same program everywhere), for comparing the
// machine's moves with rs274's: traverses and feeds in a small box, arcs in
// the XY, XZ and YZ planes (helical with the third axis word, full circles),
// G10 L2 offsets of coordinate systems 1 and 2 with G54/G55, and o-word
// while and do loops (nested, with break and continue) and conditions.

#include <cstdint>
#include <string>
#include <vector>

namespace mivra::test {

struct RandomProgram {
    std::string text;
    // A line this machine refuses before the program's first move (a G10
    // L10): its number from 1 (0 when there is none), and the program's
    // lines before it ended with M2.
    int refusedLine = 0;
    std::string beforeRefusal;
    // What the program holds, to show that the programs drawn cover it.
    int helicalArcs[3] = {0, 0, 0};  // G17, G18, G19
    int g10 = 0, breaks = 0, continues = 0, doLoops = 0;
    // Programs of a class: flat arcs (their sweep in degrees, 360 for a
    // full circle, and radius in inches), reference returns, canned cycles
    // and tool changes.
    double sweepDegrees = 0, radiusInches = 0;
    int returns = 0, returnsWithAxisWords = 0, incremental = 0, cycles = 0, toolChanges = 0;
    // Programs of the form classes: the forms drawn (their names), what the
    // reason for a refused line begins with, and the line (from 1) and axis
    // (0 X, 1 Y, 2 Z) of the move that lies farthest beyond the travel.
    std::vector<std::string> forms;
    std::string refusal;
    int breachLine = 0, breachAxis = -1;
};

RandomProgram MakeRandomProgram(uint32_t seed);

// Programs of one class of motion each, drawn from a seed:
// - FlatArc: one XY arc of any sweep (0 to 360 degrees, near-full ones and
//   full circles often) and radius (0.01 to 10 inches, even on a log
//   scale), centred at (11.2, 11.2) inches;
// - ReferenceReturn: a cut, then G28 or G30 with or without axis words in
//   G90 or G91, then a move;
// - G10AnyPlace: moves with one G10 L1 (with G43), L2 or L20 anywhere
//   among them, or a G10 L10, which is refused;
// - CannedCycle: G81, G83 or G73 holes under G98 or G99 from various
//   heights;
// - ToolChangeThenArc: a cut, a tool change (tools 1 to 9), then an arc
//   from where the cut ended and a feed.
enum class ProgramClass { FlatArc, ReferenceReturn, G10AnyPlace, CannedCycle, ToolChangeThenArc };
RandomProgram MakeClassProgram(ProgramClass kind, uint32_t seed);

// Programs of the forms a program may hold beyond the classes above, one
// class each, drawn from a seed:
// - StoredPoint: a G28 or G30 point stored by #5161..#5183 (in inches,
//   whatever the units) or by G28.1/G30.1, an offset now and then, the
//   units switched now and then, then G28/G30 with or without axis words in
//   G90 or G91;
// - ToolSelection: T words and M6 on lines of their own, together, on a
//   motion line, and M6 again, between cuts (tools 1 to 9);
// - CarriedOut: full circles by centre words alone in the three planes
//   (helical too), arcs of P turns, repeat loops, G28.1/G30.1, G10 L2 P0,
//   G10 L1 with G43, G10 L20;
// - RefusedForm: after some moves, one form this machine refuses in words:
//   G10 L10 or L11, a rotation (G10 L2/L20 R), a tool's sideways offset
//   (G10 L1 X), G41 after a tool radius, a break in a repeat loop;
// - Recursion: a subroutine that calls itself, or two that call each other,
//   deeper than ten calls, after some moves;
// - ReadError: after some moves, one line that the interpreter refuses;
// - CycleChangingR: canned cycles whose lines change R, Z, L and G98/G99, in
//   G90 and G91, in the three planes;
// - FarthestBreach: moves beyond the travel on one axis on several lines
//   and passes of a loop, the farthest one not the first;
// - LargeArc: one flat XY arc of radius 1 to 4 inches (sweep and radius in
//   sweepDegrees and radiusInches);
// - WholeProgram: while loops, repeat loops and subroutine calls with feeds
//   and arcs.
enum class FormClass {
    StoredPoint,
    ToolSelection,
    CarriedOut,
    RefusedForm,
    Recursion,
    ReadError,
    CycleChangingR,
    FarthestBreach,
    LargeArc,
    WholeProgram,
};
RandomProgram MakeFormProgram(FormClass kind, uint32_t seed);

}  // namespace mivra::test
