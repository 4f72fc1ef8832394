#pragma once
// The drill file of a drill layer written back after its holes were edited:
// decimal inches ("M72"), one tool per hole size numbered T01, T02, ... by
// (tool diameter, hole diameter, first meeting), every hole of a size
// under its tool in hole-list order, slots with "G85", "M30" last.
//
// What always holds after a rewrite: the file reads back to the layer's
// holes.  Coordinates are written in the file's own frame (the reader's
// mirror flags undone), so a re-read under the same flags places them as
// before; the reader's tool list takes the file's numbering (each entry
// keeping its assigned tool by hole size) and its tool-description file is
// dropped, so a reload never gives a size another's diameter; a layer whose
// holes were all deleted gets a file without holes, which reads as an
// empty drill layer.  Countersink data is never rewritten.

#include <string>
#include <vector>

#include "app/writers/DrillData.h"
#include "app/writers/ExcellonWriter.h"

class Tarray;

// The text of the rewrite: "; Mivra v<version> '<comment>'" when a comment
// is given, then the header and the body.  `projectDrillTools` (may be null)
// supplies the tools of known sizes, as the drill program takes them.
ExcellonText DrillItemExcellonText(const TDrill& drill, const char* comment, const Tarray* projectDrillTools);

// Writes the drill data to `path` (the layer's own file when null) whole,
// then renumbers the reader's tools as the file does.  False (the layer
// kept as it is in memory) when the file cannot be written or the data is
// countersink data.
bool ExportDrillItemExcellon(TDrill& drill, const char* comment, const Tarray* projectDrillTools,
                             const char* path = nullptr, ExcellonText* written = nullptr);

// Rewrites each changed drill layer once (a layer several items share is
// listed once however often it is named); the number written.
int ReexportDrillFiles(const std::vector<TDrill*>& changed, const char* comment, const Tarray* projectDrillTools);

// Marks every hole of a size (hole key of `diameter`); the number marked.
int MarkHolesOfSize(TDrill& drill, double diameter);
