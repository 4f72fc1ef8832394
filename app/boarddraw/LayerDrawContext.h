#pragma once
// Readies a layer for a drawing pass: copies the view record into it and
// derives its screen mapping (scale, origin, bottom-view mirror, rotation).

#include <cstdint>

#include "app/core/LayerKind.h"

class CNCVector;
struct ViewRecord;

void SetupLayerDrawContext(CNCVector& layer, LayerKind kind, const ViewRecord& view);
