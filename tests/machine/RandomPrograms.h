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
    // A G10 L20 line, which this machine refuses: its number from 1 (0 when
    // there is none), and the program's lines before it ended with M2, which
    // is what rs274 moves before it.
    int refusedLine = 0;
    std::string beforeRefusal;
    // What the program holds, to show that the programs drawn cover it.
    int helicalArcs[3] = {0, 0, 0};  // G17, G18, G19
    int g10 = 0, breaks = 0, continues = 0, doLoops = 0;
};

RandomProgram MakeRandomProgram(uint32_t seed);

}  // namespace mivra::test
