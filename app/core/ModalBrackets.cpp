/*
 * Defines the process-wide depth counters; they nest by plain counting with no floor at zero, so
 * each Enter needs exactly one Leave.
 */
#include "app/core/ModalBrackets.h"

int32_t ModalDepth = 0;
int32_t ProgramGenerationDepth = 0;
int32_t MainHandlerDepth = 0;
int32_t JobLoadDepth = 0;
int32_t ProgressWindowSuppressDepth = 0;

void EnterModal() {
    ++ModalDepth;
}

void LeaveModal() {
    --ModalDepth;
}

void EnterProgramGeneration() {
    ++ProgramGenerationDepth;
}

void LeaveProgramGeneration() {
    --ProgramGenerationDepth;
}
