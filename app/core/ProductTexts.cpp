/*
 * Supplies fixed product texts as string literals, which callers must not free.
 */
#include "app/core/ProductTexts.h"

const char* GetEditionName() {
    return "VRKE Pro ";
}
const char* GetProductEditionName() {
    return "Mivra VRKE";
}
const char* GetSimulatorText() {
    return "Demo Version + CNC Simulator";
}
const char* GetHomePageUrl() {
    return "https://www.mivra.example/";
}
