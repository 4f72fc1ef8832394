#pragma once
// The writers of one hole of the hole programs: the drill program (canned
// cycles, routed circles, plain plunges, slots routed or drilled as rows),
// the peck-drilling program, the countersink program, the routed-hole
// depth passes, and the marking-drill and cut-drill helper programs.  The
// caller has written the program's opening lines and ordered the holes;
// each call appends its lines to GcodeBuffer under the writer memory of
// WriterGlobals.  Hits are in machine inches (CollectDrillHits); a slot's
// end point counts only with its slot flag.  `name` is the tool's text for
// comments, null for the assigned tool's own comment.
//
// The writers read no layer field, so they are free functions.

#include "app/writers/DrillData.h"
#include "app/writers/HoleWriterSupport.h"

// ---- drill program ----
// One hole: false when the work area or the machining window leaves it
// out; a slot is routed by WriteSlot when its tool is a router, else its
// start is drilled and, by IsSlotDrilledAsRow, a row of holes after it.
bool WriteHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name);
// The tool block and the drilling of one position: a canned cycle (G81, or
// G82 with a dwell of 0.0001 s or more), a routed circle for a router
// narrower than the hole, or a plain plunge.
void WriteHoleCycle(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double dwell, DrillPoint at);

// ---- peck-drilling program ----
bool WritePeckHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name);
// Depth passes (plain, routed or G81 cycles), or one G83 cycle in drill
// peck mode 2 for a drill bit.
void WritePeckHoleCycle(const DrillHole& hit, const DrillToolEntry& tool, const char* name, DrillPoint at);

// ---- countersink program ----
// Every hit is one hole at its start point.
bool WriteCountersinkHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name);

// ---- slots and routed holes (router bits only) ----
// A slot milled at the operation depth: its outline round the segment at
// (hole - tool) / 2, or one straight cut when the tool is as wide; false,
// nothing written, for a hole that is no slot or a tool that is no router.
bool WriteSlot(const DrillHole& hit, const DrillToolEntry& tool, const char* name);
// The same in depth passes (always counter-clockwise).
bool WritePeckSlot(const DrillHole& hit, const DrillToolEntry& tool, const char* name);
// One hit of the routed-hole passes at `depth` (inches, positive): false
// outside the work area or the machining window.
bool WriteRouterHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double depth);
void WriteRoutedHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double depth, DrillPoint at);
bool WriteRoutedSlot(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double depth);

// ---- marking-drill and cut-drill helper programs ----
// A shallow spot drill with the marking tool: false for a slot or a hole
// outside the work area or the machining window; with drill pecking on the
// peck writer drills it.
bool WriteMarkingDrillHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name);
// A hole of the cut program's drill helper; always true.
bool WriteDrillEpHole(const DrillHole& hit, const DrillToolEntry& tool, const char* name);
// The cycles behind them; the dwell is accepted and not used.
void WriteMarkingDrillCycle(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double dwell,
                            DrillPoint at);
void WriteCutDrillCycle(const DrillHole& hit, const DrillToolEntry& tool, const char* name, double dwell,
                        DrillPoint at);
