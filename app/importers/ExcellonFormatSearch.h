#pragma once
// The search for the number format of a drill file that does not say how its
// coordinates are written: the file is read once per candidate format, and
// the candidate whose hole centres line up best with the extents of the
// board's other layers wins.

#include <cstdint>
#include <string>
#include <vector>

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

// The 216 candidates in search order: absolute; millimetres then inches;
// zero mode none, 'L', 'T'; integer digits 0..5; decimal digits 1..6.
std::vector<ExcellonCandidate> ExcellonCandidates();

// Reads the drill file under the candidate's format (leniently, after the
// tool-description file when one is given) and fills in its results; the
// read's result.
bool TryExcellonFormat(const std::string& drillPath, const std::string& toolPath, ExcellonCandidate& candidate);

// The score of a successful candidate against the layer extents; false when
// the candidate's digit field is wider than the longest number of the file.
bool ScoreExcellonCandidate(const ExcellonCandidate& candidate, const LayerExtents& layers, double& score);

// Tries every candidate into `tried` and returns the index of the best (the
// lowest score; of equal scores the later one), or -1 when the extents are
// unknown or no candidate succeeded.
int FindExcellonFormat(const std::string& drillPath, const std::string& toolPath, const LayerExtents& layers,
                       std::vector<ExcellonCandidate>& tried);
