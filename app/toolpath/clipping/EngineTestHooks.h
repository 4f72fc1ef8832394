#pragma once
// Points where tests may step into a run of the clipping engine.  The program
// never sets them; they let a test stop a run at a chosen place instead of
// racing a second thread against it.

namespace MvVCalcBIB::TestHooks {

// Called at the start of every scan beam of a sweep when set.
extern void (*ScanBeam)();

}  // namespace MvVCalcBIB::TestHooks
