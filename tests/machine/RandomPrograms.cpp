#include "tests/machine/RandomPrograms.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace mivra::test {
namespace {

// A small generator of our own, so that a seed draws the same program with
// every standard library.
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

class Writer {
public:
    Writer(uint32_t seed, RandomProgram& program) : draw_(seed), program_(program) {
        millimetres_ = draw_.Chance(30);
        // rs274 (LinuxCNC 2.9) lets a break in a while loop end the next do
        // loop after one pass: a program breaks either in while loops and
        // has no do loops, or in do loops only.
        whileBreaks_ = draw_.Chance(40);
    }

    std::vector<std::string> Lines() {
        lines_.push_back(millimetres_ ? "G21 G90 G17 F" + Number(240) : "G20 G90 G17 F240");
        lines_.push_back("G00 X" + Number(1.2) + " Y" + Number(1.2) + " Z" + Number(0.1));
        const int statements = 4 + draw_.Below(7);
        const int refusedAt = draw_.Chance(12) ? draw_.Below(statements) : -1;
        for (int i = 0; i < statements; ++i) {
            if (i == refusedAt) {
                program_.refusedLine = static_cast<int>(lines_.size()) + 1;
                for (const std::string& line : lines_) program_.beforeRefusal += line + "\n";
                program_.beforeRefusal += "M2\n";
                lines_.push_back("G10 L20 P1 X" + Number(draw_.Between(-0.2, 0.2)) + " Y" +
                                 Number(draw_.Between(-0.2, 0.2)));
            }
            Statement(0);
        }
        lines_.push_back("G00 Z" + Number(0.1));
        lines_.push_back("M2");
        return lines_;
    }

private:
    // A length in inches as the program writes it.
    std::string Number(double inches) const {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", inches * (millimetres_ ? 25.4 : 1.0));
        return text;
    }

    void Statement(int depth) {
        // Loops nest two deep, conditions three.
        const int kind = draw_.Below(depth < 2 ? 10 : depth < 3 ? 8 : 7);
        switch (kind) {
            case 0:
                lines_.push_back("G00 X" + Number(draw_.Between(1, 1.25)) + " Y" + Number(draw_.Between(1, 1.25)) +
                                 " Z" + Number(draw_.Between(0.02, 0.1)));
                break;
            case 1:
            case 2: {
                std::string line = "G01 X" + Number(draw_.Between(1, 1.25)) + " Y" + Number(draw_.Between(1, 1.25));
                if (draw_.Chance(50)) line += " Z" + Number(draw_.Between(-0.03, 0.05));
                lines_.push_back(line);
                break;
            }
            case 3:
            case 4:
            case 5:
                Arc();
                break;
            case 6:
                G10();
                break;
            case 7:
                Condition(depth);
                break;
            default:
                Loop(depth);
                break;
        }
    }

    // An arc from wherever the tool is, written incrementally: the centre
    // and the end relative to the start, the end on the circle.
    void Arc() {
        static const char* const kPlanes[3] = {"G17", "G18", "G19"};
        // The plane's first and second axis (and their centre words) and
        // its third axis.
        static const char* const kAxes[3][3] = {{"X", "Y", "Z"}, {"Z", "X", "Y"}, {"Y", "Z", "X"}};
        static const char* const kCentre[3][2] = {{"I", "J"}, {"K", "I"}, {"J", "K"}};
        const int plane = draw_.Below(3);
        const double radius = draw_.Between(0.02, 0.05);
        const double from = draw_.Between(-std::numbers::pi, std::numbers::pi);
        const bool full = draw_.Chance(10);
        double sweep = full ? 2 * std::numbers::pi : draw_.Between(0.3, 2 * std::numbers::pi - 0.3);
        const bool counterClockwise = draw_.Chance(50);
        if (!counterClockwise) sweep = -sweep;
        const double cu = -radius * std::cos(from), cv = -radius * std::sin(from);
        const double eu = full ? 0 : cu + radius * std::cos(from + sweep);
        const double ev = full ? 0 : cv + radius * std::sin(from + sweep);
        std::string line = std::string(kPlanes[plane]) + " G91 " + (counterClockwise ? "G03 " : "G02 ") +
                           kAxes[plane][0] + Number(eu) + " " + kAxes[plane][1] + Number(ev) + " " + kCentre[plane][0] +
                           Number(cu) + " " + kCentre[plane][1] + Number(cv);
        if (draw_.Chance(60)) {
            line += std::string(" ") + kAxes[plane][2] + Number(draw_.Between(-0.04, 0.04));
            program_.helicalArcs[plane] += 1;
        }
        lines_.push_back(line);
        lines_.push_back("G90 G17");
    }

    void G10() {
        if (draw_.Chance(30)) {
            lines_.push_back(draw_.Chance(50) ? "G54" : "G55");
            return;
        }
        std::string line = "G10 L2 P" + std::to_string(1 + draw_.Below(2)) + " X" + Number(draw_.Between(-0.3, 0.3)) +
                           " Y" + Number(draw_.Between(-0.3, 0.3));
        if (draw_.Chance(40)) line += " Z" + Number(draw_.Between(-0.03, 0.03));
        lines_.push_back(line);
        program_.g10 += 1;
    }

    void Body(int depth) {
        const int statements = 1 + draw_.Below(3);
        for (int i = 0; i < statements; ++i) Statement(depth);
    }

    void Condition(int depth) {
        const int number = ++owords_;
        const std::string o = "o" + std::to_string(number);
        lines_.push_back("#1 = " + std::to_string(draw_.Below(4)));
        lines_.push_back(o + " if [#1 gt 1]");
        Body(depth + 1);
        if (draw_.Chance(50)) {
            lines_.push_back(o + " else");
            Body(depth + 1);
        }
        lines_.push_back(o + " endif");
    }

    // A while or do loop of one to three passes, counting in its own
    // parameter; a break or a continue in some pass.
    void Loop(int depth) {
        const int number = ++owords_;
        const std::string o = "o" + std::to_string(number);
        const std::string counter = "#" + std::to_string(20 + depth);
        const int passes = 1 + draw_.Below(3);
        const bool isDo = !whileBreaks_ && draw_.Chance(50);
        program_.doLoops += isDo ? 1 : 0;
        lines_.push_back(counter + " = 0");
        lines_.push_back(isDo ? o + " do" : o + " while [" + counter + " lt " + std::to_string(passes) + "]");
        lines_.push_back(counter + " = [" + counter + " + 1]");
        Body(depth + 1);
        if (draw_.Chance(60)) {
            const bool isBreak = (isDo || whileBreaks_) && draw_.Chance(50);
            (isBreak ? program_.breaks : program_.continues) += 1;
            const std::string guard = "o" + std::to_string(++owords_);
            lines_.push_back(guard + " if [" + counter + " eq " + std::to_string(1 + draw_.Below(passes)) + "]");
            lines_.push_back(o + (isBreak ? " break" : " continue"));
            lines_.push_back(guard + " endif");
            Body(depth + 1);
        }
        // Counters of inner loops are the program's own parameters: an
        // inner loop's counter is set again at its start.
        lines_.push_back(isDo ? o + " while [" + counter + " lt " + std::to_string(passes) + "]" : o + " endwhile");
    }

    Draw draw_;
    RandomProgram& program_;
    bool millimetres_ = false, whileBreaks_ = false;
    int owords_ = 99;
    std::vector<std::string> lines_;
};

}  // namespace

RandomProgram MakeRandomProgram(uint32_t seed) {
    RandomProgram program;
    Writer writer(seed, program);
    for (const std::string& line : writer.Lines()) program.text += line + "\n";
    return program;
}

}  // namespace mivra::test
