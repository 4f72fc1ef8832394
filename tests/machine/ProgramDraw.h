#pragma once
// What the program generators draw with: a small random generator of our
// own, so that a seed draws the same program with every standard library,
// and lengths drawn in inches written in the program's units (inches or
// millimetres) with four decimals.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mivra::test {

class Draw {
public:
    explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    double Between(double low, double high) { return low + (high - low) * (Next() >> 8) / 16777216.0; }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint32_t state_;
};

class ProgramUnits {
public:
    explicit ProgramUnits(bool millimetres) : millimetres_(millimetres) {}
    bool Millimetres() const { return millimetres_; }
    // Ten-thousandths of the program's unit of a length in inches.
    int64_t Units(double inches) const { return std::llround(inches * (millimetres_ ? 25.4 : 1.0) * 10000); }
    static std::string Written(int64_t units) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%lld.%04lld", units < 0 ? "-" : "",
                      static_cast<long long>(std::llabs(units) / 10000),
                      static_cast<long long>(std::llabs(units) % 10000));
        return text;
    }
    std::string Number(double inches) const { return Written(Units(inches)); }
    // The first line: units, absolute distances, the XY plane and a feed
    // (inches per minute, about as fast in millimetres).
    std::string Start(int feed) const {
        return std::string(millimetres_ ? "G21" : "G20") + " G90 G17 F" +
               std::to_string(millimetres_ ? feed * 25 : feed);
    }

private:
    bool millimetres_;
};

}  // namespace mivra::test
