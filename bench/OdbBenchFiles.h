#pragma once
// What the ODB++ benchmarks make their jobs from: text like a layer's
// features, and shell runs of the reference programs.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/ProcessStart.h"

namespace bench {

// Lines like a layer's features, with random coordinates.
inline std::string FeatureLines(size_t bytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::string text;
    text.reserve(bytes + 100);
    char line[100];
    while (text.size() < bytes) {
        const double x = (random() % 300000) / 1e4, y = (random() % 200000) / 1e4;
        const unsigned symbol = random() % 40, rotation = random() % 8, attribute = random() % 90;
        const int n =
            std::snprintf(line, sizeof line, "P %.6f %.6f %u P 0 %u;0=%u\n", x, y, symbol, rotation, attribute);
        text.append(line, static_cast<size_t>(n));
    }
    text.resize(bytes);
    return text;
}

// A shell command line that ended with 0 within 20 minutes.
inline bool Run(const std::string& shellCommand) {
    return mivra::platform::RunProgram({"sh", "-c", shellCommand}, 1200000) == 0;
}

inline std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace bench
