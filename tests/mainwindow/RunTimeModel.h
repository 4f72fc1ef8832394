#pragma once
// The run time of a program worked out from its moves as rs274 reads them
// and the machine's kinematics, for the run-time estimate's tests: every
// straight move runs a trapezoidal profile from the start speed up to its
// cruise speed (rapid speed or feed) and back, the first 0.03 in at the
// start speed; arcs run at the lower of start speed and feed; each move
// costs 0.5 ms more.  The programs set one feed rate before their first
// move and select no tool.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/machine/Rs274Reference.h"

namespace mivra::test {

// As the settings file holds them: steps per inch, ten times steps/s²,
// steps per second.
struct ModelKinematics {
    double dpi = 10000;
    double accel = 3'800'000;
    double maxSps = 40'000;
    double startSps = 3'000;
};

struct ModelRunTime {
    double seconds = 0;
    double plungeInches = 0;  // downward vertical feeds
    int plunges = 0;
};

// A program for these tests (inches, F 90 in/min): feeds long and shorter
// than the start segment, a plunge, arcs below and beyond half a turn,
// rapids long, short and tiny, and a depth tag.
inline const char* const kRunTimeProgram =
    "G20 G90 G17\nF90\nG0 X0 Y0 Z0.1\nG1 Z-0.01\nG1 X1.5\nG1 Y0.02\nG1 X1.5 Y1.0\nG2 X2.5 Y1.0 I0.5 J0\n"
    "G3 X2.0 Y1.5 I-0.5 J0\nG2 X1.5 Y1.0 I0 J-0.5\nG0 Z0.1\nG0 X4 Y3\nG0 X4.2\nG0 X4.21\n"
    "G1 Z-0.02 (cut {Z-0.0150\"})\nG1 X5 Y3.5\nG0 Z0.1\nG1 Z-0.03\nG0 Z0.1\nM2\n";
constexpr double kRunTimeProgramFeed = 90.0 / 60;  // inches per second

inline ModelRunTime ModelRunTimeOf(const std::vector<ReferenceMove>& moves, const ModelKinematics& k,
                                   double feedInchesPerSecond) {
    const double a = k.accel / k.dpi / 10, vMax = k.maxSps / k.dpi, v0 = k.startSps / k.dpi;
    const double feed = std::min(feedInchesPerSecond, 4.0);
    auto straight = [&](double d, double cruise) {
        const double rampTime = std::max(0.0, (cruise - v0) / a);
        const double ramp = 2 * rampTime * (v0 + rampTime * a / 2) + 0.03;
        if (d > ramp) return (d - ramp) / cruise + 2 * rampTime + 0.03 / v0;
        if (d > 0.03) return 2 * (std::sqrt(v0 * v0 + a * (d - 0.03)) - v0) / a + 0.03 / v0;
        return d / v0;
    };
    ModelRunTime run;
    double x = 0, y = 0, z = 0;
    bool first = true;
    for (const ReferenceMove& m : moves) {
        if (m.kind == 'A') {
            const double r = (std::hypot(x - m.cx, y - m.cy) + std::hypot(m.x - m.cx, m.y - m.cy)) / 2;
            const double from = std::atan2(y - m.cy, x - m.cx), to = std::atan2(m.y - m.cy, m.x - m.cx);
            double sweep = std::fmod((m.turn > 0 ? to - from : from - to) + 4 * std::numbers::pi, 2 * std::numbers::pi);
            if (sweep < 1e-9) sweep = 2 * std::numbers::pi;
            run.seconds += sweep * r / std::min(v0, feed) + 0.0005;
            x = m.x, y = m.y;
            continue;
        }
        if (first) x = m.x, y = m.y, z = m.z, first = false;
        const double d = std::sqrt((m.x - x) * (m.x - x) + (m.y - y) * (m.y - y) + (m.z - z) * (m.z - z));
        if (m.kind == 'F' && m.x == x && m.y == y && m.z < z) {
            run.plungeInches += d;
            ++run.plunges;
        }
        run.seconds += straight(d, m.kind == 'T' ? vMax : feed) + 0.0005;
        x = m.x, y = m.y, z = m.z;
    }
    return run;
}

}  // namespace mivra::test
