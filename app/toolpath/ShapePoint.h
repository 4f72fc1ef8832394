#pragma once
// A point of a shape under construction, in layer dots, with the key of the
// arc source whose circle it lies on (0: on none).

#include <cstdint>

struct ShapePoint {
    double x;
    double y;
    int32_t key;
};
