#pragma once
// The one DipTrace build the exporter works with: a process whose program
// file is named Pcb.exe (letter case ignored), whose version block says
// 5.3.5.1 and which is a 64-bit program; its start time, which with its
// process id names one DipTrace instance across launcher, worker and guard;
// and its one PCB editor window (class "TForm1").
#include <cstdint>
#include <string>
#include <vector>

#include "exporters/diptrace/NativeUi.h"

namespace diptrace_bridge {

// Refuses any other process with the Part's sentences; logs the build.
void VerifyDipTraceProcess(std::uint32_t pid);

// Whether a program file is DipTrace PCB Layout by name.
bool IsPcbProgramName(const std::string& fileName);

// The process's start time (kernel clock ticks after boot), the stamp kept
// beside its id; "Cannot identify DipTrace process lifetime." when it cannot
// be read.  0 never names a process.
std::uint64_t ProcessCreationTime(std::uint32_t pid);

// Whether the process runs now (it exists and is not a zombie).
bool ProcessIsRunning(std::uint32_t pid);

// The running DipTrace PCB Layout processes (Pcb.exe) in this process's
// search scope, other than this process.
std::vector<std::uint32_t> FindPcbProcesses();

// The visible top-level windows of the process, in enumeration order.
std::vector<native_ui::WindowInfo> VisibleProcessWindows(std::uint32_t pid);

// The window's text, at most 4,096 characters.
std::string WindowText(const native_ui::WindowInfo& window);

// The one visible "TForm1" window of the process.
native_ui::WindowInfo FindPcbEditor(std::uint32_t pid);

}  // namespace diptrace_bridge
