#pragma once
// What the job layers share with the main window: the flag that holds new
// layers for one recalculation, the load generation, the count of changes
// that touch rub-out regions, the progress console, and the view update that
// precedes every job start.  The main window sets them; without it (tools,
// tests) they keep their neutral values.

#include <atomic>
#include <cstdint>
#include <functional>

class CNCObject;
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

// Called before each job start with the layer about to compute; the main
// window refreshes the layer's view record there.  Null does nothing.
void SetJobLayerViewUpdate(std::function<void(CNCObject&)> update);
void RunJobLayerViewUpdate(CNCObject& object);
