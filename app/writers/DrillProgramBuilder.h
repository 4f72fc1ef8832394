#pragma once
// The drill and countersink programs of one board side: the holes of the
// job's drill layers grouped by size, a tool per size (the project drill
// tool list's, or a drill of the hole's own size), tools numbered from "T0"
// by increasing diameter, sizes visited smallest (or largest) first, each
// along a nearest-hole tour from the origin.  Routed holes of a peck
// program are cut afterwards in depth passes.  Window-free: the main window
// hands in its drill layers (views already updated).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/writers/DrillData.h"
#include "app/writers/ProgramAssembly.h"

class CNCVector;

// A drill layer of the job.  Copies of an item (a panel's cells) share one
// layer, each at its own place: `place` puts the layer where this item
// lies just before its holes are read.  Null: the layer is placed already.
struct DrillJobLayer {
    CNCVector* layer = nullptr;
    TDrill* drill = nullptr;
    int side = 0;  // 0 top, 1 bottom
    bool enabled = true;
    std::function<void()> place = {};
};

// The tool entries of the last hole program built, by hole-size key.
using ProgramToolList = std::map<int64_t, DrillToolEntry>;
const ProgramToolList& GetProgramToolList();
void ResetProgramToolList();

// The program bodies; true when a hole was written.
bool WriteDrillProgram(const std::vector<DrillJobLayer>& layers, int side);
bool WriteCountersinkProgram(const std::vector<DrillJobLayer>& layers, int side);
// The holes the last program body wrote (a slot counts once).
int HolesWrittenByLastProgram();
// The comment blocks at the head of the bodies.
void WriteDrillProgramHeader();
void WriteCountersinkProgramHeader();

// The marking-drill program: every hole of both sides that is neither a
// slot nor routed, spotted with the job's one marking tool, sizes in the
// drill program's order, the tour running on from size to size.
bool WriteMarkingDrillProgram(const std::vector<DrillJobLayer>& layers, int side);
void WriteMarkingDrillHeader();
bool BuildMarkingDrillProgram(const std::vector<DrillJobLayer>& layers, int side);

// Header, body and footer into an empty GcodeBuffer under the drill
// profile; the body's result.
bool BuildDrillProgram(const std::vector<DrillJobLayer>& layers, int side);
bool BuildCountersinkProgram(const std::vector<DrillJobLayer>& layers, int side);

// The comment text of a hole size (" Holes: 0.040"/1.016mm, ..." with the
// depth tag and the tool comments): `copies` are the program's entries in
// visiting order, `current` the size written.  `routeBase` receives the
// list without the tag (the route passes' text).
std::string HoleListText(const std::vector<DrillToolEntry>& copies, size_t current, std::string* routeBase);

// "( Created <time> <date><from> )" and a line break: the first comment of
// the hole programs' bodies.
std::string ProgramCreatedLine(const char* from);

// The hole processes of BuildAllPrograms for a job whose drill layers
// `layers` gives (asked anew for each program): the drill program of the
// "DefDrillLayer" side, its marking-drill program and the countersink
// programs.  The main window
// derives from it for the other processes.
class DrillJobBuilders : public ProgramBuilders {
public:
    explicit DrillJobBuilders(std::function<std::vector<DrillJobLayer>()> layers) : layers_(std::move(layers)) {}

    int DefDrillLayer() const override;
    bool MarkingDrillEnabled() const override;  // "SDE"
    // The tools of the hole programs: the drill tools by increasing
    // diameter, the marking drill, the countersinks, the entry-point drill.
    std::vector<ToolRecord> SetTools() override;
    bool BuildDrillProgram(int side) override;
    bool BuildMarkingDrillProgram(int side) override;
    bool BuildCountersinkProgram(int side) override;
    // The entry-point drill program of the cut programs' plunge points,
    // while "DrillEnabled" is on.
    void BeginEntryPointCollection(int side) override;
    bool WriteEntryPointProgram(int side) override;
    void EndEntryPointCollection(int side) override;

private:
    std::function<std::vector<DrillJobLayer>()> layers_;
};
