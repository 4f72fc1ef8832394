// The per-contour operations of the stencil evaluation.

#include "app/stencil/StencilReport.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/core/ComputationCancelled.h"
#include "app/stencil/ContourGeometry.h"
#include "app/stencil/StencilTestHooks.h"

namespace StencilReport {

namespace {

// Takes one contour from raw outline to result: the settings are checked once, PrepareContour
// normalizes the outline and applies its role, and AnalyzeContour runs the analyzer, checks its
// numbers and picks the result code. The contour's result field steers this path, since a contour
// marked as not evaluated or excluded skips the analyzer. Relation notes can later withdraw a
// result that was already given. A stop request travels as a Cancelled exception, while other
// analyzer exceptions cost only the contour concerned.
constexpr const char* kCancelledText = "Cancelled; no partial report published.";
constexpr const char* kExcludedRoleNote = "Explicit reference/exclusion role.";
constexpr const char* kFillHoleNote =
    "Explicit fill-hole boundary: not an independent aperture; compound analysis required.";
constexpr size_t kRelationNoteBytes = 264;

bool FinitePositive(double value) {
    return std::isfinite(value) && value > 0;
}
bool FiniteNonNegative(double value) {
    return std::isfinite(value) && value >= 0;
}

}  // namespace

const char* ResultText(int32_t result) {
    // Indexed by result code, so the texts have to stay in the order of the codes. A code outside
    // the range gives an empty text, not null.
    static const char* const texts[kResultCodeCount] = {
        "PASS", "Area Ratio fail", "Offset-based check fail", "Both checks fail", "Error / Not evaluated", "Excluded"};
    return result >= 0 && result < kResultCodeCount ? texts[result] : "";
}

Cancelled::~Cancelled() = default;
const char* Cancelled::what() const noexcept {
    return kCancelledText;
}

bool ValidateSettings(const Settings& s) {
    const double doubles[15] = {s.scale,
                                s.thickness,
                                s.minAreaRatio,
                                s.minAspectRatio,
                                s.maxLostAreaPercent,
                                s.normTolerance,
                                s.reserved7,
                                s.absLengthTolerance,
                                s.relAreaTolerance,
                                s.absAreaTolerance,
                                s.relLengthTolerance,
                                s.nestingTolerance,
                                s.reserved13,
                                s.reserved14,
                                s.reserved15};
    for (double value : doubles)
        if (!(value >= 0 && value <= std::numeric_limits<double>::max())) return false;
    if (!(s.scale > 0 && s.thickness > 0 && s.minAspectRatio > 0 && s.maxLostAreaPercent <= 100 && s.reserved7 > 0 &&
          s.absLengthTolerance >= 1 / s.scale && s.relAreaTolerance < 1 && s.relLengthTolerance < 1))
        return false;
    // The opening radius has to exceed the normalization tolerance, but only when the offset-based
    // check is on. The usual 1.5 × 0.125 × 0.5 = 0.09375 against 0.01 passes.
    if (s.maxLostAreaPercent > 0 && !(s.minAspectRatio * s.thickness * 0.5 > s.normTolerance)) return false;
    return s.reservedWord1 != 0 && s.reservedWord2 != 0 && s.reserved14 > 0 && s.reserved15 > 0.5 && s.reserved15 <= 1;
}

bool ReportProgress(ProgressCallback callback, void* data, double value1, double value2, double value3,
                    std::string& message) {
    if (!IsComputationCancelled()) {
        if (!callback) return true;
        // The stop request is polled again after the callback because it may have arrived while
        // the callback ran. message is written only when the answer is false.
        if (callback(value1, value2, value3, data) && !IsComputationCancelled()) return true;
    }
    message = kCancelledText;
    return false;
}

namespace TestHooks {
// Called before each poll in ThrowIfCancelled, which also runs on worker threads, so a hook has to
// cope with concurrent calls.
void (*beforePoll)() = nullptr;
}  // namespace TestHooks

void ThrowIfCancelled() {
    if (TestHooks::beforePoll) TestHooks::beforePoll();
    if (IsComputationCancelled()) throw Cancelled();
}

void PrepareContour(uint32_t index, const StageContext& context) {
    Analysis& analysis = *context.analysis;
    Contour& contour = analysis.contours[index];
    std::string diagnostic;
    // Normalization runs for every role, so reference and exclusion contours get their geometry
    // too. ResultPass is provisional here and only lets the contour through to AnalyzeContour.
    if (NormalizeContour(contour, analysis.settings, diagnostic)) {
        contour.result = ResultPass;
    } else {
        contour.result = ResultNotEvaluated;
        contour.notes = diagnostic;
    }
    // The role has the last word: its result and note replace those of the normalization, even a
    // diagnostic.
    if (contour.role == RoleReference || contour.role == RoleExclusion) {
        contour.result = ResultExcluded;
        contour.notes = kExcludedRoleNote;
    } else if (contour.role == RoleFillHoleBoundary) {
        contour.result = ResultNotEvaluated;
        contour.notes = kFillHoleNote;
    }
}

void AnalyzeContour(uint32_t index, const StageContext& context) {
    Analysis& analysis = *context.analysis;
    const Settings& settings = analysis.settings;
    Contour& contour = analysis.contours[index];
    if (contour.result != ResultNotEvaluated && contour.result != ResultExcluded) {
        Evaluation& evaluation = contour.evaluation;
        if (context.precomputed) {
            // Precomputed evaluations are found by contour index, so they have to match
            // analysis.contours in order and length. They pass the same checks below as fresh
            // ones.
            evaluation = (*context.precomputed)[index];
        } else {
            try {
                if (!context.analyzer(contour.inputPath, analysis, evaluation, context.analyzerData))
                    evaluation.valid = false;
            } catch (const Cancelled&) {
                // Has to come before the general handler, which would otherwise turn a stop into
                // an ordinary failed contour.
                throw;
            } catch (...) {
                evaluation.valid = false;
                evaluation.message = "Analyzer exception.";
            }
        }
        ThrowIfCancelled();

        TStencilContourParams& p = evaluation.params;
        const bool offsetChecked = settings.maxLostAreaPercent > 0;
        // An analyzer has to set valid itself; returning true is not enough. The offset values are
        // checked only when that check is on, since otherwise they are cleared below.
        const bool rejected = !evaluation.valid || !FinitePositive(p.area) || !FinitePositive(p.perimeter) ||
                              !FiniteNonNegative(p.volume) || !FiniteNonNegative(p.areaRatio) ||
                              (offsetChecked && (!(p.lostAreaPercent >= 0 && p.lostAreaPercent <= 100) ||
                                                 !FinitePositive(p.offsetRadius)));
        if (rejected) {
            evaluation.valid = false;
            contour.result = ResultNotEvaluated;
            contour.notes +=
                evaluation.message.empty() ? "Invalid or unavailable analyzer result." : evaluation.message;
        } else {
            if (!offsetChecked) {
                // With the check off, whatever the analyzer left in the offset fields is wiped,
                // and the area ratio alone decides.
                p.openedArea = p.offsetRadius = p.lostArea = p.largestLostArea = p.lostAreaPercent = 0;
                p.lostPieceCount = 0;
                p.lostPieces.clear();
                p.openedPaths.clear();
                p.offsetPass = true;
                p.pass = p.areaRatioPass;
                evaluation.offsetEvaluated = false;
            }
            contour.result = p.areaRatioPass ? (p.offsetPass ? ResultPass : ResultOffsetFail)
                                             : (p.offsetPass ? ResultAreaRatioFail : ResultBothFail);
        }
    }
    // Called for skipped and rejected contours too, because it also resets their aspect fields.
    EvaluateAspectRatio(contour, settings);
}

void EvaluateAspectRatio(Contour& contour, const Settings& settings) {
    contour.aspectWidth = 0;
    contour.aspectRatio = 0;
    contour.aspectValid = false;
    contour.aspectPass = false;
    if (contour.result == ResultNotEvaluated || contour.result == ResultExcluded || !contour.evaluation.valid ||
        !FinitePositive(settings.thickness) || !(settings.scale > 0) || contour.inputPath.size() < 3)
        return;
    // The fit runs on a temporary contour holding the input outline, so the rectangle already
    // stored in the real one is not overwritten. A width of 0.25 mm at thickness 0.125 gives a
    // ratio of 2. The outcome goes only to the aspect fields and leaves result alone.
    Contour hull;
    hull.path = contour.inputPath;
    FitMinimumAreaRectangle(hull, settings.scale, true);
    const double w = hull.rectWidth;
    const double r = w / settings.thickness;
    if (FinitePositive(w) && FinitePositive(r)) {
        contour.aspectWidth = w;
        contour.aspectRatio = r;
        contour.aspectValid = true;
        contour.aspectPass = r >= settings.minAspectRatio;
    }
}

std::string GroupName(const Analysis& analysis, uint32_t group) {
    if (group < analysis.groups.size() && !analysis.groups[group].name.empty()) return analysis.groups[group].name;
    char text[16];
    // Numbers count from 1 with at least three digits: group 0 is R001 and group 999 is R1000. An
    // index beyond the groups also gets such a name.
    std::snprintf(text, sizeof text, "R%03u", group + 1);
    return text;
}

void AddRelationNote(Contour& contour, uint32_t other, const char* reason) {
    if (contour.role == RoleReference || contour.role == RoleExclusion) return;
    contour.result = ResultNotEvaluated;
    // Tested after the result is set, so a contour with full notes still loses its result. As the
    // test precedes the append, the last note may run past the limit.
    if (contour.notes.size() >= kNotesLimit) return;
    // The reason is cut so that the whole note fits its 264 bytes.
    char note[kRelationNoteBytes];
    // The 20 bytes set aside hold the fixed text (9), an index of up to ten digits and the closing
    // zero: 244 + 9 + 10 + 1 = 264.
    std::snprintf(note, sizeof note, "%.*s with C%05u. ", static_cast<int>(kRelationNoteBytes - 20),
                  reason ? reason : "", other + 1);
    contour.notes += note;
}

// Keeps the smallest container offered so far, and of equal areas the one with the lower index, so
// the order of the calls does not matter. A negative container means none yet.
void ConsiderContainer(Analysis& analysis, uint32_t a, uint32_t b) {
    Contour& contour = analysis.contours[a];
    const int32_t current = contour.container;
    if (current < 0 || analysis.contours[b].area < analysis.contours[current].area ||
        (analysis.contours[b].area == analysis.contours[current].area && static_cast<int32_t>(b) < current))
        contour.container = static_cast<int32_t>(b);
}

}  // namespace StencilReport
