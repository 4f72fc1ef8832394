#pragma once
// What the job layers share with the main window: the flag that holds new
// layers for one recalculation, the load generation, the count of changes
// that touch rub-out regions and the progress console.  The main window sets
// them; without it (tools, tests) they keep their neutral values.

#include <atomic>
#include <cstdint>

class ToolpathProgress;

// While set, a new layer starts with its hold counter at 2.
extern std::atomic<bool> HoldNewLayers;
// Raised by the main window before each load request; a layer loads once
// per generation.
extern std::atomic<int32_t> LoadGeneration;
// Rises whenever a computation that may move rub-out regions starts.
extern std::atomic<int32_t> RubOutRegionChangeCount;

// The progress console of the layer computations; null prints nothing.
void SetJobLayerProgress(ToolpathProgress* console);
ToolpathProgress* JobLayerProgress();

