#pragma once
// O-word programs drawn from a seed, for comparing with rs274: programs of
// more labels than a table of a thousand held, and programs that define a
// label twice.  The same seed gives the same program everywhere.

#include <cstdint>
#include <string>

namespace mivra::test {

struct OwordProgram {
    std::string text;
    int labels = 0;         // distinct labels defined
    int duplicateLine = 0;  // the second definition's line from 1, 0 for none
    int firstLine = 0;      // the first definition of that label
};

// 1,001 to 3,600 distinct labels of loops and conditions (while and do
// loops of a few passes, if/else, each moving to points of its own, X 0 to
// 1 in, Y 0 to 0.8 in), with a subroutine whose own loop label the main
// program uses again (each call has labels of its own), called now and then.
OwordProgram ManyLabels(uint32_t seed);
// A few labels, then one of them defined again on another line (a while or
// an if; rs274 refuses both at that line), then more that never run.
OwordProgram DuplicateLabel(uint32_t seed);

}  // namespace mivra::test
