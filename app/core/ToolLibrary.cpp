#include "app/core/ToolLibrary.h"

#include <new>

#include "app/core/Tarray.h"

namespace {
// Created and destroyed on the GUI thread by the utilities start and stop.
Tarray* toolLibrary = nullptr;
}  // namespace

int LoadToolLibrary() {
    if (!toolLibrary) toolLibrary = new (std::nothrow) Tarray(kToolRecordSize, 1, kToolLibraryGrowStep);
    if (!Tarray::IsValid(toolLibrary)) {
        delete toolLibrary;
        toolLibrary = nullptr;
        return 0;
    }
    return 1;
}

bool FreeToolLibrary() {
    delete toolLibrary;
    toolLibrary = nullptr;
    return true;
}

Tarray* GetToolLibrary() {
    return toolLibrary;
}
