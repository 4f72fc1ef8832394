#pragma once
// Outlines and settings for the stencil tests, and a stop flag raised at a
// chosen moment.

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "app/core/ComputationCancelled.h"
#include "app/stencil/StencilEvaluation.h"
#include "app/stencil/StencilTestHooks.h"

namespace mivra::test {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;

// Settings at `scale` units per mm that pass ValidateSettings.
inline StencilReport::Settings TestSettings(double scale = 1000) {
    return StencilReport::DefaultSettings(StencilReport::StencilUserValues{}, scale);
}

inline Path PathOf(std::initializer_list<std::pair<int, int>> points) {
    Path path;
    for (auto [x, y] : points) path.emplace_back(x, y);
    return path;
}

// A w × h rectangle (units) at (x, y), counter-clockwise, turned by angle
// (radians) about its centre.
inline Path Rectangle(double x, double y, double w, double h, double angle = 0) {
    const double cx = x + w / 2, cy = y + h / 2;
    const double c = std::cos(angle), s = std::sin(angle);
    Path path;
    for (auto [dx, dy] : {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
        path.emplace_back(static_cast<int>(std::lround(cx + dx * c - dy * s)),
                          static_cast<int>(std::lround(cy + dx * s + dy * c)));
    return path;
}

// A regular n-gon of radius r (units) about (cx, cy), counter-clockwise.
inline Path Circle(double cx, double cy, double r, int n, double phase = 0) {
    Path path;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * M_PI * i / n;
        path.emplace_back(static_cast<int>(std::lround(cx + r * std::cos(a))),
                          static_cast<int>(std::lround(cy + r * std::sin(a))));
    }
    return path;
}

// A rounded rectangle w × h with corner radius r (units), corners of
// `steps` segments, counter-clockwise, at the origin.
inline Path RoundedRectangle(double w, double h, double r, int steps) {
    Path path;
    const double corners[4][3] = {{w - r, r, -M_PI / 2}, {w - r, h - r, 0}, {r, h - r, M_PI / 2}, {r, r, M_PI}};
    for (const auto& c : corners)
        for (int i = 0; i <= steps; ++i) {
            const double a = c[2] + (M_PI / 2) * i / steps;
            path.emplace_back(static_cast<int>(std::lround(c[0] + r * std::cos(a))),
                              static_cast<int>(std::lround(c[1] + r * std::sin(a))));
        }
    return path;
}

inline StencilReport::Contour ContourOf(const Path& path) {
    StencilReport::Contour c;
    c.inputPath = path;
    return c;
}

// Raises the stop flag at the n-th poll of ThrowIfCancelled (counted from
// 1; 0 never) while it lives, counting every poll; clears the flag after.
struct StopAtPoll {
    static inline std::atomic<long> polls{0};
    static inline std::atomic<long> at{0};
    explicit StopAtPoll(long n) {
        polls = 0;
        at = n;
        ComputationCancelled = 0;
        StencilReport::TestHooks::beforePoll = [] {
            if (++polls == at) ComputationCancelled = 1;
        };
    }
    ~StopAtPoll() {
        StencilReport::TestHooks::beforePoll = nullptr;
        ComputationCancelled = 0;
    }
};

}  // namespace mivra::test
