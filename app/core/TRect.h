#pragma once
// A rectangle of integer coordinates (pixels or dots): left and top are
// inside, right and bottom one past.

#include <cstdint>

struct TRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
