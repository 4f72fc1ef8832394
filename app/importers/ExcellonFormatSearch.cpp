/*
 * Finds the number format under which a drill file's holes best match the board's other layers.
 * FindExcellonFormat reads the file once for each candidate through TryExcellonFormat, and then
 * ScoreExcellonCandidate compares the hole extents found with the layers' extents. FitDrillToBoard
 * starts from a drill already read, counts its holes outside the layers, and searches only if
 * asked to and needed. A format found this way must prove itself by a second read of that same
 * drill, otherwise the former format is read back. DrillFitNote turns the outcome into text.
 */
#include "app/importers/ExcellonFormatSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/core/Tarray.h"
#include "app/writers/DrillData.h"
#include "platform/SystemTicks.h"

// After TryExcellonFormat these fields hold the format the read ended with, so what a header
// overrode is carried along.
ExcellonFormat FormatOf(const ExcellonCandidate& candidate) {
    ExcellonFormat format;
    format.ZeroMode = candidate.ZeroMode;
    format.IntegerDigits = candidate.IntegerDigits;
    format.DecimalDigits = candidate.DecimalDigits;
    format.Absolute = candidate.Absolute;
    format.Inches = candidate.Inches;
    return format;
}

// The order of the loops decides ties, because FindExcellonFormat keeps the later of equal scores:
// inches go before millimetres, 'T' before the other zero modes, and more digits before fewer.
std::vector<ExcellonCandidate> ExcellonCandidates() {
    std::vector<ExcellonCandidate> candidates;
    for (int inches = 0; inches <= 1; ++inches) {
        for (char zeros : {char(0), 'L', 'T'}) {
            for (int integer = 0; integer <= 5; ++integer) {
                for (int decimal = 1; decimal <= 6; ++decimal) {
                    ExcellonCandidate candidate;
                    candidate.Absolute = 1;
                    candidate.Inches = static_cast<uint8_t>(inches);
                    candidate.ZeroMode = zeros;
                    candidate.IntegerDigits = integer;
                    candidate.DecimalDigits = decimal;
                    candidates.push_back(candidate);
                }
            }
        }
    }
    return candidates;
}

bool TryExcellonFormat(const std::string& drillPath, const std::string& toolPath, ExcellonCandidate& candidate,
                       int flags) {
    candidate.Success = 0;
    std::unique_ptr<TDrill> drill;
    try {
        // Each candidate gets its own reader, so tools, holes and header settings of one attempt
        // cannot leak into the next.
        drill = std::make_unique<TDrill>(drillPath.c_str(), flags);
    } catch (const EConvertError&) {
        return false;
    }
    if (!toolPath.empty()) drill->ReadToolFile(toolPath.c_str());
    if (!drill->OpenInput()) return false;
    // The format is set after the tool file and OpenInput and directly before Parse, so it is what
    // the read starts from.
    drill->Inches = candidate.Inches;
    drill->ZeroMode = candidate.ZeroMode;
    drill->Absolute = candidate.Absolute;
    drill->IntegerDigitsX = drill->IntegerDigitsY = candidate.IntegerDigits;
    drill->DecimalDigitsX = drill->DecimalDigitsY = candidate.DecimalDigits;
    const bool result = drill->Parse(true);
    // A header line (METRIC, G90, a zero pattern ...) overrides what the
    // candidate said.
    candidate.Inches = static_cast<uint8_t>(drill->Inches);
    candidate.ZeroMode = static_cast<char>(drill->ZeroMode);
    candidate.Absolute = static_cast<uint8_t>(drill->Absolute);
    candidate.IntegerDigits = drill->IntegerDigitsX;
    candidate.DecimalDigits = drill->DecimalDigitsX;
    candidate.MinX = drill->CentreMinX;
    candidate.MaxX = drill->CentreMaxX;
    // Negating Y also swaps the two ends: centres from 1 to 3 become -3 to -1.
    candidate.MinY = -drill->CentreMaxY;
    candidate.MaxY = -drill->CentreMinY;
    candidate.LongestIntegerPart = drill->LongestIntegerPart;
    candidate.HoleCount = drill->Holes()->Count();
    // The results above are filled in even when the read fails, so Success must be checked before
    // they are used.
    candidate.Success = result ? 1 : 0;
    drill->CloseInput();
    return result;
}

bool ScoreExcellonCandidate(const ExcellonCandidate& c, const LayerExtents& l, double& score) {
    // With a longest number of 6 digits, format 2.4 gives 0, 2.3 gives 1 and is penalised, and 3.4
    // gives -1 and is refused. A refusal leaves `score` unset, so the caller may read it only
    // after true.
    const int excess = c.LongestIntegerPart - (c.IntegerDigits + c.DecimalDigits);
    if (excess < 0) return false;
    const double d = std::sqrt((c.MinX - l.MinX) * (c.MinX - l.MinX) + (c.MaxX - l.MaxX) * (c.MaxX - l.MaxX) +
                               (c.MinY - l.MinY) * (c.MinY - l.MinY) + (c.MaxY - l.MaxY) * (c.MaxY - l.MaxY));
    const double layerDiagonal = std::hypot(l.MaxX - l.MinX, l.MaxY - l.MinY);
    const double drillDiagonal = std::hypot(c.MaxX - c.MinX, c.MaxY - c.MinY);
    // Position counts ten times as much as size. Holes shifted by 0.1 inch in X alone give d =
    // 0.141 and a score of 1.41, with no difference in the diagonals. Each excess digit costs 10,
    // as much as d = 1 inch.
    score = 10 * d + std::fabs(drillDiagonal - layerDiagonal) + 10.0 * excess;
    return true;
}

int FindExcellonFormat(const std::string& drillPath, const std::string& toolPath, const LayerExtents& layers,
                       std::vector<ExcellonCandidate>& tried, int flags) {
    tried = ExcellonCandidates();
    const uint32_t start = mivra::platform::SystemTickCount();
    // All candidates are read before the extents are looked at, so `tried` is filled even when the
    // result is -1 for unknown layers.
    for (ExcellonCandidate& candidate : tried) TryExcellonFormat(drillPath, toolPath, candidate, flags);
    // The unsigned subtraction stays right when the tick counter wraps during the search.
    DebugPrintf("Drill Format Auto detect %i ms\n", static_cast<int>(mivra::platform::SystemTickCount() - start));
    if (!layers.Known) return -1;
    double best = 1e32;
    int bestIndex = -1;
    for (size_t i = 0; i < tried.size(); ++i) {
        double score;
        if (!tried[i].Success || !ScoreExcellonCandidate(tried[i], layers, score)) continue;
        if (score <= best) {
            best = score;
            bestIndex = static_cast<int>(i);
        }
    }
    if (bestIndex >= 0) {
        const ExcellonCandidate& c = tried[static_cast<size_t>(bestIndex)];
        DebugPrintf("BEST #%3i %i %c %c %i %i\n", bestIndex, c.Absolute, c.Inches ? 'i' : 'm',
                    c.ZeroMode ? c.ZeroMode : '0', c.IntegerDigits, c.DecimalDigits);
    }
    return bestIndex;
}

namespace {

// How far a hole centre may lie outside a layer's extent and still count
// as on it (inches).
constexpr double kOnLayerMargin = 0.01;

// Layers with unknown extents are passed over, so a list without a known layer puts every point
// off the board.
bool OnSomeLayer(double x, double y, const std::vector<LayerExtents>& layers) {
    for (const LayerExtents& l : layers)
        if (l.Known && x >= l.MinX - kOnLayerMargin && x <= l.MaxX + kOnLayerMargin && y >= l.MinY - kOnLayerMargin &&
            y <= l.MaxY + kOnLayerMargin)
            return true;
    return false;
}

int CountOffBoard(TDrill& drill, const std::vector<LayerExtents>& layers) {
    Tarray& holes = *drill.Holes();
    int off = 0;
    for (int i = 0; i < holes.Count(); ++i) {
        DrillHole hole{};
        // A slot with one end outside is off the board, and counts once even if both ends are. An
        // entry that cannot be fetched is not counted.
        if (holes.GetAt(i, &hole) &&
            (!OnSomeLayer(hole.X, hole.Y, layers) || !OnSomeLayer(hole.EndX, hole.EndY, layers)))
            ++off;
    }
    return off;
}

// Replaces the drill's format and reads its file once more. The tool list is emptied first, so
// that tools from the earlier read do not stay among the new ones.
bool ReadAgain(TDrill& drill, const ExcellonFormat& format, bool lenient) {
    drill.SetFormat(format);
    drill.Tools()->Clear();
    return lenient ? drill.ReadLenient() : drill.Read();
}

}  // namespace

// On return the drill holds either the improved read or a read under its former format, and the
// counts in `fit` belong to the one kept.
DrillBoardFit FitDrillToBoard(TDrill& drill, const std::vector<LayerExtents>& layers, bool lenient, bool search) {
    DrillBoardFit fit;
    fit.holes = drill.Holes() ? drill.Holes()->Count() : 0;
    LayerExtents board;
    for (const LayerExtents& l : layers) {
        if (!l.Known) continue;
        // The first known layer is copied whole. Merging it into the default zeros would stretch
        // the board to the origin.
        if (!board.Known) {
            board = l;
            continue;
        }
        board.MinX = std::min(board.MinX, l.MinX);
        board.MaxX = std::max(board.MaxX, l.MaxX);
        board.MinY = std::min(board.MinY, l.MinY);
        board.MaxY = std::max(board.MaxY, l.MaxY);
    }
    if (!board.Known || fit.holes == 0) return fit;
    // Holes are tested against each layer separately, not against the union: one lying in the gap
    // between two distant layers is off the board.
    fit.offBoard = CountOffBoard(drill, layers);
    // The count is already in `fit` at this point, so callers that do not want a search still get
    // it. Digit counts named by the header are never overruled.
    if (!search || fit.offBoard == 0 || drill.DigitsFromHeader) return fit;
    fit.searched = true;
    std::vector<ExcellonCandidate> tried;
    const int best = FindExcellonFormat(drill.Path(), drill.ToolFilePath(), board, tried, drill.Flags());
    if (best < 0) return fit;
    // Must be taken before ReadAgain, which overwrites the drill's format.
    const ExcellonFormat before = drill.Format();
    if (ReadAgain(drill, FormatOf(tried[static_cast<size_t>(best)]), lenient) && drill.Holes()->Count() > 0) {
        const int off = CountOffBoard(drill, layers);
        // Only a real improvement is kept: going from 12 holes off the board to 12 leaves the old
        // format in place, going to 11 changes it.
        if (off < fit.offBoard) {
            fit.formatChanged = true;
            fit.offBoard = off;
            fit.holes = drill.Holes()->Count();
            return fit;
        }
    }
    // The drill now contains the rejected attempt, so the file is read under the old format to
    // bring its holes and tools back.
    ReadAgain(drill, before, lenient);
    return fit;
}

std::string DrillFitNote(const DrillBoardFit& fit, const TDrill& drill) {
    std::string note;
    // snprintf cuts a very long file name off at the buffer's end instead of writing past it.
    char text[600];
    const std::string name = std::filesystem::path(drill.Path()).filename().string();
    if (fit.formatChanged) {
        std::snprintf(text, sizeof text,
                      "The holes of %s did not lie on the board: its number format was detected as %d.%d, %s, %s.",
                      name.c_str(), drill.IntegerDigitsX, drill.DecimalDigitsX,
                      drill.ZeroMode == 'L'   ? "leading zeros omitted"
                      : drill.ZeroMode == 'T' ? "trailing zeros omitted"
                                              : "no zeros omitted",
                      drill.Inches ? "inches" : "millimetres");
        note = text;
    }
    // Both sentences can appear, on two lines, when the new format helped but left some holes
    // outside.
    if (fit.offBoard > 0) {
        std::snprintf(text, sizeof text,
                      "%d of the %d holes of %s lie outside every layer of the board: check the drill file's number "
                      "format.",
                      fit.offBoard, fit.holes, name.c_str());
        note += (note.empty() ? "" : "\n") + std::string(text);
    }
    return note;
}
