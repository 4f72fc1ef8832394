#include "app/mainwindow/SelectedFirstOrder.h"

bool SelectedFirstOrder(const std::vector<CNCObj*>& slots, const std::function<bool(const CNCObj&)>& selected,
                        std::vector<CNCObj*>& order) {
    order.clear();
    std::vector<CNCObj*> present;
    for (CNCObj* item : slots)
        if (item) present.push_back(item);
    for (CNCObj* item : present)
        if (selected(*item)) order.push_back(item);
    for (CNCObj* item : present)
        if (!selected(*item)) order.push_back(item);
    // An empty slot only shortens the order; what counts is whether an item
    // moved.
    return order != present;
}
