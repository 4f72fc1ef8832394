#include "app/importers/ExcellonFormatSearch.h"

#include <cmath>

#include "app/core/DebugLog.h"
#include "app/core/EConvertError.h"
#include "app/writers/DrillData.h"
#include "platform/SystemTicks.h"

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

bool TryExcellonFormat(const std::string& drillPath, const std::string& toolPath, ExcellonCandidate& candidate) {
    candidate.Success = 0;
    std::unique_ptr<TDrill> drill;
    try {
        drill = std::make_unique<TDrill>(drillPath.c_str(), 0);
    } catch (const EConvertError&) {
        return false;
    }
    if (!toolPath.empty()) drill->ReadToolFile(toolPath.c_str());
    if (!drill->OpenInput()) return false;
    drill->Inches = candidate.Inches;
    drill->ZeroMode = candidate.ZeroMode;
    drill->Absolute = candidate.Absolute;
    drill->IntegerDigitsX = drill->IntegerDigitsY = candidate.IntegerDigits;
    drill->DecimalDigitsX = drill->DecimalDigitsY = candidate.DecimalDigits;
    const bool result = drill->Parse(true);
    // A header line (METRIC, G90 ...) overrides what the candidate said.
    candidate.Inches = static_cast<uint8_t>(drill->Inches);
    candidate.ZeroMode = static_cast<char>(drill->ZeroMode);
    candidate.Absolute = static_cast<uint8_t>(drill->Absolute);
    candidate.MinX = drill->CentreMinX;
    candidate.MaxX = drill->CentreMaxX;
    candidate.MinY = -drill->CentreMaxY;
    candidate.MaxY = -drill->CentreMinY;
    candidate.LongestIntegerPart = drill->LongestIntegerPart;
    candidate.HoleCount = drill->Holes()->Count();
    candidate.Success = result ? 1 : 0;
    drill->CloseInput();
    return result;
}

bool ScoreExcellonCandidate(const ExcellonCandidate& c, const LayerExtents& l, double& score) {
    const int excess = c.LongestIntegerPart - (c.IntegerDigits + c.DecimalDigits);
    if (excess < 0) return false;
    const double d = std::sqrt((c.MinX - l.MinX) * (c.MinX - l.MinX) + (c.MaxX - l.MaxX) * (c.MaxX - l.MaxX) +
                               (c.MinY - l.MinY) * (c.MinY - l.MinY) + (c.MaxY - l.MaxY) * (c.MaxY - l.MaxY));
    const double layerDiagonal = std::hypot(l.MaxX - l.MinX, l.MaxY - l.MinY);
    const double drillDiagonal = std::hypot(c.MaxX - c.MinX, c.MaxY - c.MinY);
    score = 10 * d + std::fabs(drillDiagonal - layerDiagonal) + 10.0 * excess;
    return true;
}

int FindExcellonFormat(const std::string& drillPath, const std::string& toolPath, const LayerExtents& layers,
                       std::vector<ExcellonCandidate>& tried) {
    tried = ExcellonCandidates();
    const uint32_t start = mivra::platform::SystemTickCount();
    for (ExcellonCandidate& candidate : tried) TryExcellonFormat(drillPath, toolPath, candidate);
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
