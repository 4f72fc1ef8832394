/*
 * Holds the closing flag in an atomic, so threads can read it without a lock.
 */
#include "app/core/ProgramClosing.h"

#include <atomic>

namespace {
std::atomic<bool> programClosing{false};
}  // namespace

bool IsProgramClosing() {
    return programClosing.load();
}

void SetProgramClosing(bool closing) {
    programClosing.store(closing);
}
