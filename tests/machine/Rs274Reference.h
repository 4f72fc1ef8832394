#pragma once
// LinuxCNC's standalone interpreter `rs274` as a reference: runs it on a
// program in batch mode and reads the end points of its traverses, feeds and
// arcs back in inches, in machine coordinates (its printed program
// coordinates plus the coordinate-system and G92 offsets and the tool length
// offset it announces).  An arc of several turns (P) is read as one arc a
// turn: full circles, the third axis going evenly over the whole sweep, then
// the arc to its end.

#include <string>
#include <vector>

#include "app/machine/CanonRecordList.h"

namespace mivra::test {

struct ReferenceMove {
    char kind;  // 'T' traverse, 'F' feed, 'A' arc
    double x, y, z;
    int turn;          // arcs: the sign of the rotation
    double tolerance;  // half the last printed digit (inches)
    // Arcs from rs274: the plane (1 XY, 2 YZ, 3 XZ) and the centre on the
    // plane's two axes as X, Y, Z (the third one 0).
    int plane = 1;
    double cx = 0, cy = 0, cz = 0;
    int tool = 0;     // the T number of the tool last changed to (rs274's runs)
    int changes = 0;  // the tool changes (M6) before this move
};

struct ReferenceRun {
    std::vector<ReferenceMove> moves;
    int toolChanges = 0;   // every tool change (M6) of the run
    bool refused = false;  // rs274 stopped on an error
    std::string error;     // its message and the refused line
};

// The rs274 program (MIVRA_RS274 when set), or empty when it is not installed.
std::string FindRs274();

// What rs274 printed for a program in batch mode (its standard output and
// errors), and its exit code (-1 when it did not end normally).  Every
// test runs rs274 through here: each call gets a home folder of its own,
// since rs274 keeps its tool table mapped in ~/.tool.mmap and runs in
// parallel that share it crash (SIGBUS).  `toolTable`, when given, is the
// tool table rs274 reads.  At most 120 s.
struct Rs274Output {
    std::string text;
    int exitCode = -1;
};
Rs274Output RunRs274Output(const std::string& rs274, const std::string& program, const std::string& toolTable = "");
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
// The moves of canonical records in the same form.
std::vector<ReferenceMove> MovesOfRecords(const CanonRecordList* records);

}  // namespace mivra::test
