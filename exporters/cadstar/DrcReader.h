#pragma once
// CADSTAR's design-rules file (a tree of parenthesised records) and the
// smallest copper spacing it sets.  Spacings are whole hundredths of a micron
// (10 nm; 1 mm = 100,000).  The reader refuses, with a fixed sentence in a
// std::runtime_error, every file that it does not fully understand or that
// belongs to another PCB.  Size, nesting and record count are bounded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cadstar {

constexpr std::size_t kMaxDrcBytes = 8'000'000;
constexpr int kMaxDrcDepth = 64;
constexpr std::uint32_t kMaxDrcRecords = 100'000;
constexpr std::int64_t kMaxDrcSpacing = 1'000'000'000;

// One record: its keyword, its plain values, its nested records, and for
// each nested record the number of values read before it began.
struct DrcNode {
    std::string Name;
    std::vector<std::string> Atoms;
    std::vector<DrcNode> Children;
    std::vector<std::uint32_t> ChildPositions;
};

// The reading state: the text, the position, the records begun so far.
struct DrcReader {
    std::string_view text;
    std::size_t position = 0;
    std::uint32_t records = 0;
};

DrcNode ReadDrcTree(std::string_view text);

// The one child named `name` ("Missing <name>", "Duplicate <name>").
const DrcNode& FindDrcRecord(const DrcNode& node, std::string_view name);

// Every child's name must be one of the blank-separated `names`.
void RequireDrcKinds(const DrcNode& node, std::string_view names);

// A spacing value: 1 to 1,000,000,000, decimal digits only.
std::int64_t ParseDrcSpacing(std::string_view atom);

// The comparison form of a path: absolute, lexically normal, '/' turned into
// '\', ASCII letters lowered.
std::string DrcIdentityPath(std::string_view path);

// The minimum copper spacing of the rules, which must name expectedPcbPath.
std::int64_t ParseCadstarDrc(std::string_view text, std::string_view expectedPcbPath);

}  // namespace cadstar
