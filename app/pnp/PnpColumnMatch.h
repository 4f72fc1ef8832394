#pragma once
// Which header column each value of a fixed-column row belongs to.  The
// row's values are its runs of text; a writer aligns them under the header
// words, but a long value pushes the ones after it to the right, and a
// footprint or comment may hold blanks.  So the runs are matched to the
// columns by what they are first (a length only under a length column, a
// side word only under the side column, any text under a text column, which
// alone takes several runs) and by where they stand second (under their
// word, left- or right-aligned, shifted by how far the value before them ran
// over its own column).  A row that two matchings of nearly the same cost
// read differently (another text in a placing column, or none) is doubtful:
// no value of it is to be trusted.  Matchings that differ only in other
// columns, or in which of two equal texts a column takes, agree.

#include <cstddef>
#include <string_view>
#include <vector>

enum class PnpColumnKind {
    Length,      // a number with an optional length unit
    Angle,       // a number with an optional degree unit
    Integer,     // a number
    Side,        // a side word
    Designator,  // one run of any text
    Text,        // any runs, or none
};

struct PnpHeaderColumn {
    size_t wordBegin = 0, wordEnd = 0;  // where the header word stands in its line
    PnpColumnKind kind = PnpColumnKind::Text;
    // Its value decides which part lands where, on which side, turned how
    // (designator, position, side, rotation; never free text).
    bool placing = false;
};

// A run of text between blanks, or a number and the unit word one blank
// after it ("12.5 mm").
struct PnpRowRun {
    size_t begin = 0, end = 0;  // [begin, end) in the row
};

struct PnpColumnMatch {
    // False when no matching lets every run be what its column holds.
    bool matched = false;
    // Another matching that reads a placing column otherwise costs nearly as
    // little.
    bool doubtful = false;
    std::vector<PnpRowRun> runs;
    std::vector<size_t> owner;  // per run: its column
};

// columns in the order of their words in the header line.
PnpColumnMatch MatchRowToColumns(std::string_view row, const std::vector<PnpHeaderColumn>& columns);
