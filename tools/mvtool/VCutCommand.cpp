// mvtool vcut FILE.gbr OUT: the V-cut line list of a Gerber layer (read at
// 1,000 dpi) written to OUT.  Prints
//   polylines N   runs started with "U"
//   points N      point lines

#include <memory>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/VCutList.h"
#include "tools/mvtool/Commands.h"

int VCutCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string input, output, error;
    for (const std::string& argument : arguments)
        if (!TakeFileArgument(argument, input, output, error)) return CommandError(out, error);
    if (input.empty() || output.empty()) return CommandError(out, "usage: vcut FILE.gbr OUT");
    std::unique_ptr<CNCGerber> reader = ReadGerberForTool(input, 1000, 0, error);
    if (!reader || reader->Layer()->failed) return CommandError(out, error.empty() ? "cannot read " + input : error);
    const Gerber& gerber = *reader->Layer();
    std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer = NewGerberToolLayer(gerber, 0, arcSources.get());
    layer->Resolution = gerber.dotsPerInch;
    VCutText written;
    if (!ExtractVCutLines(*layer, output, &written)) {
        return CommandError(out, written.text.empty() ? "no V-cut lines in " + input : "cannot write " + output);
    }
    std::fprintf(out, "polylines %d\npoints %d\n", written.polylines, written.points);
    return 0;
}
