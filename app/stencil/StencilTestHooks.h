#pragma once
// Called by ThrowIfCancelled before it reads the stop flag, when set: tests
// raise the flag at a chosen poll to stop a loop midway.  The program never
// sets it; a test sets it before any evaluation thread starts.

namespace StencilReport::TestHooks {

extern void (*beforePoll)();

}  // namespace StencilReport::TestHooks
