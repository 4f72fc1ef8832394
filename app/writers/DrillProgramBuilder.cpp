/*
 * Turns the holes of the enabled drill layers into drill, countersink and marking-drill programs.
 * Each program collects its hits, builds one tool entry per hole size, numbers the tools, writes a
 * header from that list, then goes size by size through a tour of the holes and hands them to the
 * hole writers. The tool list and the count of written holes are shared by the whole file and
 * outlast a program, and the text goes to the G-code buffer. Tools must be built before they are
 * numbered, and numbered before a header prints them. The Build functions add the frame: drill
 * operation, cleared buffer, header and footer.
 */
#include "app/writers/DrillProgramBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/DateTimeTexts.h"
#include "app/core/GcodeBuffer.h"
#include "app/core/Tarray.h"
#include "app/core/TextRewrites.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/DrillHits.h"
#include "app/writers/DrillHoleWriters.h"
#include "app/writers/EntryPointDrill.h"
#include "app/writers/GcodeNumbers.h"
#include "app/writers/HoleTour.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolNames.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Keyed by DrillToolKey of the hole diameter, so sizes with the same key share an entry. Each
// program rebuilds it, and HoleProgramTools borrows it and puts it back.
ProgramToolList programTools;
// Set to 0 before a program's test for no holes, so an early return does not leave the previous
// program's count. A hole routed in passes counts once per pass.
int lastWritten = 0;

// Lengths in characters. The list and comment limits are tested before an entry is added, so the
// text can run past them by one entry; kTextLimit instead drops the tool comments as a whole.
constexpr size_t kLongListLimit = 128;
constexpr size_t kListLimit = 508;
constexpr size_t kCommentsLimit = 252;
constexpr size_t kTextLimit = 772;

void AppendText(const std::string& text) {
    if (!text.empty()) AppendGcodeBuffer(text.data(), static_cast<int>(text.size()));
}

bool IsRouterEntry(const DrillToolEntry& entry) {
    return entry.Tool.Type == kToolTypeRouter;
}

// strnlen bounds the read to the field, so a comment that fills it without a terminating zero is
// not read past its end. The cleaning works on the copy and leaves the tool record as it was.
std::string Sanitized(const char* text, size_t limit) {
    std::string copy(text, strnlen(text, limit));
    SanitizeGCodeComment(copy.data());
    return copy;
}

std::string ToolComment(const DrillToolEntry& entry) {
    return Sanitized(entry.Tool.Comment, sizeof entry.Tool.Comment);
}

// Called after a header, so that the first hole is not written against the position, motion or
// feed that an earlier program left in the writer memory.
void ForgetPositionMemory() {
    GCodeWriterState& state = WriterGlobals.State;
    state.LastX = state.LastY = state.LastZ = UnknownCoordinate;
    state.LastMotion = -1;
    state.LastFeed = -1.0;
}

// The hits of the enabled layers of a side (any side for -1), countersink
// data or not, in machine inches (mirrored for the bottom when `mirror`).
std::vector<DrillHole> CollectHits(const std::vector<DrillJobLayer>& layers, int side, bool countersink, bool mirror) {
    Tarray hits(sizeof(DrillHole), 1, 1000);
    for (const DrillJobLayer& job : layers) {
        // A job must be enabled and have both a layer and drill data. A negative side skips the
        // side test, which is how the marking program gets the holes of both sides.
        if (!job.enabled || !job.layer || !job.drill || (side >= 0 && job.side != side)) continue;
        if ((job.drill->CounterSink != 0) != countersink) continue;
        // Runs before the hits are read, so they are collected from the layer as this call leaves
        // it, and it runs just for jobs that passed the filters.
        if (job.place) job.place();
        CollectDrillHits(*job.layer, job.drill, mirror, hits, true);
    }
    std::vector<DrillHole> holes(static_cast<size_t>(hits.Count()));
    for (int i = 0; i < hits.Count(); ++i) hits.GetAt(i, &holes[static_cast<size_t>(i)]);
    return holes;
}

// The program tool list of the holes: an entry per hole size (the project
// drill tool list's when it has one), tools numbered by (tool diameter,
// type) from 0; entries without a tool get a drill of the hole's size.
void BuildProgramToolList(std::vector<DrillHole>& holes, const char* namePattern) {
    ResetProgramToolList();
    Tarray* project = GetToolStores().drillTools;
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    // Runs from the last hole to the first, so for a size without a project entry the last hole
    // collected sets the entry's diameter and name.
    for (size_t k = holes.size(); k-- > 0;) {
        DrillHole& hole = holes[k];
        const int64_t key = DrillToolKey(hole.Diameter);
        auto found = programTools.find(key);
        if (found == programTools.end()) {
            DrillToolEntry entry{};
            if (project && project->Get(bytes.data(), static_cast<uint64_t>(key)))
                entry = LoadDrillToolEntry(bytes.data());
            else {
                // Type and Diameter stay zero here, which later marks the entry as having no tool;
                // the ToolID of -1 counts as no own number in GroupProgramTools.
                entry.HoleDiameter = hole.Diameter;
                std::snprintf(entry.Name, sizeof entry.Name, namePattern, hole.Diameter);
                entry.Tool.ToolID = -1;
            }
            // The order of creation, from 0, taken before the entry is inserted. GroupProgramTools
            // later replaces it in the entry with the place of its tool.
            entry.ToolIndex = static_cast<int32_t>(programTools.size());
            found = programTools.emplace(key, entry).first;
        }
        // Gives all holes of one key the same diameter, so a later comparison with the entry's
        // HoleDiameter finds each of them.
        hole.Diameter = found->second.HoleDiameter;
        hole.ToolIndex = found->second.ToolIndex;
    }
}

// Drills of the hole's own size for entries without a tool; the program's
// tools, one per (tool diameter, type) in increasing order, each entry's
// ToolIndex set to its tool's place.  A tool's record is its first size's,
// with the first own number its sizes were given.
std::vector<ToolRecord> GroupProgramTools() {
    std::vector<std::pair<int64_t, int32_t>> keys;
    for (auto& [key, entry] : programTools) {
        // Either value being zero replaces both, so an entry with a type but no diameter also
        // becomes a drill of the hole's size.
        if (entry.Tool.Type == 0 || entry.Tool.Diameter == 0) {
            entry.Tool.Diameter = entry.HoleDiameter;
            entry.Tool.Type = kToolTypeDrill;
        }
        keys.emplace_back(DrillToolKey(entry.Tool.Diameter), entry.Tool.Type);
    }
    // Sorting comes first because unique drops just neighbouring duplicates and lower_bound below
    // needs sorted keys. Drills of 0.0400 and 0.0300 inch get places 1 and 0.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<ToolRecord> tools(keys.size());
    std::vector<bool> given(keys.size(), false);
    for (auto& [key, entry] : programTools) {
        const auto at = std::lower_bound(keys.begin(), keys.end(),
                                         std::make_pair(DrillToolKey(entry.Tool.Diameter), entry.Tool.Type));
        entry.ToolIndex = static_cast<int32_t>(at - keys.begin());
        const size_t place = static_cast<size_t>(entry.ToolIndex);
        // The first size of a tool supplies the whole record; later sizes can supply a number and
        // nothing else. With ToolIDs -1, 5 and 7 for three sizes of one tool, the record starts at
        // -1, takes 5, and then keeps 5 because it is no longer below 1.
        if (!given[place]) {
            tools[place] = entry.Tool;
            given[place] = true;
        } else if (tools[place].ToolID < 1) {
            tools[place].ToolID = entry.Tool.ToolID;
        }
    }
    return tools;
}

// The tool numbers: the sizes a tool drills share its one number, the set's
// while a set is written (ProgramToolNumbersOf).
void NumberProgramTools() {
    // GroupProgramTools must finish before the loop: it sets each entry's ToolIndex, which is the
    // index into the returned numbers.
    const std::vector<int32_t> numbers = ProgramToolNumbersOf(GroupProgramTools());
    for (auto& [key, entry] : programTools) entry.Tool.ToolID = numbers[static_cast<size_t>(entry.ToolIndex)];
}

// The program tool list of `holes` as the drill or the countersink program
// makes it: countersinks are V90 cones of the hole's size unless the
// project list gives a tool.
void MakeProgramTools(std::vector<DrillHole>& holes, bool countersink) {
    BuildProgramToolList(holes, countersink ? "countersink d=%.3f" : "drill d=%.3f");
    if (!countersink) return;
    for (auto& [key, entry] : programTools) {
        // Done for project entries too, so a countersink's tool diameter is the hole's size. As it
        // is then not zero, GroupProgramTools leaves the cone set below as it is.
        entry.Tool.Diameter = entry.HoleDiameter;
        if (entry.Tool.Type == 0 && entry.Tool.Z == 0) {
            // The cone angle is added to the type; the countersink texts read it back as Type &
            // 0xFF and print V90.
            entry.Tool.Type = kToolTypeV + 90;
            entry.Tool.Z = ConeDepthForDiameter(entry.HoleDiameter, 90);
        }
    }
}

// The tools the drill (or countersink) programs of `layers` call, in their
// numbering order, from the holes as they stand: nothing is placed and the
// last program's tool list stays.
std::vector<ToolRecord> HoleProgramTools(const std::vector<DrillJobLayer>& layers, bool countersink) {
    std::vector<DrillHole> holes;
    for (const DrillJobLayer& job : layers) {
        // A null list stands for a job that is disabled or incomplete, so one test below covers
        // these cases and a drill without holes.
        Tarray* list = job.enabled && job.layer && job.drill ? job.drill->Holes() : nullptr;
        if (!list || (job.drill->CounterSink != 0) != countersink) continue;
        for (int i = 0; i < list->Count(); ++i) {
            DrillHole hole{};
            if (list->GetAt(i, &hole)) holes.push_back(hole);
        }
    }
    if (holes.empty()) return {};
    // MakeProgramTools and GroupProgramTools both work on programTools, so the list is copied
    // first and put back afterwards. The early return above needs no copy because nothing has been
    // touched yet.
    const ProgramToolList kept = programTools;
    MakeProgramTools(holes, countersink);
    std::vector<ToolRecord> tools = GroupProgramTools();
    programTools = kept;
    return tools;
}

// Copies of the entries by tool diameter, hole diameter and list position,
// their rates replaced by the effective ones (cut profile for routers).
std::vector<DrillToolEntry> SortedCopies(bool effectiveRates) {
    struct Item {
        DrillToolEntry entry;
        size_t position;
    };
    std::vector<Item> items;
    // The position is the last sort criterion: std::sort does not keep the order of equal items,
    // and without it two equal entries could change places.
    for (const auto& [key, entry] : programTools) items.push_back({entry, items.size()});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.entry.Tool.Diameter != b.entry.Tool.Diameter) return a.entry.Tool.Diameter < b.entry.Tool.Diameter;
        if (a.entry.HoleDiameter != b.entry.HoleDiameter) return a.entry.HoleDiameter < b.entry.HoleDiameter;
        return a.position < b.position;
    });
    std::vector<DrillToolEntry> copies;
    for (Item& item : items) {
        ToolRecord& tool = item.entry.Tool;
        // The rates go into the copies, so programTools keeps the tools' own values. An own speed
        // or plunge rate above zero wins over the profile's; routers take theirs from the cut
        // operation, other tools from the drill operation.
        if (effectiveRates) {
            const int operation = IsRouterEntry(item.entry) ? kOperationCut : kOperationDrill;
            tool.speed = tool.speed > 0 ? tool.speed : GetSpindleRpmCapped(operation);
            tool.FeedRate = FeedRateOrDefaultFor(operation, tool.FeedRate);
            tool.PlungeRate = tool.PlungeRate > 0 ? tool.PlungeRate : GetPlungeRate(operation);
        }
        copies.push_back(item.entry);
    }
    return copies;
}

// The holes of one size (equal, or equal to 0.0001 inch).
std::vector<DrillHole> HolesOfSize(const std::vector<DrillHole>& holes, double diameter) {
    std::vector<DrillHole> size;
    for (const DrillHole& hole : holes)
        if (hole.Diameter == diameter || DrillToolKey(hole.Diameter) == DrillToolKey(diameter)) size.push_back(hole);
    return size;
}

// The holes in tour order from `start`; the tour's end is left in `start`.
std::vector<DrillHole> Tour(const std::vector<DrillHole>& holes, DrillPoint& start) {
    std::vector<DrillPoint> points;
    for (const DrillHole& hole : holes) points.push_back({hole.X, hole.Y});
    std::vector<DrillHole> ordered;
    for (int index : NearestHoleTour(points, start)) ordered.push_back(holes[static_cast<size_t>(index)]);
    // With no holes the start stays as it was, so a caller that chains tours goes on from the last
    // real position.
    if (!ordered.empty()) start = {ordered.back().X, ordered.back().Y};
    return ordered;
}

// The peck switch and step, and the drill depth, of one size; put back by
// the destructor.
class SizeSettings {
public:
    // Must be constructed before the Apply calls, since it saves the profile as it finds it. The
    // whole profile is copied, but the destructor puts back just the three drill values, so other
    // changes made meanwhile remain.
    SizeSettings() : saved_(WriterGlobals.Profile) {}
    ~SizeSettings() {
        MachineProfile& profile = WriterGlobals.Profile;
        profile.PeckDrill = saved_.PeckDrill;
        profile.PeckStep[kOperationDrill] = saved_.PeckStep[kOperationDrill];
        profile.Depth[kOperationDrill] = saved_.Depth[kOperationDrill];
    }
    // A copy would write the saved values back a second time, at its own destruction.
    SizeSettings(const SizeSettings&) = delete;
    SizeSettings& operator=(const SizeSettings&) = delete;

    // A tool's own peck step of 0.0001 or more turns pecking on with it; one
    // of -0.00001 or less turns it off.
    static void ApplyPeckOverride(const ToolRecord& tool) {
        // A step between the two limits, such as 0, changes nothing, so the profile's own pecking
        // applies.
        MachineProfile& profile = WriterGlobals.Profile;
        if (IsPositiveLength(tool.PeckStep)) {
            // A peck mode that is already on, such as 2, is kept; with DepthLimiter the mode is
            // set to 1 whatever it was.
            if (profile.PeckDrill == 0 || WriterGlobals.Programs.DepthLimiter) profile.PeckDrill = 1;
            profile.PeckStep[kOperationDrill] = tool.PeckStep;
        } else if (IsNoneValue(tool.PeckStep)) {
            profile.PeckDrill = 0;
        }
    }
    // Takes the tool by value, so GetToolDepth works on a copy. With DepthLimiter the profile's
    // drill depth stands and the tool's own is ignored.
    static void ApplyToolDepth(ToolRecord tool) {
        if (!WriterGlobals.Programs.DepthLimiter)
            WriterGlobals.Profile.Depth[kOperationDrill] = GetToolDepth(tool, kOperationDrill);
    }

private:
    MachineProfile saved_;
};

// For 0.04 inch and the separator "/ this gives 0.0400"/1.016mm.
void AppendDiameterPair(std::string& text, double inches, const char* separator) {
    AppendFixed(text, inches, 4);
    text += separator;
    AppendFixed(text, inches * 25.4, 3);
    text += "mm";
}

// "( *** <label> <hole> T<n> <tool>"/<tool mm>mm", the hole with
// `holeMark` after it.
std::string SizeCommentHead(const char* label, const DrillToolEntry& copy, int holeDecimals, const char* holeMark) {
    std::string text = "( *** ";
    text += label;
    AppendFixed(text, copy.HoleDiameter, holeDecimals);
    text += holeMark;
    text += " T";
    AppendInteger(text, copy.Tool.ToolID);
    text += ' ';
    AppendDiameterPair(text, copy.Tool.Diameter, "\"/");
    return text;
}

// "( *** Hole 0.0400" T3 0.0400"/1.016mm DRILL S60000 PR40.0 *** )"
std::string SizeComment(const DrillToolEntry& copy) {
    std::string text = SizeCommentHead("Hole ", copy, 4, "\"");
    const bool router = IsRouterEntry(copy);
    text += router ? " ROUTER S" : " DRILL S";
    AppendFixed(text, DrillSpindleRpmOrDefault(copy.Tool.speed), 0);
    text += " PR";
    AppendFixed(text, PlungeRateOrDefault(copy.Tool.PlungeRate), 1);
    if (router) {
        text += " FR";
        AppendFixed(text, FeedRateOrDefault(copy.Tool.FeedRate), 1);
    }
    text += " *** )\r\n";
    return text;
}

// The routed holes of a size in depth passes, alternating direction.
int RoutePasses(const std::vector<DrillHole>& routes, DrillToolEntry copy, const std::string& base) {
    GCodeWriterState& state = WriterGlobals.State;
    const double depth = GetToolDepth(copy.Tool, kOperationDrill);
    const int passes = RoutePassCount(depth, GetDrillPeckStep());
    // The depth is divided evenly, so a pass need not equal the peck step: a depth of 0.063 in 3
    // passes gives targets of 0.021, 0.042 and 0.063.
    const double passDepth = depth / passes;
    int written = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        double target = pass * passDepth;
        const bool last = target >= depth || pass == passes;
        // Sets the exact depth, so rounding in the multiplication cannot leave the last pass
        // slightly short or deep.
        if (last) target = depth;
        const std::string text = base + FormatToolDepthTagClamped(copy.Tool, kOperationDrill, target);
        if (WriterGlobals.Programs.DepthLimiter) state.LastMotion = -1;
        // As the direction turns at each pass, a pass starts at the hole where the previous one
        // ended. Forgetting X and Y keeps that hole from being taken as already reached.
        state.LastX = state.LastY = UnknownCoordinate;
        // With DepthLimiter the cutting depth comes from the operation and is the same in each
        // pass; the target then shows just in the comment text.
        const double cut = WriterGlobals.Programs.DepthLimiter ? GetOperationDepth(-1) : target;
        for (size_t k = 0; k < routes.size(); ++k) {
            // Odd passes run forward and even passes backward: three holes go 0, 1, 2 and then 2,
            // 1, 0, which avoids a travel back to the first hole.
            const DrillHole& hole = routes[pass % 2 == 1 ? k : routes.size() - 1 - k];
            // Counts holes per pass, so 4 holes in 3 passes add 12 when none is left out.
            if (WriteRouterHole(hole, copy, text.c_str(), cut)) ++written;
        }
        if (last) break;
    }
    return written;
}

// Runs a body under the drill profile inside the program frame.
bool Framed(bool (*body)(const std::vector<DrillJobLayer>&, int), const std::vector<DrillJobLayer>& layers, int side) {
    // Header, body and footer all run with the drill operation current; the previous one returns
    // after the footer. Header and footer are written even when the body writes no hole, so the
    // result, not the buffer, tells whether there is a program.
    int32_t& operation = WriterGlobals.Profile.CurrentOperation;
    const int32_t previous = operation;
    operation = kOperationDrill;
    WriterGlobals.PassDepthNote.clear();
    ClearGcodeBuffer();
    WriteGCodeHeader();
    const bool written = body(layers, side);
    WriteGCodeFooter();
    operation = previous;
    return written;
}

}  // namespace

// The caller's text must begin with its own space, as in " from drill files", since none is put
// after the date.
std::string ProgramCreatedLine(const char* from) {
    char time[kTimeTextSize];
    char date[kDateTextDmySize];
    std::string text = "( Created ";
    text += TimeText(time);
    text += ' ';
    text += DateTextDMY(date);
    text += from;
    text += " )\r\n";
    return text;
}

int HolesWrittenByLastProgram() {
    return lastWritten;
}

// Refers to the live list: the next program or reset changes what the caller sees.
const ProgramToolList& GetProgramToolList() {
    return programTools;
}

void ResetProgramToolList() {
    programTools.clear();
}

// Describes the current size's tool for the hole comments: the hole sizes it drills, its depth tag
// and the distinct tool comments. The current entry matches itself, so the list has at least one
// size. With routeBase the bare size list is handed out as well.
std::string HoleListText(const std::vector<DrillToolEntry>& copies, size_t current, std::string* routeBase) {
    const DrillToolEntry& me = copies[current];
    std::vector<const DrillToolEntry*> matching;
    // Walks from the end, so copies in increasing order are listed with the largest hole first.
    for (size_t k = copies.size(); k-- > 0;)
        if (DrillToolKey(copies[k].Tool.Diameter) == DrillToolKey(me.Tool.Diameter) &&
            copies[k].Tool.Type == me.Tool.Type)
            matching.push_back(&copies[k]);
    std::string comments;
    // The long form also gathers the tool comments, while the short form leaves them alone. A
    // second call in short form therefore does not disturb what the first one collected.
    auto build = [&](bool longForm) {
        std::string list = " Holes: ";
        for (const DrillToolEntry* entry : matching) {
            if (list.size() >= kListLimit) break;
            if (longForm) {
                AppendFixed(list, entry->HoleDiameter, 3);
                list += "\"/";
                AppendFixed(list, entry->HoleDiameter * 25.4, 3);
                list += "mm, ";
                const std::string comment = ToolComment(*entry);
                // A comment already contained in the gathered text, in either case of letters, is
                // left out, so sizes that share a tool comment show it once.
                if (!comment.empty() && comments.size() < kCommentsLimit &&
                    FindNoCase(comments, comment) == std::string::npos)
                    comments += comment + ' ';
            } else if (WriterGlobals.Programs.DisplayMillimetres) {
                AppendFixed(list, entry->HoleDiameter * 25.4, 3);
                list += "mm,";
            } else {
                AppendFixed(list, entry->HoleDiameter, 3);
                list += "\",";
            }
        }
        return list;
    };
    std::string list = build(true);
    // An entry like 0.040"/1.016mm with its comma and space takes 16 characters after the 8 of the
    // heading. Seven such sizes give 120 and stay long; eight give 136 and are rebuilt in one
    // unit.
    if (list.size() >= kLongListLimit) list = build(false);
    if (list.size() > kLongListLimit) {
        // Keeps the start and the end of a list that is still too long, cutting after commas so
        // that no number is split. Eighteen sizes like 0.040", make 134 characters: tail is 102,
        // the commas found are at 35 and 105, and the first four and last four sizes remain around
        // the dots.
        const size_t tail = list.size() - 32;
        size_t i = list.find(',', 32);
        if (i == std::string::npos || i >= tail) i = tail;
        size_t j = list.find(',', tail);
        const std::string after = j == std::string::npos ? "" : list.substr(j + 1);
        list = list.substr(0, i + 1) + " ... " + after;
    }
    // The replacement has the same five characters, so the text keeps its length.
    if (matching.size() == 1) list.replace(list.find("Holes"), 5, "Hole ");
    // Removes the comma and space that end the long form.
    if (list.size() >= 2 && list[list.size() - 2] == ',') list.resize(list.size() - 2);
    // Taken before the depth tag is added, because RoutePasses appends a tag of its own for each
    // pass depth.
    if (routeBase) *routeBase = list;
    DrillToolEntry tagged = me;
    std::string text = list + FormatToolDepthTag(tagged.Tool, kOperationDrill);
    if (text.size() + comments.size() < kTextLimit) text += comments;
    // The text goes inside a G-code comment, which a closing parenthesis would end early.
    ParenthesesToSpaces(text.data());
    return text;
}

// Needs programTools built and numbered, since it prints the ToolIDs. It ends by clearing the
// position memory for the first hole.
void WriteDrillProgramHeader() {
    std::string text = ProgramCreatedLine(" from drill files");
    int line = 0;
    for (const auto& [key, entry] : programTools) {
        DrillToolEntry copy = entry;
        const bool router = IsRouterEntry(copy);
        // Routers and drills show their own diameter; other tool types show the hole's instead.
        const bool own = router || copy.Tool.Type == kToolTypeDrill;
        text += "( Hole ";
        AppendInteger(text, ++line);
        text += ' ';
        AppendFixed(text, copy.HoleDiameter, 4);
        text += "\", Tool ";
        AppendInteger(text, copy.Tool.ToolID);
        text += ": ";
        AppendFixed(text, own ? copy.Tool.Diameter : copy.HoleDiameter, 4);
        text += router ? " ROUTER " : " DRILL ";
        text += FormatToolDepthTag(copy.Tool, router ? kOperationCut : kOperationDrill);
        text += ToolComment(copy);
        text += " )\r\n";
    }
    AppendText(text);
    ForgetPositionMemory();
}

bool WriteDrillProgram(const std::vector<DrillJobLayer>& layers, int side) {
    // Mirroring follows the DefDrillLayer setting and not the side asked for, unlike in the
    // countersink program.
    const bool mirror = WriterGlobals.Programs.DefDrillLayer == 1;
    std::vector<DrillHole> holes = CollectHits(layers, side, false, mirror);
    lastWritten = 0;
    if (holes.empty()) return false;
    MakeProgramTools(holes, false);
    NumberProgramTools();
    WriteDrillProgramHeader();
    std::vector<DrillToolEntry> copies = SortedCopies(true);
    if (WriterGlobals.Programs.DrillToolsDescending) std::reverse(copies.begin(), copies.end());

    int written = 0;
    for (size_t c = 0; c < copies.size(); ++c) {
        const DrillToolEntry& copy = copies[c];
        WriterGlobals.State.LastX = WriterGlobals.State.LastY = UnknownCoordinate;
        // Lives for one size: its destructor at the end of the iteration undoes the two Apply
        // calls, so one tool's peck step and depth do not reach the next size.
        SizeSettings restore;
        SizeSettings::ApplyPeckOverride(copy.Tool);
        SizeSettings::ApplyToolDepth(copy.Tool);
        std::string routeBase;
        const std::string text = HoleListText(copies, c, &routeBase);
        AppendText(SizeComment(copy));

        // Each size starts its tour at the origin, not where the previous size ended.
        DrillPoint from{0, 0};
        const std::vector<DrillHole> ordered = Tour(HolesOfSize(holes, copy.HoleDiameter), from);
        // Read after the tool's peck override, so the choice can differ from size to size.
        const bool peck = IsDrillPeckEnabled() != 0;
        std::vector<DrillHole> routes;
        for (const DrillHole& hole : ordered) {
            if (!peck) {
                if (WriteHole(hole, copy, text.c_str())) ++written;
            } else if (IsRouterEntry(copy)) {
                // Routed holes are collected and cut together after the loop, because each depth
                // pass goes over all of them before the next one goes deeper.
                routes.push_back(hole);
            } else if (WritePeckHole(hole, copy, text.c_str())) {
                ++written;
            }
        }
        if (!routes.empty()) written += RoutePasses(routes, copy, routeBase);
    }
    lastWritten = written;
    // False also when the hole writers left out all holes; the header and size comments are in the
    // buffer by then.
    return written > 0;
}

void WriteCountersinkProgramHeader() {
    std::string text = ProgramCreatedLine(" from drill/countersink files");
    for (const auto& [key, entry] : programTools) {
        DrillToolEntry copy = entry;
        text += "( Tool ";
        // This first number is the tool's place counted from FirstToolNumber; the T number after
        // it is the one given by NumberProgramTools.
        AppendInteger(text, copy.ToolIndex + FirstToolNumber());
        text += " T";
        AppendInteger(text, copy.Tool.ToolID);
        text += ' ';
        AppendDiameterPair(text, copy.HoleDiameter, "\"/");
        text += " V";
        AppendInteger(text, copy.Tool.Type & 0xFF);
        // The single byte B0 is the degree sign in Latin-1, not UTF-8.
        text += "\xB0 ";
        text += FormatToolDepthTag(copy.Tool, kOperationDrill);
        text += ToolComment(copy);
        text += " )\r\n";
    }
    AppendText(text);
    ForgetPositionMemory();
}

bool WriteCountersinkProgram(const std::vector<DrillJobLayer>& layers, int side) {
    // Here the requested side decides the mirroring: side 1 is mirrored, whatever DefDrillLayer
    // says.
    std::vector<DrillHole> holes = CollectHits(layers, side, true, side == 1);
    lastWritten = 0;
    if (holes.empty()) return false;
    MakeProgramTools(holes, true);
    NumberProgramTools();
    WriteCountersinkProgramHeader();
    std::vector<DrillToolEntry> copies = SortedCopies(true);
    if (WriterGlobals.Programs.DrillToolsDescending) std::reverse(copies.begin(), copies.end());

    int written = 0;
    for (const DrillToolEntry& copy : copies) {
        // Makes the first hole of each size independent of where the previous size ended. Unlike
        // the drill program, this loop does not put the tool's own peck step or depth into the
        // profile.
        WriterGlobals.State.LastX = WriterGlobals.State.LastY = UnknownCoordinate;
        std::string text = " countersing: ";
        std::string comments;
        for (size_t k = copies.size(); k-- > 0;) {
            if (DrillToolKey(copies[k].Tool.Diameter) != DrillToolKey(copy.Tool.Diameter) ||
                copies[k].Tool.Type != copy.Tool.Type)
                continue;
            AppendFixed(text, copies[k].HoleDiameter, 3);
            text += ", ";
            const std::string comment = ToolComment(copies[k]);
            if (!comment.empty() && comments.size() < kCommentsLimit &&
                FindNoCase(comments, comment) == std::string::npos)
                comments += comment + ' ';
        }
        text += comments;
        ParenthesesToSpaces(text.data());

        DrillToolEntry tagged = copy;
        std::string line = SizeCommentHead("Countersing ", copy, 3, "");
        line += " V";
        AppendInteger(line, copy.Tool.Type & 0xFF);
        line += "\xB0 S";
        AppendFixed(line, DrillSpindleRpmOrDefault(copy.Tool.speed), 0);
        line += " PR";
        AppendFixed(line, PlungeRateOrDefault(copy.Tool.PlungeRate), 1);
        line += FormatToolDepthTag(tagged.Tool, kOperationDrill);
        line += "*** )\r\n";
        AppendText(line);

        DrillPoint from{0, 0};
        for (const DrillHole& hole : Tour(HolesOfSize(holes, copy.HoleDiameter), from))
            if (WriteCountersinkHole(hole, copy, text.c_str())) ++written;
    }
    lastWritten = written;
    return written > 0;
}

void WriteMarkingDrillHeader() {
    std::string text = ProgramCreatedLine(" from drill files MARKING DRILL");
    int position = 0;
    for (const auto& [key, entry] : programTools) {
        // Counted before routers are skipped, so a hole size keeps the number it has in the drill
        // program's header and the numbers here may have gaps.
        ++position;
        if (IsRouterEntry(entry)) continue;
        DrillToolEntry copy = entry;
        text += "( Hole ";
        AppendInteger(text, position);
        text += ' ';
        AppendFixed(text, copy.HoleDiameter, 4);
        text += "\", Tool ";
        AppendInteger(text, copy.Tool.ToolID);
        text += ": ";
        AppendFixed(text, copy.Tool.Type == kToolTypeDrill ? copy.Tool.Diameter : copy.HoleDiameter, 4);
        text += " DRILL ";
        text += FormatToolDepthTag(copy.Tool, kOperationDrill);
        text += ToolComment(copy);
        text += " )\r\n";
    }
    AppendText(text);
    ForgetPositionMemory();
}

bool WriteMarkingDrillProgram(const std::vector<DrillJobLayer>& layers, int) {
    // Both sides' holes go into the one program; the drill side decides
    // only the mirroring.
    const bool mirror = WriterGlobals.Programs.DefDrillLayer == 1;
    // The -1 takes both sides; the side given to the function is not used.
    std::vector<DrillHole> holes = CollectHits(layers, -1, false, mirror);
    lastWritten = 0;
    if (holes.empty()) return false;
    MakeProgramTools(holes, false);
    NumberProgramTools();
    WriteMarkingDrillHeader();
    // Rates are left as stored, since these copies serve to group the holes and fill the size
    // comments; the drilling itself uses the marking tool.
    std::vector<DrillToolEntry> copies = SortedCopies(false);
    if (WriterGlobals.Programs.DrillToolsDescending) std::reverse(copies.begin(), copies.end());

    const ToolRecord& markingTool = GetToolStores().job.tools.markingDrillTool;
    DrillToolEntry marking{};
    marking.HoleDiameter = markingTool.Diameter;
    marking.ToolIndex = 0;
    marking.TypeCopy = markingTool.Type;
    // The hole writer gets this one entry for each size, so every hole is drilled as if its size
    // were the marking tool's diameter.
    marking.Tool = markingTool;
    marking.Tool.ToolID = ToolNumberInSet(markingTool, 0);

    // The tour runs on from where the previous size ended.
    DrillPoint from{0, 0};
    int written = 0;
    for (const DrillToolEntry& copy : copies) {
        if (IsRouterEntry(copy)) continue;
        SizeSettings restore;
        // Peck step and depth come from the marking tool, not from the size's own tool, and are
        // applied anew for each size because the destructor takes them back.
        SizeSettings::ApplyPeckOverride(marking.Tool);
        WriterGlobals.State.LastX = WriterGlobals.State.LastY = UnknownCoordinate;
        SizeSettings::ApplyToolDepth(marking.Tool);
        ToolRecord tagged = marking.Tool;
        std::string text = FormatToolDepthTag(tagged, kOperationRoute);
        ParenthesesToSpaces(text.data());

        std::string line = SizeCommentHead("Hole ", copy, 4, "\"");
        line += " MARKING DRILL S";
        AppendFixed(line, DrillSpindleRpmOrDefault(copy.Tool.speed), 0);
        line += " PR";
        AppendFixed(line, PlungeRateOrDefault(copy.Tool.PlungeRate), 1);
        line += " *** )\r\n";
        AppendText(line);

        std::vector<DrillHole> size;
        // Slots are removed before the tour is planned, so the route does not lead through
        // positions that are not drilled, nor end at one.
        for (const DrillHole& hole : HolesOfSize(holes, copy.HoleDiameter))
            if (!hole.Slot) size.push_back(hole);
        for (const DrillHole& hole : Tour(size, from))
            if (WriteMarkingDrillHole(hole, marking, text.c_str())) ++written;
    }
    lastWritten = written;
    return written > 0;
}

// Like the two builders below, it replaces whatever the G-code buffer held, because Framed clears
// it first.
bool BuildMarkingDrillProgram(const std::vector<DrillJobLayer>& layers, int side) {
    return Framed(WriteMarkingDrillProgram, layers, side);
}

bool BuildDrillProgram(const std::vector<DrillJobLayer>& layers, int side) {
    return Framed(WriteDrillProgram, layers, side);
}

bool BuildCountersinkProgram(const std::vector<DrillJobLayer>& layers, int side) {
    return Framed(WriteCountersinkProgram, layers, side);
}

int DrillJobBuilders::DefDrillLayer() const {
    return WriterGlobals.Programs.DefDrillLayer;
}

std::vector<ToolRecord> DrillJobBuilders::SetTools() {
    // Fetched once, so the drill and countersink tools come from the same list of layers.
    const std::vector<DrillJobLayer> layers = layers_();
    std::vector<ToolRecord> tools = HoleProgramTools(layers, false);
    const JobToolSettings& job = GetToolStores().job;
    // The marking tool is added when there is at least one drill tool, between the drill tools and
    // the countersinks. The order of this list is that of the programs, so keep it when adding a
    // tool.
    if (MarkingDrillEnabled() && !tools.empty()) tools.push_back(job.tools.markingDrillTool);
    const std::vector<ToolRecord> countersinks = HoleProgramTools(layers, true);
    tools.insert(tools.end(), countersinks.begin(), countersinks.end());
    if (job.cut.drillEnabled) tools.push_back(job.tools.drillEpTool);
    return tools;
}

bool DrillJobBuilders::BuildDrillProgram(int side) {
    // The leading colons are needed: the bare name would find this member, which takes no layer
    // list.
    return ::BuildDrillProgram(layers_(), side);
}

bool DrillJobBuilders::MarkingDrillEnabled() const {
    return WriterGlobals.Programs.MarkingDrill;
}

bool DrillJobBuilders::BuildMarkingDrillProgram(int side) {
    return ::BuildMarkingDrillProgram(layers_(), side);
}

bool DrillJobBuilders::BuildCountersinkProgram(int side) {
    return ::BuildCountersinkProgram(layers_(), side);
}

// The drill switch is read from the job here and again in WriteEntryPointProgram, each time as it
// stands at the call.
void DrillJobBuilders::BeginEntryPointCollection(int side) {
    ::BeginEntryPointCollection(side, GetToolStores().job.cut.drillEnabled != 0);
}

bool DrillJobBuilders::WriteEntryPointProgram(int) {
    return ::WriteEntryPointProgram(GetToolStores().job.cut.drillEnabled != 0);
}

void DrillJobBuilders::EndEntryPointCollection(int side) {
    ::EndEntryPointCollection(side);
}
