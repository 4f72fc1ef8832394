// The rub-out computation of a job layer: the rub-out area in the T1 layer,
// the insulation band (pass 0), and the four pass families per rub-out tool
// slot that end in each slot's contour table.  Lengths are in dots of the
// T1 layer; clipping-engine points in path units of 1/25,400 dot.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/core/ComputationCancelled.h"
#include "app/core/DebugLog.h"
#include "app/core/Tarray.h"
#include "app/core/WorkerSlots.h"
#include "app/geometry/VectorLayerRecords.h"
#include "app/joblayer/CNCObject.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/RubOutTools.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/PathLists.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/RubOutPaths.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/toolpath/ToolpathProgressRow.h"
#include "app/toolpath/clipping/EngineBounds.h"
#include "app/toolpath/clipping/StripExecution.h"

namespace {

using MvVCalcBIB::Paths;

constexpr double kUnitsPerDot = 25400.0;
constexpr double kHalfDot = 12700.0;  // cleaning distance, path units
// An eighth of a dot (3175 / 25,400), finer than the half dot that the slot passes clean with.
constexpr double kBandClean = 3175.0;
// Serialises the building of rub-out areas across layers: it reads sibling
// layers of the group.
std::mutex areaLock;

bool Cancelled() {
    return IsComputationCancelled();
}

// The pattern must hold one %i and then one %s, since the number and the formatted width are
// passed in that order. Text past 159 characters is cut, and without a progress host the width is
// formatted as non-metric.
std::string ToolLabel(const char* pattern, int number, double width) {
    ToolpathProgress* host = JobLayerProgress();
    char text[160];
    std::snprintf(text, sizeof text, pattern, number, FormatToolWidth(width, host && host->MetricDisplay()).c_str());
    return text;
}

// The paths of the enabled contours of the layer's T1 layer (its outline as
// the operator left it), in the order of its contour list.
Paths EnabledOutlinePaths(const CNCObject& layer) {
    Paths out;
    const CNCVector* t1 = layer.GetToolLayer(0);
    if (!t1 || !t1->ContourList) return out;
    const Paths& sources = t1->PolyVector.PolyPaths;
    Tarray& contours = *t1->ContourList;
    // The list stays locked from Count to the last GetAt, so that the indexes stay valid against
    // other threads that take the lock. Contours whose path index lies outside PolyPaths are
    // skipped.
    contours.Lock();
    for (int i = 0; i < contours.Count(); ++i) {
        ContourRecord contour{};
        if (!contours.GetAt(i, &contour) || !contour.state.on) continue;
        const int32_t index = contour.state.pathIndex;
        if (index >= 0 && static_cast<size_t>(index) < sources.size())
            out.push_back(sources[static_cast<size_t>(index)]);
    }
    contours.Unlock();
    return out;
}

Paths Clean(const Paths& input, double distance) {
    Paths output;
    MvVCalcBIB::CleanPolygons(input, output, distance);
    return output;
}

// Positive fill makes the direction of a path count: a reversed path cancels the area of a normal
// one around it. Pass 1 cuts its ring this way, and lists that run the other way round need
// another fill rule.
Paths Combine(MvVCalcBIB::ClipOperation operation, const Paths& subject, const Paths& clip,
              MvVCalcBIB::FillRule subjectFill = MvVCalcBIB::FillPositive,
              MvVCalcBIB::FillRule clipFill = MvVCalcBIB::FillPositive, uint32_t options = 0) {
    Paths result;
    MvVCalcBIB::ExecuteInStrips(operation, subject, clip, subjectFill, clipFill, result, options);
    return result;
}

// A closed ring of five points, the first repeated at the end. The casts narrow to 32 bits, so a
// coordinate must stay within about 84,546 dots of the origin (2,147,483,647 / 25,400).
MvVCalcBIB::Path Rectangle(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    auto point = [](int64_t x, int64_t y) {
        return MvVCalcBIB::IntPoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
    };
    return {point(left, top), point(right, top), point(right, bottom), point(left, bottom), point(left, top)};
}

}  // namespace

// Layers other than copper are rubbed out over their whole area, even when fullRubOut is off.
bool CNCObject::InsulationRubOut() const {
    return !rubOutSettings_.fullRubOut && Kind == LayerKind::kCopper;
}

int CNCObject::RubOutToolCount() const {
    return std::min(UsableRubOutToolCount(*rubOutTools_), kRubOutSlots);
}

bool CNCObject::RubOutTool(int i, double& diameterInch) const {
    return UsableRubOutTool(*rubOutTools_, i, diameterInch);
}

// Swapping with a temporary gives the memory back, where clear() would keep the capacity of the
// lists.
void CNCObject::FreeRubOutSlotPaths() {
    for (auto& paths : RubOutSlotPaths) Paths().swap(paths);
}

bool CNCObject::ResetRubOutResults() {
    // BuildRubOut returns early for a request equal to LastRubOutParameter, so -1 lets the last
    // request be computed again. It is set even when there is no T1 layer and the method returns
    // false.
    LastRubOutParameter = -1;
    CNCVector* t1 = toolVector_[0].get();
    if (!t1) return false;
    FreeRuboutData(*t1);
    FreeRubOutSlotPaths();
    Paths().swap(LastRubOutArea);
    return true;
}

// Turns the rub-out regions into RubOutArea, in path units relative to the T1 layer. With neither
// region paths nor a mechanical outline in use, the area is the plain union of the regions.
// Otherwise the regions are intersected with, or subtracted from, a subject built from the outline
// and the region paths.
void CNCObject::BuildRubOutArea(CNCVector& t1, const RubOutSiblings& siblings) {
    const JobLayerSettings& s = rubOutSettings_;
    const double R = View.ViewResolution;
    const double scale = R * kUnitsPerDot;
    // Region edges are scaled by the resolution and shifted by the layer's position. With R =
    // 1000, left = 0.5 and PositionX = 100, the edge lands at (500 - 100) * 25,400 = 10,160,000
    // units.
    const double ox = -t1.PositionX * kUnitsPerDot, oy = -t1.PositionY * kUnitsPerDot;
    Paths regions;
    int64_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    for (int i = 0; i < std::min(RubOutRegionCount, kMaxRubOutRegions); ++i) {
        const RubOutRegion& r = RubOutRegions[i];
        const auto x1 = static_cast<int64_t>(std::trunc(r.left * scale + ox));
        const auto y1 = static_cast<int64_t>(std::trunc(r.top * scale + oy));
        const auto x2 = static_cast<int64_t>(std::trunc(r.right * scale + ox));
        const auto y2 = static_cast<int64_t>(std::trunc(r.bottom * scale + oy));
        regions.push_back(Rectangle(x1, y1, x2, y2));
        // The first region seeds the box, because starting from the zeros would pull the origin
        // into it.
        if (i == 0) {
            boxLeft = x1, boxTop = y1, boxRight = x2, boxBottom = y2;
        } else {
            boxLeft = std::min(boxLeft, x1), boxTop = std::min(boxTop, y1);
            boxRight = std::max(boxRight, x2), boxBottom = std::max(boxBottom, y2);
        }
    }
    Paths& area = t1.PolyVector.RubOutArea;
    std::lock_guard<std::mutex> hold(areaLock);
    Paths layerOutline, layerRegions;
    const Paths* outline = siblings.mechanicalOutline;
    const Paths* regionPaths = siblings.regionPaths;
    // Ready-made lists win over the layers they would otherwise be read from. The two local lists
    // are declared outside these blocks because the pointers refer to them until the end of the
    // method.
    if (!outline && siblings.mechanicalLayer) {
        layerOutline = EnabledOutlinePaths(*siblings.mechanicalLayer);
        outline = &layerOutline;
    }
    if (!regionPaths && siblings.regionsLayer && siblings.regionsLayer->CopperLayer()) {
        layerRegions = siblings.regionsLayer->CopperLayer()->PolyVector.PolyPaths;
        regionPaths = &layerRegions;
    }
    const bool mechanical = outline && s.rubOutToMechanical;
    if (!regionPaths && !mechanical) {
        area = Combine(MvVCalcBIB::ClipUnion, regions, {}, MvVCalcBIB::FillPositive, MvVCalcBIB::FillNegative);
        return;
    }
    Paths subjects;
    if (mechanical)
        for (const auto& path : *outline)
            if (!path.empty()) subjects.push_back(path);
    // Without outline paths the common bounding box of the regions stands in as the subject, so
    // that the operation below still has an area to work on.
    if (subjects.empty()) subjects.push_back(Rectangle(boxLeft, boxTop, boxRight, boxBottom));
    Paths unionBefore;
    const bool positive = regionPaths && s.positiveRubOutRegions;
    if (regionPaths) {
        // In the positive mode the region paths alone, reversed, become the subject. The outline
        // is therefore united before subjects is cleared, and the final intersection with
        // unionBefore keeps the result inside it. In the other mode the region paths join the
        // outline in the direction OrientNestedPaths gives them.
        if (positive) {
            unionBefore =
                Combine(MvVCalcBIB::ClipUnion, subjects, {}, MvVCalcBIB::FillPositive, MvVCalcBIB::FillNegative);
            subjects.clear();
        }
        Paths oriented = *regionPaths;
        OrientNestedPaths(oriented);
        for (auto& path : oriented) {
            if (!positive) {
                subjects.push_back(path);
            } else if (path.size() > 2) {
                MvVCalcBIB::ReversePath(path);
                subjects.push_back(path);
            }
        }
    }
    area =
        Combine(s.excludeRubOutRegions ? MvVCalcBIB::ClipDifference : MvVCalcBIB::ClipIntersection, subjects, regions);
    if (positive) area = Combine(MvVCalcBIB::ClipIntersection, area, unionBefore);
}

// Limits the rub-out area to a band of RubOutBandWidth around the copper. If an isolation source
// is at least that wide, its paths are widened into the band and Pass0Done is set, which makes
// FillRubOutSlot drop its own band limits. Otherwise the band grows from T1's own paths and
// Pass0Done stays 0, so that FillRubOutSlot still stops at the band width.
void CNCObject::NarrowToInsulationBand(CNCVector& t1) {
    const double R = View.ViewResolution;
    RubOutBandWidth = rubOutSettings_.insulationRubOutInch * R;
    if (!(RubOutBandWidth > 0)) RubOutBandWidth = MaxIsolationWidth;
    // The T1 paths already run half a tool width away from the copper, so only the rest is offset:
    // a band of 20 and a ToolWidth of 8 give 16. A negative or NaN result leaves the area as it
    // is.
    double o = RubOutBandWidth - t1.ToolWidth * 0.5;
    if (!(o >= 0)) return;
    ToolpathProgressRow row(
        JobLayerProgress(), nullptr,
        "Insulation Rubout pass 0 (" +
            FormatToolWidth(RubOutBandWidth, JobLayerProgress() && JobLayerProgress()->MetricDisplay()) + ")",
        DisplayName);
    Paths& area = t1.PolyVector.RubOutArea;
    const IsolationSource* found = nullptr;
    // The first source in slot order that is wide enough wins, which need not be the narrowest
    // one.
    for (int j = 0; j < kTools - 1 && !found; ++j)
        if (IsolationSources[j].Contours && IsolationSources[j].Width >= RubOutBandWidth) found = &IsolationSources[j];
    Paths band;
    if (found) {
        OffsetPolyVector(t1, 0, *found->Contours, found->Width * 0.5 + 0.25, band);
        row.Percent(20);
        area = Combine(MvVCalcBIB::ClipIntersection, area, band);
        row.Percent(50);
        MvVCalcBIB::CleanPolygonsInPlace(area, kBandClean);
        row.Percent(95);
        Pass0Done = 1;
    } else {
        if (!t1.ToolFlag) o = -o;
        OffsetPolyVector(t1, 0, t1.PolyVector.PolyPaths, o, band);
        row.Percent(20);
        MvVCalcBIB::CleanPolygonsInPlace(band, kBandClean);
        row.Percent(25);
        MvVCalcBIB::MvVCalc engine;
        engine.AddPaths(area, MvVCalcBIB::RoleSubject, true);
        engine.AddPaths(band, MvVCalcBIB::RoleClip, true);
        engine.AddPaths(t1.PolyVector.PolyPaths, MvVCalcBIB::RoleClip, true);
        row.Percent(50);
        Paths result;
        engine.Execute(MvVCalcBIB::ClipIntersection, result, MvVCalcBIB::FillPositive, MvVCalcBIB::FillPositive);
        area.swap(result);
    }
    DebugPrintf("Insulation rubout pass0: [%i ms] (%i)\n", row.ElapsedMs(), static_cast<int>(area.size()));
    row.Finish();
}

// Runs the complete computation in the calling thread's order: area, isolation sources, pass 0,
// then the four families of jobs. It returns true without work for a request equal to
// LastRubOutParameter, and false while T1 is missing or not traced. A cancelled run also returns
// true, after raising RubOutRegionChangeCount.
bool CNCObject::BuildRubOut(int32_t request, const RubOutSiblings& siblings) {
    if (request == LastRubOutParameter) return true;
    CNCVector* t1 = toolVector_[0].get();
    if (!t1 || !ToolTraced[0].load()) return false;
    // Settings and tools are taken once here, so that all passes work from the same values.
    // RubOutToolCount, RubOutTool and InsulationRubOut read these members, so this must come
    // before the first call of any of them.
    rubOutSettings_ = CurrentJobLayerSettings();
    rubOutTools_ = UsableRubOutSnapshot();
    const double R = View.ViewResolution;
    if (ProgressRecord) ProgressRecord->store(0);
    for (int j = kJobFirstRubOut; j <= kLastKnownJob; ++j) RubOutCell(j).store(0);
    FreeRuboutData(*t1);
    FreeRubOutSlotPaths();
    // The sources hold pointers into the path lists of the tool layers. The loop below skips
    // disabled slots, which would keep their pointers from the previous run without this.
    std::fill(std::begin(IsolationSources), std::end(IsolationSources), IsolationSource{});
    ClearJobTable();

    // More tools than slots: the first 17 (the smallest) take the slots.
    const int n = RubOutToolCount();
    MaxRubOutDiameter = 0;
    for (int i = n - 1; i >= 0; --i) {
        double diameter;
        if (RubOutTool(i, diameter) && diameter * R > MaxRubOutDiameter) MaxRubOutDiameter = diameter * R;
    }
    BuildRubOutArea(*t1, siblings);

    // The isolation the rub-out meets is the one the layer's paths were
    // made with.
    const JobToolWidths tools = OperationTools();
    MaxIsolationWidth = tools.WidestInsulation().Mil();
    IsolationSources[0] = {&t1->PolyVector.PolyPaths, &t1->PolyVector.PolyPaths2, tools.insulation[0].Mil()};
    int last = 0;
    for (int j = 1; j < kTools; ++j) {
        if (!toolVector_[j] || !tools.enabled[j]) continue;
        IsolationSources[j] = {&toolVector_[j]->PolyVector.PolyPaths, &toolVector_[j]->PolyVector.PolyPaths2,
                               tools.insulation[j].Mil()};
        last = j;
    }
    IsolationSources[last].SecondContours = IsolationSources[last].Contours;

    // The highest rub-out slot that also has an isolation source, used by pass 1 for tools without
    // one. Zero is a valid start because source 0 is filled above without a test of the enabled
    // flags.
    LastSourceIndex = 0;
    for (int i = 0; i < n; ++i) {
        double diameter;
        if (!RubOutTool(i, diameter)) continue;
        t1->PolyVector.Rubout[i].Diameter = t1->PolyVector.Rubout[i].Reach = diameter * R;
        t1->PolyVector.Rubout[i].InUse = 1;
        if (IsolationSources[i].Contours) LastSourceIndex = i;
    }

    // Cleared first, since NarrowToInsulationBand sets the flag but does not clear it. The copy in
    // LastRubOutArea is taken after the narrowing, so it holds the area the passes work on.
    Pass0Done = 0;
    if (InsulationRubOut()) NarrowToInsulationBand(*t1);
    LastRubOutArea = t1->PolyVector.RubOutArea;

    // Each family must end before the next starts. Pass 2 reads the AreaPaths and pass 3 the
    // RubOutSlotPaths that pass 1 made for the next slot as well as their own; pass 4 starts from
    // the RemainderPaths of pass 2 and adds to the same contour table as pass 3.
    const auto runFamily = [&](const char* log, int first, int count, bool downward) {
        DebugPrintf("%s", log);
        for (int k = 0; k < count; ++k) StartJob(first + (downward ? count - 1 - k : k));
        WaitForJobs();
    };
    // Every cell of the family goes to 100, including those of unused slots and of jobs that left
    // early on cancellation, so that no progress value stays short of its end.
    const auto finishFamily = [&](int first, int progress) {
        if (ProgressRecord) ProgressRecord->store(progress);
        for (int j = first; j < first + kRubOutSlots; ++j) RubOutCell(j).store(100);
    };
    runFamily("RUBOUT #1\n", kJobFirstRubOut, n, true);
    finishFamily(kJobFirstRubOut, 25);
    // The last slot has no next tool to leave work to, so this family has one job fewer. With no
    // tools the count is -1 and no job starts.
    runFamily("RUBOUT #2\n", kJobFirstRubOut + kRubOutSlots, n - 1, false);
    finishFamily(kJobFirstRubOut + kRubOutSlots, 50);
    runFamily("RUBOUT #3\n", kJobFirstRubOut + 2 * kRubOutSlots, n, false);
    finishFamily(kJobFirstRubOut + 2 * kRubOutSlots, 75);
    runFamily("RUBOUT #4\n", kJobFirstRubOut + 3 * kRubOutSlots, n, false);

    if (Cancelled()) RubOutRegionChangeCount.fetch_add(1);
    FreeRuboutPaths(*t1);
    FreeRubOutSlotPaths();
    finishFamily(kJobFirstRubOut + 3 * kRubOutSlots, 100);
    DebugPrintf("RUBOUT END\n");
    return true;
}

// The tests of the slot and of T1 are made here because the passes index Rubout and dereference
// toolVector_[0] without testing them again.
void CNCObject::RubOutPass(int family, int slot) {
    if (slot < 0 || slot >= kRubOutSlots || !toolVector_[0]) return;
    switch (family) {
        case 1:
            RubOutPass1(slot);
            break;
        case 2:
            RubOutPass2(slot);
            break;
        case 3:
            RubOutPass3(slot);
            break;
        case 4:
            RubOutPass4(slot);
            break;
        default:
            break;
    }
}

// Finds where the centre of tool a may go. l1 is the rub-out area shrunk by half the diameter and
// l2 the limit towards the copper; together they give slot.AreaPaths, which passes 2 and 4 read.
// The part of it near the edge of the area goes into RubOutSlotPaths for pass 3.
void CNCObject::RubOutPass1(int a) {
    double diameter;
    if (Cancelled() || !RubOutTool(a, diameter)) return;
    CNCVector& t1 = *toolVector_[0];
    POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[a];
    std::atomic<uint8_t>& cell = RubOutCell(kJobFirstRubOut + a);
    ToolpathProgressRow row(JobLayerProgress(), &cell, ToolLabel("Rubout pass 1 T%i(%s)", a + 1, slot.Diameter),
                            DisplayName);
    const double d = diameter * View.ViewResolution;
    slot.Diameter = d;
    slot.Reach = d + 1.0;
    Paths l1;
    OffsetPolyVector(t1, 0, t1.PolyVector.RubOutArea, -d * 0.5, l1);
    MvVCalcBIB::CleanPolygonsInPlace(l1, kHalfDot);
    if (Cancelled()) return;
    // The isolation cut of a source runs at half its width from the copper.
    // A tool no wider than the source's tool may run on that cut; any other
    // keeps its centre half its diameter plus one dot clear of the copper,
    // and at least the source's whole width, so its edge never reaches the
    // copper however the slot diameters compare with the isolation widths.
    Paths l2;
    // The factor R * 0.001 turns the width from mil into dots: 10 mil at R = 2000 is 20 dots, so a
    // tool of up to 20 dots takes the source's paths unchanged.
    const bool own = IsolationSources[a].Contours && d <= IsolationSources[a].Width * View.ViewResolution * 0.001;
    if (own) {
        slot.Reach = d;
        l2 = Clean(*IsolationSources[a].Contours, kHalfDot);
    } else {
        const int k = IsolationSources[a].Contours ? a : LastSourceIndex;
        const Paths t = IsolationSources[k].Contours ? Clean(*IsolationSources[k].Contours, kHalfDot) : Paths();
        const double w = IsolationSources[k].Width * View.ViewResolution * 0.001;
        // The source's paths already lie w / 2 from the copper, and e is what is added. With w =
        // 10 and d = 30, Reach is 31 and e = 21 / 2 = 10.5, which puts the centre at 15.5. With d
        // = 12, w - 0.5 = 9.5 is larger than 13 - 10 = 3, so e = 4.75 and the centre is at 9.75.
        double e = slot.Reach - w;
        if (w - 0.5 > e) e = w - 0.5;
        e *= 0.5;
        if (!t1.ToolFlag) e = -e;
        OffsetPolyVector(t1, 0, t, e, l2);
        MvVCalcBIB::CleanPolygonsInPlace(l2, kHalfDot);
    }
    if (rubOutSettings_.fishTailFix) RemoveFishTails(l2, d * kFishTailLengthPerWidth);
    row.Percent(50);
    if (Cancelled()) return;
    // With ToolFlag set, l2 encloses what must be left out; otherwise it encloses what may be
    // kept. The sign of e above follows the same flag, so the two have to change together.
    slot.AreaPaths = Combine(t1.ToolFlag ? MvVCalcBIB::ClipDifference : MvVCalcBIB::ClipIntersection, l1, l2);
    MvVCalcBIB::CleanPolygonsInPlace(slot.AreaPaths, kHalfDot);
    row.Percent(75);
    if (Cancelled()) return;
    Paths l3;
    OffsetPolyVector(t1, 0, l1, -d * 0.5, l3);
    if (Cancelled()) return;
    MvVCalcBIB::CleanPolygonsInPlace(l3, kHalfDot);
    // Reversed, l3 cancels the inside of the rub-out area under positive fill. What is left is a
    // ring along the area's edge, and the intersection keeps the part of AreaPaths that lies in
    // it.
    MvVCalcBIB::ReversePaths(l3);
    Paths subjects = l3;
    AppendPathList(subjects, t1.PolyVector.RubOutArea);
    RubOutSlotPaths[a] = Combine(MvVCalcBIB::ClipIntersection, subjects, slot.AreaPaths);
    // The result is stored reversed, which is why pass 3 reads it with negative fill.
    MvVCalcBIB::ReversePaths(RubOutSlotPaths[a]);
    row.Percent(100);
    row.Finish();
}

// Prepares what tool a has to clear after the tool of the next slot. The centre area of that tool
// is grown to what it covers for tool a, and BuildPolyVectorOriented sets it against
// slot.AreaPaths to make RemainderPaths, the start of pass 4 for all slots but the last.
void CNCObject::RubOutPass2(int a) {
    double diameter;
    if (Cancelled() || a + 1 >= RubOutToolCount() || !RubOutTool(a, diameter)) return;
    CNCVector& t1 = *toolVector_[0];
    POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[a];
    const POLYRUBOUT_STRUCT& next = t1.PolyVector.Rubout[a + 1];
    std::atomic<uint8_t>& cell = RubOutCell(kJobFirstRubOut + kRubOutSlots + a);
    ToolpathProgressRow row(JobLayerProgress(), nullptr, ToolLabel("Rubout pass 2 T%i(%s)", a + 2, next.Diameter),
                            DisplayName);
    // Half the difference in reach, plus 0.33 dot of margin: reaches of 31 and 13 give (18 + 0.66)
    // / 2 = 9.33. Reach is final only after pass 1, which sets it to the diameter or to one dot
    // more.
    const double h = (next.Reach - slot.Reach * 100 * 0.01 + 0.66) * 0.5;
    Paths l;
    OffsetPolyVector(t1, 0, next.AreaPaths, h, l);
    row.Percent(50);
    MvVCalcBIB::CleanPolygonsInPlace(l, kHalfDot);
    const std::string label =
        ToolLabel("Rubout IS T%i(%s)", a + 2, next.Diameter) + ToolLabel("&T%i(%s)", a + 1, slot.Diameter);
    BuildPolyVectorOriented(t1, l, slot.AreaPaths, &cell, JobLayerProgress(), label, slot.RemainderPaths);
    row.Percent(100);
    row.Finish();
}

// Writes the contours along the edge of the rub-out area. Each slot but the last first loses the
// part that the next slot's tool covers; the last one keeps its RubOutSlotPaths whole.
void CNCObject::RubOutPass3(int a) {
    if (Cancelled()) return;
    std::atomic<uint8_t>& cell = RubOutCell(kJobFirstRubOut + 2 * kRubOutSlots + a);
    double diameter;
    if (!RubOutTool(a, diameter)) {
        cell.store(100);
        return;
    }
    CNCVector& t1 = *toolVector_[0];
    POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[a];
    ToolpathProgressRow row(JobLayerProgress(), &cell, ToolLabel("Rubout pass 3 T%i(%s)", a + 1, slot.Diameter),
                            DisplayName);
    if (a == RubOutToolCount() - 1) {
        // Outlines are written here for tools not wider than MaxIsolationWidth; for wider ones
        // FillRubOutSlot writes its start outline instead. The two tests must stay opposites, or a
        // tool would get both outlines or neither.
        if (!(slot.Diameter > MaxIsolationWidth)) PathsToContourArray(t1, RubOutSlotPaths[a], &slot.Contours, true);
    } else {
        const double h = (t1.PolyVector.Rubout[a + 1].Diameter - slot.Diameter * 100 * 0.01 + 0.66) * 0.5;
        Paths l;
        OffsetPolyVector(t1, 0, RubOutSlotPaths[a + 1], h, l);
        row.Percent(50);
        // Negative fill for the subject because pass 1 stored these paths reversed; the offset
        // list l is clipped with positive fill.
        l = Combine(MvVCalcBIB::ClipDifference, RubOutSlotPaths[a], l, MvVCalcBIB::FillNegative,
                    MvVCalcBIB::FillPositive, MvVCalcBIB::OptStrictlySimple);
        if (!(diameter * View.ViewResolution > MaxIsolationWidth)) PathsToContourArray(t1, l, &slot.Contours, true);
    }
    row.Percent(100);
    row.Finish();
}

void CNCObject::RubOutPass4(int a) {
    double diameter;
    if (Cancelled() || !RubOutTool(a, diameter)) return;
    CNCVector& t1 = *toolVector_[0];
    POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[a];
    const double d = diameter * View.ViewResolution;
    // Pass 2 makes no remainder for the last slot, so that one starts from its whole area. The
    // list is handed on by reference, and the concentric fill uses it up.
    Paths& start = a == RubOutToolCount() - 1 ? slot.AreaPaths : slot.RemainderPaths;
    FillRubOutSlot(a, d > MaxIsolationWidth, MaxRubOutDiameter, start, d);
    RubOutCell(kJobFirstRubOut + 3 * kRubOutSlots + a).store(100);
}

// Fills one slot's area with tool paths and records its totals. Direction 3 runs concentric shells
// inwards; any other direction draws parallel lines, along Y for 2 and along X otherwise, and
// closes with an outline. When a band applies and pass 0 has not cut the area to it, both ways
// stop at the band width.
bool CNCObject::FillRubOutSlot(int a, bool wider, double largest, Paths& start, double d) {
    CNCVector& t1 = *toolVector_[0];
    POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[a];
    std::atomic<uint8_t>& cell = RubOutCell(kJobFirstRubOut + 3 * kRubOutSlots + a);
    const std::string label = ToolLabel("T%i(%s)", a + 1, slot.Diameter);
    ToolpathProgressRow row(JobLayerProgress(), &cell, "Rubout pass 4 " + label, DisplayName);
    if (wider) PathsToContourArray(t1, start, &slot.Contours, true);
    bool insulation = InsulationRubOut();
    const double band = RubOutBandWidth;
    // All exits after this point go through here. A cancelled or skipped slot gets zero length and
    // count, whatever contours are already in its table, while Computed records only whether the
    // slot was skipped.
    const auto finish = [&](bool computed) {
        const bool keep = computed && !Cancelled();
        slot.PathLength = keep ? ContourListLength(slot.Contours) : 0;
        slot.ContourCount = keep && slot.Contours ? slot.Contours->Count() : 0;
        slot.Computed = computed ? 1 : 0;
        slot.Diameter = d;
        row.Percent(100);
        row.Finish();
        return true;
    };
    // The area has already been cut to the band, so no further limit is needed, and a tool as wide
    // as the band or wider is skipped.
    if (Pass0Done) {
        insulation = false;
        if (d >= band) return finish(false);
    }
    // The largest tool, when at least as wide as the band, needs no fill besides its outline. The
    // contours already in the table are kept and counted.
    if (insulation && d >= largest && d >= band) return finish(true);
    const double p = d - RubOutStepFactor(d);
    if (rubOutSettings_.rubOutDirection == 3) {
        double reached = d;
        // Each round moves the outline in by p and writes the gaps between the two shells, then
        // the new shell. The loop relies on p being positive: otherwise start would not shrink to
        // nothing.
        for (int k = 0; !start.empty(); ++k) {
            if (Cancelled()) break;
            const Paths t = Clean(start, kHalfDot);
            Paths next;
            OffsetPolyVector(t1, 0, t, -p, next);
            if (Cancelled()) break;
            Paths gaps;
            ShellGapPaths(k, t, label, t1, d, gaps, next);
            PathsToContourArray(t1, gaps, &slot.Contours, true);
            PathsToContourArray(t1, next, &slot.Contours, true);
            // The test follows the writing, so the shell that crosses the band is kept. With d =
            // 10, p = 8 and a band of 30, reached goes 18, 26, 34 and three shells are written.
            if (insulation) {
                reached += p;
                if (reached >= band) break;
            }
            start = next;
        }
        return finish(true);
    }
    const bool alongX = rubOutSettings_.rubOutDirection != 2;
    Paths inner;
    bool innerMissing = false;
    if (insulation) {
        // The inner outline lies band - d inside start. With a band of 40 and d = 10, w is 25 and
        // the offset 5 + 25 = 30; half a tool on either side makes up the 40. From d = two thirds
        // of the band on, w is not positive and one dot takes its place.
        double w = band - d * 1.5;
        if (!(w > 0)) {
            w = 1.0;
            innerMissing = true;
        }
        OffsetPolyVector(t1, 0, start, -std::max(d * 0.5 + w, 1.0), inner);
        cell.store(25);
        row.Percent(25);
    }
    Paths area;
    OffsetPolyVector(t1, 0, start, -p * 0.5, area);
    row.Percent(50);
    // The same limit as for w above: the band is then too narrow for hatching, and the inner
    // outline takes the place of the lines.
    if (insulation && d * 1.5 >= band) {
        PathsToContourArray(t1, inner, &slot.Contours, true);
    } else {
        Paths segments = HatchSegments(alongX, area, d, d - RubOutStepFactor(d));
        row.Percent(75);
        if (insulation) {
            // Keeps the hatch lines only between the outline and inner. The lines are open paths,
            // so open clipping is switched on before they are added.
            MvVCalcBIB::MvVCalc engine;
            engine.OpenPathClipping = true;
            engine.AddPaths(segments, MvVCalcBIB::RoleSubject, false);
            engine.AddPaths(inner, MvVCalcBIB::RoleClip, true);
            Paths outside;
            engine.Execute(MvVCalcBIB::ClipDifference, outside, MvVCalcBIB::FillPositive, MvVCalcBIB::FillPositive);
            segments.swap(outside);
            if (!innerMissing) {
                // For the last slot, start is slot.AreaPaths itself, so inner may be appended only
                // after inner and area have been computed from it.
                AppendPathList(slot.AreaPaths, inner);
                PathsToContourArray(t1, inner, &slot.Contours, true);
            }
        }
        row.Percent(90);
        LinkSerpentineSegments(alongX, segments, d);
        PathsToContourArray(t1, segments, &slot.Contours, false);
    }
    PathsToContourArray(t1, area, &slot.Contours, true);
    return finish(true);
}

void CNCObject::ShellGapPaths(int k, const Paths& current, const std::string& label, CNCVector& t1, double d,
                              Paths& out, const Paths& next) {
    // The two offsets add up to d, so where the shells lie less than d apart they overlap and
    // leave no gap. With d = 10 and a distance of 8, reach begins 4.4 inside the current shell and
    // nextReach already at 8 - 5.6 = 2.4. Gaps remain where the shells lie further apart, as in
    // sharp corners.
    const double lo = (d - 1.2) * 0.5, hi = (d + 1.2) * 0.5;
    Paths reach, nextReach;
    if (Cancelled()) return;
    OffsetPolyVector(t1, 0, current, -lo, reach);
    if (Cancelled()) return;
    OffsetPolyVector(t1, 0, next, hi, nextReach);
    if (Cancelled()) return;
    // A counter of its own, so that the gap computation does not overwrite the slot's progress
    // cell.
    std::atomic<uint8_t> progress{0};
    char text[192];
    std::snprintf(text, sizeof text, "Rubout CIS.%i %s", k, label.c_str());
    BuildPolyVectorOriented(t1, nextReach, reach, &progress, JobLayerProgress(), text, out);
}

// Hatch lines one stepover apart across the bounds of the area, clipped to
// it: the open segments inside, in the engine's order.
Paths CNCObject::HatchSegments(bool alongX, const Paths& area, double d, double step) {
    const MvVCalcBIB::IntBounds b = MvVCalcBIB::ClosedPathBounds(area);
    const auto q = static_cast<int64_t>(std::trunc(step * kUnitsPerDot));
    const double half = d * 0.5 * kUnitsPerDot;
    Paths lines;
    // A step that truncates to zero would keep the loop below from ending, so no lines are made
    // then.
    if (q > 0 && !area.empty()) {
        const int64_t low = (alongX ? b.MinY : b.MinX) - q;
        const int64_t high = (alongX ? b.MaxY : b.MaxX) + q;
        const auto first = static_cast<int64_t>(std::trunc(double(low) + half));
        const auto last = static_cast<int64_t>(std::trunc(double(high) - half));
        const auto line = [&](int64_t v) {
            const auto c = static_cast<int32_t>(v);
            if (alongX)
                lines.push_back({MvVCalcBIB::IntPoint(b.MinX, c), MvVCalcBIB::IntPoint(b.MaxX, c)});
            else
                lines.push_back({MvVCalcBIB::IntPoint(c, b.MinY), MvVCalcBIB::IntPoint(c, b.MaxY)});
        };
        // The line at last is added whatever the spacing, so the final gap may be smaller than a
        // step. In dots, with bounds 0 to 52, d = 10 and step 8, the lines lie at -3, 5, 13 and so
        // on to 53, and then at 55.
        for (int64_t v = first; v < last; v += q) line(v);
        line(last);
    }
    if (alongX) {
        // A large area is hatched in strips whose borders lie between lines.
        std::vector<int32_t> borders = MvVCalcBIB::StripBorders({&area});
        if (borders.size() >= 3 && lines.size() >= 2) {
            // Every inner border moves to the middle between its neighbouring lines, and the outer
            // two lie one unit beyond all lines and the area. With lines at 100 and 300, a border
            // at 180 becomes 200; a second one at 250 would also give 200 and is dropped, as the
            // list must ascend.
            std::vector<int32_t> between = {std::min(b.MinY, lines.front()[0].Y) - 1};
            for (size_t k = 1; k + 1 < borders.size(); ++k) {
                const auto above = std::upper_bound(lines.begin(), lines.end(), borders[k],
                                                    [](int32_t y, const Paths::value_type& l) { return y < l[0].Y; });
                if (above == lines.begin() || above == lines.end()) continue;
                const int32_t low = (above - 1)->front().Y, high = above->front().Y;
                const int32_t middle = static_cast<int32_t>((int64_t{low} + high) / 2);
                if (low < middle && middle < high && middle > between.back()) between.push_back(middle);
            }
            between.push_back(std::max(b.MaxY, lines.back()[0].Y) + 1);
            if (between.size() >= 3) return HatchInStrips(area, lines, between);
        }
    }
    MvVCalcBIB::MvVCalc engine;
    engine.OpenPathClipping = true;
    engine.AddPaths(area, MvVCalcBIB::RoleClip, true);
    engine.AddPaths(lines, MvVCalcBIB::RoleSubject, false);
    Paths inside;
    engine.Execute(MvVCalcBIB::ClipIntersection, inside, MvVCalcBIB::FillPositive, MvVCalcBIB::FillPositive);
    return inside;
}

// The horizontal hatch lines (ascending, none on a border) clipped to the
// area strip by strip on worker threads, in the strips' order.
Paths CNCObject::HatchInStrips(const Paths& area, const Paths& lines, const std::vector<int32_t>& borders) {
    const std::vector<std::vector<uint32_t>> areaOf = MvVCalcBIB::PathsOfStrips(area, borders);
    std::vector<Paths> strips(borders.size() - 1);
    // Each call uses its own engine and writes only strips[k], so the threads need no lock.
    // Collecting by index keeps the order of the result independent of which strip ends first.
    mivra::workers::ParallelFor(strips.size(), [&](size_t k) {
        const int32_t y0 = borders[k], y1 = borders[k + 1];
        MvVCalcBIB::MvVCalc engine;
        engine.OpenPathClipping = true;
        Paths clip;
        MvVCalcBIB::CutListedToStrip(area, areaOf[k], y0, y1, clip);
        engine.AddPaths(clip, MvVCalcBIB::RoleClip, true);
        // The lines ascend: those strictly between the borders are one run.
        const auto byY = [](const Paths::value_type& l, int32_t y) { return l[0].Y < y; };
        auto line = std::upper_bound(lines.begin(), lines.end(), y0,
                                     [](int32_t y, const Paths::value_type& l) { return y < l[0].Y; });
        for (const auto end = std::lower_bound(line, lines.end(), y1, byY); line != end; ++line)
            engine.AddPath(*line, MvVCalcBIB::RoleSubject, false);
        // Clipped into a list of this thread's own (the strips' lists lie side by side).
        Paths strip;
        engine.Execute(MvVCalcBIB::ClipIntersection, strip, MvVCalcBIB::FillPositive, MvVCalcBIB::FillPositive);
        strips[k] = std::move(strip);
    });
    Paths inside;
    for (Paths& strip : strips)
        for (auto& segment : strip) inside.push_back(std::move(segment));
    return inside;
}
