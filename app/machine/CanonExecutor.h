#pragma once
// The canonical command executor: one canonical record of the interpreter
// becomes machine commands, or, in the pre-pass of a run from a line, only
// remembered machine state (the skip state) that the run restores before its
// first real line.  Targets are steps at the machine resolution (floor of
// inches x resolution + 0.5); speeds steps per second.  Used by the run
// thread alone while a run lasts.

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/machine/CanonRecord.h"

class MachineCommandLayer;
struct MachineStateFlags;

// The two-dimensional fiducial transformation of the job (inches).
struct FiducialTransform {
    bool enabled = false;
    double pivotX = 0, pivotY = 0;
    double offsetX = 0, offsetY = 0;
    double sine = 0, cosine = 1;

    // Program point to machine point.
    void Forward(double* x, double* y) const;
    // Machine point to program point (the interpreter's origin at a start).
    void Inverse(double* x, double* y) const;
};

// The machine state a pre-pass accumulates.  A coordinate of kUnset is not
// known yet.
struct SkipState {
    static constexpr int32_t kUnset = static_cast<int32_t>(0xC0000000u);
    int32_t x = kUnset, y = kUnset, z = kUnset;
    int32_t feed = 0;
    int32_t spindle = 0;  // 0 off, CANON_SPINDLE_CW, CANON_SPINDLE_CCW
    double spindleSpeed = 0;
    bool mist = false;
    bool flood = false;
};

class CanonExecutor {
public:
    static constexpr int32_t kStartFeed = 4000;
    // A feed rate is held at or below 4 inches per second.
    static constexpr double kMaxFeedInchesPerSecond = 4.0;

    // Trace lines go to the machine host's log console while the flags'
    // "Debug info" is on.
    CanonExecutor(MachineCommandLayer& machine, MachineStateFlags& flags);

    // ExecuteCanonRecord: always true.
    bool Execute(const CanonRecord& record, bool prePass);

    // Steps of an inch value: floor(inches x resolution + 0.5), held within
    // 32 bits (a NaN gives 0).
    int32_t Steps(double inches) const;
    // The feed of a rate in inches per second: at most 4 in/s, at least one
    // step per second (F0 never gives a move at 0 steps/s).
    int32_t FeedSteps(double inchesPerSecond) const;

    int32_t Feed() const { return feed_; }
    // Where the last move ended, in program inches (before the fiducial
    // transformation); the run sets it at its start.  Arcs outside the XY
    // plane start their third axis there.
    void SetProgramPosition(double x, double y, double z) { programX_ = x, programY_ = y, programZ_ = z; }
    void SetFeed(int32_t sps);
    SkipState& Skip() { return skip_; }
    FiducialTransform& Fiducial() { return fiducial_; }

    // The run's tool-change hooks: whether a change is pending (the motion
    // transform is off then, and a program change is not registered twice),
    // the request of a program change (tool, state 1), and the program-stop
    // flag that CANON_PROGRAM_STOP sets.
    std::function<bool()> toolChangePending = [] { return false; };
    std::function<void(int32_t tool, int32_t state)> requestToolChange = [](int32_t, int32_t) {};
    std::atomic<bool> programStopSeen{false};
    // The wait for the motion end before dwell, spindle, tool and stop
    // records; the command layer's wait unless the run sets its own.
    std::function<int()> waitMotionEnd;
    // The wait for room in the controller's queue before each straight
    // piece of an arc outside the XY plane; false ends the arc there (a
    // stop).  None: the pieces are sent at once.
    std::function<bool()> waitQueueRoom;

private:
    void MotionTransform(double* x, double* y) const;
    void Wait();
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    double InchesPerMinute(int32_t sps) const;
    void Move(int32_t type, double x, double y, double z, int32_t speed, int32_t second, const char* format);
    // An arc in the XZ or YZ plane, or a helix about Z, as straight feed
    // moves within half a step of it, the third axis going evenly (the
    // controller turns X and Y only).
    void ArcInPlane(const CanonRecord& record, bool prePass);
    // An XY arc that keeps its Z, as the controller's quadrant arcs.
    void ArcInXy(const CanonRecord& record, bool prePass);

    MachineCommandLayer& machine_;
    MachineStateFlags& flags_;
    SkipState skip_;
    FiducialTransform fiducial_;
    int32_t feed_ = kStartFeed;
    double programX_ = 0, programY_ = 0, programZ_ = 0;
};
