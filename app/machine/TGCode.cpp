/*
 * Loads a G-code program through the shared interpreter into a list of canonical records and
 * estimates from that list how long the run takes. Interpret reads a file; InterpretText reads a
 * text and also maps source lines to the records they produced; AdoptRecords takes over a finished
 * list. EstimateTime replays the records in order: the move methods carry the position from one to
 * the next and add to totals_, using the ramps SetFeedRate last worked out. Lengths are inches and
 * times seconds. Loads through the interpreter must not overlap, which ProcessInterpreterUse
 * asserts.
 */
#include "app/machine/TGCode.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/DebugLog.h"
#include "app/core/ProgramClock.h"
#include "app/core/ToolDescriptionTags.h"
#include "app/machine/ArcPoints.h"
#include "app/machine/InterpreterDriver.h"

namespace {

constexpr double kMoveOverhead = 0.0005;  // seconds per move
constexpr double kStartSegment = 0.03;    // inches run at the start speed
constexpr double kAccelerationDivisor = 10;
constexpr double kFeedCeiling = 4.0;        // inches per second
constexpr double kFeedFloor = 0.0001;       // a rate of 0 or less becomes this
constexpr double kRadiusEpsilon = 0.00001;  // inches
constexpr double kTwoPi = 2 * std::numbers::pi;

std::atomic<bool> interpreterBusy{false};

// The ramp of a speed profile from v0 up to v with acceleration a and back:
// its distance (with the start segment) and time.
void Ramp(double v0, double v, double a, double* distance, double* time) {
    // t is the time of one ramp, and the distance covers both. With v0 = 1, v = 3 and a = 2, t is
    // 1, the distance 2 x 1 x (1 + 1) + 0.03 = 4.03 and the time 2 + 0.03 = 2.03.
    double t = (v - v0) / a;
    // A target at or below the start speed needs no ramp; written as a negation, the test also
    // catches NaN.
    if (!(t > 0)) t = 0;
    *distance = 2 * t * (v0 + t * a / 2) + kStartSegment;
    *time = 2 * t + kStartSegment / v0;
}

// How a program's text may end without an error, as the run ends it.
bool EndsTheText(int code) {
    return code == INTERP_ENDFILE || code == NCE_FILE_ENDS_WITHOUT_END || code == NCE_FILE_ENDS_WITHOUT_PERCENT;
}

double AtLeastOne(double value) {
    return value < 1 ? 1 : value;
}

// Splits at CR LF, CR or LF; a final line break adds no empty line.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
    size_t start = 0;
    int index = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        visit(index++, std::string_view(text).substr(start, end - start));
        // CR LF is stepped over as one break, while other breaks count singly: "a", CR LF, LF, "b"
        // gives three lines, the middle one empty.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

}  // namespace

TGCodeSettings& GCodeLoadSettings() {
    static TGCodeSettings settings;
    return settings;
}

ProcessInterpreterUse::ProcessInterpreterUse() {
    // The exchange sets the flag and reads its old value in one step, so two threads starting
    // together cannot both find it free.
    [[maybe_unused]] const bool wasBusy = interpreterBusy.exchange(true);
    assert(!wasBusy && "two loads or runs of the process interpreter overlap");
}

ProcessInterpreterUse::~ProcessInterpreterUse() {
    interpreterBusy.store(false);
}

bool ProcessInterpreterUse::Busy() {
    return interpreterBusy.load();
}

// ---- construction -----------------------------------------------------------

TGCode::TGCode(const char* fileName) {
    // A longer name is cut at kFileNameChars; a null one leaves the name empty, and Interpret then
    // returns false.
    if (fileName) fileName_.assign(fileName, std::min<size_t>(std::strlen(fileName), kFileNameChars));
    const TGCodeSettings& s = GCodeLoadSettings();
    resolution_ = s.resolutionDpi;
    // Values that bypassed the reader are raised here too: a zero start
    // speed or acceleration would divide by zero in every move.
    accel_ = AtLeastOne(s.accel) / resolution_ / kAccelerationDivisor;
    // Steps per second over steps per inch give inches per second: 40000 at 10000 dpi is 4.
    vMax_ = AtLeastOne(s.maxSps) / resolution_;
    v0_ = AtLeastOne(s.startSps) / resolution_;
    Ramp(v0_, vMax_, accel_, &rampDistance_, &rampTime_);
    depthLimiter_ = s.depthLimiter;
    runTimeInfo_ = s.runTimeInfo;
    arcFeed_ = v0_;
}

TGCode::~TGCode() {
    delete records_;
    delete lineMap_;
}

// ---- loading ----------------------------------------------------------------

bool TGCode::Interpret() {
    if (fileName_.empty()) return false;
    ProcessInterpreterUse use;
    ProgramRun run;
    const bool done = InterpretProgram(ProcessInterpreter(), fileName_.c_str(), &run);
    // Without a new list the earlier records and extents stay. A refused program that did produce
    // a list replaces them, although the result is false.
    if (!run.records) return false;
    delete records_;
    records_ = run.records;
    minX = run.minX, maxX = run.maxX, minY = run.minY, maxY = run.maxY;
    feedMinX = run.feedMinX, feedMinY = run.feedMinY;
    budgetEnded_ = run.lastCode == NCE_EXECUTION_BUDGET;
    // The run counts lines from 1 and refusedLine_ from 0; -1 means that no line was refused.
    refusedLine_ = done ? -1 : run.lineNumber - 1;
    refusalReason_ = done ? std::string() : ProcessInterpreter().interp_error_reason(run.lastCode);
    return done;
}

bool TGCode::InterpretText(const std::string& text) {
    estimateValid_ = 0;
    ProcessInterpreterUse use;
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](int, std::string_view line) { lines.push_back(line); });
    std::unique_ptr<Tarray> lineMap(new Tarray(sizeof(GCodeLineRecord), 1, static_cast<int>(lines.size()) + 10));
    // Leaves before anything is deleted, so the previous map and records survive a failed
    // allocation.
    if (lineMap->Capacity() == 0) return false;
    delete lineMap_;
    lineMap_ = lineMap.release();
    delete records_;
    records_ = nullptr;
    // The program as the run reads it: its lines, each ended by LF, read
    // whole, so that loops and subroutines run as written.
    std::string program;
    program.reserve(text.size() + 1);
    for (const std::string_view line : lines) program.append(line).push_back('\n');
    gcode_begin(&records_);
    refusedLine_ = -1;
    refusalReason_.clear();
    budgetEnded_ = false;
    // Each line's records of the first time the program reached it.
    std::vector<GCodeLineRecord> reached(lines.size(), GCodeLineRecord{-1, 0, 0});
    if (gcode_open_text(program.data(), program.size()) == INTERP_OK) {
        for (;;) {
            int code = gcode_read_block();
            if (code == INTERP_EXECUTE_FINISH) continue;
            if (EndsTheText(code)) break;
            const int line = gcode_line_number() - 1;
            const bool known = line >= 0 && line < static_cast<int>(lines.size());
            // The count before the block runs marks where its records begin. If 12 exist and the
            // line adds 3, its entry holds 12 and 15, the second being one past its last record.
            const int first = RecordCount();
            if (code == INTERP_OK) code = gcode_execute_block(&records_);
            double depthMil = 0;
            // Depth tags are read from the source line itself, after the block has run, so the
            // depth record follows the line's own records and still falls within its range. The
            // tag's value is divided by 1000: 5 is stored as 0.005.
            if (known && code <= INTERP_ENDFILE) {
                const std::string_view whole = lines[static_cast<size_t>(line)];
                const size_t firstText = whole.find_first_not_of(' ');
                const std::string tagged(firstText == std::string_view::npos ? std::string_view()
                                                                             : whole.substr(firstText));
                if (!tagged.empty() && (ParseToolDescriptionTags(tagged.c_str(), &depthMil, nullptr, nullptr) & 1))
                    MachineOutput::SET_PENETRATION_DEPTH(records_, depthMil / 1000);
            }
            // Only the first pass is kept; a line inside a loop or subroutine adds records again
            // later, but its entry still points to the first ones.
            if (known && reached[static_cast<size_t>(line)].line < 0)
                reached[static_cast<size_t>(line)] = GCodeLineRecord{line, first, RecordCount()};
            if (code > INTERP_ENDFILE) {
                refusedLine_ = line;
                refusalReason_ = ProcessInterpreter().interp_error_reason(code);
                budgetEnded_ = code == NCE_EXECUTION_BUDGET;
                break;
            }
            if (code == INTERP_EXIT) break;
        }
    }
    gcode_feed_extents(&minX, &maxX, &minY, &maxY, &feedMinX, &feedMinY);
    gcode_end();
    // Entries are keyed by the line number counted from 1. Empty lines and lines the program never
    // reached get none.
    for (const GCodeLineRecord& record : reached)
        if (record.line >= 0 && !lines[static_cast<size_t>(record.line)].empty())
            lineMap_->Put(&record, static_cast<uint64_t>(record.line) + 1);
    const bool loaded = RecordCount() > 0 && !budgetEnded_;
    if (runTimeInfo_ && loaded) EstimateTime();
    return loaded;
}

// Takes ownership of the list, which must not be the one already held, since that is deleted
// first. The line map goes too, because its record ranges belong to the old list.
void TGCode::AdoptRecords(CanonRecordList* records, double x0, double x1, double y0, double y1) {
    delete records_;
    delete lineMap_;
    lineMap_ = nullptr;
    records_ = records;
    minX = feedMinX = x0, maxX = x1, minY = feedMinY = y0, maxY = y1;
}

// ---- mirror -----------------------------------------------------------------

void TGCode::MirrorY(double height) {
    if (!records_) return;
    records_->Lock();
    for (int i = 0; i < records_->Count(); ++i) {
        CanonRecord r;
        if (!records_->GetAt(i, &r)) continue;
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID:
            case CANON_STRAIGHT_FEED:
                r.D1 = height - r.D1;
                break;
            case CANON_ARC_FEED_LINE:
                r.D1 = height - r.D1;
                r.D3 = height - r.D3;
                break;
            case CANON_ARC_FEED:
                r.D1 = height - r.D1;
                r.D3 = height - r.D3;
                r.D5 = height - r.D5;
                // Mirroring one axis of the arc's plane reverses the sense of turning, so the
                // rotation changes sign. A ZX arc keeps its sign, since Y lies outside its plane.
                r.I1 = -r.I1;
                break;
            case CANON_ARC_FEED_ZX:  // Y is its third axis
                r.D6 = height - r.D6;
                break;
            case CANON_ARC_FEED_YZ:  // Y is its first axis
                r.D0 = height - r.D0;
                r.D2 = height - r.D2;
                r.D4 = height - r.D4;
                r.I1 = -r.I1;
                break;
            default:
                // Skips the write-back for records that are not mirrored.
                continue;
        }
        records_->SetAt(i, r);
    }
    records_->Unlock();
    const double aboveMinimum = feedMinY - minY;
    // The two ends swap roles, so the old minimum is saved before it is overwritten: with height
    // 5, a range of 1 to 3 becomes 2 to 4.
    const double oldMinY = minY;
    minY = height - maxY;
    maxY = height - oldMinY;
    feedMinY = minY + aboveMinimum;
}

// ---- estimate ---------------------------------------------------------------

void TGCode::SetFeedRate(double inchesPerSecond) {
    double f = inchesPerSecond;
    if (f > kFeedCeiling) f = kFeedCeiling;
    if (f <= 0) f = kFeedFloor;
    feed_ = f;
    // Arcs are timed without a ramp, at the feed rate but never above the start speed: with v0_ =
    // 0.3, a feed of 2 gives 0.3 and a feed of 0.1 gives 0.1.
    arcFeed_ = std::min(v0_, f);
    Ramp(v0_, f, accel_, &feedRampDistance_, &feedRampTime_);
    double tZ = (f - v0_) / accel_;
    if (!(tZ > 0)) tZ = 0;
    if (!depthLimiter_) {
        zRampDistance_ = 2 * tZ * (v0_ + tZ * accel_ / 2) + kStartSegment;
        zRampTime_ = 2 * tZ + kStartSegment / v0_;
        return;
    }
    // The depth limiter brakes ten times harder and creeps the last part.
    const double braking = 10 * accel_;
    // With v0_ = 1, f = 3 and accel_ = 2, speeding up takes 1 s over 2 inches and braking at 20
    // takes 0.1 s over 0.2 inches.
    const double s1 = tZ * (v0_ + tZ * accel_ / 2);
    const double t2 = (f - v0_) / braking;
    const double s2 = t2 * (v0_ + braking * t2 / 2);
    // Braking that covers less than 0.02 inches is topped up to that distance at the start speed;
    // longer braking leaves nothing to creep.
    double creep = (0.02 - s2) / v0_;
    if (creep < 0) creep = 0;
    zRampDistance_ = s1 + s2;
    zRampTime_ = tZ + t2 + creep;
}

double TGCode::ShortMoveTime(double d) const {
    // The move is too short to reach full speed, so it speeds up for half the way and slows down
    // for the other half; the peak speed is the square root below. With v0_ = 1, accel_ = 2 and d
    // = 1.53 the peak is 2, and the time 2 x (2 - 1) / 2 + 0.03 = 1.03.
    if (d > kStartSegment)
        return 2 * (std::sqrt(v0_ * v0_ + accel_ * (d - kStartSegment)) - v0_) / accel_ + kStartSegment / v0_;
    return d / v0_;
}

void TGCode::RapidMove(double x, double y, double z) {
    const double dx = x - x_, dy = y - y_;
    double dz = z - z_;
    // A retract starts at the penetration depth, wherever Z was left.
    if (depthKnown_ && dx == 0 && dy == 0 && dz > 0) dz = z - depth_;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    totals_.traverseLength += d;
    // Beyond the two ramps the rest runs at vMax_: with a ramp of 4.03 inches in 2.03 s and vMax_
    // = 3, a move of 10.03 inches takes 6 / 3 + 2.03 = 4.03 s, plus the overhead.
    totals_.seconds += (d > rampDistance_ ? (d - rampDistance_) / vMax_ + rampTime_ : ShortMoveTime(d)) + kMoveOverhead;
    x_ = x, y_ = y, z_ = z;
}

void TGCode::FeedMove(double x, double y, double z) {
    const double dx = x - x_, dy = y - y_;
    double dz = z - z_;
    double targetZ = z;
    const bool vertical = dx == 0 && dy == 0;
    const bool down = dz < 0;
    // With a known depth, a plunge ends at that depth whatever Z the program names, while a
    // sloping descent is measured as if it were level.
    if (depthKnown_ && down) {
        if (vertical) {
            targetZ = depth_;
            dz = depth_ - z_;
        } else {
            dz = 0;
        }
    }
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (vertical && depthKnown_ && down) {
        // The absolute value is needed because Z may already stand below the depth.
        const double p = std::fabs(depth_ - z_);
        totals_.plungeLength += p;
        totals_.plungeCount += 1;
        totals_.seconds += p > zRampDistance_ ? (p - zRampDistance_) / feed_ + zRampTime_
                                              : 2 * (std::sqrt(v0_ * v0_ + accel_ * p) - v0_) / accel_;
    } else {
        // A feed straight up adds its time but counts in neither length.
        if (vertical && down) {
            totals_.plungeLength += d;
            totals_.plungeCount += 1;
        } else if (!vertical) {
            totals_.feedLength += d;
        }
        if (d > feedRampDistance_)
            totals_.seconds +=
                vertical ? (d - zRampDistance_) / feed_ + zRampTime_ : (d - feedRampDistance_) / feed_ + feedRampTime_;
        else
            totals_.seconds += ShortMoveTime(d);
    }
    totals_.seconds += kMoveOverhead;
    x_ = x, y_ = y, z_ = targetZ;
}

void TGCode::ArcMove(const CanonRecord& arc) {
    const double sx = arc.D0, sy = arc.D1, ex = arc.D2, ey = arc.D3, cx = arc.D4, cy = arc.D5;
    double r, sweep;
    // Equal start and end points mean a full circle. With almost no radius there is nothing to
    // travel, and only the position is set.
    if (sx == ex && sy == ey) {
        r = std::hypot(sx - cx, sy - cy);
        if (r < kRadiusEpsilon) {
            x_ = cx, y_ = cy;
            return;
        }
        sweep = kTwoPi;
    } else {
        // The mean of both ends' distances evens out small differences between them.
        r = (std::hypot(sx - cx, sy - cy) + std::hypot(ex - cx, ey - cy)) / 2;
        // Too small a radius would upset the division below, so the arc is timed as a straight
        // feed between its end points.
        if (r <= kRadiusEpsilon) {
            x_ = sx, y_ = sy;
            FeedMove(ex, ey, z_);
            return;
        }
        const double c = std::hypot(ex - sx, ey - sy);
        // Cosine rule for the angle seen from the centre: r = 1 and a squared chord of 2 give k =
        // 0, a quarter turn, or three quarters when I0 is set. The limits around acos keep
        // rounding from pushing its argument outside -1 to 1.
        const double k = 1 - c * c / (2 * r * r);
        double theta = k > 0.9999999999999 ? 0 : k < -0.999999999999 ? std::numbers::pi : std::acos(k);
        if (arc.I0) theta = kTwoPi - theta;
        sweep = theta == 0 ? kTwoPi : theta;
    }
    const double length = sweep * r;
    totals_.feedLength += length;
    totals_.seconds += length / arcFeed_ + kMoveOverhead;
    x_ = ex, y_ = ey;
}

void TGCode::ArcInPlaneMove(const CanonRecord& arc) {
    double first, second, third;
    XyzToArcPlane(arc.Code, x_, y_, z_, &first, &second, &third);
    const double r = std::hypot(arc.D0 - arc.D4, arc.D1 - arc.D5);
    // The turn in the plane and the travel along the third axis combine as the sides of a right
    // triangle: 3 inches of arc and 4 of travel make 5. The third axis starts from the current
    // position, which must therefore be up to date.
    const double length = std::hypot(ArcSweep(arc) * r, arc.D6 - third);
    totals_.feedLength += length;
    totals_.seconds += length / arcFeed_ + kMoveOverhead;
    ArcPlaneToXyz(arc.Code, arc.D2, arc.D3, arc.D6, &x_, &y_, &z_);
}

bool TGCode::EstimateTime() {
    // Stays 0 until the whole list has been replayed, so a missing list leaves no valid estimate.
    estimateValid_ = 0;
    if (!records_) return false;
    const uint32_t started = GetTicks2ms();
    records_->Lock();
    totals_ = RunTimeTotals{};
    x_ = y_ = z_ = 0;
    feed_ = kFeedFloor;
    bool firstPoint = true;
    for (int i = 0; i < records_->Count(); ++i) {
        CanonRecord r;
        if (!records_->GetAt(i, &r)) continue;
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID:
            case CANON_STRAIGHT_FEED:
                if (firstPoint) {
                    // The first point becomes the start, so the way there from the origin adds no
                    // length; the move itself still adds its overhead.
                    x_ = r.D0, y_ = r.D1, z_ = r.D2;
                    firstPoint = false;
                }
                if (r.Code == CANON_STRAIGHT_RAPID)
                    RapidMove(r.D0, r.D1, r.D2);
                else
                    FeedMove(r.D0, r.D1, r.D2);
                break;
            case CANON_ARC_FEED_LINE:
                // The record carries its own start point, so X and Y are taken from it and only Z
                // carries over from the previous move.
                x_ = r.D0, y_ = r.D1;
                FeedMove(r.D2, r.D3, z_);
                break;
            case CANON_ARC_FEED:
                if (firstPoint) {
                    x_ = r.D0, y_ = r.D1;
                    firstPoint = false;
                }
                ArcMove(r);
                break;
            case CANON_ARC_FEED_ZX:
            case CANON_ARC_FEED_YZ:
                firstPoint = false;
                ArcInPlaneMove(r);
                break;
            case CANON_DWELL:
                totals_.seconds += r.D0;
                break;
            case CANON_SELECT_TOOL:
                totals_.toolSelections += 1;
                break;
            case CANON_SET_FEED_RATE:
                SetFeedRate(r.D0);
                break;
            case CANON_SET_PENETRATION_DEPTH:
                depth_ = r.D0;
                // Without the depth limiter the depth is stored but ignored, and plunges go to the
                // Z the program names.
                depthKnown_ = depthLimiter_;
                break;
            default:
                break;
        }
    }
    records_->Unlock();
    estimateValid_ = 1;
    DebugPrintf("Total: path_traverse=%f, path_feed=%f, duration_sec=%f ToolChanges=%i path_plunge=%f\n",
                totals_.traverseLength, totals_.feedLength, totals_.seconds, totals_.toolSelections,
                totals_.plungeLength);
    // A tick is 2 ms, hence the doubling.
    DebugPrintf("Time: %ims\n", static_cast<int>((GetTicks2ms() - started) * 2));
    return true;
}
