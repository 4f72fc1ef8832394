#include "tests/machine/OwordProgramWriter.h"

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace mivra::test {
namespace {

// A small generator of its own: a seed draws the same program everywhere.
class LabelDraw {
public:
    explicit LabelDraw(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    int Below(int range) {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<int>((state_ >> 8) % static_cast<uint32_t>(range));
    }

private:
    uint32_t state_;
};

// Lines of a program, counted as they are added.
class LabelLines {
public:
    int Add(const std::string& line) {
        text_ += line + "\n";
        return ++count_;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    int count_ = 0;
};

// A loop, condition or call under a label: while loops of 1 to 3 passes,
// do loops, if/else, each moving to points of its own.  Returns the line of
// its definition.
int AddLabelled(LabelLines& lines, LabelDraw& draw, int label, int kind, int index) {
    const std::string o = "o" + std::to_string(label);
    char move[64];
    std::snprintf(move, sizeof move, "G01 X[%.3f + #1 * 0.01] Y%.3f", (index % 50) * 0.02, (index / 50 % 40) * 0.02);
    switch (kind) {
        case 0: {
            lines.Add("#1 = 0");
            const int at = lines.Add(o + " while [#1 LT " + std::to_string(1 + draw.Below(3)) + "]");
            lines.Add(move);
            lines.Add("#1 = [#1 + 1]");
            lines.Add(o + " endwhile");
            return at;
        }
        case 1: {
            lines.Add("#1 = 0");
            const int at = lines.Add(o + " do");
            lines.Add(move);
            lines.Add("#1 = [#1 + 1]");
            lines.Add(o + " while [#1 LT " + std::to_string(1 + draw.Below(2)) + "]");
            return at;
        }
        default: {
            lines.Add("#1 = " + std::to_string(draw.Below(2)));
            const int at = lines.Add(o + " if [#1 EQ 1]");
            lines.Add(move);
            lines.Add(o + " else");
            lines.Add("G01 Y0.9");
            lines.Add(o + " endif");
            return at;
        }
    }
}

}  // namespace

// 1,001 to 3,600 distinct labels of loops and conditions, with a
// subroutine whose own loop label the main program uses again (each call
// has labels of its own), called now and then.
OwordProgram ManyLabels(uint32_t seed) {
    LabelDraw draw(seed);
    LabelLines lines;
    OwordProgram program;
    lines.Add("G20 G90 G17 F60");
    lines.Add("G00 Z0.1");
    lines.Add("o90000 sub");
    lines.Add("#2 = 0");
    lines.Add("o7 while [#2 LT 2]");
    lines.Add("G01 Z[0.05 - #2 * 0.01]");
    lines.Add("#2 = [#2 + 1]");
    lines.Add("o7 endwhile");
    lines.Add("o90000 endsub");
    program.labels = 1001 + draw.Below(2600);
    std::set<int> used = {90000};
    for (int i = 0; i < program.labels; ++i) {
        int label;
        do label = 1 + draw.Below(89999);
        while (!used.insert(label).second);
        AddLabelled(lines, draw, label, draw.Below(3), i);
        if (draw.Below(200) == 0) lines.Add("o90000 call");
    }
    lines.Add("M2");
    program.text = lines.Text();
    return program;
}

// A few labels, then one of them defined again on another line (a while or
// an if; rs274 refuses both at that line), then more that never run.
OwordProgram DuplicateLabel(uint32_t seed) {
    LabelDraw draw(seed);
    LabelLines lines;
    OwordProgram program;
    lines.Add("G20 G90 G17 F60");
    lines.Add("G00 Z0.1");
    const int count = 1 + draw.Below(6);
    std::vector<std::pair<int, int>> defined;  // label, line
    for (int i = 0; i < count; ++i) {
        const int label = 100 + 10 * i + draw.Below(10);
        // A do loop is not defined again here: rs274 loops for ever on that.
        defined.push_back({label, AddLabelled(lines, draw, label, draw.Below(2) ? 0 : 2, i)});
    }
    const auto [label, first] = defined[static_cast<size_t>(draw.Below(count))];
    program.firstLine = first;
    program.duplicateLine = AddLabelled(lines, draw, label, draw.Below(2) ? 0 : 2, count);
    AddLabelled(lines, draw, 999, 0, count + 1);
    lines.Add("M2");
    program.text = lines.Text();
    program.labels = count;
    return program;
}

}  // namespace mivra::test
