#pragma once
// The supervisor: the one long-lived process of an export.  It takes the
// operation lock, commits the run with its pending-operation guards, starts
// the worker, the inspector and the validator (each a process of this
// program) and moves them on through the run folder, while the dialog
// observer watches CADSTAR; then it hands the job folder, with the clearance,
// to the hand-off program, records the result and clears the guards.  Any
// failure leaves the guards, error.txt and observation.txt for a recovery
// run.

#include <cstdint>
#include <string>

#include "exporters/cadstar/runs/DesktopProbe.h"

namespace cadstar {

// What the supervisor shows: its progress window and the warning box after a
// failed hand-off.  Pump lets the window be painted; it runs at every poll.
class SupervisorView {
public:
    virtual ~SupervisorView() = default;
    virtual void ShowProgress(const std::string& text) = 0;
    virtual void Pump() = 0;
    // A warning box about the hand-off that followed a finished export.
    virtual void WarnAboutHandoff(const std::string& text) = 0;
};

constexpr const char* kProgressSaving = "Saving PCB and exporting native ODB++...";
constexpr const char* kProgressValidating = "Validating native ODB++ folder...";
constexpr const char* kProgressHandoff = "Passing ODB++ folder to Mivra/Sarnel...";

// The hand-off's millimetre text of a clearance in 10 nm units (1..10^9):
// "0.2" for 20000, "1" for 100000.
std::string SpaceMillimetres(std::int64_t units);

// The captured clearance as space-units.txt holds it, read by the standard
// text-to-integer rule ("invalid stoll argument", "stoll argument out of
// range", "Invalid captured SPACE").
std::int64_t ParseCapturedSpace(const std::string& text);

// 0, or 1 when the hand-off program ended with a non-zero code.  Failures
// throw.
int Supervise(bool noHandoff, SupervisorView& view, DesktopProbe& probe);

}  // namespace cadstar
