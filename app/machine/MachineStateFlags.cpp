/*
 * Hands out one function-local static, whose first construction C++ makes thread-safe.
 */
#include "app/machine/MachineStateFlags.h"

MachineStateFlags& MachineFlags() {
    static MachineStateFlags flags;
    return flags;
}
