// mvtool region-delete FILE X1,Y1,X2,Y2 [--exclude] [--undo] OUT: marks the
// elements of a Gerber layer (or the holes of a drill file: ".drl", ".txt",
// ".xln") wholly inside the rectangle (inches, Y up; with --exclude those
// not wholly inside), deletes them with an undo step, with --undo takes the
// step back, and writes the layer with the Gerber or Excellon writer.
// Prints
//   visited N   records visited (holes of a drill layer)
//   marked N    records marked
//   deleted N   records the push deleted

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/core/AsciiText.h"
#include "app/core/FileHandles.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/DrillData.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/GerberWriter.h"
#include "app/writers/RegionDelete.h"
#include "tools/mvtool/Commands.h"

namespace {

constexpr const char* kUsage = "usage: region-delete FILE X1,Y1,X2,Y2 [--exclude] [--undo] OUT";

// The extension is lowered first, so BOARD.DRL counts as a drill file too. Every other extension,
// or none, sends the input down the Gerber branch.
bool IsDrillFile(const std::string& path) {
    const std::string extension = AsciiLower(std::filesystem::path(path).extension().string());
    return extension == ".drl" || extension == ".txt" || extension == ".xln";
}

// A null list counts as 0. One record is reused for the whole walk, and the predicate sees it only
// after GetAt has succeeded for that index.
template <typename Record, typename Marked>
int CountMarked(const Tarray* list, Marked marked) {
    int count = 0;
    Record record;
    for (int i = 0; list && i < list->Count(); ++i)
        if (list->GetAt(i, &record) && marked(record)) ++count;
    return count;
}

}  // namespace

int RegionDeleteCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, corners, output;
    bool exclude = false, undo = false;
    for (const std::string& argument : arguments) {
        if (argument == "--exclude") {
            exclude = true;
        } else if (argument == "--undo") {
            undo = true;
        } else if (argument.rfind("--", 0) == 0) {
            // Only a double dash at the very start makes an option, so corners with a negative
            // first value, such as -1,-1,2,2, still pass as a positional argument.
            return CommandError(out, "unknown option: " + argument);
        } else if (input.empty()) {
            // Positional arguments fill input, corners and output in that order; options may stand
            // anywhere between them.
            input = argument;
        } else if (corners.empty()) {
            corners = argument;
        } else if (output.empty()) {
            output = argument;
        } else {
            return CommandError(out, "too many arguments: " + argument);
        }
    }
    if (input.empty() || corners.empty() || output.empty()) return CommandError(out, kUsage);
    std::vector<double> values;
    if (!ReadNumberList(corners, -1000, 1000, values) || values.size() != 4) {
        return CommandError(out, "the rectangle must be X1,Y1,X2,Y2 in inches: " + corners);
    }
    // The corners are passed on in the order typed; nothing here sorts them into lower and upper.
    const ViewRectangle rectangle{values[0], values[1], values[2], values[3]};
    RegionDeleteHistory history;
    std::string error;
    int visited = 0, marked = 0, deleted = 0;
    if (IsDrillFile(input)) {
        const std::unique_ptr<TDrill> drill = ReadDrillFile(input, 0, ExcellonDefaults(), error);
        if (!drill) return CommandError(out, error);
        // An empty layer for the calls below that take one; the holes themselves are in drill.
        CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0);
        HitTestViewHoles(*drill, &layer, rectangle, exclude);
        visited = drill->Holes() ? drill->Holes()->Count() : 0;
        // Counted after the hit test and before the push, so the figure describes what the
        // rectangle selected, whatever the delete or undo does afterwards.
        marked = CountMarked<DrillHole>(drill->Holes(), [](const DrillHole& h) { return h.Deleted != 0; });
        deleted = history.PushRegionDelete(layer, drill.get());
        // The undo gets the same layer and drill as the push, and must come before the holes are
        // collected for writing.
        if (undo) history.UndoRegionDelete(layer, drill.get());
        // Collected after the delete and the optional undo. If no hole remains, the command stops
        // here and leaves the output file unwritten.
        const std::vector<DrillHole> holes = DrillHolesOf(*drill);
        if (holes.empty()) return CommandError(out, "no holes left to write");
        // Only the last path component becomes the title: jobs/board.drl gives board.drl.
        const std::string title = std::filesystem::path(input).filename().string();
        const ExcellonText file = ExcellonFileText(holes, title.c_str(), 0, GerberExportPlacement{});
        if (!WriteWholeFile(output.c_str(), file.text.data(), static_cast<int>(file.text.size())))
            return CommandError(out, "cannot write " + output);
    } else {
        std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, 1000, 0, error);
        // A reader can come back with its layer marked failed, and error may then be empty, hence
        // the fallback message.
        if (!reader || reader->Layer()->failed)
            return CommandError(out, error.empty() ? "cannot read " + input : error);
        const Gerber& gerber = *reader->Layer();
        // The registry is declared before the layer that is given its raw pointer, so it is
        // destroyed after it.
        std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
        std::unique_ptr<CNCVector> layer = NewGerberToolLayer(gerber, 0, arcSources.get());
        layer->Resolution = gerber.dotsPerInch;
        // Here the hit test itself returns the visited count, whereas the drill branch takes the
        // count from the hole list.
        visited = HitTestView(*layer, rectangle, exclude);
        marked = CountMarked<GerberShape>(layer->ArrayVectorInfo, [](const GerberShape& e) { return e.deleted != 0; });
        // The null drill argument goes with a Gerber layer; the undo below passes the same pair.
        deleted = history.PushRegionDelete(*layer, nullptr);
        if (undo) history.UndoRegionDelete(*layer, nullptr);
        if (!ExportGerberFile(*layer, output, nullptr, 0, GerberExportPlacement{}))
            return CommandError(out, "nothing left to write to " + output);
    }
    if (deleted < 0) return CommandError(out, "not enough memory for the delete");
    // With --undo these figures still describe the delete, since all three were taken before the
    // step was reversed.
    std::fprintf(out, "visited %d\nmarked %d\ndeleted %d\n", visited, marked, deleted);
    return 0;
}
