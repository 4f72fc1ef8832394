// The per-contour operations of the evaluation: settings check, progress
// and stop, preparation with roles, analyzer results, aspect ratio, names,
// relation notes and containers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/stencil/ContourGeometry.h"
#include "tests/stencil/StencilTestSupport.h"

namespace {

using namespace StencilReport;
using namespace mivra::test;

// Each case changes one rule's value in settings known to be good, so a refusal can come from that
// change alone. At 1000 units per mm the shortest length tolerance allowed is 1/1000 = 0.001 mm.
TEST(ValidateSettings, RulesOfEachValue) {
    const Settings good = TestSettings(1000);
    ASSERT_TRUE(ValidateSettings(good));
    struct Case {
        const char* name;
        void (*change)(Settings&);
        bool valid;
    };
    // The half width is minAspectRatio × thickness / 2 = 1.5 × 0.125 / 2 = 0.09375 mm.
    // normTolerance must lie strictly below it, but only while maxLostAreaPercent is above 0. The
    // lost area itself may be exactly 100, whereas the relative tolerances may not reach 1.
    const Case cases[] = {
        {"lost area 100.5", [](Settings& s) { s.maxLostAreaPercent = 100.5; }, false},
        {"lost area 100", [](Settings& s) { s.maxLostAreaPercent = 100; }, true},
        {"length tolerance below 1/scale", [](Settings& s) { s.absLengthTolerance = 0.0009; }, false},
        {"length tolerance 1/scale", [](Settings& s) { s.absLengthTolerance = 0.001; }, true},
        {"normTolerance at the half width",
         [](Settings& s) {
             s.maxLostAreaPercent = 5, s.minAspectRatio = 1.5, s.thickness = 0.125, s.normTolerance = 0.09375;
         },
         false},
        {"normTolerance below it",
         [](Settings& s) {
             s.maxLostAreaPercent = 5, s.minAspectRatio = 1.5, s.thickness = 0.125, s.normTolerance = 0.0937;
         },
         true},
        {"normTolerance with the check off",
         [](Settings& s) {
             s.maxLostAreaPercent = 0, s.minAspectRatio = 1.5, s.thickness = 0.125, s.normTolerance = 0.09375;
         },
         true},
        {"scale 0", [](Settings& s) { s.scale = 0; }, false},
        {"thickness 0", [](Settings& s) { s.thickness = 0; }, false},
        {"aspect 0", [](Settings& s) { s.minAspectRatio = 0; }, false},
        {"negative area ratio", [](Settings& s) { s.minAreaRatio = -0.1; }, false},
        {"seventh 0", [](Settings& s) { s.reserved7 = 0; }, false},
        {"relative area 1", [](Settings& s) { s.relAreaTolerance = 1; }, false},
        {"relative length 1", [](Settings& s) { s.relLengthTolerance = 1; }, false},
        {"fourteenth 0", [](Settings& s) { s.reserved14 = 0; }, false},
        {"fifteenth 0.5", [](Settings& s) { s.reserved15 = 0.5; }, false},
        {"fifteenth 1.01", [](Settings& s) { s.reserved15 = 1.01; }, false},
        {"first word 0", [](Settings& s) { s.reservedWord1 = 0; }, false},
        {"second word 0", [](Settings& s) { s.reservedWord2 = 0; }, false},
        {"infinite nesting", [](Settings& s) { s.nestingTolerance = INFINITY; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that no change carries over into the next.
        Settings s = good;
        c.change(s);
        EXPECT_EQ(ValidateSettings(s), c.valid) << c.name;
    }
    // A NaN in any of the 15 doubles.
    for (int i = 0; i < 15; ++i) {
        Settings s = good;
        // This relies on Settings beginning with 15 adjacent doubles. A field of another type
        // placed among them would make the loop write to the wrong bytes.
        reinterpret_cast<double*>(&s)[i] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(ValidateSettings(s)) << "double " << i + 1;
    }
}

TEST(ReportProgress, CallbackAndStopFlag) {
    std::string message;
    // Without a callback the run goes on as long as the stop flag is down.
    EXPECT_TRUE(ReportProgress(nullptr, nullptr, 1, 2, 3, message));
    struct Seen {
        double values[3];
        bool answer;
    } seen{{0, 0, 0}, true};
    // The lambda captures nothing, so that it converts to a plain function pointer; its state
    // travels through the data argument.
    auto callback = [](double a, double b, double c, void* data) {
        auto* s = static_cast<Seen*>(data);
        s->values[0] = a, s->values[1] = b, s->values[2] = c;
        return s->answer;
    };
    EXPECT_TRUE(ReportProgress(callback, &seen, 1, 2, 3, message));
    EXPECT_EQ(seen.values[2], 3);
    EXPECT_EQ(message, "");
    // A callback that answers false stops the run just as the flag does, and with the same
    // message.
    seen.answer = false;
    EXPECT_FALSE(ReportProgress(callback, &seen, 1, 2, 3, message));
    EXPECT_EQ(message, "Cancelled; no partial report published.");
    // With 0 no poll raises the flag, since the count is already 1 at the first poll. The object
    // is here for its destructor, which lowers the flag again for the tests that follow. It has to
    // exist before the flag is raised, because its constructor clears it.
    StopAtPoll stop(0);
    ComputationCancelled = 1;
    seen.answer = true;
    // Emptied so that the text found below must come from the next call.
    message.clear();
    EXPECT_FALSE(ReportProgress(nullptr, nullptr, 0, 0, 0, message));
    EXPECT_EQ(message, "Cancelled; no partial report published.");
    EXPECT_THROW(ThrowIfCancelled(), Cancelled);
    EXPECT_STREQ(Cancelled().what(), "Cancelled; no partial report published.");
}

// Gives an analysis with a single contour at index 0, at 1000 units per mm, so a side of 400 units
// is 0.4 mm.
Analysis WithContour(const Path& path, int32_t role = RoleAperture) {
    Analysis analysis;
    analysis.settings = TestSettings(1000);
    analysis.contours.push_back(ContourOf(path));
    analysis.contours[0].role = role;
    return analysis;
}

// ResultPass after PrepareContour is only provisional: AnalyzeContour can still replace it. A
// reference or exclusion role outweighs the state of the path, so an empty reference contour is
// excluded and not reported as empty.
TEST(PrepareContour, RolesOverrideTheOutcome) {
    const Path square = Rectangle(0, 0, 1000, 1000);
    struct Case {
        Path path;
        int32_t role;
        int32_t result;
        const char* notes;
    };
    const Case cases[] = {
        {square, RoleAperture, ResultPass, ""},
        {Path{}, RoleAperture, ResultNotEvaluated, "Empty contour."},
        {square, RoleFillHoleBoundary, ResultNotEvaluated,
         "Explicit fill-hole boundary: not an independent aperture; compound analysis required."},
        {Path{}, RoleReference, ResultExcluded, "Explicit reference/exclusion role."},
        {square, RoleExclusion, ResultExcluded, "Explicit reference/exclusion role."},
        {square, 1, ResultPass, ""},
    };
    for (const Case& c : cases) {
        Analysis analysis = WithContour(c.path, c.role);
        StageContext context;
        context.analysis = &analysis;
        PrepareContour(0, context);
        EXPECT_EQ(analysis.contours[0].result, c.result) << c.role;
        EXPECT_EQ(analysis.contours[0].notes, c.notes) << c.role;
    }
}

// Analyzer stand-ins.
bool Throws(const Path&, const Analysis&, Evaluation&, void*) {
    // An ordinary exception costs only this contour its result: it becomes "Analyzer exception."
    // and does not leave AnalyzeContour.
    throw std::runtime_error("broken");
}
// Returning true is not enough; the evaluation must also have been filled and marked valid.
bool LeavesEmpty(const Path&, const Analysis&, Evaluation&, void*) {
    return true;
}
bool Refuses(const Path&, const Analysis&, Evaluation& e, void*) {
    // The analyzer's own message ends up as the contour's notes.
    e.message = "No outline.";
    return false;
}
// Reports success although a stop came in meanwhile, so the flag has to be looked at again after
// the analyzer returns.
bool StopsTheRun(const Path&, const Analysis&, Evaluation&, void*) {
    ComputationCancelled = 1;
    return true;
}
// Cancelled must get past the handling that turns other exceptions into a note.
bool Cancels(const Path&, const Analysis&, Evaluation&, void*) {
    throw Cancelled();
}
// Fills a usable evaluation with the flags in *data (area ratio, offset).
bool Fills(const Path&, const Analysis&, Evaluation& e, void* data) {
    const bool* flags = static_cast<const bool*>(data);
    e.valid = true;
    e.offsetEvaluated = true;
    // The lost share of 50 % is far above the limit of 5 used by the cases, yet "both pass" gives
    // ResultPass: the result code follows the analyzer's pass flags, not a new comparison of the
    // numbers.
    e.params.area = 1, e.params.perimeter = 4, e.params.volume = 0.1, e.params.areaRatio = 2;
    e.params.offsetRadius = 0.05, e.params.lostAreaPercent = 50, e.params.lostPieceCount = 3;
    e.params.lostPieces.resize(3);
    e.params.areaRatioPass = flags[0];
    e.params.offsetPass = flags[1];
    e.params.pass = flags[0] && flags[1];
    return true;
}

TEST(AnalyzeContour, AnalyzerOutcomesBecomeResultCodes) {
    struct Case {
        const char* name;
        AnalyzerCallback analyzer;
        bool flags[2];
        double maxLost;
        int32_t result;
        const char* notes;
    };
    // With the offset check off, two failed flags give ResultAreaRatioFail and not ResultBothFail,
    // because the offset verdict no longer counts.
    const Case cases[] = {
        {"throws", Throws, {}, 5, ResultNotEvaluated, "Analyzer exception."},
        {"fills nothing", LeavesEmpty, {}, 5, ResultNotEvaluated, "Invalid or unavailable analyzer result."},
        {"refuses", Refuses, {}, 5, ResultNotEvaluated, "No outline."},
        {"both pass", Fills, {true, true}, 5, ResultPass, ""},
        {"area ratio fails", Fills, {false, true}, 5, ResultAreaRatioFail, ""},
        {"offset fails", Fills, {true, false}, 5, ResultOffsetFail, ""},
        {"both fail", Fills, {false, false}, 5, ResultBothFail, ""},
        {"offset check off", Fills, {false, false}, 0, ResultAreaRatioFail, ""},
        {"lost share above 100 refused",
         nullptr,
         {true, true},
         5,
         ResultNotEvaluated,
         "Invalid or unavailable analyzer result."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis analysis = WithContour(Rectangle(0, 0, 400, 200));
        analysis.settings.maxLostAreaPercent = c.maxLost;
        StageContext context;
        context.analysis = &analysis;
        std::vector<Evaluation> precomputed(1);
        if (c.analyzer) {
            context.analyzer = c.analyzer;
            // The callback takes a plain void*, hence the cast; Fills only reads the flags.
            context.analyzerData = const_cast<bool*>(c.flags);
        } else {
            // Without an analyzer the evaluation is taken from the precomputed list at the
            // contour's index. It is marked valid and both flags pass, so only the impossible
            // share of 100.5 % can have it refused.
            Fills({}, analysis, precomputed[0], const_cast<bool*>(c.flags));
            precomputed[0].params.lostAreaPercent = 100.5;
            context.precomputed = &precomputed;
        }
        PrepareContour(0, context);
        AnalyzeContour(0, context);
        const Contour& contour = analysis.contours[0];
        EXPECT_EQ(contour.result, c.result);
        EXPECT_EQ(contour.notes, c.notes);
        // A limit of 0 wipes the offset figures the analyzer delivered (50 %, 0.05 mm, 3 pieces)
        // and sets offsetPass, so they can neither fail the contour nor appear as measured.
        if (c.maxLost == 0) {
            const TStencilContourParams& p = contour.evaluation.params;
            EXPECT_EQ(p.lostAreaPercent, 0);
            EXPECT_EQ(p.offsetRadius, 0);
            EXPECT_EQ(p.lostPieceCount, 0u);
            EXPECT_TRUE(p.lostPieces.empty());
            EXPECT_TRUE(p.offsetPass);
            EXPECT_FALSE(contour.evaluation.offsetEvaluated);
        }
        // The aspect ratio is judged only for usable evaluations.
        EXPECT_EQ(contour.aspectValid, c.result != ResultNotEvaluated);
    }
}

TEST(AnalyzeContour, StopInsideTheAnalyzerPropagates) {
    // A stop can show in two ways, as a raised flag after a normal return or as a thrown
    // Cancelled. Both must leave AnalyzeContour as Cancelled and not become a note on the contour.
    for (AnalyzerCallback analyzer : {StopsTheRun, Cancels}) {
        // Lowers the flag at the end of each round; otherwise the one raised by StopsTheRun would
        // still be up in the second.
        StopAtPoll reset(0);
        Analysis analysis = WithContour(Rectangle(0, 0, 400, 200));
        StageContext context;
        context.analysis = &analysis;
        context.analyzer = analyzer;
        PrepareContour(0, context);
        EXPECT_THROW(AnalyzeContour(0, context), Cancelled);
    }
}

TEST(EvaluateAspectRatio, ShortSideOverThickness) {
    struct Case {
        double thickness;
        double ratio;
        bool pass;
    };
    // The short side is 200 units / 1000 = 0.2 mm. Over 0.125 mm that gives 1.6, which passes the
    // minimum of 1.5; over 0.15 mm it gives about 1.33, which fails.
    for (const Case& c : {Case{0.125, 1.6, true}, Case{0.15, 0.2 / 0.15, false}}) {
        Analysis analysis = WithContour(Rectangle(0, 0, 400, 200, 0.7));
        analysis.contours[0].inputPath = Rectangle(0, 0, 400, 200);
        analysis.settings.thickness = c.thickness;
        analysis.settings.maxLostAreaPercent = 0;
        StageContext context;
        context.analysis = &analysis;
        // The real analyzer is used because the aspect ratio needs a usable evaluation first.
        context.analyzer = AnalyzeAperture;
        PrepareContour(0, context);
        AnalyzeContour(0, context);
        const Contour& contour = analysis.contours[0];
        EXPECT_TRUE(contour.aspectValid);
        EXPECT_DOUBLE_EQ(contour.aspectWidth, 0.2);
        EXPECT_NEAR(contour.aspectRatio, c.ratio, 1e-12);
        EXPECT_EQ(contour.aspectPass, c.pass);
    }
    // Not for excluded contours or fewer than three points.
    Contour excluded = ContourOf(Rectangle(0, 0, 400, 200));
    excluded.result = ResultExcluded;
    // Marked valid so that the excluded result alone explains why no aspect ratio is given.
    excluded.evaluation.valid = true;
    EvaluateAspectRatio(excluded, TestSettings(1000));
    EXPECT_FALSE(excluded.aspectValid);
}

// The number is the zero-based index plus one, padded to three digits: 11 gives R012. Index 11
// lies beyond the two groups and still gets a name.
TEST(GroupName, OwnNameOrNumber) {
    Analysis analysis;
    analysis.groups.resize(2);
    analysis.groups[1].name = "Pads";
    EXPECT_EQ(GroupName(analysis, 0), "R001");
    EXPECT_EQ(GroupName(analysis, 1), "Pads");
    EXPECT_EQ(GroupName(analysis, 11), "R012");
}

TEST(AddRelationNote, NotesStayWithinTheirLimits) {
    Contour contour;
    contour.result = ResultPass;
    // The index is zero-based and the printed number is one higher, padded to five digits: 41
    // gives C00042. A relation note also takes back an earlier pass.
    AddRelationNote(contour, 41, "Touches");
    EXPECT_EQ(contour.notes, "Touches with C00042. ");
    EXPECT_EQ(contour.result, ResultNotEvaluated);

    // However long the reason, one note is at most 263 characters and ends
    // with the contour it names.
    Contour longReason;
    const std::string reason(5000, 'x');
    // 4294967294 + 1 = 4294967295 is the largest 32-bit number and the longest contour name, with
    // ten digits. The reason is what gets cut, so the 19 characters of the ending survive whole.
    AddRelationNote(longReason, 4294967294u, reason.c_str());
    EXPECT_LE(longReason.notes.size(), 263u);
    EXPECT_EQ(longReason.notes.substr(longReason.notes.size() - 19), " with C4294967295. ");

    Contour full;
    full.result = ResultPass;
    // Notes already 1000 characters long take no more text, but the result must still change, or a
    // contour with full notes would keep its pass.
    full.notes = std::string(1000, 'n');
    AddRelationNote(full, 1, "Touches");
    EXPECT_EQ(full.notes.size(), 1000u);
    EXPECT_EQ(full.result, ResultNotEvaluated);

    // An excluded contour keeps both its result and its empty notes.
    Contour reference;
    reference.role = RoleReference;
    reference.result = ResultExcluded;
    AddRelationNote(reference, 1, "Touches");
    EXPECT_EQ(reference.result, ResultExcluded);
    EXPECT_EQ(reference.notes, "");
}

// The candidates are offered in mixed order, because the choice must not depend on the order in
// which containers are found. Contour 1 (area 5) comes first and is taken, 3 (area 3) is smaller
// and replaces it, and 2 has the same area but the lower index.
TEST(ConsiderContainer, SmallestAreaThenLowestIndex) {
    Analysis analysis;
    analysis.contours.resize(4);
    analysis.contours[1].area = 5;
    analysis.contours[2].area = 3;
    analysis.contours[3].area = 3;
    ConsiderContainer(analysis, 0, 1);
    EXPECT_EQ(analysis.contours[0].container, 1);
    ConsiderContainer(analysis, 0, 3);
    EXPECT_EQ(analysis.contours[0].container, 3);
    ConsiderContainer(analysis, 0, 2);
    EXPECT_EQ(analysis.contours[0].container, 2);
    // Offering the losers again changes nothing: 3 ties on area but has the higher index, and 1 is
    // larger.
    ConsiderContainer(analysis, 0, 3);
    EXPECT_EQ(analysis.contours[0].container, 2);
    ConsiderContainer(analysis, 0, 1);
    EXPECT_EQ(analysis.contours[0].container, 2);
}

}  // namespace
