#pragma once
// The search for the number format of a drill file that does not say how its
// coordinates are written: the file is read once per candidate format, and
// the candidate whose hole centres line up best with the extents of the
// board's other layers wins.

#include <cstdint>
#include <string>
#include <vector>

class TDrill;

// One format tried, with what the read under it found.  Extents are of the
// hole centres, inches, Y negated as in the board view.
struct ExcellonCandidate {
    uint8_t Absolute = 1;
    uint8_t Inches = 1;
    char ZeroMode = 0;  // 0, 'L' or 'T'
    int32_t IntegerDigits = 0;
    int32_t DecimalDigits = 0;
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    int32_t HoleCount = 0;
    int32_t LongestIntegerPart = -1;
    uint8_t Success = 0;  // the read ended at an end line
};

// Extents of the other layers (inches, Y negated) and whether they are known.
struct LayerExtents {
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    bool Known = false;
};

constexpr int kMaxExcellonCandidates = 360;

struct ExcellonFormat;
// The format a candidate stands for.
ExcellonFormat FormatOf(const ExcellonCandidate& candidate);

// The 216 candidates in search order: absolute; millimetres then inches;
// zero mode none, 'L', 'T'; integer digits 0..5; decimal digits 1..6.
std::vector<ExcellonCandidate> ExcellonCandidates();

// Reads the drill file under the candidate's format (leniently, after the
// tool-description file when one is given, with the LayerMirror bits
// `flags`) and fills in its results; the read's result.
bool TryExcellonFormat(const std::string& drillPath, const std::string& toolPath, ExcellonCandidate& candidate,
                       int flags = 0);

// The score of a successful candidate against the layer extents; false when
// the candidate's digit field is wider than the longest number of the file.
bool ScoreExcellonCandidate(const ExcellonCandidate& candidate, const LayerExtents& layers, double& score);

// Tries every candidate into `tried` and returns the index of the best (the
// lowest score; of equal scores the later one), or -1 when the extents are
// unknown or no candidate succeeded.
int FindExcellonFormat(const std::string& drillPath, const std::string& toolPath, const LayerExtents& layers,
                       std::vector<ExcellonCandidate>& tried, int flags = 0);

// How the holes of a drill file lie on the board's other layers.
struct DrillBoardFit {
    int holes = 0;
    int offBoard = 0;            // hole centres (both ends of a slot) outside every layer's extent
    bool searched = false;       // holes lay off the board: the format search ran
    bool formatChanged = false;  // its format put fewer holes off the board and was taken
};

// The drill must have been read.  When the layers' extents (inches, Y
// negated; copper and outline) are known, `search` is set, the header named
// no digit counts and a hole lies outside every layer, the format search
// runs against the union of the layers, as the import dialog's detection
// does; the file is read again (leniently or not, as `lenient`) under its
// best candidate and kept so when that puts fewer holes off the board, else
// read again as it was.  Without `search` the holes are only counted.
DrillBoardFit FitDrillToBoard(TDrill& drill, const std::vector<LayerExtents>& layers, bool lenient, bool search);

// What the user is told of a fit: the format taken and the holes that still
// lie off the board; empty when every hole lies on it.
std::string DrillFitNote(const DrillBoardFit& fit, const TDrill& drill);
