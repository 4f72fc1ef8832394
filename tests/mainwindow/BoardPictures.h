#pragma once
// Probes of the board canvas's picture for main-window tests.

#include <QImage>
#include <QPoint>
#include <algorithm>

namespace mivra::test {

// The middle of the topmost run of drawn pixels in the middle column of
// everything drawn: the top edge of an outline as the user sees it.
inline QPoint TopEdgeMidpoint(const QImage& frame) {
    const QRgb desk = frame.pixel(0, 0);
    int left = frame.width(), right = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != desk) left = std::min(left, x), right = std::max(right, x);
    if (right < 0) return {-1, -1};
    const int x = (left + right) / 2;
    int y = 0;
    while (y < frame.height() && frame.pixel(x, y) == desk) ++y;
    int end = y;
    while (end < frame.height() && frame.pixel(x, end) != desk) ++end;
    return {x, (y + end - 1) / 2};
}

}  // namespace mivra::test
