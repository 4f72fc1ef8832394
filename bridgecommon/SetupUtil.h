#pragma once
// Small helpers that the Fusion and OrCAD set-up programs share.

#include <string>
#include <vector>

namespace bridge_util {

// The folder that holds the running program's file ("" when unknown).
std::string ModuleFileName();

// Whether a process of any user runs a program of one of these names (ASCII
// case ignored).  A process whose executable path cannot be read is known by
// the kernel's short name (its first 15 bytes).  Outside the test scope
// (platform::InTestProcessScope) no process counts.  False when the process
// list cannot be read.
bool AnyProcessRunning(const std::vector<std::string>& names);

}  // namespace bridge_util
