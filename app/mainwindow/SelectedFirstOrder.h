#pragma once
// The drawing order with the selected items first ("Send Object to Bottom"):
// items earlier in the table are drawn first, so the selected ones end up
// below the others.  Empty slots are dropped.

#include <functional>
#include <vector>

class CNCObj;

// The new order of the slots (selected items first, each group in its present
// order, empty slots dropped) and whether it differs from the present order
// over the non-empty slots.
bool SelectedFirstOrder(const std::vector<CNCObj*>& slots, const std::function<bool(const CNCObj&)>& selected,
                        std::vector<CNCObj*>& order);
