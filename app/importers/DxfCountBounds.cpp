#include "app/importers/DxfCountBounds.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "app/core/DebugLog.h"
#include "app/importers/DxfDrawing.h"

namespace {

// A line as dxflib keeps it: up to a NUL (it copies C strings), without its
// line end and the blanks and tabs around it.
std::string_view Field(std::string_view line) {
    const size_t nul = line.find('\0');
    if (nul != std::string_view::npos) line = line.substr(0, nul);
    auto blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    return line;
}

// The integer dxflib reads from a line: strtol's value taken to an int.
int DxflibInteger(std::string_view line) {
    char buffer[kDxfLineLimit + 1];
    const std::string_view field = Field(line);
    const size_t n = std::min(field.size(), kDxfLineLimit);
    field.copy(buffer, n);
    buffer[n] = '\0';
    return static_cast<int>(std::strtol(buffer, nullptr, 10));
}

// A count an entity announces and the group code of the items it counts.
struct HeldCount {
    const char* entity;
    int countCode;
    int itemCode;
    const char* items;
};
constexpr HeldCount kHeldCounts[] = {{"SPLINE", 72, 40, "knots"},
                                     {"SPLINE", 73, 10, "control points"},
                                     {"SPLINE", 74, 11, "fit points"},
                                     {"LWPOLYLINE", 90, 10, "vertices"},
                                     {"LEADER", 76, 10, "vertices"}};

// Why an entity (its lines, group code and value alternating, the first
// being line `firstLine` of the file) announces more items than it holds,
// at any of the places it gives a count; empty when every count fits.
std::string CountBeyondHeld(const std::vector<std::string_view>& lines, size_t firstLine) {
    if (lines.size() < 2) return {};
    const std::string_view entity = Field(lines[1]);
    for (const HeldCount& rule : kHeldCounts) {
        if (entity != rule.entity) continue;
        long long announced = 0, held = 0;
        size_t countLine = 0;
        for (size_t i = 2; i + 1 < lines.size(); i += 2) {
            const int code = DxflibInteger(lines[i]);
            if (code == rule.countCode) {
                const int count = DxflibInteger(lines[i + 1]);
                if (countLine == 0 || count > announced) {
                    announced = count;
                    countLine = firstLine + i + 1;
                }
            } else if (code == rule.itemCode) {
                ++held;
            }
        }
        if (announced > held)
            return std::string(entity) + " at line " + std::to_string(countLine) + " announces " +
                   std::to_string(announced) + " " + rule.items + " but holds " + std::to_string(held);
    }
    return {};
}

// Appends an entity's lines, the spline degree and the hatch counts bounded.
void AppendBounded(std::string& out, const std::vector<std::string_view>& lines) {
    const std::string_view entity = lines.size() > 1 ? Field(lines[1]) : std::string_view();
    for (size_t i = 0; i < lines.size(); ++i) {
        long long limit = -1;
        if (i % 2 == 1 && i > 1) {
            const int code = DxflibInteger(lines[i - 1]);
            if (entity == "SPLINE" && code == 71) limit = kDxfMaxSplineDegree;
            if (entity == "HATCH" && (code == 91 || code == 93)) limit = kDxfMaxSplinePoints;
        }
        if (limit >= 0 && DxflibInteger(lines[i]) > limit) {
            out += std::to_string(limit);
            if (lines[i].back() == '\n') out += '\n';
        } else {
            out += lines[i];
        }
    }
}

// A line of at most kDxfLineLimit characters before its line end.
std::string_view Cut(std::string_view line, std::string& kept) {
    size_t body = line.size();
    if (body > 0 && line[body - 1] == '\n') --body;
    if (body > 0 && line[body - 1] == '\r') --body;
    if (body <= kDxfLineLimit) return line;
    kept.assign(line.substr(0, kDxfLineLimit));
    kept += line.substr(body);
    return kept;
}

}  // namespace

std::string BoundDxfCounts(const std::string& text, std::vector<std::string>* refused) {
    std::string out;
    out.reserve(text.size());
    // The lines of the entity being read (each with its line end), the
    // first of them line `firstLine` of the file; an entity begins at a
    // group code 0, which is what dxflib reads from any line without a
    // number.  Lines cut short live in `cutLines` until the entity is out.
    std::vector<std::string_view> entity;
    std::deque<std::string> cutLines;
    size_t firstLine = 1, longLines = 0, firstLong = 0;
    auto complete = [&] {
        const std::string reason = CountBeyondHeld(entity, firstLine);
        if (reason.empty()) {
            AppendBounded(out, entity);
        } else {
            DebugPrintf("OpenDXF: %s: left out\r\n", reason.c_str());
            if (refused) refused->push_back(reason);
        }
        firstLine += entity.size();
        entity.clear();
        cutLines.clear();
    };
    const std::string_view all(text);
    for (size_t at = 0, n = 0; at < all.size(); ++n) {
        size_t end = all.find('\n', at);
        end = end == std::string_view::npos ? all.size() : end + 1;
        std::string_view line = all.substr(at, end - at);
        at = end;
        if (n % 2 == 0 && DxflibInteger(line) == 0 && !entity.empty()) complete();
        std::string kept;
        const std::string_view cut = Cut(line, kept);
        if (cut.size() != line.size()) {
            if (longLines++ == 0) firstLong = n + 1;
            cutLines.push_back(std::move(kept));
            line = cutLines.back();
        }
        entity.push_back(line);
    }
    complete();
    if (longLines > 0) {
        const std::string note = std::to_string(longLines) + " line(s) longer than " + std::to_string(kDxfLineLimit) +
                                 " characters cut short, the first at line " + std::to_string(firstLong);
        DebugPrintf("OpenDXF: %s\r\n", note.c_str());
        if (refused) refused->push_back(note);
    }
    return out;
}
