/*
 * Picks a component's position by the columns its list provided, and holds the filter state.
 */
#include "app/writers/PickAndPlaceList.h"

bool SelectComponentPosition(const PNP_COMPONENT_STRUCT& record, uint32_t columnFlags, double& x, double& y) {
    // Both bits must be set; 0x10 alone fails.
    if ((columnFlags & kPnpColumnsReference) == kPnpColumnsReference) {
        x = record.RefX;
        y = record.RefY;
        return true;
    }
    if ((columnFlags & kPnpColumnsMiddle) == kPnpColumnsMiddle) {
        x = record.MidX;
        y = record.MidY;
        return true;
    }
    return false;
}

PnpFilterState PnpFilter;
