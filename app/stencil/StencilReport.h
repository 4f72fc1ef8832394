#pragma once
// The stencil evaluation's shared data: the settings, one contour per paste
// aperture with its measures and result code, the analyzer's evaluation, the
// groups of like apertures and the totals of an analysis; and the per-contour
// operations of the evaluation (settings check, progress and stop, contour
// preparation, analyzer evaluation with the aspect-ratio check, names and
// relation notes).  Lengths are millimetres, areas mm², volumes mm³; outlines
// are integer paths of the clipping engine in `Settings::scale` units per mm.
// Every operation is given the analysis and one contour's index and touches
// only that contour, so different contours may be worked on at the same time.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

// What the analyzer delivers for one aperture.  All zero and empty when new.
struct TStencilContourParams {
    double area = 0;       // mm², of the outline as supplied
    double perimeter = 0;  // mm
    double volume = 0;     // mm³: area × thickness, the paste of one print
    double areaRatio = 0;  // area / (perimeter × thickness)
    // The offset-based check: the outline opened (offset in, then out) by
    // offsetRadius; what the opening takes away is lost to the print.
    double openedArea = 0;       // mm², area of the opened outline
    double offsetRadius = 0;     // mm, the narrowest printable half-width
    double lostArea = 0;         // mm², area minus opened area
    double largestLostArea = 0;  // mm², the largest lost piece
    double lostAreaPercent = 0;  // lostArea as a share of area, 0..100
    uint32_t lostPieceCount = 0;
    bool areaRatioPass = false;
    bool offsetPass = false;
    bool pass = false;
    MvVCalcBIB::Paths lostPieces;   // engine units
    MvVCalcBIB::Paths openedPaths;  // engine units
};

namespace StencilReport {

struct Point {
    double X = 0;
    double Y = 0;
};

// Every value is a finite number >= 0; ValidateSettings holds the rules.
struct Settings {
    double scale = 0;               // integer units per mm, > 0
    double thickness = 0;           // stencil thickness (mm), > 0
    double minAreaRatio = 0;        // area-ratio threshold, >= 0
    double minAspectRatio = 0;      // aspect-ratio threshold, > 0
    double maxLostAreaPercent = 0;  // <= 100; 0 switches the offset-based check off
    double normTolerance = 0;       // mm, coincidence tolerance of the normalisation
    double reserved7 = 0;           // > 0; not read by the evaluation
    double absLengthTolerance = 0;  // mm, >= 1 / scale
    double relAreaTolerance = 0;    // < 1
    double absAreaTolerance = 0;    // mm²
    double relLengthTolerance = 0;  // < 1
    double nestingTolerance = 0;    // mm, boundary-touch tolerance between contours
    double reserved13 = 0;          // not read by the evaluation
    double reserved14 = 0;          // > 0; not read by the evaluation
    double reserved15 = 0;          // in (0.5, 1]; not read by the evaluation
    uint64_t unchecked = 0;         // not checked, not read
    uint32_t reservedWord1 = 0;     // != 0; not read by the evaluation
    uint32_t reservedWord2 = 0;     // != 0; not read by the evaluation
};

struct Evaluation {
    bool valid = false;
    bool offsetEvaluated = false;
    TStencilContourParams params;
    std::string message;
};

// Result codes of a contour; ResultText names them.
enum ContourResult : int32_t {
    ResultPass = 0,
    ResultAreaRatioFail = 1,
    ResultOffsetFail = 2,
    ResultBothFail = 3,
    ResultNotEvaluated = 4,
    ResultExcluded = 5,
};
constexpr int kResultCodeCount = 6;
// "PASS", "Area Ratio fail", "Offset-based check fail", "Both checks fail",
// "Error / Not evaluated", "Excluded"; "" outside 0..5.
const char* ResultText(int32_t result);

// Explicit roles given with the input.
enum ContourRole : int32_t {
    RoleAperture = 0,
    RoleReference = 2,
    RoleFillHoleBoundary = 3,
    RoleExclusion = 4,
};

// One aperture.  inputPath is never changed; path is its normalised outline
// (simple, counter-clockwise with Y up, no repeated vertex).
struct Contour {
    uint32_t orderKey = 0;
    int32_t container = -1;  // smallest-area contour containing this one; -1 none
    int32_t role = RoleAperture;
    int32_t result = ResultNotEvaluated;
    uint32_t shapeKey = 0;  // equal for two contours that may share a group
    MvVCalcBIB::Path inputPath;
    MvVCalcBIB::Path path;
    Evaluation evaluation;
    double bounds[4] = {0, 0, 0, 0};  // minX, minY, maxX, maxY of the input (mm)
    Point centroid;
    double area = 0;
    double perimeter = 0;
    double maxRadius = 0;   // greatest centroid-to-vertex distance
    double minWidth = 0;    // least caliper width of the hull
    double rectLength = 0;  // minimum-area rectangle: long side,
    double rectWidth = 0;   // short side,
    double rectAngle = 0;   // and its turn (radians)
    double aspectWidth = 0;
    double aspectRatio = 0;  // aspectWidth / thickness
    bool aspectValid = false;
    bool aspectPass = false;
    std::string notes;
};

// Apertures of one shape.  The representative is the contour that founded
// the group; members are in input order and begin with it.
struct StencilGroup {
    uint32_t representative = 0;
    std::vector<uint32_t> members;
    double length = 0;        // mm, the representative's rectLength
    double width = 0;         // mm, the representative's rectWidth
    double previewAngle = 0;  // radians, the representative's rectAngle
    std::string name;         // empty: GroupName gives "R%03u"
};

struct Analysis {
    Settings settings;
    std::vector<Contour> contours;  // input order
    std::vector<StencilGroup> groups;
    uint32_t excludedCount = 0;      // contours of result 5
    double totalVolume = 0;          // mm³, one print of the full stencil
    double totalVolumeMl = 0;        // millilitres
    uint32_t volumeMissing = 0;      // evaluated contours whose volume is not in the sum
    uint32_t duplicatesOmitted = 0;  // coincident duplicate inputs left out
    bool volumeCalculated = false;
    bool thicknessValid = false;
    // The report's header: the project line, the board side ("TOP" and
    // "BOTTOM" are shown), a second line; the caller's texts, UTF-8.
    std::string projectTitle;
    std::string boardSide;
    std::string headerText;
    // What reading the paste layer found for the user (a layer cut short).
    std::vector<std::string> warnings;
};

// Raised by ThrowIfCancelled; the analysis it leaves must not be reported.
class Cancelled : public std::exception {
public:
    ~Cancelled() override;
    const char* what() const noexcept override;
};

// Fills evaluation for one input outline; false marks it unusable.
using AnalyzerCallback = bool (*)(const MvVCalcBIB::Path& inputPath, const Analysis& analysis, Evaluation& evaluation,
                                  void* data);
// false asks to stop; the three values are the caller's own.
using ProgressCallback = bool (*)(double value1, double value2, double value3, void* data);

struct StageContext {
    Analysis* analysis = nullptr;
    const std::vector<Evaluation>* precomputed = nullptr;  // one per contour, or none
    AnalyzerCallback analyzer = nullptr;                   // needed without precomputed
    void* analyzerData = nullptr;
};

bool ValidateSettings(const Settings& settings);
// true: go on.  false, with message "Cancelled; no partial report published.",
// once Stop was pressed or the callback asks to stop.
bool ReportProgress(ProgressCallback callback, void* data, double value1, double value2, double value3,
                    std::string& message);
void ThrowIfCancelled();
void PrepareContour(uint32_t index, const StageContext& context);
void AnalyzeContour(uint32_t index, const StageContext& context);
void EvaluateAspectRatio(Contour& contour, const Settings& settings);
std::string GroupName(const Analysis& analysis, uint32_t group);
// Sets result 4 (roles 2 and 4 aside) and appends "<reason> with C<other + 1>. "
// while the notes hold fewer than kNotesLimit characters.
constexpr size_t kNotesLimit = 1000;
void AddRelationNote(Contour& contour, uint32_t other, const char* reason);
void ConsiderContainer(Analysis& analysis, uint32_t a, uint32_t b);

}  // namespace StencilReport
