#pragma once
// A G-code program loaded into memory as canonical records (inches, feed in
// inches per second), with the extents of its feed motion, a map from text
// lines to records when it was loaded from text, and the run-time estimate
// of a trapezoidal speed profile per move.
//
// Loading uses the process interpreter (ProcessInterpreter), so loads and
// program runs never overlap: each holds a ProcessInterpreterUse while it
// works.  A TGCode is loaded once; callers make a fresh one per load.

#include <cstdint>
#include <string>

#include "app/core/Tarray.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"

// One non-empty text line: its zero-based index, and the records it made,
// indices first to end - 1 (none when equal).  Stored under key line + 1.
struct GCodeLineRecord {
    int32_t line;
    int32_t first;
    int32_t end;
};

// The settings a TGCode reads when it is constructed.  Speeds in machine
// steps per second, the acceleration as ten times steps per second squared
// (as the settings file holds it).  The main window hands on its main
// settings (TakeMainEstimateSettings); tools keep these defaults.
struct TGCodeSettings {
    double resolutionDpi = 10000;  // "MachineResolution[DPI]", steps per inch
    double accel = 3'800'000;      // "Accel" of "KinematicsVRKE"
    double maxSps = 40'000;        // "MaxSPS"
    double startSps = 3'000;       // "StartSPS"
    bool depthLimiter = false;     // "DepthLimiter"
    bool runTimeInfo = true;       // "RunTimeInfo": estimate after every text load
};

// The process-wide values (GUI thread; defaults until set).
TGCodeSettings& GCodeLoadSettings();

// Marks the process interpreter as busy for one load or run.  Debug builds
// assert that no two overlap.
class ProcessInterpreterUse {
public:
    ProcessInterpreterUse();
    ~ProcessInterpreterUse();
    ProcessInterpreterUse(const ProcessInterpreterUse&) = delete;
    ProcessInterpreterUse& operator=(const ProcessInterpreterUse&) = delete;
    static bool Busy();
};

// The totals of one estimate (lengths in inches).
struct RunTimeTotals {
    double traverseLength = 0;
    double feedLength = 0;
    double plungeLength = 0;
    int32_t plungeCount = 0;
    double seconds = 0;
    int32_t toolSelections = 0;
};

class TGCode {
public:
    static constexpr int kFileNameChars = 1040;

    // ---- construction -------------------------------------------------
    // The name (at most 1,040 characters, may be null) and the machine
    // parameters of the estimate from GCodeLoadSettings().
    explicit TGCode(const char* fileName = nullptr);
    ~TGCode();
    TGCode(const TGCode&) = delete;
    TGCode& operator=(const TGCode&) = delete;

    // ---- loading --------------------------------------------------------
    // The named file as a whole program: true when it ended regularly.  An
    // error or the execution budget keeps the records made up to it and
    // the extents, and gives false (RefusedLine names the line); a file
    // that cannot be opened leaves no records.  False without a name.
    bool Interpret();
    // A program given as text (lines ended by CR, LF or CR LF), read as the
    // run reads it: as a whole program, o-word loops and subroutines run as
    // written, up to its end, M2 or M30, or the first line the interpreter
    // refuses (RefusedLine, the records before it kept).  Each line the
    // program reached gets the records of its first pass.  True when at
    // least one record was made and the execution budget did not end it.
    bool InterpretText(const std::string& text);

    // Takes over a record array made elsewhere (tools, tests), with its
    // feed extents; the line map is dropped.
    void AdoptRecords(CanonRecordList* records, double minX, double maxX, double minY, double maxY);

    // ---- changes and estimate ---------------------------------------------
    // Every Y becomes height - Y (inches); arcs turn the other way.
    void MirrorY(double height);
    // The walk of the records; false without records.
    bool EstimateTime();

    // ---- queries --------------------------------------------------------
    const std::string& FileName() const { return fileName_; }
    CanonRecordList* Records() const { return records_; }
    int RecordCount() const { return records_ ? records_->Count() : 0; }
    Tarray* LineMap() const { return lineMap_; }
    const RunTimeTotals& Totals() const { return totals_; }
    // Of the last load: the line (from 0) the interpreter refused, -1 when
    // none, and why; whether that was the execution budget.
    int32_t RefusedLine() const { return refusedLine_; }
    const std::string& RefusalReason() const { return refusalReason_; }
    bool BudgetEnded() const { return budgetEnded_; }
    bool EstimateValid() const { return estimateValid_ != 0; }

    // Feed extents and feed minimum (inches).
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double feedMinX = 0, feedMinY = 0;

private:
    void SetFeedRate(double inchesPerSecond);
    void RapidMove(double x, double y, double z);
    void FeedMove(double x, double y, double z);
    void ArcMove(const CanonRecord& arc);
    // An arc in the XZ or YZ plane, at the arc feed as the XY ones.
    void ArcInPlaneMove(const CanonRecord& arc);
    // Time of a move too short to reach its cruise speed: the start segment
    // at the start speed, the rest accelerating and braking.
    double ShortMoveTime(double d) const;

    std::string fileName_;
    CanonRecordList* records_ = nullptr;
    Tarray* lineMap_ = nullptr;
    int32_t refusedLine_ = -1;
    std::string refusalReason_;
    bool budgetEnded_ = false;

    // Machine parameters (inches, seconds), fixed at construction.
    double resolution_ = 10000;
    double accel_ = 0;  // A, and Az of the Z axis
    double vMax_ = 0;   // rapid speed
    double v0_ = 0;     // start speed
    double rampDistance_ = 0, rampTime_ = 0;
    bool depthLimiter_ = false;
    bool runTimeInfo_ = true;

    // Feed parameters, recomputed at every feed-rate record.
    double feed_ = 0.0001;
    double arcFeed_ = 0;
    double feedRampDistance_ = 0, feedRampTime_ = 0;
    double zRampDistance_ = 0, zRampTime_ = 0;

    // Walk state.
    double x_ = 0, y_ = 0, z_ = 0;
    double depth_ = 0;
    bool depthKnown_ = false;
    RunTimeTotals totals_;
    uint8_t estimateValid_ = 0;
};
