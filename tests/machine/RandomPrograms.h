#pragma once
// Random G-code programs of the dialect this machine runs, drawn from a seed
// (the same seed gives the same program everywhere), for comparing the
// machine's moves with rs274's: traverses and feeds in a small box, arcs in
// the XY, XZ and YZ planes (helical with the third axis word, full circles),
// G10 L2 offsets of coordinate systems 1 and 2 with G54/G55, and o-word
// while and do loops (nested, with break and continue) and conditions.

#include <cstdint>
#include <string>

namespace mivra::test {

struct RandomProgram {
    std::string text;
    // A G10 L20 or L1 line, which this machine refuses before the program's
    // first move: its number from 1 (0 when there is none), and the
    // program's lines before it ended with M2.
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
};

RandomProgram MakeRandomProgram(uint32_t seed);

// Programs of one class of motion each, drawn from a seed:
// - FlatArc: one XY arc of any sweep (0 to 360 degrees, near-full ones and
//   full circles often) and radius (0.01 to 10 inches, even on a log
//   scale), centred at (11.2, 11.2) inches;
// - ReferenceReturn: a cut, then G28 or G30 with or without axis words in
//   G90 or G91, then a move;
// - G10AnyPlace: moves with one G10 L1, L2 or L20 anywhere among them
//   (L1 and L20 are refused);
// - CannedCycle: G81, G83 or G73 holes under G98 or G99 from various
//   heights;
// - ToolChangeThenArc: a cut, a tool change (tools 1 to 9), then an arc
//   from where the cut ended and a feed.
enum class ProgramClass { FlatArc, ReferenceReturn, G10AnyPlace, CannedCycle, ToolChangeThenArc };
RandomProgram MakeClassProgram(ProgramClass kind, uint32_t seed);

}  // namespace mivra::test
