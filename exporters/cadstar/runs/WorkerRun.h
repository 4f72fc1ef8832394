#pragma once
// The worker and the inspector: the two runs that talk to the running CADSTAR
// editor through its automation interface.  The worker checks the editor and
// the active PCB, backs the PCB up, saves it, has CADSTAR write its design
// rules and reads the clearance from them, then runs CADSTAR's own ODB++
// export through generated macros, step by step as the supervisor permits
// through the run folder.  The inspector only reads the active PCB's path
// again after the export.  Each reports through files of its run folder.

#include <string>

namespace cadstar {

// CADSTAR's automation class.
constexpr const char* kCadstarClassId = "{8BE487B1-319F-11D0-B92F-0020AFC12AB5}";

// 0 on success; 1 after a failure recorded as worker-failed.txt (or
// inspect-failed.txt).  A bad run identifier or a missing run folder throws.
int RunWorker(const std::string& runId, bool inspector);

}  // namespace cadstar
