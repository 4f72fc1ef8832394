/*
 * Turns desk markers into pins, pins into a list of places ordered by X, and that list into the
 * point where items are centred. Positions change on the way from 0.0001-inch units counted down
 * to inches counted up. The flag BuildPinList sets has to travel with its list into PinTarget,
 * which treats real pins and the substituted ends differently.
 */
#include "app/mainwindow/RegistrationPins.h"

#include <algorithm>
#include <cmath>

#include "app/mainwindow/TackList.h"

std::vector<RegistrationPin> RegistrationPinTable(const std::vector<TackRecord>& markers, double usableHeightIn) {
    const auto top = static_cast<int32_t>(std::lround(usableHeightIn * 10000));
    std::vector<RegistrationPin> table;
    for (const TackRecord& m : markers)
        if (m.kind == MarkerKind::kRegistrationPin) table.push_back({m.x, top - m.y, 0, m.visible ? 1 : 0});
    return table;
}

std::vector<PinPlace> BuildPinList(const std::vector<RegistrationPin>& pins, double usableWidthIn,
                                   double usableHeightIn, double deskTopIn, bool& pinsPresent) {
    std::vector<PinPlace> list;
    for (const RegistrationPin& pin : pins)
        if (pin.enabled && !pin.skip) list.push_back({pin.x * 0.0001, usableHeightIn - pin.y * 0.0001});
    // Ordered by X, equal X in table order.
    std::stable_sort(list.begin(), list.end(), [](const PinPlace& a, const PinPlace& b) { return a.x < b.x; });
    pinsPresent = list.size() >= 2;
    if (!pinsPresent) list = {{0, deskTopIn}, {usableWidthIn, deskTopIn}};
    return list;
}

bool PinTarget(const std::vector<PinPlace>& list, bool pinsPresent, double widthIn, double deskTopIn, PinPlace& target,
               int& skipped) {
    skipped = 0;
    if (list.empty()) return false;
    const PinPlace left = list.front();
    const PinPlace* right = nullptr;
    for (size_t i = 1; i < list.size() && !right; ++i) {
        // Places at X 1, 3 and 9 with a width of 4: 3 is passed over (2 <= 4), 9 is taken (8 > 4),
        // so one is skipped and the target X is 5.
        if (list[i].x - left.x <= widthIn)
            ++skipped;
        else
            right = &list[i];
    }
    // The substituted ends are no pins, so passing one over is not reported.
    if (!pinsPresent) skipped = 0;
    if (!right) return false;
    target = {(left.x + right->x) * 0.5, pinsPresent ? (left.y + right->y) * 0.5 : deskTopIn};
    return true;
}
