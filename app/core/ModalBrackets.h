#pragma once
// Process-wide counts that bracket modal dialogs, program generation and the
// main window's long handlers.  Whoever opens a modal dialog enters before
// building it and leaves after it is gone, on every path; the main window's
// timer skips its idle duties while a handler or the program generation is
// in progress.  GUI thread only, so none has a lock.

#include <cstdint>

extern int32_t ModalDepth;
extern int32_t ProgramGenerationDepth;
// Raised and lowered directly by the main window's handlers around their
// dialogs, imports and long work.
extern int32_t MainHandlerDepth;
// While above zero, the processing progress window is neither opened nor
// closed.
extern int32_t ProgressWindowSuppressDepth;
// Raised around layer imports and job reloads: while above zero a V tool's
// computed depth is kept.
extern int32_t JobLoadDepth;

void EnterModal();
void LeaveModal();
void EnterProgramGeneration();
void LeaveProgramGeneration();

// One count raised for the life of a scope, lowered on every path out.
class DepthScope {
public:
    explicit DepthScope(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthScope() { --depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int32_t& depth_;
};
