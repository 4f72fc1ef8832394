// mvtool bitmap-gerber IMAGE OUT.gbr [--negative]: a P4 bitmap (black is the
// drawing, 1,000 dpi) traced as the bitmap import traces it and written as a
// Gerber file of nested regions, Y mirrored as the import asks.  Prints
//   paths N   closed paths written
//   levels Z  the deepest nesting level
//   dark N    regions written dark
//   clear N   regions written clear

#include <memory>

#include "app/geometry/Asm_utils.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PbmFile.h"
#include "app/writers/BitmapGerber.h"
#include "tools/mvtool/Commands.h"

int BitmapGerberCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    bool negative = false;
    for (const std::string& argument : arguments) {
        if (argument == "--negative") {
            negative = true;
        } else if (!TakeFileArgument(argument, input, output, error)) {
            return CommandError(out, error);
        }
    }
    if (input.empty() || output.empty()) return CommandError(out, "usage: bitmap-gerber IMAGE OUT.gbr [--negative]");
    Raster1 raster;
    if (!ReadPbmFile(input, &raster, &error)) return CommandError(out, input + ": " + error);
    // Black is the drawing: clear pixels of the layer.
    InvertBytes(raster.Bits(), raster.ImageBytes());
    std::unique_ptr<CNCVector> layer = NewTracedBitmapLayer(std::move(raster), 1000, 1000);
    if (!layer) return CommandError(out, "not enough memory to trace " + input);
    BitmapGerberCounts counts;
    if (!BitmapToGerber(*layer, output, !negative, true, &counts)) {
        return CommandError(out, counts.bytes == 0 ? "no closed outline in " + input : "cannot write " + output);
    }
    std::fprintf(out, "paths %d\nlevels %d\ndark %d\nclear %d\n", counts.paths, counts.levels, counts.dark,
                 counts.clear);
    return 0;
}
