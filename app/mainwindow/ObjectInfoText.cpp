/*
 * Builds the report on the loaded objects and the warning about copper left joined, from plain
 * input structures. The report first walks the items, collecting warning and joined-place counts
 * on the way, then writes the sums per board side, the rub-out tools, the tool descriptions and a
 * grand total. Lengths arrive in inches, or in dots for rub-out, and are converted and rounded
 * just before printing. Besides the text, the caller gets the warning counts and list, and the
 * stamps of examined items are updated.
 */
#include "app/mainwindow/ObjectInfoText.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Collects the output in one string. A literal goes to the printf-style Add, so a percent sign in
// it starts a conversion; a std::string goes to the other Add and is appended as it is.
class Text {
public:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[2048];
        va_list args;
        va_start(args, format);
        // One formatted piece holds at most 2047 characters, and longer output is cut. Text of
        // unknown length therefore belongs in the std::string overload.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text_ += line;
    }
    void Add(const std::string& s) { text_ += s; }
    std::string& Str() { return text_; }

private:
    std::string text_;
};

// The joined places an item lists; the count says how many there are.
constexpr size_t kListedPlaces = 20;

// "LABEL: ~M min (FFEED)" for a measured estimate; nothing for one not
// measured.
std::string Duration(const char* label, double minutes, const char* feedText) {
    // A negative time stands for "not measured". Callers test for the empty result to avoid a
    // blank line. With 2.5 minutes and the feed text "5.00" the result is "duration: ~2.50 min
    // (F5.00)".
    if (minutes < 0) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%s: ~%.2f min (F%s)", label, minutes, feedText);
    return text;
}

// The sum of the measured programs that pass the filter.
struct ProgramSum {
    // Tells "no program passed the filter" apart from programs whose lengths add up to 0, so a
    // section is left out only in the first case.
    bool any = false;
    double lengthIn = 0;
    double minutes = 0;
};
template <typename Filter>
ProgramSum SumPrograms(const InfoTextInput& in, Filter filter) {
    ProgramSum sum;
    for (const InfoProgram& program : in.programs) {
        if (!filter(program)) continue;
        sum.any = true;
        sum.lengthIn += program.feedLengthIn;
        sum.minutes += program.seconds / 60;
    }
    return sum;
}

}  // namespace

// Rounds after converting, so the value is exact to the decimals of the unit shown: 0.12345 inch
// in millimetres is 3.13563 and becomes 3.14 with two decimals. Halves go upward, also for
// negative values.
double RoundInDisplayUnits(double inches, bool mm, int decimals) {
    const double value = mm ? inches * 25.4 : inches;
    const double step = std::pow(10.0, decimals);
    return std::floor(value * step + 0.5) / step;
}

InfoTextResult BuildObjectInfoText(const InfoTextInput& in, int32_t& stamp) {
    InfoTextResult result;
    Text t;
    // Gives this build a new number, against which the items' stamps are compared below.
    ++stamp;
    const char* unit = in.mm ? "mm" : "in";
    auto feedText = [&](int operation) { return in.feedText[operation].c_str(); };
    int joinedBySide[2] = {0, 0};
    for (size_t j = 0; j < in.items.size(); ++j) {
        const InfoItem& item = in.items[j];
        if (j > 0) t.Add("\r\n");
        const int index = static_cast<int>(j) + 1;
        // A side other than 1 counts as the top, which also keeps the index into joinedBySide
        // within 0 and 1.
        const int side = item.side == 1 ? 1 : 0;
        if (item.hasMainVector) {
            if (!item.fileName.empty()) t.Add("[Obj[%i]: \"%s\"]\r\n", index, item.fileName.c_str());
            if (item.hasImage) {
                // An area scales with the square of the unit factor: 2 square inches are 2 x
                // 645.16 = 1290.32 square millimetres.
                const double area = item.copperAreaIn2 * (in.mm ? 25.4 * 25.4 : 1);
                t.Add("total area [%s2]: %.3f\r\n", unit, area);
                t.Add("size [%s]: %.3f x %.3f\r\n", unit, RoundInDisplayUnits(item.widthIn, in.mm, 3),
                      RoundInDisplayUnits(item.heightIn, in.mm, 3));
            }
            if (item.examined) {
                result.anyExamined = true;
                const int n = item.warnings;
                t.Add("warnings: %i\r\n", n);
                result.totalWarnings += n;
                // When two items point to the same stamp, the first one sets it to the current
                // number, so the second adds to the total but not to the new warnings or their
                // list.
                if (n > 0 && item.objectStamp && *item.objectStamp != stamp) {
                    result.newWarnings += n;
                    char line[1200];
                    std::snprintf(line, sizeof line, "%s -> %s -> %i warnings\n",
                                  side == 1 ? "Bottom Layer" : "Top Layer", item.fileName.c_str(), n);
                    result.warningList += line;
                }
                if (item.objectStamp) *item.objectStamp = stamp;
            }
            if (!item.joinedPlaces.empty()) {
                // Kept for the side sections further down, which repeat the sum over their items.
                joinedBySide[side] += static_cast<int>(item.joinedPlaces.size());
                t.Add("copper left joined at %zu places\r\n", item.joinedPlaces.size());
                const size_t listed = std::min(item.joinedPlaces.size(), kListedPlaces);
                for (size_t k = 0; k < listed; ++k)
                    t.Add("  copper left joined (a gap narrower than the first tool) at X %.2f Y %.2f %s\r\n",
                          RoundInDisplayUnits(item.joinedPlaces[k].xIn, in.mm, 2),
                          RoundInDisplayUnits(item.joinedPlaces[k].yIn, in.mm, 2), unit);
                // With 25 places, 20 are listed and this line reports 5 more.
                if (item.joinedPlaces.size() > listed)
                    t.Add("  ... and %zu more places\r\n", item.joinedPlaces.size() - listed);
            }
            // An operation other than 0 has one path and one time, taken from slot 0. Operation 0
            // is insulation, which reports up to eight tool slots and then the forced path.
            if (item.operation != 0) {
                const double length = item.slot0LengthIn;
                t.Add("tool path: %.2f %s\r\n", RoundInDisplayUnits(length, in.mm, 2), unit);
                const std::string duration = Duration("duration", item.minutes, feedText(item.operation));
                if (!duration.empty()) t.Add("%s\r\n", duration.c_str());
            } else {
                t.Add("Insulation:\r\n");
                for (int i = 0; i < 8; ++i) {
                    const InfoInsulationSlot& slot = item.insulation[i];
                    if (!slot.enabled) continue;
                    t.Add("tool path T%i: %.3f %s ", slot.toolNumber, RoundInDisplayUnits(slot.lengthIn, in.mm, 2),
                          unit);
                    // A slot without a feed above 0 uses the default; the limits then hold the
                    // result to 0.0001..100000, whichever source it came from.
                    const double feed =
                        std::clamp(slot.feed > 0 ? slot.feed : in.defaultInsulationFeed, 0.0001, 100000.0);
                    char shown[32];
                    std::snprintf(shown, sizeof shown, "%.2f", feed);
                    // The line break is written even when the duration is empty, because the path
                    // text above has already begun the line.
                    t.Add("%s\r\n", Duration(", duration", slot.minutes, shown).c_str());
                }
                if (item.forcedInsulation && item.forcedLengthIn > 0) {
                    t.Add("tool path (forced insulation): %.2f %s (#%i)\r\n",
                          RoundInDisplayUnits(item.forcedLengthIn, in.mm, 2), unit, item.forcedCount);
                    const std::string duration =
                        Duration("duration (forced insulation)", item.forcedMinutes, feedText(0));
                    if (!duration.empty()) t.Add("%s\r\n", duration.c_str());
                }
            }
        } else if (item.vectorTextProgram && !item.fileName.empty()) {
            t.Add("[Obj[%i]: \"%s\"]\r\n", index, item.fileName.c_str());
            const double length = item.slot0LengthIn;
            t.Add("tool path: %.2f %s\r\n", RoundInDisplayUnits(length, in.mm, 2), unit);
            const std::string duration = Duration("duration", item.minutes, feedText(item.mechanical ? 2 : 0));
            if (!duration.empty()) t.Add("%s\r\n", duration.c_str());
        }
    }
    static const char* const kSideNames[2] = {"[Top Layer]\r\nTool path: %.2f %s\r\n",
                                              "[Bottom Layer]\r\nTool path: %.2f %s\r\n"};
    for (int side = 0; side < 2; ++side) {
        // Rub-out programs are left out here and summed in their own section below; the grand
        // total at the end includes both.
        const ProgramSum sum = SumPrograms(in, [&](const InfoProgram& p) { return p.side == side && !p.rubout; });
        if (!sum.any) continue;
        t.Add("\r\n");
        // The heading is itself the format, so both texts in the array must take the same two
        // arguments, a number and the unit.
        t.Add(kSideNames[side], RoundInDisplayUnits(sum.lengthIn, in.mm, 2), unit);
        t.Add("duration: ~%.2f min (programs' feeds)\r\n", sum.minutes);
        if (joinedBySide[side] > 0) t.Add("copper left joined at %i places\r\n", joinedBySide[side]);
    }
    for (int side = 0; side < 2; ++side) {
        // The tool lines are gathered separately, so the heading can be left out when no tool has
        // a path on this side.
        Text lines;
        int sideCount = 0;
        // Counts down from the last tool without letting the unsigned index wrap: three diameters
        // give k = 2, 1, 0, printed as Tool3, Tool2, Tool1.
        for (size_t k = in.ruboutDiametersIn.size(); k-- > 0;) {
            double dots = 0;
            int count = 0;
            for (const InfoItem& item : in.items) {
                if ((item.side == 1 ? 1 : 0) != side) continue;
                // An item's lists may be shorter than the tool list; tools beyond their end add
                // nothing for that item.
                if (k < item.ruboutLengthDots.size()) dots += item.ruboutLengthDots[k];
                if (k < item.ruboutCounts.size()) count += item.ruboutCounts[k];
            }
            const double length = dots / in.dotsPerInch;
            // A tool without a path is dropped before its count is added, so sideCount covers just
            // the printed lines.
            if (length <= 0) continue;
            lines.Add("Tool%i (%.3f) path: %.2f %s (#%i)", static_cast<int>(k) + 1, in.ruboutDiametersIn[k],
                      RoundInDisplayUnits(length, in.mm, 3), unit, count);
            const std::vector<double>& minutes = in.ruboutMinutes[side];
            // A tool without a recorded time passes -1, which Duration turns into an empty text;
            // the line still ends properly.
            lines.Add("%s\r\n", Duration(", duration", k < minutes.size() ? minutes[k] : -1, feedText(3)).c_str());
            sideCount += count;
        }
        if (lines.Str().empty()) continue;
        t.Add("\r\n");
        t.Add("[Rubout %s Layer]\r\n", side == 0 ? "Top" : "Bottom");
        t.Add(lines.Str());
        const ProgramSum sum = SumPrograms(in, [&](const InfoProgram& p) { return p.side == side && p.rubout; });
        if (sum.any) {
            t.Add("total path: %.2f %s (#%i)\r\n", RoundInDisplayUnits(sum.lengthIn, in.mm, 3), unit, sideCount);
            t.Add("total duration: ~%.2f min (programs' feeds)\r\n", sum.minutes);
        }
    }
    if (in.problemDetector && result.anyExamined) t.Add("total warnings: %i\r\n", result.totalWarnings);
    t.Add("\r\n");
    t.Add("[tools]\r\n");
    t.Add("Insulation tools:");
    for (const std::string& line : in.insulationToolLines) {
        t.Add("\r\n");
        t.Add(line);
    }
    t.Add("\r\n");
    t.Add(in.ruboutToolsText);
    t.Add("\r\n");
    t.Add(in.drillToolsText);
    t.Add("\r\n");
    t.Add(in.cutToolText);
    t.Add("\r\n");
    t.Add(in.stencilToolText);
    t.Add("\r\n");
    // The filter accepts each program, so both sides and rub-out are included.
    const ProgramSum grand = SumPrograms(in, [](const InfoProgram&) { return true; });
    if (grand.any)
        t.Add("\r\nTotal path: %.2f %s\r\nTotal duration: ~%.2f min\r\n", RoundInDisplayUnits(grand.lengthIn, in.mm, 2),
              unit, grand.minutes);
    result.text = std::move(t.Str());
    return result;
}

std::string FormatJoinedCopperWarning(const std::vector<JoinedCopperMark>& marks, bool mm) {
    if (marks.empty()) return "";
    // The limit holds per side: 15 places on the top and 5 on the bottom list 12 followed by "and
    // 3 more", then all 5.
    constexpr size_t kWarnedPlaces = 12;
    const char* unit = mm ? "mm" : "in";
    Text t;
    t.Add("Copper stays joined at %zu places: the first insulation tool does not fit between these islands.",
          marks.size());
    for (int side = 0; side < 2; ++side) {
        // Gathers the side's marks first, so the heading and the number left over are known before
        // printing; the pointers stay valid because marks is not changed here.
        std::vector<const JoinedCopperMark*> placed;
        for (const JoinedCopperMark& mark : marks)
            if (mark.side == side) placed.push_back(&mark);
        if (placed.empty()) continue;
        t.Add("\n%s:", side == 0 ? "Top" : "Bottom");
        for (size_t k = 0; k < placed.size() && k < kWarnedPlaces; ++k)
            t.Add("%s X %.2f Y %.2f %s", k == 0 ? "" : ",", RoundInDisplayUnits(placed[k]->xIn, mm, 2),
                  RoundInDisplayUnits(placed[k]->yIn, mm, 2), unit);
        if (placed.size() > kWarnedPlaces) t.Add(" and %zu more", placed.size() - kWarnedPlaces);
    }
    return t.Str();
}
