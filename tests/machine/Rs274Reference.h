#pragma once
// LinuxCNC's standalone interpreter `rs274` as a reference: runs it on a
// program in batch mode and reads the end points of its traverses, feeds and
// arcs back in inches, in machine coordinates (its printed program
// coordinates plus the coordinate-system and G92 offsets it announces).

#include <string>
#include <vector>

namespace mivra::test {

struct ReferenceMove {
    char kind;  // 'T' traverse, 'F' feed, 'A' arc
    double x, y, z;
    int turn;          // arcs: the sign of the rotation
    double tolerance;  // half the last printed digit (inches)
    double cx = 0, cy = 0;  // arcs in the XY plane: the centre (inches)
    int tool = 0;           // the tool last changed to (rs274's runs)
};

struct ReferenceRun {
    std::vector<ReferenceMove> moves;
    bool refused = false;  // rs274 stopped on an error
    std::string error;     // its message and the refused line
};

// The rs274 program (MIVRA_RS274 when set), or empty when it is not installed.
std::string FindRs274();
// `toolTable`, when given, is the tool table rs274 reads (programs that call
// tools beyond its default table).
bool RunRs274(const std::string& rs274, const std::string& program, ReferenceRun* run,
              const std::string& toolTable = "");

// Our interpreter's moves of a program, in the same form (tolerance 0).
struct OwnRun {
    std::vector<ReferenceMove> moves;
    int lastCode = 0;
    int lineNumber = 0;
    bool done = false;
};
OwnRun RunOwnInterpreter(const std::string& program);

}  // namespace mivra::test
